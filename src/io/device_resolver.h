#pragma once

// How the reader finds the bytes of a device path. Engines name devices by
// the system's raw paths ("\\.\PhysicalDrive%d", "\\.\X:"); whatever keeps
// the list of devices resolves such a path to the Linux file that holds it
// and the byte range of the device inside that file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stelvoran {

// Where the bytes of a device path live.
struct ResolvedDevice {
    std::string file;          // Linux path, opened read-only
    std::uint64_t byteOffset { 0 };
    std::uint64_t byteLength { 0 }; // 0: up to the end of the file
};

class DeviceResolver {
public:
    virtual std::optional<ResolvedDevice> Resolve(std::string_view devicePath) const = 0;

protected:
    ~DeviceResolver() = default;
};

}
