#include "results/fs_names.h"

#include "platform/format_size.h"

namespace stelvoran {

std::string NormaliseFsName(const std::string& text)
{
    std::string name = Trim(text);
    if (name.find("FAT16") != std::string::npos || name == "FAT")
        return "FAT16";
    if (name.find("FAT32") != std::string::npos)
        return "FAT32";
    if (name.find("FAT12") != std::string::npos)
        return "FAT12";
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper.find("EXFAT") != std::string::npos)
        return "exFAT";
    if (name.find("NTFS") != std::string::npos)
        return "NTFS";
    return "Unknown";
}

std::string GuessFsBySize(std::uint64_t startSector, std::uint64_t endSector)
{
    std::uint64_t size = endSector > startSector ? endSector - startSector : 0;
    if (size / 2097152 >= 35) // 2,097,152 sectors are 1 GiB
        return "NTFS";
    if (size / 2048 >= 1)     // 2,048 sectors are 1 MiB
        return "FAT32";
    return "Unknown";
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
    rest = Trim(rest.substr(4, rest.find('-') == std::string::npos ? std::string::npos : rest.find('-') - 4));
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

bool IsKnownFsName(const std::string& name)
{
    return IsFatFsName(name) || name == "exFAT" || name == "NTFS";
}

bool IsFatFsName(const std::string& name)
{
    return name == "FAT12" || name == "FAT16" || name == "FAT32";
}

}
