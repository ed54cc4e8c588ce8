// Whether a destination lies on the scanned source.

#include "recovery/saving/destination_check.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace stelvoran {
namespace {

TEST(DestinationCheck, FoldersOnOrBelowTheSourceAreRefused)
{
    test::TempDir dir;
    const std::string mount = dir.Path() + "/card";
    std::filesystem::create_directories(mount);
    std::filesystem::create_symlink(mount, dir.Path() + "/link");
    const std::vector<std::string> locations = { dir.Path() + "/card.img", mount, "/" };
    struct Case {
        std::string folder;
        bool onSource;
    };
    for (const Case& c : std::vector<Case> {
             { mount, true },
             { mount + "/", true },
             { mount + "/not/made/yet", true },
             { dir.Path() + "/link/photos", true }, // through a symbolic link
             { mount + "/../card/x", true },
             { dir.Path() + "/card2", false },      // a sibling with the same start
             { dir.Path() + "/out", false },
             { "/", true },                         // the root file system itself, not what lies below it
         }) {
        EXPECT_EQ(DestinationOnSource(c.folder, locations), c.onSource) << c.folder;
    }
    EXPECT_FALSE(DestinationOnSource(mount, {}));
}

}
}
