#include "recovery/fat/fat_folder_loops.h"

#include "recovery/fat/fat_entries.h"
#include "recovery/fat/fat_directory.h"
#include "results/folder_node.h"
#include "results/scan_context.h"

#include <unordered_map>
#include <vector>

namespace stelvoran {

namespace {

// True when the directory of `folder` (0: the root) holds a folder entry
// whose first cluster is `child`.
bool DirectoryListsFolder(ScanContext& session, std::uint64_t folder, std::uint64_t child)
{
    if (folder > UINT32_MAX)
        return false;
    const bool fat32 = session.scanParams.fileSystem == FsKind::Fat32;
    bool found = false;
    VisitFatDirectory(session, static_cast<std::uint32_t>(folder),
        [&](Bytes sector, std::uint64_t, const PrecedingSectorFetch&) {
            for (std::size_t offset = 0; offset + kDirEntrySize <= sector.size(); offset += kDirEntrySize) {
                Bytes entry = sector.subspan(offset, kDirEntrySize);
                if (entry[0] == 0x00)
                    return false;
                const std::uint8_t attributes = entry[11];
                if (attributes == kLongNameAttribute || (attributes & kDirectoryAttribute) == 0)
                    continue;
                if (entry[0] == '.' && entry[3] == ' ')
                    continue;
                if (EntryFirstCluster(entry, fat32) == child) {
                    found = true;
                    return false;
                }
            }
            return true;
        });
    return found;
}

}

void CutFolderLoops(ScanContext& session)
{
    ResultTable& table = session.results.folderTable;
    const std::size_t rows = table.RowCount();
    std::unordered_map<std::uint64_t, std::size_t> rowOf;
    rowOf.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row)
        rowOf.emplace(table.GetNumber(row, FolderCol::Self), row);

    // 0: not yet walked; 1: on the walk in hand; 2: leads to a root or a
    // lost folder. Each row is walked once, so this takes linear time.
    std::vector<std::uint8_t> state(rows, 0);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < rows; ++start) {
        path.clear();
        std::size_t row = start;
        bool looped = false;
        while (state[row] != 2) {
            if (state[row] == 1) {
                looped = true;
                break;
            }
            state[row] = 1;
            path.push_back(row);
            const std::uint64_t parent = table.GetNumber(row, FolderCol::Parent);
            auto next = parent == 0 || parent == kMiscellaneousSelf ? rowOf.end() : rowOf.find(parent);
            if (next == rowOf.end())
                break;
            row = next->second;
        }
        if (looped) {
            // The walk came back to `row`: the loop runs from it to the end
            // of the path. Cut the first link its parent does not confirm.
            std::size_t first = 0;
            while (path[first] != row)
                ++first;
            std::size_t cut = path.back();
            for (std::size_t i = first; i < path.size(); ++i) {
                const std::uint64_t self = table.GetNumber(path[i], FolderCol::Self);
                if (!DirectoryListsFolder(session, table.GetNumber(path[i], FolderCol::Parent), self)) {
                    cut = path[i];
                    break;
                }
            }
            const std::uint64_t self = table.GetNumber(cut, FolderCol::Self);
            table.SetCell(cut, FolderCol::Parent,
                DirectoryListsFolder(session, 0, self) ? std::uint64_t { 0 } : std::uint64_t { kMiscellaneousSelf });
        }
        for (std::size_t walked : path)
            state[walked] = 2;
    }
}

}
