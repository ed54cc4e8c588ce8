// The private folder of the Open action's copies.
//
// mkdtemp makes the folder with a name nobody can predict and mode 0700, so
// no other user can plant a file, a link or a FIFO where a copy will be
// written. Removal works on descriptors: entries are examined with
// fstatat(AT_SYMLINK_NOFOLLOW) relative to their opened folder and removed
// with unlinkat on it, so a link is removed, never followed.

#include "platform/temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace stelvoran {

namespace {

constexpr const char* kFolderTemplate = "stelvoran-XXXXXX";
// A viewer may leave folders of its own in ours; deeper than this is not
// entered (and the folder then stays).
constexpr int kMaxRemovalDepth = 16;

// The names directly in the folder open at `dirFd`.
std::vector<std::string> EntryNames(int dirFd)
{
    std::vector<std::string> names;
    // fdopendir takes the descriptor over: a duplicate keeps `dirFd` ours.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

// Removes everything below the folder open at `dirFd`.
void EmptyFolder(int dirFd, int depth, TemporaryCleanup& result)
{
    for (const std::string& name : EntryNames(dirFd)) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth < kMaxRemovalDepth) {
                const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) {
                    EmptyFolder(child, depth + 1, result);
                    ::close(child);
                }
            }
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0)
                ++result.deleted;
            else
                ++result.failed;
            continue;
        }
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++result.deleted;
        else
            ++result.failed;
    }
}

}

std::string TemporaryFolderPath()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::string(folder) : std::string("/tmp");
}

PrivateTempFolder::~PrivateTempFolder()
{
    Remove();
}

std::string PrivateTempFolder::Path()
{
    std::lock_guard lock(m_mutex);
    if (!m_path.empty())
        return m_path;
    const std::string parent = TemporaryFolderPath();
    std::string pattern = parent + "/" + kFolderTemplate;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = ::mkdtemp(buffer.data());
    if (!made && errno == ENOENT) {
        // A temporary folder that does not exist yet is made for us alone.
        ::mkdir(parent.c_str(), 0700);
        std::copy(pattern.begin(), pattern.end(), buffer.begin());
        made = ::mkdtemp(buffer.data());
    }
    if (made)
        m_path = made;
    return m_path;
}

std::string PrivateTempFolder::Existing() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

TemporaryCleanup PrivateTempFolder::Remove()
{
    std::lock_guard lock(m_mutex);
    TemporaryCleanup result;
    if (m_path.empty())
        return result;
    const int dirFd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd >= 0) {
        EmptyFolder(dirFd, 0, result);
        ::close(dirFd);
    }
    if (::rmdir(m_path.c_str()) != 0 && errno != ENOENT)
        ++result.failed;
    m_path.clear();
    return result;
}

}
