#include "recovery/saving/safe_path.h"

#include "platform/terminal_text.h"

#include <cerrno>
#include <sys/stat.h>

namespace stelvoran {

namespace {

// Longest extension kept when an over-long name is shortened.
constexpr std::size_t kMaxKeptExtension = 32;

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return std::string(text);
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

}

std::string SafeComponent(std::string_view name)
{
    std::string safe;
    safe.reserve(name.size());
    // Control characters (NUL among them) would reach whoever lists the
    // folder later; each becomes "_", as '/' does.
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = 1;
        if (IsControlAt(name, i, length) || name[i] == '/')
            safe.push_back('_');
        else
            safe.push_back(name[i]);
        i += length;
    }
    // "." and ".." would name the folder itself or its parent.
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_" + safe;
    if (safe.size() > kMaxNameBytes) {
        std::size_t dot = safe.rfind('.');
        std::string extension;
        if (dot != std::string::npos && dot > 0 && safe.size() - dot <= kMaxKeptExtension)
            extension = safe.substr(dot);
        safe = CutUtf8(safe.substr(0, safe.size() - extension.size()), kMaxNameBytes - extension.size()) + extension;
    }
    return safe;
}

std::string JoinBelow(const std::string& destination, const std::vector<std::string>& parts)
{
    std::string path = destination;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (const auto& part : parts) {
        if (path.empty() || path.back() != '/')
            path.push_back('/');
        path += SafeComponent(part);
    }
    return path;
}

std::string CreateFoldersBelow(const std::string& destination, const std::vector<std::string>& parts)
{
    std::string path = JoinBelow(destination, {});
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return {};
        if (::stat(path.c_str(), &info) != 0)
            return {};
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return {};
    }
    for (const auto& part : parts) {
        if (path.back() != '/')
            path.push_back('/');
        path += SafeComponent(part);
        // lstat: a symbolic link below the destination is never followed.
        if (::lstat(path.c_str(), &info) != 0) {
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                return {};
            if (::lstat(path.c_str(), &info) != 0)
                return {};
        }
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return {};
        }
    }
    return path;
}

}
