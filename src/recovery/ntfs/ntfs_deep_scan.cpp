// The NTFS Deep scan: a sweep of every sector of the range for file records,
// the folder tree rebuilt from their file-name attributes, and the scan
// parameters that listing and saving read the files' data with.

#include "recovery/ntfs/ntfs_deep_scan.h"

#include "formats/fat/fat_bpb.h"
#include "formats/fs_recognition.h"
#include "formats/ntfs/ntfs_boot.h"
#include "recovery/fat/boot_sector.h"
#include "recovery/folder_placement.h"
#include "formats/ntfs/ntfs_attributes.h"
#include "recovery/ntfs/ntfs_basic_scan.h"
#include "recovery/ntfs/ntfs_deep_bitmap.h"
#include "recovery/ntfs/ntfs_file_records.h"
#include "formats/ntfs/ntfs_record.h"
#include "platform/found_counter.h"
#include "platform/page.h"
#include "platform/progress.h"
#include "results/scan_context.h"

#include <algorithm>
#include <map>
#include <array>
#include <set>
#include <span>
#include <unordered_set>

namespace stelvoran {

namespace {

// Header offsets used here beyond those of ntfs_record.h.
constexpr std::size_t kAllocatedOffset = 28;
constexpr std::size_t kRecordNumberOffset = 44;
constexpr std::size_t kSequenceOffset = 16;

void AddFileRow(ResultStores& stores, const DeepRecord& record, std::uint64_t sector)
{
    ResultTable& table = stores.mftRecordTable;
    std::size_t row = table.AppendRow(std::to_string(record.parent) + "|" + std::to_string(sector) + "|");
    table.SetCell(row, MftCol::Type, std::uint64_t { record.parent });
    if (!record.name.empty()) {
        table.SetCell(row, MftCol::Name, record.name);
        table.SetCell(row, MftCol::Date, record.creationTime);
    }
}

void AddDirectory(ResultStores& stores, DeepFolderIndex& index, const DeepRecord& record)
{
    if (record.name.empty() || record.name == ".")
        return;
    // The root is the tree's root item; a record claiming its number is not
    // a folder of its own.
    if (record.self == kNtfsRootRecordNumber)
        return;
    if (stores.folderNodes.Empty())
        AddNtfsMiscellaneous(stores);

    const std::uint32_t deleted = record.Deleted() ? 1 : 0;
    TreeHandle parentItem = kNoItem;
    if (record.parent == kNtfsRootRecordNumber) {
        parentItem = stores.resultTree.FirstRoot();
    } else if (stores.lastFolderItem != kNoItem && stores.lastFolderSelf == record.parent) {
        parentItem = stores.lastFolderItem;
    } else {
        DeepFolderIndex::Lookup lookup = index.Find(stores.folderNodes, record.parent, record.self, record.name);
        if (lookup.placedAlready)
            return;
        parentItem = lookup.parentItem;
    }
    if (parentItem != kNoItem) {
        AddFolderNode(stores, parentItem, record.name, record.self, record.parent, record.creationTime, 0, deleted, 0);
        return;
    }
    ResultTable& table = stores.folderTable;
    std::size_t row = table.AppendRow(record.name);
    table.SetCell(row, FolderCol::Self, std::uint64_t { record.self });
    table.SetCell(row, FolderCol::Parent, std::uint64_t { record.parent });
    table.SetCell(row, FolderCol::Date, record.creationTime);
    table.SetCell(row, FolderCol::Type, "FOLDER");
    // Kept so that a deleted folder placed later is still shown as deleted.
    table.SetCell(row, FolderCol::Deleted, deleted ? "1" : "0");
}

// The file rows of the sweep by what makes two records copies of one file
// record: its number and sequence number, and the parent and creation time
// of its name (and the link's name, for a file with several). A record
// reused by another file differs in them.
struct CopyKey {
    std::uint32_t self;
    std::uint16_t sequence;
    std::uint32_t parent;
    std::uint64_t creationTime;
    std::string link;
    auto operator<=>(const CopyKey&) const = default;
};

struct CopyRow {
    std::size_t row;
    std::uint32_t rank[3]; // inside the volume, in use, bytes in use
};

class FileCopies {
public:
    FileCopies(std::uint64_t volumeStart, std::uint64_t volumeEnd)
        : m_start(volumeStart)
        , m_end(volumeEnd)
    {
    }

    // Adds the file row of `record` at `sector`, or, for a copy of a record
    // met before, keeps the better of the two rows.
    void Add(ResultStores& stores, const DeepRecord& record, std::uint64_t sector, std::string link = {})
    {
        CopyRow candidate { 0, { sector >= m_start && sector < m_end ? 1u : 0u, record.Deleted() ? 0u : 1u,
                                   record.bytesInUse } };
        CopyKey key { record.self, record.sequence, record.parent, record.creationTime, std::move(link) };
        auto found = m_rows.find(key);
        if (found == m_rows.end()) {
            candidate.row = stores.mftRecordTable.RowCount();
            AddFileRow(stores, record, sector);
            m_rows.emplace(std::move(key), candidate);
            return;
        }
        CopyRow& kept = found->second;
        if (!std::lexicographical_compare(std::begin(kept.rank), std::end(kept.rank), std::begin(candidate.rank),
                std::end(candidate.rank)))
            return;
        // The better copy takes the row's place: its sector, and its name
        // when it has one.
        ResultTable& table = stores.mftRecordTable;
        table.SetCell(kept.row, MftCol::Sector, std::to_string(record.parent) + "|" + std::to_string(sector) + "|");
        if (!record.name.empty()) {
            table.SetCell(kept.row, MftCol::Name, record.name);
            table.SetCell(kept.row, MftCol::Date, record.creationTime);
        }
        std::copy(std::begin(candidate.rank), std::end(candidate.rank), std::begin(kept.rank));
    }

private:
    std::uint64_t m_start;
    std::uint64_t m_end;
    std::map<CopyKey, CopyRow> m_rows;
};

// At most this many sectors are kept per extension record number (copies of
// the MFT), and this many base records wait for their extension records.
constexpr std::size_t kMaxExtensionCopies = 8;
constexpr std::size_t kMaxSpillingRecords = 1 << 20;

void RememberExtension(NtfsRecordPlaces& places, std::uint32_t self, std::uint64_t sector)
{
    std::vector<std::uint64_t>& sectors = places.extensionSectors[self];
    if (sectors.size() < kMaxExtensionCopies)
        sectors.push_back(sector);
}

// A base record whose names or data lie in extension records, or that has
// hard links: read again once the sweep has seen every extension record,
// then a file row per link or its directory placed.
void AddSpillingRecord(ScanContext& session, DeepFolderIndex& index, FileCopies& copies, std::uint64_t sector)
{
    std::array<std::uint8_t, kDeepMaxRecordBytes> buffer {};
    // The header gives the record's size; then the whole record is read.
    std::span<std::uint8_t> record(buffer.data(), kSectorSize);
    if (!session.reader.ReadSectors(session.target.devicePath, sector, record))
        return;
    record = std::span<std::uint8_t>(buffer.data(), DeepRecordBytes(record));
    if (record.empty() || !session.reader.ReadSectors(session.target.devicePath, sector, record))
        return;
    auto found = ReadRecordAt(record, session.decodeAllNames);
    if (!found)
        return;
    ApplyFixups(record);
    NtfsFileView view = ReadNtfsFile(session, record, sector, found->self, true);
    std::vector<NtfsFileName> links = DistinctLinks(view.names);
    if (links.empty()) {
        // A file without any name is still listed, as every other one is.
        if (!found->directory)
            copies.Add(session.results, *found, sector);
        return;
    }
    for (const NtfsFileName& link : links) {
        found->hasName = true;
        found->name = link.name;
        found->parent = link.parent;
        found->creationTime = link.creationTime;
        if (found->directory) {
            AddDirectory(session.results, index, *found);
            return;
        }
        copies.Add(session.results, *found, sector, link.name);
    }
}

// A boot sector of an NTFS volume whose sector and cluster sizes are usable.
std::optional<NtfsBootFields> NtfsBootAt(ScanContext& session, std::uint64_t sector)
{
    SectorBuffer boot {};
    if (!session.reader.ReadSectors(session.target.devicePath, sector, boot))
        return std::nullopt;
    ByteReader reader(boot);
    if (!HasBootSignature(boot) || !reader.Matches(3, "NTFS    "))
        return std::nullopt;
    const std::uint16_t sectorBytes = reader.U16(11);
    if (sectorBytes != 512 && sectorBytes != 1024 && sectorBytes != 2048 && sectorBytes != 4096)
        return std::nullopt;
    NtfsBootFields fields = ReadNtfsBootFields(boot);
    if (!IsValidClusterSize(fields.sectorsPerCluster))
        return std::nullopt;
    return fields;
}

// At most this many volumes are told apart in one range; records of any
// further volume are read with the range's common record size.
constexpr std::size_t kMaxDeepVolumes = 256;

// The volume whose boot sector is `boot`, at `sector`: one whose fields fully
// decode, that no volume found before holds (a backup copy lies in its own
// volume), and whose MFT begins with a file record where the fields put it.
// Its record size is the boot sector's, else the size that record gives.
std::optional<NtfsDeepVolume> VolumeOfBootSector(DeviceHandle& device, const NtfsRecordPlaces& places, Bytes boot,
    std::uint64_t sector)
{
    if (!ByteReader(boot).Matches(3, "NTFS    ") || RecogniseFileSystem(boot) != FsKind::Ntfs)
        return std::nullopt;
    if (places.deepVolumes.size() >= kMaxDeepVolumes || places.DeepVolumeAt(sector) != nullptr)
        return std::nullopt;
    const NtfsBootFields fields = ReadNtfsBootFields(boot);
    if (!IsValidClusterSize(fields.sectorsPerCluster))
        return std::nullopt;
    NtfsDeepVolume volume;
    volume.start = sector;
    volume.unitsPerCluster = fields.UnitsPerCluster();
    const std::uint64_t units = fields.UnitsPerSector();
    // Sizes stay below 2^48 sectors and clusters below 2^32 (the decode
    // checked both): the sums below cannot wrap before the device's end.
    const std::uint64_t span = (fields.totalSectors + 1) * units;
    const std::uint64_t mftOffset = std::uint64_t { fields.mftCluster } * volume.unitsPerCluster;
    if (sector > UINT64_MAX - span || mftOffset >= span)
        return std::nullopt;
    volume.end = sector + span;
    std::array<std::uint8_t, kDeepMaxRecordBytes> mft {};
    if (!device.ReadAt(sector + mftOffset, mft))
        return std::nullopt;
    const std::uint32_t headerBytes = DeepRecordBytes(mft);
    if (headerBytes == 0)
        return std::nullopt;
    volume.recordSectors = NtfsSectorsPerRecord(fields.clustersPerRecord, volume.unitsPerCluster)
                               .value_or(headerBytes / kSectorSize);
    return volume;
}

// A whole disk selected without a partition: the volume is taken to start at
// the first partition recorded for the disk, else at the range's start.
std::uint64_t DeepVolumeStart(const ScanContext& session, std::vector<std::uint64_t>& lastSectors)
{
    const ScanTarget& target = session.target;
    std::uint64_t end = target.rangeEnd;
    std::uint64_t start = target.rangeStart;
    if (target.selectionKind == SelectionKind::HardDisk && target.partitionNumber == 0
        && target.driveIndex < kMaxDisks) {
        const DiskPartitions& partitions = session.drives.partitions[target.driveIndex];
        if (partitions.count > 0) {
            start = partitions.records[0].start;
            end = partitions.records[0].end;
        }
    }
    // MBR ends are the sector after the partition, GPT ends its last sector.
    if (end > start)
        lastSectors = { end - 1, end };
    return start;
}

}

std::uint32_t DeepRecordBytes(Bytes sector)
{
    ByteReader reader(sector);
    if (!reader.Matches(0, "FILE") || !reader.Fits(kAllocatedOffset, 4))
        return 0;
    const std::uint32_t size = reader.U32(kAllocatedOffset);
    return size == 1024 || size == 2048 || size == 4096 ? size : 0;
}

bool IsDeepRecordStart(Bytes sector)
{
    return DeepRecordBytes(sector) != 0;
}

std::optional<DeepRecord> ReadRecordAt(Bytes bytes, bool decodeAllNames)
{
    const std::uint32_t size = DeepRecordBytes(bytes);
    if (size == 0 || bytes.size() < size)
        return std::nullopt;
    std::array<std::uint8_t, kDeepMaxRecordBytes> buffer {};
    std::span<std::uint8_t> record(buffer.data(), size);
    std::copy_n(bytes.begin(), size, record.begin());
    ApplyFixups(record);
    auto header = ReadRecordHeader(record);
    if (!header)
        return std::nullopt;
    DeepRecord result;
    result.flags = static_cast<std::uint8_t>(header->flags & 0xFF);
    if (result.flags > (kRecordInUse | kRecordDirectory))
        return std::nullopt;
    result.directory = (result.flags & kRecordDirectory) != 0;
    result.self = *ReadU32(record, kRecordNumberOffset);
    result.baseRecord = header->baseRecord;
    result.sequence = *ReadU16(record, kSequenceOffset);
    result.bytesInUse = header->bytesInUse;
    const AttributeWalk walk = WalkAttributes(record);
    result.spills = result.baseRecord == 0 && (HasAttributeList(walk) || HasSeveralLinks(record, walk));
    const bool decode = result.directory || decodeAllNames;
    if (auto name = FindAnyFileName(record, walk, decode, true)) {
        result.hasName = true;
        result.name = std::move(name->name);
        result.parent = name->parent;
        result.creationTime = name->creationTime;
    }
    return result;
}

void DeepFolderIndex::Sync(const FolderNodeList& nodes)
{
    // The list only grows during a sweep; a list that shrank was cleared.
    if (nodes.Size() < m_synced) {
        m_positions.clear();
        m_synced = 0;
    }
    auto it = nodes.begin() + static_cast<std::ptrdiff_t>(m_synced);
    for (; m_synced < nodes.Size(); ++m_synced, ++it)
        m_positions[it->self].push_back(m_synced);
}

DeepFolderIndex::Lookup DeepFolderIndex::Find(const FolderNodeList& nodes, std::uint32_t parent, std::uint32_t self,
    std::string_view name)
{
    Sync(nodes);
    Lookup lookup;
    std::size_t parentPosition = nodes.Size();
    if (auto found = m_positions.find(parent); found != m_positions.end())
        parentPosition = found->second.front();
    if (auto copies = m_positions.find(self); copies != m_positions.end()) {
        for (std::size_t position : copies->second) {
            if (position >= parentPosition)
                break;
            const FolderNode& node = *(nodes.begin() + static_cast<std::ptrdiff_t>(position));
            if (node.parent == parent && node.name == name) {
                lookup.placedAlready = true;
                return lookup;
            }
        }
    }
    if (parentPosition < nodes.Size())
        lookup.parentItem = (nodes.begin() + static_cast<std::ptrdiff_t>(parentPosition))->item;
    return lookup;
}

std::uint64_t SweepForRecords(ScanContext& session, Page& page, std::uint64_t volumeStart, std::uint64_t volumeEnd)
{
    const ScanTarget& target = session.target;
    const std::uint64_t start = target.startSector;
    const std::uint64_t end = target.endSector;
    ResultStores& stores = session.results;

    page.SetText(TextRole::CurrentSector, std::to_string(start));
    page.SetText(TextRole::TotalSectors, "sectors scanned of total " + std::to_string(end));
    ProgressBar& bar = page.Bar(BarRole::Main);
    SetProgressRange(bar, start, end, static_cast<std::int32_t>(kDeepBlockSectors), kSectorSize);
    DeviceHandle device = session.reader.OpenDevice(target.devicePath);

    std::vector<std::uint8_t> block(static_cast<std::size_t>(kDeepBlockSectors) * kSectorSize);
    std::array<std::uint8_t, kDeepMaxRecordBytes> straddling {};
    // Records found of 1024, 2048 and 4096 bytes.
    std::array<std::uint64_t, 3> sizeCounts {};
    DeepFolderIndex index;
    std::uint64_t decoded = 0;
    std::vector<std::uint64_t> spilling; // base records whose attributes spill over
    FileCopies copies(volumeStart, volumeEnd);
    DeepBitmapNote bitmapNote(volumeStart, volumeEnd);
    FoundCounter foundSoFar(page);
    stores.ntfsPlaces.Clear();

    // Every block ends at or before `end`, so the block start never passes it.
    for (std::uint64_t blockStart = start; blockStart < end;) {
        if (page.StopRequested())
            break;
        page.SetText(TextRole::CurrentSector, std::to_string(blockStart));
        StepProgress(bar, start, end, blockStart);
        ShowNtfsFound(foundSoFar, stores);
        if (!device.IsValid())
            break;
        const std::uint64_t want = std::min<std::uint64_t>(kDeepBlockSectors, end - blockStart);
        const std::uint64_t thisBlock = blockStart;
        blockStart += want;

        std::span<std::uint8_t> buffer(block.data(), static_cast<std::size_t>(want) * kSectorSize);
        // A block with bad sectors is read sector by sector; a short one (the
        // device's end) is examined as far as it arrived.
        const std::size_t sectors = ReadSweepBlock(device, thisBlock, buffer, session.readDamage);
        if (sectors < want) {
            session.readDamage.NoteEnded(thisBlock + sectors, end);
            blockStart = end;
        }
        for (std::size_t i = 0; i < sectors; ++i) {
            Bytes sector(block.data() + i * kSectorSize, kSectorSize);
            const std::uint32_t recordBytes = DeepRecordBytes(sector);
            if (recordBytes == 0) {
                // The records of each volume met are read in its own size.
                if (auto volume = VolumeOfBootSector(device, stores.ntfsPlaces, sector, thisBlock + i))
                    stores.ntfsPlaces.deepVolumes.push_back(*volume);
                continue;
            }
            Bytes record;
            if (i + recordBytes / kSectorSize <= sectors) {
                record = Bytes(block.data() + i * kSectorSize, recordBytes);
            } else {
                // The record runs past the block: read it whole.
                std::span<std::uint8_t> whole(straddling.data(), recordBytes);
                if (!device.ReadAt(thisBlock + i, whole))
                    continue;
                record = whole;
            }
            auto found = ReadRecordAt(record, session.decodeAllNames);
            if (!found)
                continue;
            ++decoded;
            bitmapNote.Consider(*found, record, thisBlock + i);
            ++sizeCounts[recordBytes == 1024 ? 0 : recordBytes == 2048 ? 1 : 2];
            if (found->baseRecord != 0) {
                // Its attributes belong to its base record, which finds it
                // here by number.
                RememberExtension(stores.ntfsPlaces, found->self, thisBlock + i);
                continue;
            }
            if (found->spills) {
                // Its extension records may come later in the range.
                if (spilling.size() < kMaxSpillingRecords)
                    spilling.push_back(thisBlock + i);
                continue;
            }
            if (found->directory)
                AddDirectory(stores, index, *found);
            else
                copies.Add(stores, *found, thisBlock + i);
        }
    }
    // Extension records are looked for one record size apart, and listing
    // reads records in this size: the size most records have.
    const auto most = std::max_element(sizeCounts.begin(), sizeCounts.end());
    if (*most != 0)
        stores.ntfsPlaces.recordSectors = static_cast<std::uint32_t>((kDeepRecordBytes << (most - sizeCounts.begin())) / kSectorSize);
    for (std::uint64_t sector : spilling)
        AddSpillingRecord(session, index, copies, sector);
    ShowNtfsFound(foundSoFar, stores);
    stores.ntfsPlaces.bitmapRecordSector = bitmapNote.BitmapRecordSector(session.scanParams.sectorsPerCluster).value_or(0);
    return decoded;
}

std::uint32_t DeepNtfsClusterSize(ScanContext& session, std::uint64_t volumeStart,
    const std::vector<std::uint64_t>& lastSectors)
{
    if (auto boot = NtfsBootAt(session, volumeStart))
        return boot->UnitsPerCluster();
    for (std::uint64_t last : lastSectors) {
        // A volume of larger sectors keeps its backup in the last of them,
        // which begins that many 512-byte units before the end.
        for (std::uint64_t units : { 1u, 2u, 4u, 8u }) {
            if (last + 1 < units)
                continue;
            const std::uint64_t sector = last + 1 - units;
            // The backup's size field counts the volume's sectors less one, so
            // it names the backup's own sector; anything else is another
            // volume's. Sizes past 2^48 sectors are no volume's.
            auto boot = NtfsBootAt(session, sector);
            if (boot && boot->UnitsPerSector() == units && sector >= volumeStart
                && boot->totalSectors < (std::uint64_t { 1 } << 48) && boot->totalSectors * units == sector - volumeStart)
                return boot->UnitsPerCluster();
        }
    }
    return kDeepDefaultSectorsPerCluster;
}

void RunNtfsDeepScan(ScanContext& session, Page& page)
{
    // Its parameters are not used here; it starts the tables afresh.
    DecodeBootSector(session);

    std::vector<std::uint64_t> lastSectors;
    const std::uint64_t volumeStart = DeepVolumeStart(session, lastSectors);
    VolumeParams params;
    params.cluster0Start = volumeStart;
    // A volume formatted with another cluster size than 8 sectors would have
    // its files' data read from the wrong clusters: its boot sector tells.
    params.sectorsPerCluster = DeepNtfsClusterSize(session, volumeStart, lastSectors);
    params.sectorsPerRecord = kDeepRecordBytes / kSectorSize;
    params.fileSystem = FsKind::Ntfs;
    session.scanParams = params;

    ResetResultTree(session.results);
    // The volume ends at its last sector at the latest (its backup boot
    // sector's place); copies of its records beyond it are stale ones.
    const std::uint64_t volumeEnd = lastSectors.empty() ? UINT64_MAX : lastSectors.back() + 1;
    SweepForRecords(session, page, volumeStart, volumeEnd);
    session.scanParams.sectorsPerRecord = session.results.ntfsPlaces.recordSectors;
    AddLostParentFolders(session.results);
    PlaceRemainingFolders(session, page, true);

    TreeModel& tree = session.results.resultTree;
    TreeHandle root = tree.FirstRoot();
    if (root != kNoItem) {
        tree.SetExpanded(root, true);
        tree.SortChildren(root);
    }
}

}
