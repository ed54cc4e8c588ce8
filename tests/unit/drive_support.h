#pragma once

// Support for the drive-tree, partition-table and partition-search tests:
// sessions over attached images, hand-made disks of a few sectors, the
// partitions a session lists, and the partitions mmls reads.

#include "platform/recording_page.h"
#include "app/session.h"
#include "drives/device_discovery.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace stelvoran::test {

// A session that lists only what the test attaches (no block devices).
inline void AttachOnly(Session& session, const std::vector<std::string>& images, PageKind page = PageKind::Basic)
{
    session.drives.listHardware = false;
    session.drives.page = page;
    for (const auto& image : images)
        ASSERT_TRUE(session.catalog.AttachImage(image)) << image;
}

struct SectorPatch {
    std::uint64_t sector;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

// A sparse disk of `sectors` sectors with the given bytes written into it.
inline std::string MakeDisk(const TempDir& dir, const std::string& name, std::uint64_t sectors,
    const std::vector<SectorPatch>& patches)
{
    std::string path = dir.Path() + "/" + name;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(sectors * 512)), 0);
    for (const auto& patch : patches) {
        auto at = static_cast<off_t>(patch.sector * 512 + patch.offset);
        EXPECT_EQ(::pwrite(fd, patch.bytes.data(), patch.bytes.size(), at), static_cast<ssize_t>(patch.bytes.size()));
    }
    ::close(fd);
    return path;
}

inline std::vector<std::uint8_t> Le32(std::uint32_t value)
{
    return { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24) };
}

// A 16-byte MBR/EBR entry at `index` of the table in `sector`.
inline SectorPatch Entry(std::uint64_t sector, int index, std::uint8_t type, std::uint32_t start, std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(16, 0);
    bytes[4] = type;
    auto s = Le32(start), n = Le32(size);
    std::copy(s.begin(), s.end(), bytes.begin() + 8);
    std::copy(n.begin(), n.end(), bytes.begin() + 12);
    return { sector, 446 + 16 * static_cast<std::size_t>(index), bytes };
}

inline SectorPatch Signature(std::uint64_t sector)
{
    return { sector, 510, { 0x55, 0xAA } };
}

struct Listed {
    std::string label;
    std::uint64_t start;
    std::uint64_t end;
    bool found;
};

// The partitions the per-disk list holds for `disk`, with their item texts.
inline std::vector<Listed> ListedPartitions(const Session& session, int disk)
{
    std::vector<Listed> listed;
    const DiskPartitions& row = session.drives.partitions[static_cast<std::size_t>(disk)];
    for (int i = 0; i < row.count; ++i) {
        const PartitionRecord& record = row.records[static_cast<std::size_t>(i)];
        listed.push_back({ session.drives.tree.Text(record.item), record.start, record.end, record.found });
    }
    return listed;
}

struct PeerPartition {
    std::uint64_t start, end, length;
    std::string description;
};

// The partition rows (not the tables, the extended containers or the gaps)
// that mmls lists for an image.
inline std::vector<PeerPartition> MmlsPartitions(const std::string& image)
{
    CommandResult result = RunCommand("mmls " + ShellQuote(image));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<PeerPartition> rows;
    std::regex row(R"(^\d+:\s+(\d+:\d+|\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*(.*)$)");
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            rows.push_back({ std::stoull(m[2]), std::stoull(m[3]), std::stoull(m[4]), m[5] });
    }
    return rows;
}

}
