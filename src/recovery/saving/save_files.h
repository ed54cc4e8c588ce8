#pragma once

// Saving recovered files: one save request per file, read from the scanned
// device along FAT cluster chains or NTFS data runs and written below the
// destination. A save context carries what lasts across the files of one
// save: the sticky collision answer, the progress figures and the totals.
//
// The NTFS halves (SaveNtfsFile, WriteNtfsRuns) live in ntfs_save.cpp.

#include "platform/page.h"
#include "platform/unique_fd.h"
#include "results/file_outcome.h"
#include "recovery/saving/file_times.h"
#include "recovery/saving/target_writer.h"
#include "results/save_guess.h"
#include "io/byte_reader.h"
#include "io/sector_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stelvoran {

class ScanContext;

// A piece, the unit in which unreadable data is zeroed and counted, is 8
// sectors on volumes with 8 or more sectors per cluster, else one sector.
inline constexpr std::uint32_t kPieceSectors = 8;

struct SaveRequest {
    std::string targetPath;        // full path of the file to create
    std::string name;              // display name, shown in the saving window
    std::uint64_t size { 0 };      // from the directory entry or file record
    std::uint32_t firstCluster { 0 }; // FAT only
    std::uint64_t recordSector { 0 }; // NTFS only: absolute sector of the file record
    std::uint32_t exfatFlags { 0 };   // exFAT only: the row's kExfatRow* flags
    bool deleted { false };           // FAT only: the entry (or a folder above it) is deleted
    // exFAT only: the bytes written by the file system; the file reads as
    // zeros from here to `size`.
    std::uint64_t validLength { UINT64_MAX };
    bool checkCollision { true };  // false for Open
    FileTimes times;               // recorded in the entry, for the saved copy
    // The key of the listing row the file was taken from (RowTickKey), under
    // which a damaged file is marked for its folder's listings.
    std::string rowKey;
};

enum class SaveStatus { Saved, Skipped, Failed, Stopped };

// What a save has done so far.
struct SaveTotals {
    std::uint64_t filesSaved { 0 };
    std::uint64_t filesSkipped { 0 };   // collisions answered with skip
    std::uint64_t filesFailed { 0 };    // could not be created or written
    std::uint64_t filesDamaged { 0 };   // written, but their content fails its format's check
    std::uint64_t unreadablePieces { 0 }; // pieces written as zeros
    std::uint64_t filesRecordedEmpty { 0 }; // FAT entries of size 0 with a first cluster, saved empty
    std::vector<std::string> notes;       // per-file notes for the report (e.g. NTFS data that cannot be restored)
    std::vector<FileOutcome> outcomes;    // files that failed, hold unreadable pieces or are damaged, in save order
    std::vector<SaveGuess> guesses;       // files saved whose bytes rest on an assumption
    std::uint64_t bytesWritten { 0 };
    std::uint64_t bytesTotal { 0 };     // the sizes of all files of the save
    std::uint64_t filesDone { 0 };      // every file handled, whatever its outcome
    std::uint64_t filesTotal { 0 };
    std::uint64_t foldersDone { 0 };
    std::uint64_t foldersTotal { 0 };
};

// The state of one save: several files, one collision answer.
struct SaveContext {
    SaveContext(ScanContext& scanContext, Page& targetPage, bool withProgress = true)
        : session(scanContext)
        , page(targetPage)
        , showProgress(withProgress)
    {
    }

    ScanContext& session;
    Page& page;          // asks the collision questions and shows messages
    bool showProgress;   // the saving window's texts and bars (off for Open)
    // Open's copies: each target is created new (never one that exists) and
    // readable by this user only.
    bool privateTargets { false };
    std::optional<CollisionAnswer> stickyAnswer; // OverwriteAll, SkipAll or RenameAll
    SaveTotals totals;
    // The current file: the error number of its failed create or write (0
    // when none), why it failed otherwise, and the path it was created at.
    int lastError { 0 };
    std::string failReason;
    std::string createdPath;
    // The recorded times of the file being saved: its target gets them when
    // it closes (a file system's saver may fill in what its request lacks).
    FileTimes fileTimes;
    // The FAT sectors read last while following chains, kept across files:
    // files saved one after another mostly have their entries in the same
    // stretch of the FAT.
    struct FatWindow {
        std::uint64_t fatStart { 0 };
        std::uint64_t start { UINT64_MAX }; // FAT sector index of bytes[0]
        std::uint64_t sectors { 0 };
        std::vector<std::uint8_t> bytes;
    } fatWindow;
    // The buffer the savers copy data through, kept across files.
    std::vector<std::uint8_t> copyBuffer;
    // The whole content of the file just saved when it is still in
    // copyBuffer (it was written in one piece), so that its content check
    // needs no read back; empty otherwise.
    Bytes heldFile;
    // The writer thread of a save of many files (Open writes its copies
    // itself): a file whose whole content fits in copyBuffer is handed to
    // it once its content check has read the buffer.
    TargetWriter* writer { nullptr };
    // The current file, created and read whole into copyBuffer but not yet
    // written: its descriptor, length and recorded times. A file that goes
    // as a direct copy has only its head in copyBuffer, as much as its
    // content check reads, and `direct` says where its bytes are.
    struct PendingWrite {
        UniqueFd fd;
        std::size_t length { 0 };
        FileTimes times;
        std::size_t heldBytes { 0 }; // of copyBuffer, what the content check reads
        std::optional<DirectCopy> direct;
    };
    std::optional<PendingWrite> pendingWrite;
    // A target the collision check created while it found the name free
    // (one exclusive create instead of a look and then a create);
    // TargetFile::Create takes it. One the save did not take (the file
    // failed before it was written) is removed when the file is done.
    struct CreatedAhead {
        std::string path;
        UniqueFd fd;
    };
    std::optional<CreatedAhead> createdAhead;

    // True when the save must end: stop-all, or Stop on the page.
    bool StopAll() const;
    // True when the current file must end: StopAll or skip-current.
    bool StopFile() const;
    // Sets "%llu / %llu" files and folders in the saving window, with their bars.
    void ShowFileCount();
    // Sets the bytes written of all files as the work of the whole save's bar.
    void ShowBytes();
};

// The collision check before a target is created: the path to write (the
// target itself, an edited path, or a free "_dd_N" name), or nothing when the
// file is to be skipped. Cancel also sets the stop-all flag.
std::optional<std::string> ResolveCollision(SaveContext& context, const std::string& targetPath);
// The path a save request writes to: its target when it asks no collision
// check (Open), else what the collision check answers; empty when the file is
// to be skipped.
std::optional<std::string> TargetPathFor(SaveContext& context, const SaveRequest& request);
// The free name for a colliding path: folder + base + "_dd_" + N + "." +
// extension (no final "." without an extension), N being the session's
// duplicate counter, increased while the name exists.
std::string ProposeFreeName(ScanContext& session, const std::string& path);

// A file being written. Never follows a symbolic link at its own path.
class TargetFile {
public:
    TargetFile() = default;
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;
    TargetFile(TargetFile&& other) noexcept;
    TargetFile& operator=(TargetFile&& other) noexcept;
    ~TargetFile();

    // Creates (or truncates) `path`. When the destination is full it shows the
    // full-destination message (unless `quiet`) and sets the stop-all flag.
    // A failure leaves its error number in context.lastError.
    static std::optional<TargetFile> Create(SaveContext& context, const std::string& path, bool quiet = false);

    // Writes all of `bytes`; a full destination is handled as in Create.
    bool Write(SaveContext& context, Bytes bytes);
    // Reserves room for `size` bytes, so the file is laid out in one piece
    // where the destination allows; the file's length is not changed, and a
    // destination that cannot reserve is simply written to.
    void Preallocate(std::uint64_t size);
    // Gives the file the recorded times it was created with, then closes it.
    void Close();
    // Gives up the open file to whoever writes it from now on (the writer
    // thread), with the times it is to get; the file is no longer this one's.
    UniqueFd ReleaseFd() { return std::move(m_fd); }
    const FileTimes& Times() const { return m_times; }

private:
    UniqueFd m_fd;
    bool m_quiet { false };
    FileTimes m_times;
};

// Reads one piece of a file's data (whole sectors). When the read fails it
// is read again sector by sector, and only the sectors that cannot be read
// are zeros; false then, so the piece counts as unreadable.
bool ReadPiece(DeviceHandle& device, std::uint64_t sector, std::span<std::uint8_t> piece);

// Saves one file, dispatching by the scan parameters' file system.
SaveStatus SaveRecoveredFile(SaveContext& context, const SaveRequest& request);
// Counts the files whose write on the writer thread failed since the last
// call as failed, each with its reason; a full destination stops the save.
void CollectWriteFailures(SaveContext& context);
SaveStatus SaveFatFile(SaveContext& context, const SaveRequest& request);
// Lives in ntfs_save.cpp.
SaveStatus SaveNtfsFile(SaveContext& context, const SaveRequest& request);
// Saves an exFAT file (exfat_save.cpp).
SaveStatus SaveExfatFile(SaveContext& context, const SaveRequest& request);

// One NTFS data run: `length` clusters from `startCluster`.
struct NtfsRun {
    std::uint64_t startCluster { 0 };
    std::uint64_t length { 0 };
    bool sparse { false }; // no clusters on disk: written as zeros of its length
};
// Writes the clusters of `runs` into `targetPath` (already past the collision
// check), `size` bytes (0 gives an empty file). Lives in ntfs_save.cpp.
SaveStatus WriteNtfsRuns(SaveContext& context, const std::string& targetPath, std::uint64_t size,
    const std::vector<NtfsRun>& runs);

// The clusters of a FAT file through one FAT (`fatStart`), in chain order
// from `firstCluster`: at most `wantedCount`, ending early where the chain
// ends, leaves the FAT or comes back to a cluster it passed.
std::vector<std::uint32_t> CollectFileClusters(SaveContext& context, bool fat32, std::uint32_t firstCluster,
    std::uint32_t fatStart, std::uint64_t wantedCount);

// Creates a folder and every missing folder above it. True when the folder
// exists afterwards.
bool CreateDirectoryPath(const std::string& path);

// The message shown when the destination is full or cannot be written.
inline constexpr std::string_view kDestinationFullMessage =
    "Unable to continue saving recovered data.\n\nEither Destination Drive is inaccessible or there is no free "
    "space available in drive to save recovered data.";

}
