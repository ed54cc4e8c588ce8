// Directory-entry decoding: short names, long names (also across a sector
// boundary and at sector 0), shown names and the file-name check; and the FAT
// chain walk over FATs that end, break off and loop.

#include "recovery/fat/fat_chain.h"
#include "recovery/fat/fat_entries.h"
#include "formats/text/utf16.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

using namespace stelvoran;

namespace {

using Entry = std::array<std::uint8_t, 32>;

Entry ShortEntry(std::string_view name11, std::uint8_t attribute = 0x20)
{
    Entry entry {};
    for (std::size_t i = 0; i < 11; ++i)
        entry[i] = static_cast<std::uint8_t>(i < name11.size() ? name11[i] : ' ');
    entry[11] = attribute;
    return entry;
}

// A long-name entry holding up to 13 units of `units` from `first`, padded
// with 0x0000 and 0xFFFF as real volumes do.
Entry LongEntry(const std::u16string& units, std::size_t first, std::uint8_t sequence)
{
    static constexpr std::array<std::size_t, 13> kOffsets = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    Entry entry {};
    entry[0] = sequence;
    entry[11] = kLongNameAttribute;
    for (std::size_t i = 0; i < 13; ++i) {
        std::size_t at = first + i;
        std::uint16_t unit = at < units.size() ? units[at] : (at == units.size() ? 0x0000 : 0xFFFF);
        WriteU16(entry, kOffsets[i], unit);
    }
    return entry;
}

TEST(FatEntries, DecodeShortName)
{
    struct Case {
        std::string name11;
        std::string text;
        bool deleted;
    };
    const std::vector<Case> cases = {
        { "README  TXT", "README.TXT", false },
        { "NOEXT      ", "NOEXT", false },
        { "A B C   D E", "ABC.DE", false },     // spaces left out wherever they stand
        { "FILE     XY", "FILEXY", false },     // extension starting with a space: no dot
        { "\xE5" "ELME   TXT", "_ELME.TXT", true },
        { "\x05" "BC     TXT", "\xC3\xA5" "BC.TXT", false }, // 0x05 stands for a first byte 0xE5 ("å")
        { "CAF\x90ME~1   ", "CAF\xC2\x90ME~1", false },   // undefined byte: its C1 control
        { "\x80URO    TXT", "\xE2\x82\xAC" "URO.TXT", false }, // Windows-1252, not Latin-1
        { std::string("AB\0CDEFGTXT", 11), "AB.TXT", false },      // NUL ends the base name
        { "           ", "", false },
    };
    for (const Case& c : cases) {
        Entry entry = ShortEntry(c.name11);
        ShortName decoded = DecodeShortName(entry);
        EXPECT_EQ(decoded.text, c.text) << c.name11;
        EXPECT_EQ(decoded.deleted, c.deleted) << c.name11;
    }
    EXPECT_EQ(DecodeShortName(Bytes(ShortEntry("SHORT").data(), 31)).text, "");
}

TEST(FatEntries, IsValidFileName)
{
    const std::map<std::string, bool> cases = {
        { "Documents", true },
        { "Preise \xE2\x82\xAC.txt", true },  // U+20AC is above 255
        { "Caf\xC3\xA9", false },             // U+00E9 lies in 128..255
        { "CAF\xC2\x90ME~1", false },
        { "a:b", false }, { "a\\b", false }, { "a/b", false }, { "a?b", false }, { "a*b", false },
        { "a<b", false }, { "a>b", false }, { "a|b", false }, { "a\"b", false },
        { std::string("a\x01" "b"), false }, { std::string("a\x1F" "b"), false },
        { std::string("a\0b", 3), false },
        { "\xFF\xFE", false },                 // not UTF-8
        { "..", true },                        // dots are data; paths refuse them later
        { "", true },
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(IsValidFileName(name), valid) << name;
}

TEST(FatEntries, DisplayName)
{
    EXPECT_EQ(DisplayName("README.TXT", ""), "README.TXT");
    EXPECT_EQ(DisplayName("LONGNA~1.TXT", "Long name.txt"), "Long name.txt");
    EXPECT_EQ(DisplayName("LONGNA~1.TXT", "Long name"), "Long name.TXT");
    EXPECT_EQ(DisplayName("LONGNA~1", "Long name"), "Long name");
    // A space after the last dot means the long name has no extension.
    EXPECT_EQ(DisplayName("VERSIO~1.DOC", "version 1. final"), "version 1. final.DOC");
}

// Sectors of a fake device for the long-name walk; a read of any other
// sector fails, and every read is counted.
struct FakeDevice {
    std::map<std::uint64_t, std::array<std::uint8_t, 512>> sectors;
    int reads { 0 };
    SectorFetch Fetch()
    {
        return [this](std::uint64_t sector, std::span<std::uint8_t> buffer) {
            ++reads;
            auto found = sectors.find(sector);
            if (found == sectors.end() || buffer.size() != 512)
                return false;
            std::copy(found->second.begin(), found->second.end(), buffer.begin());
            return true;
        };
    }
    void Put(std::uint64_t sector, std::size_t slot, const Entry& entry)
    {
        std::copy(entry.begin(), entry.end(), sectors[sector].begin() + static_cast<std::ptrdiff_t>(slot * 32));
    }
};

TEST(FatEntries, CollectLongName)
{
    const std::u16string name = u"A fairly long name \u00e9\u20ac.txt"; // 25 units: two entries
    FakeDevice device;
    // The long entries sit in the last slot of sector 9 (second part) and
    // the first slot of sector 10 (first part); the short entry follows.
    device.Put(9, 15, LongEntry(name, 13, 0x42));
    device.Put(10, 0, LongEntry(name, 0, 0x01));
    device.Put(10, 1, ShortEntry("AFAIRL~1TXT"));
    const std::string expected = "A fairly long name \xC3\xA9\xE2\x82\xAC.txt";
    EXPECT_EQ(CollectLongName(device.sectors[10], 32, 10, device.Fetch()), expected);
    EXPECT_EQ(device.reads, 1);

    // A buffer holding several sectors is walked inside itself first.
    std::vector<std::uint8_t> cluster(1024);
    std::copy(device.sectors[9].begin(), device.sectors[9].end(), cluster.begin());
    std::copy(device.sectors[10].begin(), device.sectors[10].end(), cluster.begin() + 512);
    device.reads = 0;
    EXPECT_EQ(CollectLongName(cluster, 512 + 32, 9, device.Fetch()), expected);
    EXPECT_EQ(device.reads, 0);

    // No long entries before the short one.
    EXPECT_EQ(CollectLongName(device.sectors[9], 0, 9, device.Fetch()), "");

    // A walk that reaches sector 0 ends there without reading below it.
    FakeDevice atZero;
    atZero.Put(0, 15, LongEntry(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 13, 0x42));
    atZero.Put(0, 14, LongEntry(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, 0x43));
    atZero.Put(1, 0, LongEntry(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0x01));
    for (std::size_t slot = 0; slot < 14; ++slot)
        atZero.Put(0, slot, LongEntry(u"ABCDEFGHIJKLM", 0, 0x41)); // long entries all the way down
    atZero.Put(1, 1, ShortEntry("ALPHAB~1   "));
    std::string walked = CollectLongName(atZero.sectors[1], 32, 1, atZero.Fetch());
    EXPECT_EQ(atZero.reads, 1);
    EXPECT_EQ(walked.substr(0, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");

    // An unreadable previous sector ends the walk with what was collected.
    FakeDevice unreadable;
    unreadable.Put(5, 0, LongEntry(u"Tail", 0, 0x41));
    unreadable.Put(5, 1, ShortEntry("TAIL       "));
    EXPECT_EQ(CollectLongName(unreadable.sectors[5], 32, 5, unreadable.Fetch()), "Tail");
}

TEST(FatEntries, LongNameWalkIsBounded)
{
    // A sector full of long-name entries without a terminator, on every
    // sector below: the walk stops after passing 255 units.
    FakeDevice device;
    std::u16string filler(13, u'x');
    for (std::uint64_t sector = 0; sector < 4; ++sector)
        for (std::size_t slot = 0; slot < 16; ++slot)
            device.Put(sector, slot, LongEntry(filler + u"x", 0, 0x01));
    device.Put(3, 15, ShortEntry("X          "));
    std::string name = CollectLongName(device.sectors[3], 15 * 32, 3, device.Fetch());
    EXPECT_EQ(name.size(), 260u); // 20 entries of 13 units
    EXPECT_LE(device.reads, 2);
}

TEST(FatEntries, Utf16UnpairedSurrogates)
{
    const std::vector<std::uint16_t> units = { 'a', 0xD83D, 0xDE00, 'b', 0xD800, 'c', 0xDC00 };
    EXPECT_EQ(Utf16ToUtf8(units), "a\xF0\x9F\x98\x80" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
}

// A FAT held in memory: sector firstFat + i is FAT sector i.
struct MemoryFat {
    VolumeParams params;
    std::vector<std::uint8_t> bytes;
    bool fat32;
    MemoryFat(bool isFat32, std::uint32_t sectors)
        : bytes(sectors * 512)
        , fat32(isFat32)
    {
        params.firstFat = 4;
        params.sectorsPerFat = sectors;
        params.sectorsPerCluster = 1;
    }
    void Link(std::uint32_t cluster, std::uint32_t next)
    {
        if (fat32)
            WriteU32(bytes, cluster * 4, next);
        else
            WriteU16(bytes, cluster * 2, static_cast<std::uint16_t>(next));
    }
    std::vector<std::uint32_t> Follow(std::uint32_t first, const std::atomic<bool>* cancel = nullptr)
    {
        return FollowFatChain(params, fat32, first,
            [this](std::uint64_t sector, std::span<std::uint8_t> buffer) {
                if (sector < params.firstFat || sector - params.firstFat >= params.sectorsPerFat)
                    return false;
                std::size_t offset = (sector - params.firstFat) * 512;
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 512, buffer.begin());
                return true;
            },
            cancel);
    }
};

TEST(FatChain, EndsAndLoops)
{
    for (bool fat32 : { false, true }) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        MemoryFat fat(fat32, 8);
        const std::uint32_t end = fat32 ? 0x0FFFFFF8 : 0xFFF8;
        const std::uint32_t bad = fat32 ? 0x0FFFFFF7 : 0xFFF7;
        // 2 -> 3 -> 300 -> 5 -> end: crosses FAT sectors both ways.
        fat.Link(2, 3);
        fat.Link(3, 300);
        fat.Link(300, 5);
        fat.Link(5, end);
        EXPECT_EQ(fat.Follow(2), (std::vector<std::uint32_t> { 2, 3, 300, 5 }));
        // The bad-cluster mark is not a cluster either.
        fat.Link(60, bad);
        EXPECT_EQ(fat.Follow(60), (std::vector<std::uint32_t> { 60 }));
        // An entry of 1 or 0 ends the chain.
        fat.Link(10, 11);
        fat.Link(11, 1);
        EXPECT_EQ(fat.Follow(10), (std::vector<std::uint32_t> { 10, 11 }));
        // A loop: 20 -> 21 -> 22 -> 23 -> 21 ends before 21 repeats.
        fat.Link(20, 21);
        fat.Link(21, 22);
        fat.Link(22, 23);
        fat.Link(23, 21);
        EXPECT_EQ(fat.Follow(20), (std::vector<std::uint32_t> { 20, 21, 22, 23 }));
        // A cluster that points at itself.
        fat.Link(40, 40);
        EXPECT_EQ(fat.Follow(40), (std::vector<std::uint32_t> { 40 }));
        // An entry beyond the FAT ends the chain without a read outside it.
        fat.Link(50, fat32 ? 8 * 128 + 1 : 8 * 256 + 1);
        EXPECT_EQ(fat.Follow(50).size(), 2u);
        // No FAT: the chain is its first cluster.
        MemoryFat none(fat32, 8);
        none.params.firstFat = 0;
        EXPECT_EQ(none.Follow(7), (std::vector<std::uint32_t> { 7 }));
        // Cancelled listing.
        std::atomic<bool> cancel { true };
        EXPECT_EQ(fat.Follow(2, &cancel), (std::vector<std::uint32_t> { 2 }));
    }
    // FAT32 entries with the upper four bits set end the chain.
    MemoryFat fat(true, 2);
    fat.Link(2, 0x10000003);
    EXPECT_EQ(fat.Follow(2), (std::vector<std::uint32_t> { 2 }));
}

TEST(FatChain, LongLoopEndsWithinTheFat)
{
    // Every cluster of a large FAT in one ring: the chain visits each once.
    MemoryFat fat(true, 64);
    const std::uint32_t clusters = 64 * 128;
    for (std::uint32_t c = 2; c + 1 < clusters; ++c)
        fat.Link(c, c + 1);
    fat.Link(clusters - 1, 1000);
    std::vector<std::uint32_t> chain = fat.Follow(2);
    ASSERT_EQ(chain.size(), clusters - 2);
    EXPECT_EQ(chain.back(), clusters - 1);
    // A short ring caught by the loop check, far from the FAT's size.
    fat.Link(clusters - 1, clusters - 3);
    EXPECT_EQ(fat.Follow(clusters - 5),
        (std::vector<std::uint32_t> { clusters - 5, clusters - 4, clusters - 3, clusters - 2, clusters - 1 }));
}

}
