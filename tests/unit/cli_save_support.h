#pragma once

// What the command-line save tests share: the saved tree as lower-case paths
// with their hashes, the names a manifest entry may come back under, and a
// Basic Search of drive D: of an image.

#include "support/fixtures.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace stelvoran::test {

inline std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Saved files by lower-case relative path (8.3 names carry no case) -> hash.
inline std::map<std::string, std::string> SavedFiles(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[Lower(fs::relative(entry.path(), root).string())] = Sha256OfFile(entry.path().string());
    }
    return files;
}

// A deleted FAT entry without a long name shows its first character as "_".
inline std::vector<std::string> Candidates(const ManifestEntry& entry)
{
    std::vector<std::string> candidates { Lower(entry.path) };
    if (entry.deleted) {
        std::string path = entry.path;
        std::size_t slash = path.rfind('/');
        std::size_t first = slash == std::string::npos ? 0 : slash + 1;
        if (first < path.size())
            path[first] = '_';
        candidates.push_back(Lower(path));
    }
    return candidates;
}

inline CommandResult Basic(const std::string& image, const std::string& arguments)
{
    return RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " basic --drive D: " + arguments);
}

}
