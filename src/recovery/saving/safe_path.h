#pragma once

// Turning names from damaged media into paths below the destination. A name
// never leaves the destination: '/' and control characters are replaced, "." and ".." and
// empty names are renamed, and over-long names are shortened.

#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

// Longest file name, in bytes, that a Linux file system takes.
inline constexpr std::size_t kMaxNameBytes = 255;

// One path component made from a recovered name.
std::string SafeComponent(std::string_view name);

// destination + "/" + the safe components.
std::string JoinBelow(const std::string& destination, const std::vector<std::string>& parts);

// Creates destination/parts... one folder at a time, refusing a component
// that exists as a symbolic link or as something other than a folder, so no
// folder is created outside the destination. The created path, or empty
// with errno telling why.
std::string CreateFoldersBelow(const std::string& destination, const std::vector<std::string>& parts);

}
