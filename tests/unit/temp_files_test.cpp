// The cleanup of the Open action's temporary copies removes exactly those
// copies from the shared temporary folder: not other programs' files, not
// sub-folders or their contents, and never a file behind a symbolic link.

#include "platform/temp_files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using stelvoran::DeleteTemporaryOpenFiles;
using stelvoran::IsTemporaryOpenName;
using stelvoran::test::TempDir;

namespace {

void WriteFile(const fs::path& path, const std::string& text = "data")
{
    std::ofstream(path, std::ios::binary) << text;
}

}

TEST(TempFiles, NamesOfTheOpenActionOnly)
{
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        { "QTC1", true },
        { "QTC17.jpg", true },
        { "QTC3.tar.gz", true },
        { "QTC4.JPG", true },
        { "QTC", false },
        { "QTC.jpg", false },
        { "QTC5.", false },
        { "QTCx.jpg", false },
        { "QTC1x", false },
        { "myQTC1.jpg", false },
        { ".QTC1", false },
        { "qtc1.jpg", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTemporaryOpenName(c.name), c.ours) << c.name;
}

TEST(TempFiles, DeletesOurCopiesAndNothingElse)
{
    TempDir tmp;
    TempDir elsewhere;
    const fs::path dir = tmp.Path();
    for (const char* name : { "QTC1.jpg", "QTC2", "QTC3.tar.gz" })
        WriteFile(dir / name);
    for (const char* name : { "myQTC1.jpg", "QTCx.jpg", ".QTC4", "report.txt", "QTC.txt" })
        WriteFile(dir / name);
    // A folder with our kind of name, holding a file with our kind of name.
    fs::create_directory(dir / "QTC5");
    WriteFile(dir / "QTC5" / "QTC6.jpg");
    // Links with our kind of name: to a file elsewhere and to a folder.
    const fs::path outside = fs::path(elsewhere.Path()) / "QTC9.jpg";
    WriteFile(outside, "precious");
    fs::create_symlink(outside, dir / "QTC7.jpg");
    fs::create_directory_symlink(elsewhere.Path(), dir / "QTC8");

    const auto result = DeleteTemporaryOpenFiles(tmp.Path());
    EXPECT_EQ(result.deleted, 3u);
    EXPECT_EQ(result.failed, 0u);
    for (const char* name : { "QTC1.jpg", "QTC2", "QTC3.tar.gz" })
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
    for (const char* name :
        { "myQTC1.jpg", "QTCx.jpg", ".QTC4", "report.txt", "QTC.txt", "QTC5/QTC6.jpg" })
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dir / "QTC7.jpg"));
    EXPECT_TRUE(fs::is_symlink(dir / "QTC8"));
    EXPECT_TRUE(fs::exists(outside));
    std::ifstream in(outside);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "precious");
}

TEST(TempFiles, UsesTmpdirAndToleratesAMissingFolder)
{
    TempDir tmp;
    WriteFile(fs::path(tmp.Path()) / "QTC1.png");
    WriteFile(fs::path(tmp.Path()) / "keep.png");
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    const auto result = DeleteTemporaryOpenFiles();
    if (saved)
        setenv("TMPDIR", savedValue.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(result.deleted, 1u);
    EXPECT_TRUE(fs::exists(fs::path(tmp.Path()) / "keep.png"));

    const auto none = DeleteTemporaryOpenFiles(tmp.Path() + "/no-such-folder");
    EXPECT_EQ(none.deleted, 0u);
    EXPECT_EQ(none.failed, 0u);
}
