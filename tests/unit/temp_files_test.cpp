// The private folder of the Open action's copies: made on first use under
// $TMPDIR with a fresh name and mode 0700, one per run, and removed with its
// contents, links removed and never followed.

#include "platform/temp_files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using stelvoran::PrivateTempFolder;
using stelvoran::test::TempDir;

namespace {

// Points $TMPDIR at `path` while it lives.
class TmpdirAt {
public:
    explicit TmpdirAt(const std::string& path)
    {
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TmpdirAt()
    {
        if (m_had)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool m_had { false };
    std::string m_old;
};

std::string Text(const fs::path& path)
{
    std::ifstream in(path);
    std::string text;
    in >> text;
    return text;
}

}

TEST(TempFiles, OnePrivateFolderPerRunMadeOnFirstUse)
{
    TempDir shared;
    TmpdirAt at(shared.Path());
    std::string first;
    {
        PrivateTempFolder one;
        PrivateTempFolder two;
        EXPECT_TRUE(one.Existing().empty());
        EXPECT_TRUE(fs::is_empty(shared.Path())); // nothing made before it is needed
        first = one.Path();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(one.Path(), first); // the same folder for the whole run
        EXPECT_EQ(one.Existing(), first);
        EXPECT_EQ(fs::path(first).parent_path(), fs::path(shared.Path()));
        EXPECT_NE(two.Path(), first);
        struct stat info {};
        ASSERT_EQ(::lstat(first.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        std::ofstream(first + "/QTC1.jpg") << "copy";
    }
    // Both went with their objects.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_empty(shared.Path()));
}

TEST(TempFiles, RemovalTakesLinksNotWhatTheyPointAt)
{
    TempDir shared;
    TempDir elsewhere;
    TmpdirAt at(shared.Path());
    const fs::path outside = fs::path(elsewhere.Path()) / "precious.txt";
    std::ofstream(outside) << "precious";
    fs::create_directory(fs::path(elsewhere.Path()) / "folder");
    std::ofstream(fs::path(elsewhere.Path()) / "folder" / "kept.txt") << "kept";

    PrivateTempFolder folder;
    const fs::path path = folder.Path();
    ASSERT_FALSE(path.empty());
    std::ofstream(path / "QTC1.jpg") << "copy";
    fs::create_symlink(outside, path / "QTC2.txt");
    fs::create_directory_symlink(fs::path(elsewhere.Path()) / "folder", path / "QTC3");
    fs::create_directories(path / "viewer" / "cache");
    std::ofstream(path / "viewer" / "cache" / "thumb.png") << "thumb";

    auto result = folder.Remove();
    EXPECT_EQ(result.failed, 0u);
    EXPECT_EQ(result.deleted, 6u); // three entries, the viewer's two folders and its file
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(Text(outside), "precious");
    EXPECT_EQ(Text(fs::path(elsewhere.Path()) / "folder" / "kept.txt"), "kept");

    // Removing again does nothing; the next use makes a new folder.
    EXPECT_EQ(folder.Remove().deleted, 0u);
    const std::string again = folder.Path();
    EXPECT_FALSE(again.empty());
    EXPECT_TRUE(fs::is_directory(again));
}

TEST(TempFiles, AMissingTemporaryFolderIsMadeAndAnUnusableOneGivesNoFolder)
{
    TempDir base;
    {
        TmpdirAt at(base.Path() + "/not-yet");
        PrivateTempFolder folder;
        EXPECT_FALSE(folder.Path().empty());
    }
    {
        // A file where the temporary folder should be.
        std::ofstream(base.Path() + "/a-file") << "x";
        TmpdirAt at(base.Path() + "/a-file");
        PrivateTempFolder folder;
        EXPECT_TRUE(folder.Path().empty());
        EXPECT_EQ(folder.Remove().failed, 0u);
    }
}
