/*
 * Helpers for the recovery-log tests. StandInDisk fills a session's drive state so that it holds
 * one listed disk. Picture flattens a session's target, both volume parameter sets, its result
 * tree and three result tables into lines, so that two sessions compare with a single EXPECT_EQ.
 * ReadBytes and WriteBytes move whole files. Bytes_ writes log bytes in little-endian order, so a
 * test can build a log by hand, including one the program's writer would not produce.
 */
#pragma once

// Support for the recovery-log tests: sessions that stand for a listed disk,
// a picture of everything a log restores, and a builder of log bytes by hand.

#include "platform/recording_page.h"
#include "app/logs/log_format.h"
#include "app/logs/recovery_log.h"
#include "app/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace stelvoran::test {

inline constexpr const char* kTestIdentity = "Disk image||1.00 MB||2048||0";

// A session whose drive tree counts as listed, holding one disk with
// kTestIdentity and the given logical drives ("\\.\X:|sectors").
inline void StandInDisk(Session& session, const std::vector<std::string>& driveList = {})
{
    DriveState& drives = session.drives;
    drives.listHardware = false;
    // The root item is inserted at the top level (kNoItem as parent).
    drives.physicalDrives = drives.tree.InsertItem(kNoItem, "Physical Drives");
    drives.identityList = { kTestIdentity };
    drives.currentIdentity = kTestIdentity;
    drives.currentDiskIndex = 0;
    drives.figures.model = "Disk image";
    drives.logicalDriveList = driveList;
}

// Everything a load restores, one line per fact, for comparing sessions.
inline std::vector<std::string> Picture(const Session& session)
{
    std::vector<std::string> lines;
    const ScanTarget& t = session.target;
    lines.push_back("target " + t.devicePath + "|" + SelectionKindText(t.selectionKind) + "|"
        + std::to_string(t.driveIndex) + "|"
        + std::to_string(t.partitionNumber) + "|" + FsKindText(t.fileSystem) + "|" + t.modeName + "|"
        + std::to_string(t.startSector) + "|" + std::to_string(t.endSector) + "|" + std::to_string(t.endByte) + "|"
        + std::to_string(t.rangeStart) + "|" + std::to_string(t.rangeEnd));
    // Both sets are written with the same field order, one line each, so a difference in either
    // set shows up as a differing line.
    for (const VolumeParams* p : { &session.decodedParams, &session.scanParams }) {
        lines.push_back("params " + std::to_string(p->sectorsPerFat) + "|" + std::to_string(p->sectorsPerCluster) + "|"
            + std::to_string(p->rootSectors) + "|" + std::to_string(p->rootStart) + "|"
            + std::to_string(p->reserveSectors) + "|" + std::to_string(p->cluster0Start) + "|"
            + std::to_string(p->firstFat) + "|" + std::to_string(p->secondFat) + "|" + std::to_string(p->mftSector)
            + "|" + std::to_string(p->mftMirrorSector) + "|" + std::to_string(p->sectorsPerRecord) + "|"
            + std::to_string(p->sectorsPerIndexRecord) + "|" + FsKindText(p->fileSystem));
    }
    const ResultStores& results = session.results;
    const TreeModel& tree = results.resultTree;
    for (const auto& [item, depth] : tree.PreOrder()) {
        // The depth is kept in each line, so the same items under other parents compare unequal;
        // items without a folder node get only their depth and text.
        std::string line = "item " + std::to_string(depth) + "|" + tree.Text(item);
        if (const FolderNode* node = tree.Folder(item)) {
            line += "|" + node->name + "|" + std::to_string(node->self) + "|" + std::to_string(node->parent) + "|"
                + std::to_string(node->date) + "|" + std::to_string(node->time) + "|" + std::to_string(node->deleted)
                + "|" + std::to_string(node->cluster0Start);
        }
        lines.push_back(line);
    }
    lines.push_back("folders " + std::to_string(results.folderCount));
    for (const ResultTable* table : { &results.volumeTable, &results.mftRecordTable, &results.diskPartitionTable }) {
        // Each table is headed by its first column name, which needs every table to have at least
        // one column.
        lines.push_back("table " + table->ColumnNames()[0]);
        for (std::size_t row = 0; row < table->RowCount(); ++row) {
            std::string line = "row";
            for (const auto& cell : table->Row(row))
                line += "|" + cell;
            lines.push_back(line);
        }
    }
    return lines;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, because the stream reports end of file
    // at once.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // trunc replaces any earlier content of the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Log bytes written field by field, independently of the program's writer
// (ASCII texts only).
struct Bytes_ {
    std::vector<std::uint8_t> data;

    Bytes_& U8(std::uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    // The low byte goes first, so U16(0x1234) appends 34 12, and the wider writers build on the
    // narrower ones in the same way.
    Bytes_& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8)); }
    Bytes_& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
    Bytes_& U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32)); }
    Bytes_& Chars(const std::string& s)
    {
        // Each character becomes one 16-bit unit, so "AB" is written as 41 00 42 00; this is why
        // only ASCII texts are supported.
        for (unsigned char c : s)
            U16(c);
        return *this;
    }
    Bytes_& Text(const std::string& s)
    {
        // Every text starts with FF followed by FE FF. The length, counted in characters, takes
        // one byte below 255; otherwise it takes FF and a 16-bit count, so 300 characters give FF
        // 2C 01.
        U8(0xFF).U16(0xFFFE);
        if (s.size() < 255)
            U8(static_cast<std::uint8_t>(s.size()));
        else
            U8(0xFF).U16(static_cast<std::uint16_t>(s.size()));
        return Chars(s);
    }
    // A line has no prefix or length; it ends with CR and LF, each as a 16-bit unit.
    Bytes_& Line(const std::string& s) { return Chars(s).U16(0x0D).U16(0x0A); }
    // A folder record.
    Bytes_& Record(const std::string& name, std::uint32_t self, std::uint32_t parent, bool deep,
        std::uint64_t cluster0 = 0)
    {
        // After the name come self, parent, two zero qwords and a zero dword; only a deep record
        // appends the cluster0 qword.
        Text(name).U32(self).U32(parent).U64(0).U64(0).U32(0);
        if (deep)
            U64(cluster0);
        return *this;
    }
    // Twelve volume numbers of zero (five dwords, a qword, two dwords, two
    // qwords, two dwords).
    Bytes_& ZeroParams() { return U32(0).U32(0).U32(0).U32(0).U32(0).U64(0).U32(0).U32(0).U64(0).U64(0).U32(0).U32(0); }
    // Rows 1 to 16 of a log of the stand-in disk.
    Bytes_& Head(std::uint32_t mode, const std::string& fileSystem, const std::string& magic = std::string(kLogMagic))
    {
        // The magic defaults to kLogMagic, so a test can pass another value. A mode of 2 writes
        // "Deep Search", and any other mode writes "Basic Search". The four qwords are 0, 2048, 0,
        // 2048, and two zero parameter blocks and the file system text close the head.
        Text("part").Text(magic).Text("Disk image").U32(mode).Text("PHY").Text(kTestIdentity).U16(0);
        U16(0).U32(0).Text(fileSystem).Text(mode == 2 ? "Deep Search" : "Basic Search");
        U64(0).U64(2048).U64(0).U64(2048);
        return ZeroParams().ZeroParams().Text(fileSystem);
    }
};

}
