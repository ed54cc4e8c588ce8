// The Open action: a temporary copy of a listed file, handed to the desktop.

#include "app/open_file.h"

#include "recovery/saving/save_walk.h"

#include "platform/format_size.h"
#include "platform/page.h"
#include "platform/temp_files.h"
#include "results/file_types.h"
#include "recovery/saving/safe_path.h"
#include "recovery/saving/save_files.h"
#include "app/session.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace stelvoran {

namespace {

// Names already present in the private folder are passed over; only our own
// user can put one there, so a few attempts are plenty.
constexpr int kMaxNameAttempts = 64;

}

bool OpenWithXdg(const std::string& path)
{
    std::string program = "xdg-open";
    std::string argument = path;
    char* argv[] = { program.data(), argument.data(), nullptr };
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    // A session of its own: the viewer outlives us and our terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    // Some openers wait until the viewer closes. The page must not: the
    // child is reaped on a thread of its own.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::string TemporaryFolder()
{
    return TemporaryFolderPath();
}

OpenOutcome OpenFromList(Session& session, Page& page, const FileList& list, std::size_t row, const FileOpener& opener)
{
    OpenOutcome outcome;
    if (row >= list.RowCount())
        return outcome;
    std::string type = list.Cell(row, ListCol::Type);
    if (type.starts_with("Folder") || type.starts_with("FOLDER")) {
        outcome.selectItem = static_cast<TreeHandle>(ParseUnsigned(list.Cell(row, ListCol::Debug3)));
        return outcome;
    }

    std::string name = list.Cell(row, ListCol::Name);
    std::string_view extension = ExtensionOf(name);
    // The copy goes to this run's private folder, never to a name in the
    // shared temporary folder that another user could have taken first.
    std::string folder = session.openCopies.Path();
    if (folder.empty()) {
        page.ShowMessage("Cannot make a private folder for the copy in " + TemporaryFolderPath() + ".", "Message",
            MessageIcon::Information);
        return outcome;
    }
    std::string path;
    struct stat info {};
    for (int attempt = 0; attempt < kMaxNameAttempts && path.empty(); ++attempt) {
        ++session.temporaryFileCounter;
        std::string fileName = "QTC" + std::to_string(session.temporaryFileCounter);
        if (extension.size() > 1)
            fileName += std::string(extension);
        std::string candidate = JoinBelow(folder, { fileName });
        if (::lstat(candidate.c_str(), &info) != 0 && errno == ENOENT)
            path = candidate;
    }
    if (path.empty()) {
        page.ShowMessage("Does not exist.", "Message", MessageIcon::Information);
        return outcome;
    }

    SaveRequest request = RequestFromRow(session, list, row);
    request.targetPath = path;
    request.name = name;
    request.checkCollision = false;

    page.SetText(TextRole::StatusDetail,
        "Opening File : " + FormatSize(request.size) + " " + name + "\nThis may take a while, Please wait...");
    session.stopAll = false;
    SaveContext context(session, page, false);
    context.privateTargets = true;
    SaveRecoveredFile(context, request);
    page.SetText(TextRole::StatusDetail, "");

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
