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

}
}
