// Deleting the Open action's temporary copies at exit.
//
// The temporary folder is shared with every other program of the machine, so
// only names of the exact form the Open action gives, on regular files of our
// own user, are removed. Entries are examined with fstatat(AT_SYMLINK_NOFOLLOW)
// relative to the opened folder and removed with unlinkat on the same folder,
// so a symbolic link is never followed and a renamed parent folder cannot
// redirect the removal.

#include "platform/temp_files.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stelvoran {

namespace {

constexpr const char* kPrefix = "QTC";

std::string TemporaryFolderPath()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::string(folder) : std::string("/tmp");
}

}

bool IsTemporaryOpenName(const std::string& name)
{
    const std::string prefix = kPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t pos = prefix.size();
    const std::size_t digitsStart = pos;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9')
        ++pos;
    if (pos == digitsStart)
        return false;
    if (pos == name.size())
        return true;
    if (name[pos] != '.' || pos + 1 == name.size())
        return false;
    // The extension comes from a recovered name: anything but '/' and NUL,
    // which a directory entry cannot hold anyway.
    for (std::size_t i = pos + 1; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\0')
            return false;
    return true;
}

TemporaryCleanup DeleteTemporaryOpenFiles(const std::string& folder)
{
    TemporaryCleanup result;
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return result;
    // fdopendir takes the descriptor over; a second one stays ours for the
    // *at calls.
    const int listFd = dup(dirFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        close(dirFd);
        return result;
    }
    const uid_t self = geteuid();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryOpenName(name))
            continue;
        struct stat info {};
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != self)
            continue;
        if (unlinkat(dirFd, name.c_str(), 0) == 0)
            ++result.deleted;
        else
            ++result.failed;
    }
    closedir(dir);
    close(dirFd);
    return result;
}

TemporaryCleanup DeleteTemporaryOpenFiles()
{
    return DeleteTemporaryOpenFiles(TemporaryFolderPath());
}

}
