// Files whose attributes spill into extension records, on a volume that
// ntfs-3g filled: a file with 100 hard links and a file whose name and later
// data runs lie in extension records. Both searches list every name and save
// every file byte-identical (the manifest was taken through the mount, and
// The Sleuth Kit's icat gives the same bytes). The gathering reads each
// extension record once and only when it points back at its base record.

#include "formats/ntfs/ntfs_attribute_list.h"
#include "formats/ntfs/ntfs_record.h"
#include "support/fixtures.h"
#include "unit/cli_save_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>

namespace stelvoran {
namespace {

using namespace test;

constexpr const char* kImage = "ntfs_attrlist";

CommandResult Cli(const std::string& image, const std::string& arguments)
{
    return RunCommand(ShellQuote(CliPath()) + " -q --image " + ShellQuote(image) + " " + arguments);
}

// Every file path of a --json listing, with how often it is listed.
std::map<std::string, int> ListedFiles(const std::string& json)
{
    std::map<std::string, int> files;
    auto document = nlohmann::json::parse(json);
    for (const auto& folder : document.at("folders")) {
        std::string path = folder.at("path").get<std::string>();
        std::string prefix = path.empty() ? "" : path + "/";
        for (const auto& file : folder.at("files"))
            ++files[prefix + file.at("name").get<std::string>()];
    }
    return files;
}

class NtfsSpilledFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsSpilledFiles, EveryLinkListedOnceAndEveryFileSavedWhole)
{
    const std::string image = FixtureImage(kImage);
    const std::string before = Sha256OfFile(image);
    const std::string search = GetParam();

    CommandResult list = Cli(image, "--json " + search + " --list");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::map<std::string, int> listed = ListedFiles(list.out);

    TempDir dir;
    CommandResult save = Cli(image, search + " --save-all " + ShellQuote(dir.Path()));
    ASSERT_EQ(save.exitCode, 0) << save.err;
    auto saved = SavedFiles(dir.Path());

    int links = 0;
    for (const auto& entry : LoadManifest(kImage)) {
        if (entry.kind != "file")
            continue;
        links += entry.path.starts_with("links/") ? 1 : 0;
        EXPECT_EQ(listed[entry.path], 1) << search << ": " << entry.path;
        auto found = saved.find(Lower(entry.path));
        ASSERT_NE(found, saved.end()) << search << ": " << entry.path << " not saved";
        EXPECT_EQ(found->second, entry.sha256) << search << ": " << entry.path;
    }
    EXPECT_EQ(links, 101);
    // One row per file record and link: the MFT mirror's copies of the
    // first records, and extension records, are no rows of their own.
    for (const auto& [path, count] : listed)
        EXPECT_EQ(count, 1) << search << ": " << path;
    // Nothing was saved twice: no copy renamed beside its original.
    for (const auto& [path, hash] : saved)
        EXPECT_EQ(path.find("(1)"), std::string::npos) << path;
    EXPECT_EQ(Sha256OfFile(image), before);
}

INSTANTIATE_TEST_SUITE_P(Searches, NtfsSpilledFiles,
    ::testing::Values("basic --drive D:", "deep --drive D: --fs NTFS"),
    [](const auto& info) { return std::string(info.index == 0 ? "Basic" : "Deep"); });

// The base record of "links/target.txt" and a way to fetch any record of the
// image's MFT, which mkntfs and ntfs-3g leave in one piece at its start.
struct ImageRecords {
    std::vector<std::uint8_t> image;
    std::uint64_t mftByte { 0 };
    std::size_t clusterBytes { 0 };

    explicit ImageRecords(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
        ByteReader boot(image);
        clusterBytes = std::size_t { boot.U16(11) } * boot.U8(13);
        mftByte = boot.U64(48) * clusterBytes;
    }

    // Fetches the image's records and clusters as they lie.
    NtfsRecordFetch Fetch() const
    {
        NtfsRecordFetch fetch;
        fetch.readRecord = [this](std::uint64_t wanted, std::vector<std::uint8_t>& bytes) {
            bytes = Raw(wanted);
            return true;
        };
        fetch.clusterBytes = clusterBytes;
        fetch.readCluster = [this](std::uint64_t cluster, std::vector<std::uint8_t>& bytes) {
            auto from = image.begin() + static_cast<std::ptrdiff_t>(cluster * clusterBytes);
            bytes.assign(from, from + static_cast<std::ptrdiff_t>(clusterBytes));
            return true;
        };
        return fetch;
    }

    std::vector<std::uint8_t> Raw(std::uint64_t number) const
    {
        auto from = image.begin() + static_cast<std::ptrdiff_t>(mftByte + number * kNtfsRecordBytes);
        return { from, from + kNtfsRecordBytes };
    }

    // The number of the record holding the most file names through its list.
    std::uint64_t LinkedFile() const
    {
        for (std::uint64_t number = 16; number < 200; ++number) {
            std::vector<std::uint8_t> record = Raw(number);
            if (!HasFileSignature(record) || !ApplyFixups(record).applied)
                continue;
            auto header = ReadRecordHeader(record);
            if (!header || header->baseRecord != 0 || (header->flags & kRecordDirectory) != 0)
                continue;
            NtfsFileView view = GatherNtfsFile(record, number, Fetch(), true);
            if (view.hasAttributeList && DistinctLinks(view.names).size() > 100)
                return number;
        }
        return 0;
    }
};

TEST(NtfsAttributeList, ExtensionRecordsAreReadOnceAndMustPointBack)
{
    ImageRecords records(FixtureImage(kImage));
    const std::uint64_t base = records.LinkedFile();
    ASSERT_NE(base, 0u);
    std::vector<std::uint8_t> baseRecord = records.Raw(base);
    ASSERT_TRUE(ApplyFixups(baseRecord).applied);

    std::map<std::uint64_t, int> reads;
    std::uint64_t foreign = 0; // an extension record made to point elsewhere
    NtfsRecordFetch fetch = records.Fetch();
    fetch.readRecord = [&](std::uint64_t number, std::vector<std::uint8_t>& bytes) {
        ++reads[number];
        bytes = records.Raw(number);
        if (number == foreign) {
            // Its base reference now names another record: a loop or a
            // reused record must not lend its names.
            WriteU64(bytes, 32, base + 1);
        }
        return true;
    };

    NtfsFileView whole = GatherNtfsFile(baseRecord, base, fetch, true);
    EXPECT_TRUE(whole.hasAttributeList);
    EXPECT_EQ(DistinctLinks(whole.names).size(), 101u);
    EXPECT_TRUE(whole.error.empty()) << whole.error;
    for (const auto& [number, count] : reads)
        EXPECT_EQ(count, 1) << "record " << number;
    ASSERT_FALSE(reads.empty());

    // One extension record that names another base: its names are left out,
    // the others still come, and the fault is reported.
    foreign = reads.rbegin()->first;
    reads.clear();
    NtfsFileView partial = GatherNtfsFile(baseRecord, base, fetch, true);
    EXPECT_LT(DistinctLinks(partial.names).size(), 101u);
    EXPECT_GT(DistinctLinks(partial.names).size(), 90u);
    EXPECT_NE(partial.error.find(std::to_string(foreign)), std::string::npos) << partial.error;

    // A record that is its own extension, or a fetch that fails: no names
    // from it, no endless walk.
    NtfsRecordFetch failing = records.Fetch();
    failing.readRecord = [](std::uint64_t, std::vector<std::uint8_t>&) { return false; };
    NtfsFileView none = GatherNtfsFile(baseRecord, base, failing, true);
    EXPECT_LE(none.names.size(), 2u);
    EXPECT_FALSE(none.error.empty());
}

}
}
