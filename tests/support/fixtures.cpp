#include "support/fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace stelvoran::test {

namespace {

std::string FixtureDir()
{
    if (const char* dir = std::getenv("STELVORAN_FIXTURE_DIR"))
        return dir;
    return STELVORAN_FIXTURE_DIR;
}

void EnsureFixtures()
{
    // Tests labelled `unit` run without the fixture images; one that opens
    // them anyway is listed wrongly.
    if (std::getenv("STELVORAN_UNIT_ONLY"))
        throw std::runtime_error("this test opens the fixture images; list it in tests/fixture_tests.cmake");
    static bool done = false;
    if (done)
        return;
    std::string script = std::string(STELVORAN_SOURCE_DIR) + "/tests/fixtures/build_fixtures.sh";
    auto result = RunCommand("bash " + ShellQuote(script) + " " + ShellQuote(FixtureDir()));
    if (result.exitCode != 0)
        throw std::runtime_error("building the fixture images failed: " + result.err);
    done = true;
}

// A compact SHA-256 for checking recovered bytes against the manifests.
class Sha256 {
public:
    Sha256() { Reset(); }

    void Update(const std::uint8_t* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            m_block[m_blockSize++] = data[i];
            if (m_blockSize == 64) {
                Transform();
                m_totalBits += 512;
                m_blockSize = 0;
            }
        }
    }

    std::string HexDigest()
    {
        std::uint64_t totalBits = m_totalBits + m_blockSize * 8ull;
        std::uint8_t pad = 0x80;
        Update(&pad, 1);
        std::uint8_t zero = 0;
        while (m_blockSize != 56)
            Update(&zero, 1);
        std::uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<std::uint8_t>(totalBits >> (56 - 8 * i));
        Update(length, 8);
        static const char* kHex = "0123456789abcdef";
        std::string hex;
        for (std::uint32_t word : m_state) {
            for (int shift = 28; shift >= 0; shift -= 4)
                hex += kHex[(word >> shift) & 0xF];
        }
        Reset();
        return hex;
    }

private:
    static std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void Reset()
    {
        m_state = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
        m_blockSize = 0;
        m_totalBits = 0;
    }

    void Transform()
    {
        static constexpr std::uint32_t k[64] = { 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
            0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7,
            0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
            0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c,
            0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
            0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(m_block[4 * i]) << 24) | (std::uint32_t(m_block[4 * i + 1]) << 16)
                | (std::uint32_t(m_block[4 * i + 2]) << 8) | m_block[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        auto [a, b, c, d, e, f, g, h] = m_state;
        for (int i = 0; i < 64; ++i) {
            std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
            std::uint32_t ch = (e & f) ^ (~e & g);
            std::uint32_t t1 = h + s1 + ch + k[i] + w[i];
            std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
            std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            std::uint32_t t2 = s0 + maj;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        std::array<std::uint32_t, 8> add = { a, b, c, d, e, f, g, h };
        for (int i = 0; i < 8; ++i)
            m_state[i] += add[i];
    }

    std::array<std::uint32_t, 8> m_state {};
    std::uint8_t m_block[64] {};
    std::size_t m_blockSize { 0 };
    std::uint64_t m_totalBits { 0 };
};

}

std::string FixtureImage(const std::string& name)
{
    EnsureFixtures();
    return FixtureDir() + "/" + name + ".img";
}

std::vector<ManifestEntry> LoadManifest(const std::string& name)
{
    EnsureFixtures();
    std::ifstream in(FixtureDir() + "/" + name + ".manifest.tsv");
    std::vector<ManifestEntry> entries;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestEntry entry;
        std::string size, deleted;
        if (!std::getline(fields, entry.path, '\t') || !std::getline(fields, entry.kind, '\t')
            || !std::getline(fields, size, '\t') || !std::getline(fields, entry.sha256, '\t')
            || !std::getline(fields, deleted, '\t'))
            continue;
        entry.size = std::stoull(size);
        entry.deleted = deleted == "1";
        entries.push_back(entry);
    }
    return entries;
}

std::vector<PlacedFile> LoadPlacedFiles(const std::string& image)
{
    std::ifstream in(image.substr(0, image.size() - 4) + ".manifest.tsv");
    std::vector<PlacedFile> placed;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        PlacedFile entry;
        fields >> entry.offset >> entry.type >> entry.size >> entry.sha256 >> entry.source;
        placed.push_back(entry);
    }
    return placed;
}

std::string Sha256OfBytes(const void* data, std::size_t size)
{
    Sha256 hash;
    hash.Update(static_cast<const std::uint8_t*>(data), size);
    return hash.HexDigest();
}

std::string Sha256OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hash.Update(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(in.gcount()));
    }
    return hash.HexDigest();
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

CommandResult RunCommand(const std::string& commandLine)
{
    TempDir dir;
    std::string errPath = dir.Path() + "/stderr";
    CommandResult result;
    FILE* pipe = ::popen((commandLine + " 2>" + ShellQuote(errPath)).c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 65536> buffer;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), got);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    std::ostringstream text;
    text << err.rdbuf();
    result.err = text.str();
    return result;
}

std::string CliPath()
{
    return STELVORAN_CLI;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "stelvoran-test-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data()))
        m_path = made;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

}
