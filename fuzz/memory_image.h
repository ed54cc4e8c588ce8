#pragma once

// Presents fuzz input as a read-only device: the bytes go into an anonymous
// memory file, and its /proc/self/fd path is a device path the catalog
// resolves to that file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace stelvoran::fuzz {

class MemoryImage {
public:
    MemoryImage(const std::uint8_t* data, std::size_t size)
    {
        m_fd = memfd_create("fuzz-image", MFD_CLOEXEC);
        if (m_fd < 0)
            return;
        std::size_t done = 0;
        while (done < size) {
            ssize_t wrote = ::write(m_fd, data + done, size - done);
            if (wrote <= 0)
                break;
            done += static_cast<std::size_t>(wrote);
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryImage()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;

    const std::string& Path() const { return m_path; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd { -1 };
    std::string m_path;
};

}
