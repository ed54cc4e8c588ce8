#pragma once

// Test support: the fixture images built by real tools, their manifests,
// file hashes, and running the command line.

#include <cstdint>
#include <string>
#include <vector>

namespace stelvoran::test {

struct ManifestEntry {
    std::string path;   // from the volume's root, parts joined by "/"
    std::string kind;   // "file", "dir" or "hostile"
    std::uint64_t size { 0 };
    std::string sha256; // lowercase hex, "-" for folders
    bool deleted { false };
};

// Path of a fixture image ("fat32" -> .../fixtures/fat32.img). Builds the
// fixtures first when they are missing, so a test binary run by hand works.
std::string FixtureImage(const std::string& name);
std::vector<ManifestEntry> LoadManifest(const std::string& name);

// A file a carving fixture placed in its image, as the manifest beside the
// image (IMAGE without ".img" + ".manifest.tsv") lists it.
struct PlacedFile {
    std::uint64_t offset { 0 }; // bytes from the image's start
    std::string type;           // the carving type, "JPG", "DOCX", ...
    std::uint64_t size { 0 };
    std::string sha256;
    std::string source;         // the file it was copied from
};
// Every placed file of a carving image, in manifest order; "#" lines are
// comments.
std::vector<PlacedFile> LoadPlacedFiles(const std::string& image);

// Lowercase hex SHA-256 of a file's bytes, or empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);
std::string Sha256OfBytes(const void* data, std::size_t size);

struct CommandResult {
    int exitCode { -1 };
    std::string out;
    std::string err;
};
// Runs a shell command line, capturing stdout and stderr.
CommandResult RunCommand(const std::string& commandLine);
// Quotes one argument for the shell.
std::string ShellQuote(const std::string& text);
// The command line binary.
std::string CliPath();

// A fresh temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}
