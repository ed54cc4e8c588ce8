/*
 * Builds the names and folder paths of carved files and writes each carved file through one file
 * descriptor. CarveFile keeps a failure flag that Open clears; any later failure to make the
 * folder, open, write, truncate or close sets it, and it stays set, so a caller can Open, Append
 * and Truncate and then check once through Close or Failed. The folder set passed to Open can be
 * shared across calls, so each folder it records is not made again.
 */
#include "recovery/carving/carve_output.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace stelvoran {

std::string MakeCarvedFileName(std::string_view prefix, std::uint64_t number, std::string_view suffix,
    std::string_view extension)
{
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    std::string digits = std::to_string(number);
    // Numbers under five digits are padded with zeros and longer ones keep their length: 42 gives
    // 00042, and 123456 stays 123456.
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    std::string name;
    name.reserve(prefix.size() + digits.size() + suffix.size() + 1 + extension.size());
    name.append(prefix).append(digits).append(suffix).append(".").append(extension);
    return name;
}

std::string CarvedOutputFolder(std::string_view destination, CarveKind kind, CarvePass pass,
    std::string_view typeFolder)
{
    std::string folder(destination);
    // An empty destination gives a path that begins "/Stelvoran/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += "Stelvoran/";
    folder += KindWord(kind);
    folder += " Search/";
    folder += PassFolder(pass);
    folder += '/';
    folder.append(typeFolder);
    return folder;
}

CarveFile::CarveFile(CarveFile&& other) noexcept
    : m_fd(std::move(other.m_fd))
    , m_failed(other.m_failed)
{
}

CarveFile& CarveFile::operator=(CarveFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::move(other.m_fd);
        m_failed = other.m_failed;
    }
    return *this;
}

CarveFile::~CarveFile()
{
    Close();
}

bool CarveFile::Open(const std::string& folder, const std::string& name, std::set<std::string>& madeFolders)
{
    Close();
    m_failed = false;
    // A folder is added to the set only after it was made without error, so a failed folder is
    // tried again on the next Open.
    if (!madeFolders.contains(folder)) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            m_failed = true;
            return false;
        }
        madeFolders.insert(folder);
    }
    std::string path = folder + "/" + name;
    m_fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!m_fd.IsValid()) {
        m_failed = true;
        return false;
    }
    return true;
}

bool CarveFile::Append(std::span<const std::uint8_t> bytes)
{
    if (!m_fd.IsValid())
        return false;
    // write may take fewer bytes than asked, so the loop sends the rest. A write interrupted by a
    // signal (EINTR) is retried.
    while (!bytes.empty()) {
        ssize_t written = ::write(m_fd.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_failed = true;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool CarveFile::Truncate(std::uint64_t length)
{
    if (!m_fd.IsValid())
        return false;
    // The seek moves the write position to the new end, so the next Append writes there and not at
    // the old, longer offset.
    if (::ftruncate(m_fd.Get(), static_cast<off_t>(length)) != 0
        || ::lseek(m_fd.Get(), static_cast<off_t>(length), SEEK_SET) < 0) {
        m_failed = true;
        return false;
    }
    return true;
}

bool CarveFile::Close()
{
    if (m_fd.Close() != 0)
        m_failed = true;
    return !m_failed;
}

}
