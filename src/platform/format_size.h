#pragma once

// Size texts as the drive tree and the lists show them.

#include <cstdint>
#include <string>

namespace stelvoran {

// "%u Byte" below 1,024 bytes, else "%6.2f %cB" with the letters "KMGTPEZY"
// (padded to six characters; callers trim), or "Unknown Size".
std::string FormatSize(std::uint64_t bytes);
std::string Trim(const std::string& text);

}
