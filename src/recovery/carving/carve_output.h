#pragma once

// Names, folders and output files of carved files.

#include "platform/unique_fd.h"
#include "results/carving_state.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace stelvoran {

// prefix + number with leading zeros up to five digits + suffix + "." +
// extension (a leading dot of extension is dropped): JPG00001.JPG.
std::string MakeCarvedFileName(std::string_view prefix, std::uint64_t number, std::string_view suffix,
    std::string_view extension);

// destination/Stelvoran/<kind> Search/<General|Omitted>/<typeFolder>
std::string CarvedOutputFolder(std::string_view destination, CarveKind kind, CarvePass pass,
    std::string_view typeFolder);

// One carved file being written, appended piece by piece. Missing folders
// are made on open; an existing file of the same name is replaced, never
// followed through a symbolic link.
class CarveFile {
public:
    CarveFile() = default;
    CarveFile(const CarveFile&) = delete;
    CarveFile& operator=(const CarveFile&) = delete;
    CarveFile(CarveFile&& other) noexcept;
    CarveFile& operator=(CarveFile&& other) noexcept;
    ~CarveFile();

    // `madeFolders` remembers the folders already made during a scan.
    bool Open(const std::string& folder, const std::string& name, std::set<std::string>& madeFolders);
    bool Append(std::span<const std::uint8_t> bytes);
    // Cuts the file back to `length` bytes; later appends follow that end.
    bool Truncate(std::uint64_t length);
    // Closes the file; false when any open, write or close failed.
    bool Close();
    bool Failed() const { return m_failed; }

private:
    UniqueFd m_fd;
    bool m_failed { false };
};

}
