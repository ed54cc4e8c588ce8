/*
 * Runs a Basic scan of the target's file system and then warns about read damage. NTFS runs its
 * own scan; exFAT and FAT end in FinishBasicScan, FAT after decoding or inferring its parameters,
 * sweeping directory clusters, linking folders and building the tree.
 */
#include "recovery/basic_scan.h"

#include "recovery/fat/boot_sector.h"
#include "recovery/exfat/exfat_basic_scan.h"
#include "recovery/fat/fat_basic_scan.h"
#include "recovery/ntfs/ntfs_basic_scan.h"
#include "platform/page.h"
#include "results/scan_context.h"

#include <string>

namespace stelvoran {

namespace {

constexpr std::string_view kNoParametersMessage
    = "Unable to calculate partition parameters.\n\nPlease select the partition from the list of Logical Drive or "
      "click on \u2018Search more Partitions\u2019 in case of deleted or missing Drives.";

// The result is empty when the tree holds only its root, or the root and
// "QZR_Miscellaneous", and nothing else was found.
bool ResultIsEmpty(const ScanContext& session)
{
    const TreeModel& tree = session.results.resultTree;
    // Anything the scan marked as found makes the result non-empty whatever the tree holds.
    if (session.resultsFound)
        return false;
    const std::size_t items = tree.ItemCount();
    if (items <= 1)
        return true;
    if (items != 2)
        return false;
    std::vector<TreeHandle> children = tree.Children(tree.FirstRoot());
    // With two items, empty only when the root's single child is the miscellaneous folder.
    return children.size() == 1 && tree.Text(children.front()) == kMiscellaneousName;
}

// The end of every Basic scan: the tree has its "Root", and an empty
// result shows the nothing-found window.
void FinishBasicScan(ScanContext& session, Page& page)
{
    TreeModel& tree = session.results.resultTree;
    // A tree without a root gets one, expanded, so each finished FAT or exFAT scan has a root.
    if (tree.FirstRoot() == kNoItem) {
        TreeHandle root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
        tree.SetExpanded(root, true);
    }
    if (ResultIsEmpty(session))
        page.ShowNothingFound(false);
}

void RunBasicScanOf(ScanContext& session, Page& page)
{
    const FsKind fileSystem = session.target.fileSystem;
    // NTFS returns without FinishBasicScan, so no root is added and no nothing-found window is
    // shown here.
    if (fileSystem == FsKind::Ntfs) {
        RunNtfsBasicScan(session, page);
        return;
    }
    if (fileSystem == FsKind::ExFat) {
        if (!RunExfatBasicScan(session, page))
            page.ShowMessage(kNoParametersMessage);
        FinishBasicScan(session, page);
        return;
    }

    bool skipSweep = false;
    // When the boot sector cannot be decoded, parameters are inferred; if that also fails the
    // message is shown and the sweep skipped.
    if (!DecodeBootSector(session)) {
        page.SetText(TextRole::StatusDetail, "Calculating Partition Params: ");
        if (!InferFatParams(session, page)) {
            page.ShowMessage(kNoParametersMessage);
            skipSweep = true;
        }
        page.SetText(TextRole::StatusDetail, "");
    }
    // Copied even when inference failed, with the file system taken from the target rather than
    // from the decoded parameters.
    session.scanParams = session.decodedParams;
    session.scanParams.fileSystem = fileSystem;

    if (!skipSweep)
        SweepDirectoryClusters(session, page);

    page.SetText(TextRole::Status, "Searching Lost Directories. Please wait...");
    // Linking and the tree still run when the sweep was skipped.
    LinkFolderRows(session, page);
    page.SetText(TextRole::Status, "Storing Directory Information. Please wait...");
    BuildFolderTree(session, page);
    FinishBasicScan(session, page);
}

}

void ReportReadDamage(const ScanContext& session, Page& page)
{
    if (session.readDamage.Any())
        page.ShowMessage(DescribeReadDamage(session.readDamage), "Message", MessageIcon::Warning);
}

void RunBasicScan(ScanContext& session, Page& page)
{
    page.SetText(TextRole::Status, "");
    // Cleared first so the warning covers only this run's reads.
    session.readDamage.Clear();
    RunBasicScanOf(session, page);
    ReportReadDamage(session, page);
}

}
