#include "recovery/saving/content_check_save.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stelvoran {

namespace {

// The saved file, read with pread so the check needs no buffer of its own
// beyond the pieces it asks for.
class SavedFileSource final : public ContentSource {
public:
    SavedFileSource(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t got = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

std::string_view ExtensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return std::string_view(path).substr(dot + 1);
}

}

ContentVerdict CheckSavedFile(const std::string& path, bool nameClaims)
{
    // Reading back must not change the recorded access time the save just
    // gave the file: O_NOATIME where allowed, else the time is put back.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), kFlags | O_NOATIME));
    const bool keepsTime = fd.IsValid();
    if (!keepsTime)
        fd = UniqueFd(::open(path.c_str(), kFlags));
    struct stat info {};
    if (!fd.IsValid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    SavedFileSource source(fd.Get(), static_cast<std::uint64_t>(info.st_size));
    ContentVerdict verdict = CheckContent(source, nameClaims ? ExtensionOf(path) : std::string_view());
    if (!keepsTime) {
        const struct timespec times[2] = { info.st_atim, { 0, UTIME_OMIT } };
        ::futimens(fd.Get(), times);
    }
    return verdict;
}

ContentVerdict CheckHeldFile(Bytes bytes, const std::string& path, bool nameClaims)
{
    MemoryContentSource source(bytes);
    return CheckContent(source, nameClaims ? ExtensionOf(path) : std::string_view());
}

}
