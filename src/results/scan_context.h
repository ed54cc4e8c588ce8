#pragma once

// What the engines share while they work: the devices and the reader over
// them, what a scan reads, the volume parameters, the result stores, the
// drive tree, and the flags and counters of running work. The application's
// Session is one of these plus what only the front ends need; engines take a
// ScanContext, so they see nothing above them.

#include "devices/device_catalog.h"
#include "formats/volume_params.h"
#include "io/scan_target.h"
#include "io/sector_reader.h"
#include "io/sweep_read.h"
#include "results/carving_state.h"
#include "results/drive_state.h"
#include "results/result_stores.h"

#include <atomic>
#include <cstdint>

namespace stelvoran {

class ScanContext {
public:
    ScanContext()
        : reader(catalog)
    {
    }
    ScanContext(const ScanContext&) = delete;
    ScanContext& operator=(const ScanContext&) = delete;

    DeviceCatalog catalog;
    SectorReader reader;

    ScanTarget target;
    VolumeParams decodedParams; // written only by the boot-sector decoder and the inference
    VolumeParams scanParams;    // what the scans, listing, saving and logs use

    ResultStores results;
    // What the last Basic or Deep scan, and the listings since, could not read.
    ReadDamage readDamage;

    // Counters and flags of the saving machinery.
    std::uint64_t duplicateCounter { 0 };
    std::atomic<bool> stopAll { false };
    std::atomic<bool> skipCurrent { false };

    // Listing flags.
    std::atomic<bool> listingCancelled { false };
    bool decodeAllNames { false };
    bool resultsFound { false };
    // The nothing-found window was shown for this scan (Basic, Deep page); Next clears both.
    bool nothingFoundShown[2] { false, false };

    // Numbers the folders a Basic scan places without a name ("DIR_%d");
    // never reset, so numbers keep rising across the scans of one run.
    std::uint64_t unnamedFolderCounter { 1 };

    CarvingState carving; // the carving pages' type lists, record lists, counters and flags

    // The drive tree, partition lists, device lists and partition-search
    // state.
    DriveState drives;
};

}
