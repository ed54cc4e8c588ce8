/*
 * Turns file-system names, partition sizes and drive-tree labels into FsKind values, numbers and
 * label text. The "( FS )" form that PartitionLabel writes is the one FsNameFromLabel reads back.
 */
#include "results/fs_names.h"

#include "platform/format_size.h"

namespace stelvoran {

FsKind NormaliseFsName(const std::string& text)
{
    // The checks run in order, so a text naming several systems takes the first match. Only exFAT
    // is matched without regard to case, through the upper-cased copy.
    std::string name = Trim(text);
    if (name.find("FAT16") != std::string::npos || name == "FAT")
        return FsKind::Fat16;
    if (name.find("FAT32") != std::string::npos)
        return FsKind::Fat32;
    if (name.find("FAT12") != std::string::npos)
        return FsKind::Fat12;
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper.find("EXFAT") != std::string::npos)
        return FsKind::ExFat;
    if (name.find("NTFS") != std::string::npos)
        return FsKind::Ntfs;
    return FsKind::Unknown;
}

FsKind GuessFsBySize(std::uint64_t startSector, std::uint64_t endSector)
{
    // An end at or before the start gives a size of 0, which falls through to Unknown.
    std::uint64_t size = endSector > startSector ? endSector - startSector : 0;
    if (size / 2097152 >= 35) // 2,097,152 sectors are 1 GiB
        return FsKind::Ntfs;
    if (size / 2048 >= 1)     // 2,048 sectors are 1 MiB
        return FsKind::Fat32;
    return FsKind::Unknown;
}

std::string FsNameFromLabel(const std::string& label)
{
    auto open = label.find('(');
    if (open == std::string::npos)
        return {};
    auto close = label.find(')', open + 1);
    std::string inner = label.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    return Trim(inner);
}

int DiskNumberFromLabel(const std::string& diskLabel)
{
    auto open = diskLabel.find('(');
    if (open == std::string::npos)
        return -1;
    std::string rest = diskLabel.substr(open + 1);
    if (!rest.starts_with("Disk"))
        return -1;
    // Example: "(Disk 3 - 500 GB)" leaves "Disk 3 - 500 GB)". The '-' at index 7 cuts out " 3 ",
    // and trimming gives 3. Without a '-', everything after "Disk" up to the end of the label must
    // be digits.
    rest = Trim(rest.substr(4, rest.find('-') == std::string::npos ? std::string::npos : rest.find('-') - 4));
    // At most six digits keeps the number at or below 999999, so it cannot overflow int.
    if (rest.empty() || rest.size() > 6)
        return -1;
    int number = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string PartitionLabel(int number, const std::string& fileSystem)
{
    return "Partition - " + std::to_string(number) + " ( " + fileSystem + " )";
}

}
