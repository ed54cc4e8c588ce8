// The Open action on a real FAT32 image (mkfs.fat and mtools): copies go to a
// private folder of the run and never to a name in the shared temporary
// folder, whatever another user planted there; the copy holds the file's
// bytes; the folder goes at the end of the run; and the desktop's opener is
// started without waiting for the viewer to close.

#include "recovery/basic_scan.h"
#include "platform/recording_page.h"
#include "platform/temp_files.h"
#include "recovery/listing/file_list.h"
#include "results/file_types.h"
#include "recovery/listing/folder_listing.h"
#include "app/open_file.h"
#include "app/session.h"
#include "app/target_selection.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had { false };
    std::string m_old;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

void Scan(Session& session, const std::string& image)
{
    session.drives.listHardware = false;
    ASSERT_TRUE(session.catalog.AttachImage(image));
    std::string error;
    ASSERT_TRUE(SelectDriveTarget(session, 'D', &error)) << error;
    PrepareScanRange(session, "Basic Search");
    RecordingPage page;
    RunBasicScan(session, page);
}

// A live, non-empty file of the manifest whose name is unique there: the
// folder item that lists it, and its hash.
struct Pick {
    TreeHandle folder { kNoItem };
    std::string name;
    std::string sha256;
};

Pick PickListedFile(Session& session, const std::string& fixture)
{
    std::map<std::string, int> uses;
    std::map<std::string, ManifestEntry> byName;
    for (const auto& entry : LoadManifest(fixture)) {
        std::string name = fs::path(entry.path).filename().string();
        ++uses[name];
        if (entry.kind == "file" && !entry.deleted && entry.size > 0)
            byName[name] = entry;
    }
    for (const auto& [item, depth] : session.results.resultTree.PreOrder()) {
        FileList list;
        ListingContext listing { session, list };
        ListFolderContents(listing, item);
        for (std::size_t row = 0; row < list.RowCount(); ++row) {
            std::string name = list.Cell(row, ListCol::Name);
            auto found = byName.find(name);
            if (list.IsFolderRow(row) || found == byName.end() || uses[name] != 1)
                continue;
            if (list.Cell(row, ListCol::Size) != std::to_string(found->second.size))
                continue;
            return { item, name, found->second.sha256 };
        }
    }
    return {};
}

std::size_t RowOf(const FileList& list, const std::string& name)
{
    for (std::size_t row = 0; row < list.RowCount(); ++row)
        if (list.Cell(row, ListCol::Name) == name)
            return row;
    return list.RowCount();
}

TEST(OpenFile, CopiesGoToAPrivateFolderAndPlantedNamesStayUntouched)
{
    TempDir shared; // stands in for the temporary folder every user shares
    TempDir elsewhere;
    ScopedEnv tmpdir("TMPDIR", shared.Path());
    const std::string image = FixtureImage("fat32");
    const std::string imageHash = Sha256OfFile(image);

    Session session;
    Scan(session, image);
    Pick pick = PickListedFile(session, "fat32");
    ASSERT_NE(pick.folder, kNoItem);
    FileList list;
    ListingContext listing { session, list };
    ListFolderContents(listing, pick.folder);
    const std::size_t row = RowOf(list, pick.name);
    ASSERT_LT(row, list.RowCount());
    const std::string extension(ExtensionOf(pick.name));

    // Another user's plants at the names the copies would have had in the
    // shared folder: a file, a link to a file of ours, and a FIFO (which
    // would block whoever opens it for writing).
    const fs::path planted = fs::path(shared.Path()) / ("QTC1" + extension);
    const fs::path link = fs::path(shared.Path()) / ("QTC2" + extension);
    const fs::path fifo = fs::path(shared.Path()) / ("QTC3" + extension);
    const fs::path precious = fs::path(elsewhere.Path()) / "precious.txt";
    std::ofstream(planted, std::ios::binary) << "planted";
    std::ofstream(precious, std::ios::binary) << "precious";
    fs::create_symlink(precious, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    std::vector<std::string> handed;
    FileOpener opener = [&](const std::string& path) {
        handed.push_back(path);
        return true;
    };
    RecordingPage page;
    for (int open = 0; open < 3; ++open)
        EXPECT_FALSE(OpenFromList(session, page, list, row, opener).openedPath.empty());
    EXPECT_TRUE(page.messages.empty());
    ASSERT_EQ(handed.size(), 3u);

    const std::string folder = session.openCopies.Existing();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(shared.Path()));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        const fs::path copy = handed[i];
        EXPECT_EQ(copy.parent_path(), fs::path(folder));
        EXPECT_EQ(copy.filename().string(), "QTC" + std::to_string(i + 1) + extension);
        ASSERT_EQ(::lstat(copy.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u) << copy;
        EXPECT_EQ(Sha256OfFile(copy.string()), pick.sha256) << copy;
    }

    // The plants are as they were.
    EXPECT_EQ(ReadAll(planted.string()), "planted");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), precious);
    EXPECT_EQ(ReadAll(precious.string()), "precious");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

    // The end of the run takes the folder and everything in it, and nothing
    // else.
    const std::string lock = folder + "/.~lock." + fs::path(handed[0]).filename().string() + "#";
    std::ofstream(lock) << "a viewer's lock file";
    fs::create_directories(folder + "/viewer-cache/inner");
    TemporaryCleanup cleanup = session.openCopies.Remove();
    EXPECT_EQ(cleanup.failed, 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_TRUE(session.openCopies.Existing().empty());
    EXPECT_EQ(ReadAll(planted.string()), "planted");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(Sha256OfFile(image), imageHash);
}

// A stand-in for xdg-open that records its argument and then waits, as an
// opener does that runs the viewer in the foreground, until the test lets it
// go through a FIFO.
TEST(OpenFile, TheOpenerIsStartedWithoutWaitingForTheViewer)
{
    TempDir dir;
    const std::string bin = dir.Path() + "/bin";
    fs::create_directory(bin);
    const std::string marker = dir.Path() + "/argument";
    const std::string gate = dir.Path() + "/gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > " << ShellQuote(marker + ".part") << "\nmv "
               << ShellQuote(marker + ".part") << " " << ShellQuote(marker) << "\nread line < " << ShellQuote(gate)
               << "\n";
    }
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ScopedEnv searchPath("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));

    const std::string opened = dir.Path() + "/QTC1.jpg";
    std::atomic<bool> returned { false };
    bool started = false;
    std::thread caller([&] {
        started = OpenWithXdg(opened);
        returned = true;
    });
    // The call must come back while the stand-in still waits at the gate.
    bool returnedWhileViewerRuns = false;
    for (int poll = 0; poll < 6000 && !(returned.load() && fs::exists(marker)); ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    returnedWhileViewerRuns = returned.load();
    // Let the stand-in go (it holds the gate open for reading by now, or
    // soon: opening for writing waits for it).
    if (fs::exists(marker)) {
        std::ofstream(gate) << "go\n";
    }
    caller.join();
    EXPECT_TRUE(returnedWhileViewerRuns);
    EXPECT_TRUE(started);
    EXPECT_EQ(ReadAll(marker), opened);

    // No opener on the path: false, at once.
    ScopedEnv none("PATH", dir.Path() + "/empty");
    EXPECT_FALSE(OpenWithXdg(opened));
}

}
}
