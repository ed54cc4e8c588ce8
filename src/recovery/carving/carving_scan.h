#pragma once

// The carving scan: finds files by their header bytes in the raw sectors of a
// disk, drive or partition and writes each one below the destination folder.
//
// The range is read in 256 KiB blocks; every 512-byte sector position of a
// block is tested against the record lists. Only a header inside the range
// starts a carved file, which ends where its format ends (with
// cutAtFormatEnd), where the next header is found, where the shared running
// length passes its type's maximum size (checked at block ends), or at the
// device's end. A file still open at the range's end runs on past it: the
// blocks after the range are read, starting no file, until every open file
// has ended. The Signature and Video pages list each finished file; the Photo
// page hands its bytes on.

#include "io/block_source.h"
#include "results/carving_state.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace stelvoran {

class Page;

struct CarveScanParams {
    std::uint64_t startSector { 0 };
    std::uint64_t endSector { 0 }; // inclusive
    std::string destination;
    CarveKind kind { CarveKind::Signature };
    bool thorough { true };   // "Also perform Thorough Scanning Algorithm Search"
    bool writeFiles { true }; // false: find, name and report, write nothing
    // Cut each file where its format's own structure ends, for the types whose
    // structure tells; false keeps every carve running to the next header or
    // to its type's maximum size.
    bool cutAtFormatEnd { true };
    // The page's definition files (Signature and Video pages).
    std::string generalPath;
    std::string advancedPath;
};

// The Photo page's hand-over of a finished photo: its name, the path it was
// written to, the count of photos handed over before it as index, and its
// bytes. `complete` is false when the photo was larger than
// kPhotoBufferLimit and its bytes were not kept (the written file has them).
using PhotoHandler = std::function<void(const std::string& name, const std::string& path, std::uint64_t index,
    std::span<const std::uint8_t> bytes, bool complete)>;

// A photo's bytes are kept in memory for the hand-over only up to this size.
inline constexpr std::size_t kPhotoBufferLimit = 64u << 20;

struct CarvingOutcome {
    bool ok { true };    // false when a definition file could not be opened
    std::string error;   // the message shown then
    bool stopped { false };
    std::vector<std::string> refusals; // definitions left out, with file and line
};

// One pass over the range with the given records. The Photo page passes a
// handler, which makes the pass take at most one header per sector position
// and name its files GNDR/THDR. Returns true when the pass was stopped.
bool CarvingScan(CarvingState& state, Page& page, CarveBlockSource& source, const CarveScanParams& params,
    CarvePass pass, const SignatureSet& records, const PhotoHandler* photo = nullptr);

// The Signature and Video pages' worker: the General pass with the records
// already in state.records, then, unless stopped or declined, the Thorough
// pass with the advanced file's records, continuing each type's numbering.
CarvingOutcome CarvingThread(CarvingState& state, Page& page, CarveBlockSource& source, const CarveScanParams& params);

// The Photo page's worker over state.photoGeneral and state.photoThorough.
CarvingOutcome PhotoCarvingThread(CarvingState& state, Page& page, CarveBlockSource& source,
    const CarveScanParams& params, const PhotoHandler& handler);

// Loads the Photo page's two record pairs and builds its type list.
CarvingOutcome LoadPhotoDefinitions(CarvingState& state, const std::string& generalPath,
    const std::string& advancedPath);

// The status line of a carving page when a scan has ended.
std::string CarvingResultsText(CarveKind kind);

inline constexpr const char* kEndBeforeStartMessage =
    "The value of \u2018End Sector\u2019 cannot be less than or equal to the \u2018Start Sector\u2019 of the Drive.";
inline constexpr const char* kSelectExtensionMessage =
    "Please select at least one Extension type to continue recovery process?";

}
