// The writer thread of a save: every queued file is written whole with its
// times, the queue's bounds do not lose files, and a failed write comes back
// to the save as a failed file with the system's reason.

#include "app/session.h"
#include "platform/error_text.h"
#include "platform/recording_page.h"
#include "recovery/saving/save_files.h"
#include "recovery/saving/target_writer.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace stelvoran {
namespace {

UniqueFd CreateFile(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// More files than the queue holds, one larger than its byte bound, each with
// a buffer longer than the file: every file has exactly its bytes and times.
TEST(TargetWriter, WritesEveryQueuedFileWithItsTimes)
{
    test::TempDir dir;
    constexpr std::size_t kFiles = TargetWriter::kMaxQueuedFiles * 3;
    const auto lengthOf = [](std::size_t i) {
        return i == 7 ? TargetWriter::kMaxQueuedBytes + 1000 : 100 + i * 37;
    };
    {
        TargetWriter writer;
        for (std::size_t i = 0; i < kFiles; ++i) {
            const std::size_t length = lengthOf(i);
            std::vector<std::uint8_t> bytes = writer.SpareBuffer();
            bytes.assign(length + 512, static_cast<std::uint8_t>(i));
            FileTimes times;
            times.modified = timespec { static_cast<time_t>(1'000'000'000 + i), 0 };
            const std::string path = dir.Path() + "/f" + std::to_string(i);
            writer.Queue(CreateFile(path), std::move(bytes), length, times, path);
        }
        writer.Drain();
        EXPECT_TRUE(writer.TakeFailures().empty());
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string path = dir.Path() + "/f" + std::to_string(i);
        EXPECT_EQ(Content(path), std::string(lengthOf(i), static_cast<char>(i))) << path;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, static_cast<time_t>(1'000'000'000 + i)) << path;
    }
}

// A file on a full device (/dev/full) fails: the save takes back its count as
// saved, names it with the system's reason, and stops as on any full
// destination; the files around it are written.
TEST(TargetWriter, AFailedWriteBecomesAFailedFileAndAFullDestinationStops)
{
    test::TempDir dir;
    Session session;
    RecordingPage page;
    SaveContext context { session, page, false };
    TargetWriter writer;
    context.writer = &writer;
    const std::string before = dir.Path() + "/before";
    writer.Queue(CreateFile(before), std::vector<std::uint8_t>(10, 1), 10, {}, before);
    writer.Queue(UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), std::vector<std::uint8_t>(10, 2), 10, {},
        "full.bin");
    const std::string after = dir.Path() + "/after";
    writer.Queue(CreateFile(after), std::vector<std::uint8_t>(10, 3), 10, {}, after);
    context.totals.filesSaved = 3;
    context.totals.filesDone = 3;
    writer.Drain();
    CollectWriteFailures(context);

    EXPECT_EQ(Content(before), std::string(10, '\1'));
    EXPECT_EQ(Content(after), std::string(10, '\3'));
    EXPECT_EQ(context.totals.filesSaved, 2u);
    EXPECT_EQ(context.totals.filesFailed, 1u);
    EXPECT_EQ(context.totals.filesDone, 3u);
    ASSERT_EQ(context.totals.outcomes.size(), 1u);
    EXPECT_EQ(context.totals.outcomes[0].path, "full.bin");
    EXPECT_EQ(context.totals.outcomes[0].error, ErrorText(ENOSPC));
    EXPECT_TRUE(session.stopAll.load());
    // Each failure is counted once.
    CollectWriteFailures(context);
    EXPECT_EQ(context.totals.filesFailed, 1u);
}

// Direct copies read the source through a device window (a partition at
// byte 4,096 of the file): a file inside it has exactly its bytes and times;
// one that runs past the source's end keeps the bytes there are, the rest is
// zeros, and its unreadable pieces come back to the save with its name; one
// to a full device fails like a buffered write.
TEST(TargetWriter, DirectCopiesTakeTheirBytesFromTheSource)
{
    test::TempDir dir;
    const std::string sourcePath = dir.Path() + "/source.img";
    std::string source(64 * 1024, '\0');
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
    std::ofstream(sourcePath, std::ios::binary) << source;
    auto fd = std::make_shared<const UniqueFd>(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd->IsValid());
    constexpr std::uint64_t kWindow = 4096;
    const DeviceHandle::SharedSource window { fd, kWindow, 0 };

    Session session;
    RecordingPage page;
    SaveContext context { session, page, false };
    TargetWriter writer;
    context.writer = &writer;
    struct Case {
        const char* name;
        std::uint64_t sector;  // of the window
        std::size_t length;
        std::uint32_t pieceSectors;
    } cases[] = {
        { "inside", 3, 20000, 8 },
        // Starts 8 sectors before the end: 4,096 bytes there, then zeros.
        { "past-the-end", (source.size() - kWindow) / 512 - 8, 10000, 1 },
    };
    for (const Case& c : cases) {
        const std::string path = dir.Path() + "/" + c.name;
        FileTimes times;
        times.modified = timespec { 1'200'000'000, 0 };
        writer.QueueDirect(CreateFile(path), DirectCopy { window, c.sector, c.pieceSectors }, c.length, times, path);
    }
    writer.QueueDirect(UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), DirectCopy { window, 0, 1 }, 600, {},
        "full.bin");
    context.totals.filesSaved = 3;
    writer.Drain();
    CollectWriteFailures(context);

    for (const Case& c : cases) {
        const std::string path = dir.Path() + "/" + c.name;
        const std::size_t from = kWindow + c.sector * 512;
        const std::size_t there = std::min(c.length, source.size() - from);
        EXPECT_EQ(Content(path), source.substr(from, there) + std::string(c.length - there, '\0')) << c.name;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, 1'200'000'000) << c.name;
    }
    // 10,000 - 4,096 bytes past the end: 12 sectors, each a piece.
    EXPECT_EQ(context.totals.unreadablePieces, 12u);
    EXPECT_EQ(context.totals.filesSaved, 2u);
    EXPECT_EQ(context.totals.filesFailed, 1u);
    ASSERT_EQ(context.totals.outcomes.size(), 2u);
    EXPECT_EQ(context.totals.outcomes[0].path, dir.Path() + "/past-the-end");
    EXPECT_EQ(context.totals.outcomes[0].unreadablePieces, 12u);
    EXPECT_TRUE(context.totals.outcomes[0].error.empty());
    EXPECT_EQ(context.totals.outcomes[1].path, "full.bin");
    EXPECT_EQ(context.totals.outcomes[1].error, ErrorText(ENOSPC));
}

}
}
