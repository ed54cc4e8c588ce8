#pragma once

// The volume's cluster bitmap, read once per volume and kept in the result
// stores: a file's state is judged against it for every row listed. The key
// names the volume (where its metadata starts); another key reads again.

#include "io/byte_reader.h"
#include "results/scan_context.h"

#include <cstdint>

namespace stelvoran {

template<typename ReadBitmap>
Bytes CachedClusterBitmap(ScanContext& session, std::uint64_t volumeKey, ReadBitmap read)
{
    ResultStores& stores = session.results;
    if (!stores.clusterBitmapRead || stores.clusterBitmapKey != volumeKey) {
        stores.clusterBitmap = read(session);
        stores.clusterBitmapRead = true;
        stores.clusterBitmapKey = volumeKey;
    }
    return stores.clusterBitmap;
}

}
