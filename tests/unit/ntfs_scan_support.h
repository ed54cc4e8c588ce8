#pragma once

// Shared helpers of the NTFS tests: pointing a session at an NTFS volume of a
// fixture image, and reading the result tree back as paths.

#include "formats/ntfs/ntfs_record.h"
#include "recovery/listing/file_list.h"
#include "recovery/listing/folder_listing.h"
#include "app/session.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace stelvoran::test {

inline void SetNtfsTarget(Session& session, const std::string& image, std::uint64_t startSector = 0,
    std::uint64_t endSector = 0)
{
    session.target.devicePath = image;
    session.target.selectionKind = SelectionKind::Logical;
    session.target.fileSystem = FsKind::Ntfs;
    session.target.modeName = "Basic Search";
    session.target.startSector = startSector;
    session.target.endSector = endSector ? endSector : std::filesystem::file_size(image) / 512 - 1;
    session.target.rangeEnd = session.target.endSector;
}

struct TreeFolder {
    TreeHandle item { kNoItem };
    std::uint32_t self { 0 };
    bool deleted { false };
};

// Every folder of the result tree by its path below "Root", parts joined by "/".
inline std::map<std::string, TreeFolder> TreeFolders(Session& session)
{
    std::map<std::string, TreeFolder> folders;
    const TreeModel& tree = session.results.resultTree;
    TreeHandle root = tree.FirstRoot();
    for (const FolderNode& node : session.results.folderNodes) {
        std::string path;
        for (TreeHandle at = node.item; at != kNoItem && at != root; at = tree.Parent(at))
            path = path.empty() ? tree.Text(at) : tree.Text(at) + "/" + path;
        folders[path] = TreeFolder { node.item, node.self, node.deleted != 0 };
    }
    return folders;
}

struct ListedFile {
    std::uint64_t size { 0 };
    std::uint64_t recordSector { 0 };
};

// Lists every folder of the tree (and the root) and returns the files by
// path below the root.
inline std::map<std::string, ListedFile> ListEverything(Session& session)
{
    std::map<std::string, ListedFile> files;
    auto folders = TreeFolders(session);
    folders[""] = TreeFolder { session.results.resultTree.FirstRoot(), kNtfsRootRecordNumber, false };
    for (const auto& [path, folder] : folders) {
        FileList list;
        ListingContext context { session, list };
        ListNtfsFiles(context, folder.self);
        for (std::size_t row = 0; row < list.RowCount(); ++row) {
            std::string name = list.Cell(row, ListCol::Name);
            ListedFile file;
            file.size = std::stoull(list.Cell(row, ListCol::Size));
            file.recordSector = std::stoull(list.Cell(row, ListCol::Debug1));
            files[path.empty() ? name : path + "/" + name] = file;
        }
    }
    return files;
}

}
