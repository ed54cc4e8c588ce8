#pragma once

// What the carving pages keep while they are open: the type chooser, the
// record lists, the found-types list, the recovered-files view, the per-pass
// counters and the stop and running flags. The Signature and Video pages
// share one set (only one carving page is open at a time); the Photo page
// has its own two record-list pairs and type list.

#include "formats/signatures/signature_defs.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

class Page;

enum class CarveKind { Signature, Video, Photo };
enum class CarvePass { General, Thorough };

// "Signature", "Video" or "Photo": the kind word of a page's texts and folders.
const char* KindWord(CarveKind kind);
// "General" or "Omitted": the pass's output folder.
const char* PassFolder(CarvePass pass);

// One row of the found-types list.
struct FoundTypeRow {
    std::string fileType;         // "File Types": extension without dot, upper case
    std::uint64_t filesFound { 0 }; // "No. of files found"
    std::string lastName;         // "Name of file"
    std::string lastPath;         // "Path of file saved"
    std::uint64_t lastFileNo { 0 }; // "LastfileNo"
    std::string count { "0" };    // "Count"
    std::string folderName;       // "FolderName"
    std::string iconIndex;        // "ICON_INDX", empty until first needed
    std::uint64_t incompleteFound { 0 }; // of filesFound, those whose format broke or was cut short
};

// One row of the Photo page's type list.
struct PhotoTypeRow {
    std::string extension;
    std::uint64_t count { 0 };
    std::string folderName;
    std::uint64_t incompleteFound { 0 }; // of count, those whose format broke or was cut short
};

// A carved file as it was reported.
struct CarvedFileReport {
    std::string extension; // without dot
    std::string name;
    std::string path;
    std::uint64_t size { 0 };
    bool written { true }; // every byte reached the output file
    bool listed { true };  // shown in the recovered-files view
    bool incomplete { false }; // its format's structure broke before its end
    // Why its written bytes fail their format's content check; empty when
    // they pass, when its kind has no check, or when nothing was written.
    std::string damage;
    std::uint64_t firstSector { 0 }; // the sector its header was found in
    CarvePass pass { CarvePass::General };
};

// The recovered-files view never holds more than this many items.
inline constexpr std::size_t kRecoveredViewLimit = 2000;

struct CarvingState {
    // Signature and Video pages.
    ExtensionList extensions;
    SignatureSet records;
    std::vector<FoundTypeRow> foundTypes;
    std::vector<std::string> recoveredView; // item texts (file names)
    std::uint64_t generalFound { 0 };
    std::uint64_t thoroughFound { 0 };
    bool noteVisible { false };
    std::uint64_t viewClears { 0 };

    // Photo page.
    SignatureSet photoGeneral;
    SignatureSet photoThorough;
    std::vector<PhotoTypeRow> photoTypes;
    std::uint64_t photoCount { 0 };
    std::string currentPhoto;

    // Flags shared with the page while a scan runs.
    std::atomic<bool> stop { false };
    std::atomic<bool> running { false };

    // Carved files whose bytes could not all be written.
    std::uint64_t writeFailures { 0 };
    // Blocks that could not be read, and failed opens of the source.
    std::uint64_t readFailures { 0 };
    // Carved files written whole whose content fails its format's check.
    std::uint64_t damagedFiles { 0 };

    // Called for every finished carve after it is listed (or dropped).
    std::function<void(const CarvedFileReport&)> onReport;

    // Stop on a carving page: clear the running flag, set the stop flag.
    void RequestStop()
    {
        running.store(false);
        stop.store(true);
    }

    // Back from the results step: empty the views, counters, lists.
    void ResetResults();
};

// One row per checked extension, in list order; false when none is checked
// (the page then shows "Please select at least one Extension type to
// continue recovery process?").
bool BuildFoundTypes(CarvingState& state);

// Rows of the Photo page's type list from both record pairs, unique by
// extension prefix.
void BuildPhotoTypes(CarvingState& state);

// Lists one finished carve: clears the view every 2000 items, raises the
// type's row and appends the item. The carve was counted by the scan.
void ReportCarvedFile(CarvingState& state, CarveKind kind, const std::string& extension, const std::string& name,
    const std::string& path, std::uint64_t size = 0, bool written = true, bool incomplete = false);
// The same for a carve the scan described in full; `listed` is set here.
void ReportCarvedFile(CarvingState& state, CarveKind kind, CarvedFileReport report);

// The found-types row of an extension (case-insensitive), or nullptr.
FoundTypeRow* FindFoundType(CarvingState& state, std::string_view extension);

}
