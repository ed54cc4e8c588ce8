// The Open action: a temporary copy of a listed file, handed to the desktop.

#include "results/open_file.h"

#include "platform/format_size.h"
#include "platform/page.h"
#include "results/file_types.h"
#include "results/safe_path.h"
#include "results/save_files.h"
#include "results/session.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace stelvoran {

bool OpenWithXdg(const std::string& path)
{
    // posix_spawnp takes mutable char pointers, so the name and the path are copied into strings
    // whose buffers argv can point at. The program is looked up on PATH, and no shell parses the
    // path.
    std::string program = "xdg-open";
    std::string argument = path;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return false;
    // True only when xdg-open itself ran to a normal exit with status 0; a signal or a non-zero
    // status counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    return folder && *folder ? std::string(folder) : std::string("/tmp");
}

OpenOutcome OpenFromList(Session& session, Page& page, const FileList& list, std::size_t row, const FileOpener& opener)
{
    OpenOutcome outcome;
    // A row past the end returns the empty outcome: no item to select and no opened path.
    if (row >= list.RowCount())
        return outcome;
    std::string type = list.Cell(row, ListCol::Type);
    if (type.starts_with("Folder") || type.starts_with("FOLDER")) {
        // A folder row is not saved; its Debug3 cell holds the tree item to select.
        outcome.selectItem = static_cast<TreeHandle>(ParseUnsigned(list.Cell(row, ListCol::Debug3)));
        return outcome;
    }

    std::string name = list.Cell(row, ListCol::Name);
    std::string_view extension = ExtensionOf(name);
    // The counter is raised before it is used, so the first copy of a session is named "QTC1".
    ++session.temporaryFileCounter;
    std::string fileName = "QTC" + std::to_string(session.temporaryFileCounter);
    if (extension.size() > 1)
        fileName += std::string(extension);
    std::string folder = TemporaryFolder();
    CreateDirectoryPath(folder);
    std::string path = JoinBelow(folder, { fileName });
    struct stat info {};
    // lstat finds whatever entry holds the name, including a symbolic link itself, and that entry
    // is removed so nothing left from before stays at the path.
    if (::lstat(path.c_str(), &info) == 0)
        ::unlink(path.c_str());

    SaveRequest request;
    request.targetPath = path;
    request.name = name;
    request.size = ParseUnsigned(list.Cell(row, ListCol::Size));
    std::uint64_t location = ParseUnsigned(list.Cell(row, ListCol::Debug1));
    // Debug1 holds a record sector on NTFS and a first cluster otherwise. A value above 32 bits
    // leaves firstCluster unset.
    if (session.scanParams.fileSystem == "NTFS")
        request.recordSector = location;
    else if (location <= UINT32_MAX) // FAT cluster numbers are 32-bit
        request.firstCluster = static_cast<std::uint32_t>(location);
    if (session.scanParams.fileSystem == "exFAT")
        request.exfatFlags = static_cast<std::uint32_t>(ParseUnsigned(list.Cell(row, ListCol::Debug2)) & 0xFF);
    request.checkCollision = false;

    page.SetText(TextRole::StatusDetail,
        "Opening File : " + FormatSize(request.size) + " " + name + "\nThis may take a while, Please wait...");
    session.stopAll = false;
    SaveContext context(session, page, false);
    SaveRecoveredFile(context, request);
    page.SetText(TextRole::StatusDetail, "");

    // Whether the save worked is judged only by whether the copy exists afterwards.
    if (::lstat(path.c_str(), &info) != 0) {
        page.ShowMessage("Does not exist.", "Message", MessageIcon::Information);
        return outcome;
    }
    outcome.openedPath = path;
    if (opener)
        opener(path);
    return outcome;
}

}
