/*
 * The lost-partition search and its three entry points. SearchMorePartitions, RunAutomaticSearch
 * and ValidateWholeDisk each reset the found count and stop flag in the session's drive state, and
 * set the search kind or validation mode, before calling ProbeDisk. ProbeDisk normalises the disk
 * geometry and gets the sectors to read from PlanProbe. It reads each sector through ReadBoot and
 * hands any that carry a boot signature to Examine, which identifies the file system with
 * ProbeBootSector. FinishProbe then sets the selection, the properties and the result message.
 * While a probe runs, drives.searchRunning is true, and SearchMorePartitions refuses to start a
 * second one.
 */
#include "recovery/partitions/partition_search.h"

#include "formats/fat/fat_bpb.h"
#include "formats/ntfs/ntfs_boot.h"
#include "recovery/fat/boot_sector.h"
#include "platform/format_size.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"
#include "drives/device_discovery.h"
#include "drives/drive_selection.h"
#include "results/fs_names.h"
#include "drives/partition_table.h"
#include "recovery/partitions/probe_plan.h"
#include "recovery/partitions/range_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace stelvoran {

namespace {

using Sector = std::array<std::uint8_t, 512>;

constexpr const char* kSelectDiskMessage
    = "Select the Physical Disk (in which you want to search Partitions) from the list of available Physical Drives "
      "in left Panel in order to search deleted or missing Partitions.";
constexpr const char* kSelectDiskOrDriveMessage
    = "Select the Physical or Logical Drive (in which you want to search Partitions) from the list of available "
      "Drives in left Panel in order to search deleted or missing Partitions.";
constexpr const char* kNoStorageTail
    = ").\n\nIf you have connected your storage using any usb hub or extension, check storage connections or "
      "connect the storage media directly to your computer.";

// Next moves on to the following probe point; End stops the whole probe loop in ProbeDisk.
enum class Verdict { Next, End };

// Examines one sector the probe read: records a new volume, or in validation
// mode hands the first one to the waiting scan.
Verdict Examine(ScanContext& session, const ProbeRequest& request, std::uint64_t sector, Bytes bytes)
{
    DriveState& drives = session.drives;
    // A disk number outside the table, or a row already full, ends the probe, since nothing more
    // could be recorded.
    if (request.diskNumber < 0 || request.diskNumber >= kMaxDisks)
        return Verdict::End;
    DiskPartitions& row = drives.partitions[static_cast<std::size_t>(request.diskNumber)];
    if (row.count >= kMaxPartitions)
        return Verdict::End;
    auto boot = ProbeBootSector(bytes);
    if (!boot)
        return Verdict::Next;
    // The volume's end in 512-byte units: a volume at sector 2,048 that claims 204,800 units ends
    // at 206,848.
    std::uint64_t end = sector + boot->sectors;
    // A volume the list holds already: same start and file system. (The end
    // is not compared: a table's end and a boot sector's count differ, for
    // NTFS by its backup boot sector.)
    for (int i = 0; i < row.count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (row.records[index].start == sector && row.names[index] == FsKindText(boot->fileSystem))
            return Verdict::Next;
    }
    // In validation mode the first volume not yet listed becomes the scan target. The probe ends
    // whether or not decoding succeeds; validationDecoded tells ValidateWholeDisk which it was.
    if (drives.validationMode) {
        ScanTarget& target = session.target;
        target.devicePath = request.path;
        target.startSector = sector;
        target.endSector = end;
        target.fileSystem = boot->fileSystem;
        drives.validationDecoded = DecodeBootSector(session);
        return Verdict::End;
    }
    // A partition RecordPartition refuses ends the probe; an accepted one raises the found count
    // and expands My Computer so it shows.
    if (!RecordPartition(session, request.diskNumber, FsKindText(boot->fileSystem), sector, end, request.diskItem, true))
        return Verdict::End;
    ++drives.foundCount;
    drives.tree.SetExpanded(drives.myComputer, true);
    return Verdict::Next;
}

// Reads one sector; true when it arrived and carries 0x55 0xAA.
bool ReadBoot(DeviceHandle& handle, std::uint64_t sector, Sector& buffer)
{
    // Checking the handle first makes every point fail quietly on a device that did not open.
    return handle.IsValid() && handle.ReadAt(sector, buffer) && HasBootSignature(buffer);
}

// The end of a probe: the page's selection shows the disk's first partition,
// or the whole disk as partition 1; then the result message.
void FinishProbe(ScanContext& session, Page& page, const ProbeRequest& request, bool stopped)
{
    DriveState& drives = session.drives;
    // With a disk number out of range there is no row, so the code falls to the disk-only branches
    // below.
    const DiskPartitions* row = request.diskNumber >= 0 && request.diskNumber < kMaxDisks
        ? &drives.partitions[static_cast<std::size_t>(request.diskNumber)]
        : nullptr;
    // On the Deep page the file-system choice follows the first partition listed for the disk.
    if (drives.page == PageKind::Deep && row && row->count > 0)
        drives.fsChoice = FsChoiceFor(row->names[0]);
    // Validation mode leaves the sector texts as they are.
    if (!drives.validationMode) {
        page.SetText(TextRole::CurrentSector, "");
        page.SetText(TextRole::EndSector, "");
    }
    if (row && row->count > 0) {
        SelectDriveItem(session, row->records[0].item);
    } else if (stopped) {
        drives.selectedItem = request.diskItem;
        ShowDiskProperties(session, request.diskItem);
        session.target.selectionKind = SelectionKind::HardDisk;
    } else {
        // Otherwise the whole disk is shown as partition 1, with its file system guessed from its
        // size alone.
        const FsKind guess = GuessFsBySize(0, request.diskSectors);
        const std::string type = FsKindText(guess);
        drives.properties = {
            { "1. Disk Number : ", std::to_string(request.diskNumber) },
            { "2. Partition Number : ", "1" },
            { "3. Partition Type : ", type },
            { "4. Search Mode : ", ModeName(drives.page) },
            { "5. Start Sector : ", "0" },
            { "6. End Sector : ", std::to_string(request.diskSectors) },
            { "7. Size : ", Trim(FormatSize(SectorBytes(request.diskSectors))) },
        };
        drives.selectionName = guess == FsKind::Unknown ? "Unknown Partition" : "Partition - 1 ( " + type + " )";
    }
    // A stopped search shows no result, and neither does an automatic search in a session started
    // with a log.
    if (stopped)
        return;
    if (request.automatic && drives.startedWithLog)
        return;
    // foundCount counts only the partitions RecordPartition accepted since the caller reset it to
    // 0.
    std::uint32_t found = drives.foundCount;
    std::string result = SearchResultText(found > 0, found, "Disk", request.diskNumber, {});
    page.SetText(TextRole::PartitionSearch, result);
    page.ShowMessage(result, "Message", MessageIcon::Information);
}

}

std::optional<ProbedBoot> ProbeBootSector(Bytes sector)
{
    if (!HasBootSignature(sector))
        return std::nullopt;
    ByteReader reader(sector);
    const FatBpb bpb = ReadFatBpb(sector);
    // Sizes are counted in the volume's own sectors and kept in 512-byte
    // units; a count too large to convert stays as it is (the range's end
    // cuts it later).
    auto inUnits = [](FsKind kind, std::uint64_t sectors, std::uint64_t units) {
        // Conversion guarded against overflow: NTFS with 4,096-byte sectors has 8 units per
        // sector, so 1,000,000 sectors become 8,000,000.
        return ProbedBoot { kind, sectors > UINT64_MAX / units ? sectors : sectors * units };
    };
    const std::uint64_t fatUnits = UnitsPerVolumeSector(bpb.bytesPerSector);
    // The tests run in this order and the first match wins, so a sector carrying several
    // signatures takes the earliest kind.
    if (reader.U8(85) == '3' && reader.U8(86) == '2')
        return inUnits(FsKind::Fat32, bpb.totalSectors32, fatUnits);
    if (reader.U8(57) == '1' && reader.U8(58) == '6') {
        // A FAT16 volume below 65,536 sectors keeps its count in the 16-bit
        // field at 19 and 0 in the 32-bit one.
        std::uint64_t sectors = bpb.totalSectors32;
        if (sectors == 0)
            sectors = bpb.totalSectors16;
        return inUnits(FsKind::Fat16, sectors, fatUnits);
    }
    if (reader.Matches(3, "NTFS")) {
        const NtfsBootFields ntfs = ReadNtfsBootFields(sector);
        return inUnits(FsKind::Ntfs, ntfs.totalSectors, ntfs.UnitsPerSector());
    }
    if (reader.Matches(54, "FAT12")) {
        std::uint64_t sectors = bpb.TotalSectors();
        return inUnits(FsKind::Fat12, sectors, fatUnits);
    }
    // exFAT keeps its 64-bit sector count at 72 and its sector size as a
    // power of two at 108 (2^9 to 2^12 bytes).
    if (reader.Matches(3, "EXFAT   ")) {
        const std::uint8_t shift = reader.U8(108);
        // A shift outside 9 to 12 is treated as 512-byte sectors; a shift of 12 gives 1 << 3, that
        // is 8 units per sector.
        return inUnits(FsKind::ExFat, reader.U64(72), shift >= 9 && shift <= 12 ? std::uint64_t { 1 } << (shift - 9) : 1);
    }
    return std::nullopt;
}

ProbeRequest CurrentDiskRequest(const ScanContext& session, TreeHandle diskItem)
{
    const DriveState& drives = session.drives;
    ProbeRequest request;
    request.diskItem = diskItem;
    request.diskNumber = drives.currentDiskIndex;
    // A disk number outside the table leaves the path empty.
    if (request.diskNumber >= 0 && request.diskNumber < kMaxDisks)
        request.path = drives.diskPaths[static_cast<std::size_t>(request.diskNumber)];
    request.cylinders = drives.figures.cylinders;
    request.heads = drives.figures.heads;
    request.sectorsPerTrack = drives.figures.sectorsPerTrack;
    request.diskSectors = drives.currentDiskSectors;
    return request;
}

void ProbeDisk(ScanContext& session, Page& page, const ProbeRequest& request)
{
    DriveState& drives = session.drives;
    drives.searchRunning = true;
    bool stopped = false;
    // The flag latches, so a stop seen once stays seen even if the stop flag or the page's request
    // clears later.
    auto stopNow = [&] {
        stopped = stopped || drives.searchStop.load() || page.StopRequested();
        return stopped;
    };

    // Only the automatic search, validation mode and the buttons' search kind probe; any other
    // kind goes straight to FinishProbe.
    if (request.automatic || drives.validationMode || drives.searchKind == kSearchKindButton) {
        std::uint64_t cylinders = request.cylinders;
        std::uint64_t heads = request.heads;
        std::uint64_t perTrack = request.sectorsPerTrack;
        // Any geometry but 63 sectors a track is normalised to 255 × 63 (in
        // 64 bits: the product passes 32 bits on disks above 2 TiB).
        if (perTrack != 63 || heads == 0) {
            // For example, 1,000 cylinders × 16 heads × 32 sectors = 512,000 sectors, which
            // divided by 16,065 gives 31 normalised cylinders (integer division).
            cylinders = perTrack * heads * cylinders / kNormalCylinder;
            perTrack = 63;
            heads = 255;
        }
        ProbeLayout layout;
        layout.cylinders = cylinders;
        layout.cylinderSectors = heads * perTrack;
        layout.sectorsPerTrack = perTrack;
        // A disk of unknown length is probed over its whole cylinders.
        layout.diskSectors = std::max(request.diskSectors, cylinders * layout.cylinderSectors);
        DiskPartitions* row = request.diskNumber >= 0 && request.diskNumber < kMaxDisks
            ? &drives.partitions[static_cast<std::size_t>(request.diskNumber)]
            : nullptr;
        // The row is read afresh on each call, because Examine may add partitions to it during the
        // loop.
        auto knownNow = [&] {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> known;
            for (int i = 0; row && i < row->count && i < kMaxPartitions; ++i)
                known.emplace_back(row->records[static_cast<std::size_t>(i)].start,
                    row->records[static_cast<std::size_t>(i)].end);
            return known;
        };
        layout.known = knownNow();
        const std::vector<ProbePoint> plan = PlanProbe(layout);

        DeviceHandle handle = session.reader.OpenDevice(request.path);
        page.SetText(TextRole::CurrentSector, "0");
        char text[64];
        std::snprintf(text, sizeof text, " / %llu reading", static_cast<unsigned long long>(cylinders));
        page.SetText(TextRole::EndSector, text);
        ProgressBar& bar = page.Bar(BarRole::Search);
        SetProgressRange(bar, 0, plan.size(), 1);

        Sector buffer {};
        // The size of the known list at its last refresh; when the row's count differs, the list
        // is rebuilt.
        std::size_t foundBefore = layout.known.size();
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (stopNow())
                break;
            const ProbePoint& point = plan[i];
            page.SetText(TextRole::CurrentSector, std::to_string(point.cylinder));
            StepProgress(bar, 0, plan.size(), i);
            // Past the first GiB, the inside of a volume found on the way is
            // not searched.
            if (row && static_cast<std::size_t>(row->count) != foundBefore) {
                layout.known = knownNow();
                foundBefore = layout.known.size();
            }
            // The plan was built before the loop ran, so this check also skips the insides of
            // volumes found during the loop.
            if (point.sector >= kProbeDenseSectors && InsideKnownPartition(layout.known, point.sector))
                continue;
            Verdict verdict = Verdict::Next;
            // The fallback (head 0 of the cylinder) is read only when the main sector lacks a boot
            // signature.
            if (ReadBoot(handle, point.sector, buffer))
                verdict = Examine(session, request, point.sector, buffer);
            else if (point.fallback != UINT64_MAX && ReadBoot(handle, point.fallback, buffer))
                verdict = Examine(session, request, point.fallback, buffer);
            if (verdict == Verdict::End)
                break;
        }
    }
    FinishProbe(session, page, request, stopped);
    // Cleared only after FinishProbe, so no second search can start while the results are being
    // shown.
    drives.searchRunning = false;
}

bool SearchMorePartitions(ScanContext& session, Page& page)
{
    DriveState& drives = session.drives;
    // Nothing starts while the drive list is being built or another search is running.
    if (drives.listing || drives.searchRunning)
        return false;
    const SelectionKind kind = session.target.selectionKind;
    bool deep = drives.page == PageKind::Deep;
    // Only a hard disk can be searched, or a logical drive on the Deep page.
    if (kind != SelectionKind::HardDisk && !(deep && kind == SelectionKind::Logical)) {
        // The message appears only when properties or devices exist, but the selection always
        // returns to the Physical Drives item.
        if (!drives.properties.empty() || HasDevices(session))
            page.ShowMessage(deep ? kSelectDiskOrDriveMessage : kSelectDiskMessage);
        SelectDriveItem(session, drives.physicalDrives);
        return false;
    }
    if (kind == SelectionKind::Logical) {
        std::uint64_t end = ParseUnsigned(drives.range.end);
        // The fourth property's value; an empty one together with a range end of 0 means there is
        // nothing to scan.
        const std::string volume = drives.properties.size() > 3 ? drives.properties[3].value : std::string();
        if (volume.empty() && end == 0) {
            std::string label = drives.tree.Text(drives.selectedItem);
            page.ShowMessage("No physical storage area found in Drive(Drive - " + label.substr(0, 2) + " "
                + kNoStorageTail);
            return false;
        }
        // A logical drive runs the range scan instead of the disk probe.
        drives.foundCount = 0;
        drives.searchStop = false;
        ScanDriveRange(session, page, drives.selectedItem);
        return true;
    }
    std::string capacity = drives.properties.size() > 3 ? drives.properties[3].value : std::string();
    // The Basic page ignores the range end, so only the capacity property counts there.
    bool rangeEmpty = drives.page == PageKind::Basic || ParseUnsigned(drives.range.end) == 0;
    if (capacity.empty() && rangeEmpty) {
        page.ShowMessage("No physical storage area found in Disk(Disk - " + std::to_string(drives.currentDiskIndex)
            + kNoStorageTail);
        return false;
    }
    // Setting the button's search kind makes ProbeDisk run its probe loop.
    drives.searchKind = kSearchKindButton;
    drives.foundCount = 0;
    drives.searchStop = false;
    ProbeDisk(session, page, CurrentDiskRequest(session, drives.selectedItem));
    return true;
}

void RunAutomaticSearch(ScanContext& session, Page& page)
{
    DriveState& drives = session.drives;
    if (!HasDevices(session))
        return;
    // The loop walks a copy, so changes to drives.searchQueue during a probe do not disturb it.
    auto queue = drives.searchQueue;
    for (const auto& entry : queue) {
        // Only items directly under Physical Drives whose text contains "Removable Media" are
        // probed.
        if (drives.tree.Parent(entry.item) != drives.physicalDrives
            || drives.tree.Text(entry.item).find("Removable Media") == std::string::npos)
            continue;
        // The current figures are set to the entry's own, as they would be for a disk the user
        // selected.
        drives.figures.cylinders = entry.cylinders;
        drives.figures.heads = entry.heads;
        drives.figures.sectorsPerTrack = entry.sectorsPerTrack;
        drives.foundCount = 0;
        drives.searchStop = false;
        ProbeRequest request;
        request.diskItem = entry.item;
        request.diskNumber = entry.diskNumber;
        request.path = entry.path;
        request.cylinders = entry.cylinders;
        request.heads = entry.heads;
        request.sectorsPerTrack = entry.sectorsPerTrack;
        request.diskSectors = entry.sectorCount;
        request.automatic = true;
        ProbeDisk(session, page, request);
    }
}

bool ValidateWholeDisk(ScanContext& session, Page& page, TreeHandle diskItem)
{
    DriveState& drives = session.drives;
    // Validation mode holds only for this probe and is cleared afterwards; Examine sets
    // validationDecoded.
    drives.validationMode = true;
    drives.validationDecoded = false;
    drives.foundCount = 0;
    drives.searchStop = false;
    ProbeDisk(session, page, CurrentDiskRequest(session, diskItem));
    drives.validationMode = false;
    return drives.validationDecoded;
}

std::string SearchResultText(bool found, std::uint32_t count, const std::string& kindWord, int diskNumber,
    const std::string& driveText)
{
    // For example, (true, 2, "Disk", 1, {}) gives "Found 2 more partitions in selected Disk ( Disk
    // - 1 )". Any other kind word uses driveText instead of the number.
    std::string where = kindWord == "Disk" ? std::to_string(diskNumber) : driveText;
    std::string tail = " " + kindWord + " ( " + kindWord + " - " + where + " )";
    if (found)
        return "Found " + std::to_string(count) + " more partitions in selected" + tail;
    return "No more partitions found in selected" + tail;
}

}
