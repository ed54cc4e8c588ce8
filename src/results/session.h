#pragma once

// The state one run of the program shares between its pages and engines: the
// devices, what a scan reads, the volume parameters, the result stores, and
// the flags and counters of the running work. The desktop program's main
// window owns one; each command of the command line owns one; tests make as
// many as they need.

#include "carve/carving_state.h"
#include "fs/volume_params.h"
#include "platform/device_catalog.h"
#include "platform/temp_files.h"
#include "results/result_stores.h"
#include "storage/drive_state.h"
#include "storage/scan_target.h"
#include "storage/sector_reader.h"
#include "storage/sweep_read.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace stelvoran {

class Session {
public:
    Session()
        : reader(catalog)
    {
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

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
    // Running number of the "QTC" temporary copies made by Open, and the
    // private folder that holds them (removed when the run ends).
    std::uint64_t temporaryFileCounter { 0 };
    PrivateTempFolder openCopies;

    // Numbers the folders a Basic scan places without a name ("DIR_%d");
    // never reset, so numbers keep rising across the scans of one run.
    std::uint64_t unnamedFolderCounter { 1 };

    CarvingState carving; // the carving pages' type lists, record lists, counters and flags

    // The drive tree, partition lists, device lists and partition-search
    // state.
    DriveState drives;
};

}
