// Listing many folders in order with the file rows read on a second thread:
// on real FAT images it must give, folder by folder, what a plain listing of
// each in turn gives (rows, states, names set by the parents, unread
// sectors), stop when asked, and bring a failure on the other thread back.

#include "recovery/basic_scan.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/listing/listing_in_order.h"
#include "platform/recording_page.h"
#include "app/session.h"
#include "app/target_selection.h"
#include "support/faulty_medium.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {
namespace {

// A Basic scan of drive D: of an image.
std::unique_ptr<Session> ScannedSession(const std::string& image)
{
    auto session = std::make_unique<Session>();
    session->drives.listHardware = false;
    session->drives.page = PageKind::Basic;
    EXPECT_TRUE(session->catalog.AttachImage(image));
    std::string error;
    EXPECT_TRUE(SelectDriveTarget(*session, 'D', &error)) << error;
    PrepareScanRange(*session, "Basic Search");
    RecordingPage page;
    RunBasicScan(*session, page);
    return session;
}

// Every folder of the result three times over: more folders than are ever
// listed ahead, and folders listed again after their children.
std::vector<TreeHandle> FoldersThrice(const Session& session)
{
    std::vector<TreeHandle> items;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [item, depth] : session.results.resultTree.PreOrder())
            items.push_back(item);
    }
    return items;
}

// A folder's listing as text: its path and every row's cells and state.
std::string ListingText(const Session& session, TreeHandle item, const FileList& list)
{
    std::string text = FolderPath(session.results.resultTree, item) + "\n";
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
        for (const std::string& cell : list.Row(row))
            text += cell + "|";
        text += std::to_string(static_cast<int>(list.State(row))) + "\n";
    }
    return text;
}

// Fails the first sector of every third folder's directory, so that
// listings lose entries.
void FailSomeDirectorySectors(Session& session, test::FaultyMedium& faults)
{
    const ResultTable& folders = session.results.folderTable;
    for (std::size_t row = 0; row < folders.RowCount(); row += 3) {
        if (const std::uint64_t sector = folders.GetNumber(row, FolderCol::Sector); sector != 0)
            faults.FailSectors(sector);
    }
}

// A copy of a fixture in which the first folder entry on the disk is marked
// deleted, and nothing inside that folder: its files are live entries of a
// deleted folder, which the listing must show as deleted.
std::string WithFirstFolderEntryDeleted(const std::string& fixture, const test::TempDir& dir)
{
    std::vector<char> bytes = test::FileBytes(test::FixtureImage(fixture));
    for (std::size_t at = 0; at + kDirEntrySize <= bytes.size(); at += kDirEntrySize) {
        const auto entry = std::string_view(bytes.data() + at, kDirEntrySize);
        const bool printable = std::all_of(entry.begin(), entry.begin() + 11, [](char c) { return c > ' ' - 1 && c < 127; });
        if (entry[11] == kDirectoryAttribute && printable && entry[0] != '.' && entry[0] != ' ') {
            bytes[at] = static_cast<char>(0xE5);
            break;
        }
    }
    const std::string path = dir.Path() + "/" + fixture + "_deleted_folder.img";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(ListingInOrder, GivesWhatEachFolderListingGives)
{
    // Many folders; FAT12 and FAT16 roots; deleted folders whose chains are
    // gone; long names split across sectors; a quick-formatted volume; live
    // files in a deleted folder.
    test::TempDir dir;
    std::vector<std::string> images;
    for (const char* fixture : { "fat_many", "fat12", "fat16", "fat_lost_dirs", "fat_lfn_split", "fat32_quick" })
        images.push_back(test::FixtureImage(fixture));
    images.push_back(WithFirstFolderEntryDeleted("fat12", dir));
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        for (const bool damaged : { false, true }) {
            SCOPED_TRACE(damaged ? "with bad sectors" : "clean");
            std::unique_ptr<Session> plain = ScannedSession(image);
            std::unique_ptr<Session> ahead = ScannedSession(image);
            for (Session* session : { plain.get(), ahead.get() }) {
                auto faults = std::make_shared<test::FaultyMedium>();
                if (damaged)
                    FailSomeDirectorySectors(*session, *faults);
                session->reader.SetReadFaults(faults);
                session->readDamage.Clear();
            }

            std::vector<std::string> expected;
            for (TreeHandle item : FoldersThrice(*plain)) {
                FileList list;
                ListingContext listing { *plain, list };
                ListFolderContents(listing, item);
                expected.push_back(ListingText(*plain, item, list));
            }

            // The rows reach the text maker (either thread) and then the
            // taker (this thread) whole.
            std::vector<std::string> taken;
            ListFoldersInOrder(
                *ahead, false, FoldersThrice(*ahead),
                [&](TreeHandle item, FileList& list, const std::string& text) {
                    EXPECT_EQ(text, std::to_string(list.RowCount()));
                    taken.push_back(ListingText(*ahead, item, list));
                    return true;
                },
                [&](TreeHandle, FileList& list) { return std::to_string(list.RowCount()); });

            EXPECT_EQ(taken, expected);
            EXPECT_EQ(ahead->readDamage.unreadableSectors, plain->readDamage.unreadableSectors);
            EXPECT_EQ(ahead->readDamage.firstUnreadable, plain->readDamage.firstUnreadable);
            EXPECT_EQ(ahead->readDamage.Any(), damaged);
        }
    }
}

TEST(ListingInOrder, StopsWhenTheTakerSaysSoAndBringsFailuresBack)
{
    std::unique_ptr<Session> session = ScannedSession(test::FixtureImage("fat_many"));
    const std::vector<TreeHandle> items = FoldersThrice(*session);
    ASSERT_GT(items.size(), 100u);

    std::size_t takes = 0;
    ListFoldersInOrder(*session, false, items, [&](TreeHandle, FileList&, const std::string&) { return ++takes < 5; });
    EXPECT_EQ(takes, 5u);

    // A failure while the rows are made, on whichever thread that was,
    // reaches the caller when that folder's turn comes, after the folders
    // before it were taken.
    takes = 0;
    const TreeHandle failing = items[28];
    EXPECT_THROW(ListFoldersInOrder(
                     *session, false, items,
                     [&](TreeHandle, FileList&, const std::string&) {
                         ++takes;
                         return true;
                     },
                     [&](TreeHandle item, FileList&) -> std::string {
                         if (item == failing)
                             throw std::runtime_error("no memory");
                         return {};
                     }),
        std::runtime_error);
    EXPECT_EQ(takes, 28u);
}

}
}
