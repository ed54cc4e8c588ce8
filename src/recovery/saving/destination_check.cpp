/*
 * Decides whether a save folder lies on the scanned source by comparing normalised paths.
 * SourceLocations gathers the source's file plus the mount points of catalogue drives kept in that
 * file. DestinationOnSource then matches the folder against each location by equality or by a
 * prefix that ends at a '/'.
 */
#include "recovery/saving/destination_check.h"

#include "results/scan_context.h"

#include <filesystem>

namespace stelvoran {

namespace {

// The absolute, symlink-free form of a path whose tail may not exist yet.
std::string Normal(const std::string& path)
{
    std::error_code error;
    // weakly_canonical resolves links in the part that exists and keeps the rest as written; on
    // error the path is only normalised lexically.
    std::filesystem::path result = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error)
        result = std::filesystem::absolute(path, error).lexically_normal();
    std::string text = result.string();
    // Trailing slashes are dropped so "/mnt/x/" equals "/mnt/x", while "/" itself stays.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}

std::vector<std::string> SourceLocations(const ScanContext& session)
{
    std::vector<std::string> locations;
    auto resolved = session.catalog.Resolve(session.target.devicePath);
    // A device the catalogue cannot resolve gives no locations, so no folder counts as on the
    // source.
    if (!resolved)
        return locations;
    locations.push_back(resolved->file);
    for (const auto& drive : session.catalog.Drives()) {
        if (!drive.mountPoint.empty() && drive.file == resolved->file)
            locations.push_back(drive.mountPoint);
    }
    return locations;
}

bool DestinationOnSource(const std::string& folder, const std::vector<std::string>& locations)
{
    const std::string target = Normal(folder);
    for (const auto& location : locations) {
        if (location.empty())
            continue;
        const std::string source = Normal(location);
        if (target == source)
            return true;
        // The root is skipped for the prefix test, since every absolute path starts with it.
        if (source == "/")
            continue;
        // The '/' test keeps "/mnt/cards" from counting as below "/mnt/card".
        if (target.size() > source.size() && target.compare(0, source.size(), source) == 0
            && target[source.size()] == '/')
            return true;
    }
    return false;
}

}
