// `stelvoran-cli deep`: what --list shows and what --save-all saves are the
// same files, also when the search accepts no volume.

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace stelvoran {
namespace {

namespace fs = std::filesystem;
using namespace test;

TEST(CliDeep, ListAndSaveAgreeWhenNoVolumeIsAccepted)
{
    // A FAT16 volume with a single file in its root and no folder: the Deep
    // search finds its boot sector but no directory and accepts no volume.
    TempDir dir;
    const std::string image = dir.Path() + "/one.img";
    const std::string data = dir.Path() + "/ONE.TXT";
    ASSERT_EQ(RunCommand("printf 'only file\\n' >" + ShellQuote(data) + " && truncate -s 16M " + ShellQuote(image)
                  + " && PATH=$PATH:/sbin:/usr/sbin mkfs.fat --mbr=n -F 16 -s 1 " + ShellQuote(image)
                  + " >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + ShellQuote(image) + " " + ShellQuote(data)
                  + " ::ONE.TXT")
                  .exitCode,
        0);
    const std::string deep = ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " deep --disk 0 --fs FAT16 ";
    CommandResult list = RunCommand(deep + "--list");
    const bool listed = list.out.find("ONE.TXT") != std::string::npos;

    const std::string out = dir.Path() + "/out";
    CommandResult save = RunCommand(deep + "--save-all " + ShellQuote(out));
    bool saved = false;
    if (fs::exists(out)) {
        for (const auto& entry : fs::recursive_directory_iterator(out))
            saved = saved || (entry.is_regular_file() && entry.path().filename() == "ONE.TXT");
    }
    EXPECT_EQ(listed, saved) << list.out << save.out;
    EXPECT_EQ(list.exitCode, save.exitCode) << list.err << save.err;
}

}
}
