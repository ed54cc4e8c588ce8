#include "recovery/fat/fat_deep_scan.h"

#include "recovery/assign_volumes.h"
#include "formats/fat/fat_bpb.h"
#include "recovery/fat/boot_sector.h"
#include "recovery/fat/fat_basic_scan.h"
#include "recovery/fat/fat_chain.h"
#include "recovery/fat/fat_entries.h"
#include "recovery/fat/fat_entry_check.h"
#include "recovery/folder_placement.h"
#include "platform/found_counter.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"
#include "io/sector_reader.h"

#include <algorithm>
#include <array>
#include <vector>

namespace stelvoran {

namespace {

// The sweep reads this many sectors (512 KiB) per read.
constexpr std::uint64_t kDeepBlockSectors = 1024;
// How far before a volume's data area its FATs are looked for.
constexpr std::uint64_t kFat16FatWindow = 550;
constexpr std::uint64_t kFat32FatWindow = 30000;
// FAT copies begin with the media byte 0xF8 and two 0xFF bytes; a FAT12
// volume (floppies, small cards) may carry any FAT media byte instead.
constexpr std::array<std::uint8_t, 3> kFatSignature { 0xF8, 0xFF, 0xFF };

bool StartsFat(const std::uint8_t* sector, bool fat12)
{
    if (fat12)
        return IsFatMediaByte(sector[0]) && sector[1] == 0xFF && sector[2] == 0xFF;
    return std::equal(kFatSignature.begin(), kFatSignature.end(), sector);
}
// VolumeParams keeps FAT positions in 32 bits.
constexpr std::uint64_t kMax32 = UINT32_MAX;

bool InRange32(std::uint64_t value)
{
    return value <= kMax32;
}

void WriteBootRow(ResultTable& table, const BootCandidateRow& row)
{
    std::size_t index = table.AppendRow(std::to_string(row.sector));
    table.SetCell(index, BootCol::Spf, row.sectorsPerFat);
    table.SetCell(index, BootCol::Spc, row.sectorsPerCluster);
    table.SetCell(index, BootCol::RootSectors, row.rootSectors);
    table.SetCell(index, BootCol::RootStart, row.rootStart);
    table.SetCell(index, BootCol::ReserveSectors, row.reserveSectors);
    table.SetCell(index, BootCol::Cluster0Start, row.cluster0Start);
    table.SetCell(index, BootCol::FirstFat, row.firstFat);
    table.SetCell(index, BootCol::SecondFat, row.secondFat);
    table.SetCell(index, BootCol::TotalSectors, row.totalSectors);
    table.SetCell(index, BootCol::PartType, FsKindText(row.partType));
}

void WriteDirRow(ResultTable& table, const DirStartRow& row)
{
    std::size_t index = table.AppendRow(std::to_string(row.sector));
    table.SetCell(index, DirCol::SelfCluster, row.self);
    table.SetCell(index, DirCol::ParentCluster, row.parent);
    table.SetCell(index, DirCol::FileSystem, "0");
    table.SetCell(index, DirCol::Date, row.date);
    table.SetCell(index, DirCol::Time, row.time);
}

// A 32-bit table cell; a wider or malformed value reads as 0, so a field is
// never left holding another volume's value.
std::uint32_t Cell32(const ResultTable& table, std::size_t row, std::size_t column)
{
    std::uint64_t value = table.GetNumber(row, column);
    return InRange32(value) ? static_cast<std::uint32_t>(value) : 0;
}

// Counts the entries of one root-directory sector that name a file or a
// folder; false when an entry with first byte 0 ends the directory. Long-name
// slots are read with the entry they belong to, so a root of long-named
// folders counts as a root of long-named files does; an entry counts only
// when it is a plausible entry of this volume, since folders (size 0) are
// the easiest thing for stray bytes to look like.
bool CountRootFiles(ScanContext& session, const FatVolumeLimits& limits, Bytes sector, std::uint64_t sectorNumber,
    int& files)
{
    const bool fat32 = session.scanParams.fileSystem == FsKind::Fat32;
    for (std::size_t e = 0; e < kEntriesPerSector && files < 2; ++e) {
        const std::size_t offset = e * kDirEntrySize;
        Bytes entry = sector.subspan(offset, kDirEntrySize);
        if (entry[0] == 0x00)
            return false;
        // The "." and ".." of a folder taken for the root say nothing of it.
        if (entry[11] == kLongNameAttribute || entry[0] == '.' || IsVolumeLabelEntry(entry, true)
            || !IsPlausibleShortEntry(entry, fat32, limits))
            continue;
        ShortName shortName = DecodeShortName(entry);
        if (!EntryDisplayName(session, sector, offset, sectorNumber, shortName).empty())
            ++files;
    }
    return true;
}

}

std::optional<BootCandidateRow> DecodeBootCandidate(Bytes sector, std::uint64_t sectorNumber)
{
    ByteReader reader(sector);
    if (!HasBootSignature(sector))
        return std::nullopt;
    const bool fat32 = reader.Matches(85, "32");
    const bool fat12 = !fat32 && reader.Matches(57, "12");
    if (!fat32 && !fat12 && !reader.Matches(57, "16"))
        return std::nullopt;

    BootCandidateRow row;
    row.sector = sectorNumber;
    row.partType = fat32 ? FsKind::Fat32 : fat12 ? FsKind::Fat12 : FsKind::Fat16;
    const FatBpb bpb = ReadFatBpb(sector);
    // Counts are kept in 512-byte sectors: a volume of 1,024- to 4,096-byte
    // sectors has its counts multiplied (at most by 8).
    const std::uint32_t units = UnitsPerVolumeSector(bpb.bytesPerSector);
    const std::uint64_t sectorsPerFat = static_cast<std::uint64_t>(fat32 ? bpb.sectorsPerFat32 : bpb.sectorsPerFat16) * units;
    if (sectorsPerFat > kMax32)
        return std::nullopt;
    row.sectorsPerCluster = bpb.sectorsPerCluster * units; // at most 255 × 8
    row.reserveSectors = bpb.reservedSectors * units;      // at most 65,535 × 8
    row.sectorsPerFat = static_cast<std::uint32_t>(sectorsPerFat);
    row.rootSectors = fat32 ? 0 : bpb.rootEntries / 16u;
    // The volume's size: the 16-bit count at 19 when it is set (small
    // volumes keep it there and leave the 32-bit count at 32 zero), else the
    // 32-bit count.
    row.totalSectors = sectorNumber + static_cast<std::uint64_t>(bpb.TotalSectors()) * units;

    // All in 64 bits: sector < 2^55, reserved < 2^19, 2 × SPF < 2^36.
    row.firstFat = sectorNumber + row.reserveSectors;
    row.secondFat = row.firstFat + row.sectorsPerFat;
    const std::uint64_t afterFats = row.secondFat + row.sectorsPerFat;
    const std::uint64_t dataStart = afterFats + row.rootSectors;
    const std::uint64_t twoClusters = 2ULL * row.sectorsPerCluster;
    // The data area cannot begin before cluster 0 would sit below sector 0.
    if (dataStart < twoClusters)
        return std::nullopt;
    row.cluster0Start = dataStart - twoClusters;
    row.rootStart = fat32 ? bpb.rootCluster : afterFats;
    // The volume parameters hold these positions in 32 bits.
    if (!InRange32(row.firstFat) || !InRange32(row.secondFat) || !InRange32(row.rootStart))
        return std::nullopt;
    return row;
}

std::optional<DirStartRow> DecodeDirStart(Bytes sector, std::uint64_t sectorNumber)
{
    ByteReader reader(sector);
    if (sector.size() < kSectorSize || !reader.Matches(0, ". ") || !reader.Matches(32, ".. "))
        return std::nullopt;
    DirStartRow row;
    row.sector = sectorNumber;
    row.self = (static_cast<std::uint32_t>(reader.U16(20)) << 16) | reader.U16(26);
    row.parent = (static_cast<std::uint32_t>(reader.U16(52)) << 16) | reader.U16(58);
    row.date = reader.U16(24);
    row.time = reader.U16(22);
    return row;
}

void SweepRange(ScanContext& session, Page& page)
{
    const ScanTarget& target = session.target;
    ResultStores& stores = session.results;
    const std::uint64_t start = target.startSector;
    const std::uint64_t end = target.endSector;

    page.SetText(TextRole::CurrentSector, std::to_string(start));
    page.SetText(TextRole::TotalSectors, "sectors scanned of total " + std::to_string(end));
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, start, end, static_cast<std::int32_t>(kDeepBlockSectors), kSectorSize);

    DeviceHandle handle = session.reader.OpenDevice(target.devicePath);
    std::vector<std::uint8_t> block(kDeepBlockSectors * kSectorSize);
    // The boot sectors and folders found so far, for the progress texts.
    FoundCounter found(page);
    std::uint64_t boots = 0;
    std::uint64_t folders = 0;
    found.Show({ { boots, "Boot Sectors" }, { folders, "Folders" } });
    for (std::uint64_t blockStart = start; blockStart < end; blockStart += kDeepBlockSectors) {
        if (page.StopRequested() || !handle.IsValid())
            break;
        page.SetText(TextRole::CurrentSector, std::to_string(blockStart));
        StepProgress(bar, start, end, blockStart);

        // Only sectors inside the range are examined.
        const std::uint64_t wanted = std::min(kDeepBlockSectors, end - blockStart);
        std::span<std::uint8_t> buffer(block.data(), static_cast<std::size_t>(wanted) * kSectorSize);
        const std::size_t sectors = ReadSweepBlock(handle, blockStart, buffer, session.readDamage);
        if (sectors < wanted)
            session.readDamage.NoteEnded(blockStart + sectors, end);
        for (std::size_t s = 0; s < sectors; ++s) {
            Bytes sector(block.data() + s * kSectorSize, kSectorSize);
            const std::uint64_t number = blockStart + s;
            if (auto boot = DecodeBootCandidate(sector, number)) {
                WriteBootRow(stores.bootSectorTable, *boot);
                ++boots;
            }
            if (auto dir = DecodeDirStart(sector, number)) {
                WriteDirRow(stores.dirClusterTable, *dir);
                ++folders;
            }
        }
        found.Show({ { boots, "Boot Sectors" }, { folders, "Folders" } });
        if (sectors == 0)
            break; // the end of the device
    }
}

bool CheckCandidateRoot(ScanContext& session)
{
    const VolumeParams& params = session.scanParams;
    const std::string& device = session.target.devicePath;
    std::array<std::uint8_t, kSectorSize> sector {};
    const FatVolumeLimits limits = FatLimitsFor(session);
    int files = 0;
    if (params.fileSystem != FsKind::Fat32) {
        for (std::uint32_t k = 0; k < params.rootSectors && files < 2; ++k) {
            const std::uint64_t number = static_cast<std::uint64_t>(params.rootStart) + k;
            if (!session.reader.ReadSectors(device, number, sector))
                break;
            CountRootFiles(session, limits, sector, number, files); // a 0 entry ends only this sector
        }
        return files >= 2;
    }
    if (!IsValidFatClusterSize(params.sectorsPerCluster))
        return false;
    for (std::uint32_t cluster : FollowFatChain(session, params.rootStart)) {
        for (std::uint32_t k = 0; k < params.sectorsPerCluster; ++k) {
            const std::uint64_t number = params.ClusterSector(cluster) + k;
            if (!session.reader.ReadSectors(device, number, sector))
                return files >= 2;
            if (!CountRootFiles(session, limits, sector, number, files) || files >= 2)
                return files >= 2;
        }
    }
    return files >= 2;
}

void FindFatCopies(ScanContext& session, Page& page, ResultTable& table, std::size_t row)
{
    const std::uint64_t cluster0 = table.GetNumber(row, BootCol::Cluster0Start);
    const FsKind partType = FsKindOrUnknown(table.GetCell(row, BootCol::PartType));
    const bool fat32 = partType == FsKind::Fat32;
    const bool fat12 = partType == FsKind::Fat12;
    const std::uint64_t window = fat32 ? kFat32FatWindow : kFat16FatWindow;
    // Never below sector 0: a volume at the start of the device has its FATs
    // in the first sectors.
    const std::uint64_t from = cluster0 > window ? cluster0 - window : 0;

    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, from, cluster0, 1, kSectorSize);
    DeviceHandle handle = session.reader.OpenDevice(session.target.devicePath);
    if (!handle.IsValid())
        return;
    std::vector<std::uint8_t> block(kDeepBlockSectors * kSectorSize);
    std::uint64_t found[2] { 0, 0 };
    int count = 0;
    for (std::uint64_t blockStart = from; blockStart < cluster0 && count < 2; blockStart += kDeepBlockSectors) {
        StepProgress(bar, from, cluster0, blockStart);
        const std::uint64_t wanted = std::min(kDeepBlockSectors, cluster0 - blockStart);
        std::span<std::uint8_t> buffer(block.data(), static_cast<std::size_t>(wanted) * kSectorSize);
        std::size_t transferred = 0;
        if (handle.SeekToSector(blockStart) < 0 || !handle.Read(buffer, transferred) || transferred == 0)
            continue;
        for (std::size_t s = 0; s < transferred / kSectorSize && count < 2; ++s) {
            if (StartsFat(block.data() + s * kSectorSize, fat12))
                found[count++] = blockStart + s;
        }
    }
    if (count >= 1)
        table.SetCell(row, BootCol::FirstFat, found[0]);
    if (count == 2) {
        const std::uint64_t sectorsPerFat = found[1] - found[0];
        table.SetCell(row, BootCol::SecondFat, found[1]);
        table.SetCell(row, BootCol::Spf, sectorsPerFat);
        table.SetCell(row, BootCol::RootStart, fat32 ? 2 : found[1] + sectorsPerFat);
    }
}

void LoadScanParamsFromRow(ScanContext& session, Page& page, ResultTable& table, std::size_t row)
{
    VolumeParams& params = session.scanParams;
    params.cluster0Start = table.GetNumber(row, BootCol::Cluster0Start);
    params.fileSystem = FsKindOrUnknown(table.GetCell(row, BootCol::PartType));
    if (table.GetNumber(row, BootCol::FirstFat) == 0)
        FindFatCopies(session, page, table, row);
    params.firstFat = Cell32(table, row, BootCol::FirstFat);
    params.secondFat = Cell32(table, row, BootCol::SecondFat);
    params.reserveSectors = Cell32(table, row, BootCol::ReserveSectors);
    params.rootSectors = Cell32(table, row, BootCol::RootSectors);
    if ((params.fileSystem == FsKind::Fat16 || params.fileSystem == FsKind::Fat12) && params.rootSectors == 0)
        params.rootSectors = 32; // the usual 512 root entries
    params.rootStart = Cell32(table, row, BootCol::RootStart);
    if (params.rootStart == 0)
        params.rootStart = 2;
    params.sectorsPerCluster = Cell32(table, row, BootCol::Spc);
    params.sectorsPerFat = Cell32(table, row, BootCol::Spf);
}

void StoreDeepVolumes(ScanContext& session, Page& page)
{
    ResultStores& stores = session.results;
    ResultTable& dirs = stores.dirClusterTable;
    ResultTable& folders = stores.folderTable;
    ResultTable& volumes = stores.volumeTable;

    // The directory starts of each volume, in table order.
    const std::size_t volumeCount = volumes.RowCount();
    std::vector<std::vector<std::size_t>> members(volumeCount);
    for (std::size_t r = 0; r < dirs.RowCount(); ++r) {
        const std::uint64_t number = dirs.GetNumber(r, DirCol::FileSystem);
        if (number >= 1 && number <= volumeCount)
            members[number - 1].push_back(r);
    }

    std::uint64_t dirNumber = 0; // DIR0, DIR1, ... across the volumes of this scan
    for (std::size_t v = 0; v < volumeCount; ++v) {
        // The placeholder row written before the first volume stays for it only.
        if (v > 0)
            folders.Clear();
        for (std::size_t r : members[v]) {
            std::size_t row = folders.AppendRow("DIR" + std::to_string(dirNumber++));
            folders.SetCell(row, FolderCol::Sector, dirs.GetCell(r, DirCol::Sector));
            folders.SetCell(row, FolderCol::Self, dirs.GetCell(r, DirCol::SelfCluster));
            folders.SetCell(row, FolderCol::Parent, dirs.GetCell(r, DirCol::ParentCluster));
            folders.SetCell(row, FolderCol::Date, dirs.GetCell(r, DirCol::Date));
            folders.SetCell(row, FolderCol::Time, dirs.GetCell(r, DirCol::Time));
            folders.SetCell(row, FolderCol::Size, "0");
            folders.SetCell(row, FolderCol::Attr, "16");
            folders.SetCell(row, FolderCol::Type, "FOLDER");
            folders.SetCell(row, FolderCol::Cluster0Start, dirs.GetCell(r, DirCol::Cluster0Start));
        }
        LoadScanParamsFromRow(session, page, volumes, v);
        // The tree starts afresh before the first volume only; later
        // volumes add to it.
        LinkFolderRows(session, page, v == 0);
        BuildFolderTree(session, page, true);
    }
    dirs.Clear();

    TreeModel& tree = stores.resultTree;
    if (tree.FirstRoot() == kNoItem) {
        TreeHandle root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
        tree.SetExpanded(root, true);
    }
    if (volumeCount > 0)
        LoadScanParamsFromRow(session, page, volumes, 0);
}

void FinishFatDeepScan(ScanContext& session, Page& page)
{
    ResultStores& stores = session.results;
    bool rootOnlyVolume = false;
    if (stores.dirClusterTable.RowCount() == 0 && stores.bootSectorTable.RowCount() > 0) {
        // No directory start: the first boot candidate is a volume when its
        // root directory names at least two files.
        LoadScanParamsFromRow(session, page, stores.bootSectorTable, 0);
        rootOnlyVolume = CheckCandidateRoot(session);
    }
    page.SetText(TextRole::Status, "Searching Lost Directories. Please wait...");
    const std::uint64_t volumes = AssignVolumes(session, page, rootOnlyVolume);

    if (volumes == 0) {
        page.SetText(TextRole::Counter, "0 Folders, 0 Files");
        TreeModel& tree = stores.resultTree;
        if (tree.FirstRoot() == kNoItem) {
            TreeHandle root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
            tree.SetExpanded(root, true);
        }
        if (!session.nothingFoundShown[1] && !session.resultsFound) {
            session.nothingFoundShown[1] = true;
            page.ShowNothingFound(true);
        }
        return;
    }
    AppendMiscellaneousRow(stores.folderTable, CurrentFatTime(), true);
    page.SetText(TextRole::Status, "Storing Directory Information. Please wait...");
    StoreDeepVolumes(session, page);
}

void RunFatDeepScan(ScanContext& session, Page& page)
{
    page.SetText(TextRole::Status, "");
    // The Deep scan takes its parameters from what the sweep finds; the
    // decoding is kept as the decoded parameters, and it starts the folder
    // and directory tables afresh.
    DecodeBootSector(session);
    session.results.bootSectorTable.Clear();
    session.results.volumeTable.Clear();
    session.scanParams = VolumeParams {};
    session.scanParams.fileSystem = session.target.fileSystem;
    ResetResultTree(session.results);
    SweepRange(session, page);
    FinishFatDeepScan(session, page);
}

}
