// Saved files keep the times their entries recorded. The modification (and,
// where the file system records it, access) time of every live file that
// `basic --save-all` writes equals what The Sleuth Kit reads from the same
// entry (fls's body format), on FAT32, NTFS and exFAT.

#include "cli_save_support.h"

#include "formats/exfat/exfat_entry_set.h"
#include "recovery/saving/file_times.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace stelvoran::test;
namespace fs = std::filesystem;

struct EntryTimes {
    long long accessed { 0 };
    long long modified { 0 };
};

std::vector<std::string> SplitBars(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '|'))
        fields.push_back(field);
    return fields;
}

// The live regular files fls lists, by lower-case path below the volume's
// root, with the times of their entries (for NTFS, the standard-information
// ones). Both sides read FAT's local times in UTC.
std::map<std::string, EntryTimes> FlsTimes(const std::string& image)
{
    CommandResult fls = RunCommand("TZ=UTC fls -r -p -m / " + ShellQuote(image));
    EXPECT_EQ(fls.exitCode, 0) << fls.err;
    std::map<std::string, EntryTimes> times;
    std::istringstream lines(fls.out);
    std::string line;
    while (std::getline(lines, line)) {
        // MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime
        std::vector<std::string> fields = SplitBars(line);
        if (fields.size() < 11 || fields[3].rfind("r/r", 0) != 0)
            continue;
        const std::string& name = fields[1];
        if (name.find("(deleted") != std::string::npos || name.find("($FILE_NAME)") != std::string::npos
            || name.find(':') != std::string::npos || name.find("/$") != std::string::npos)
            continue;
        times[Lower(name.substr(1))] = { std::stoll(fields[7]), std::stoll(fields[8]) };
    }
    return times;
}

struct TimesCase {
    const char* fixture;
    bool accessRecorded; // exFAT's access stamp is not read
};

class SavedTimes : public ::testing::TestWithParam<TimesCase> {};

TEST_P(SavedTimes, EqualTheEntriesTimes)
{
    const TimesCase& c = GetParam();
    const std::string image = FixtureImage(c.fixture);
    std::map<std::string, EntryTimes> recorded = FlsTimes(image);
    ASSERT_GE(recorded.size(), 3u);

    TempDir out;
    CommandResult saved = RunCommand("TZ=UTC " + ShellQuote(CliPath()) + " -q --image " + ShellQuote(image)
        + " basic --drive D: --save-all " + ShellQuote(out.Path()) + " --on-exists rename");
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out.Path())) {
        if (!entry.is_regular_file())
            continue;
        fs::path belowRoot = fs::relative(entry.path(), out.Path());
        auto found = recorded.find(Lower(belowRoot.string()));
        if (found == recorded.end())
            continue;
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mtime, found->second.modified) << belowRoot;
        if (c.accessRecorded) {
            EXPECT_EQ(info.st_atime, found->second.accessed) << belowRoot;
        }
        ++compared;
    }
    EXPECT_GE(compared, 3) << "saved files matched to fls entries";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SavedTimes,
    ::testing::Values(TimesCase { "fat32", true }, TimesCase { "ntfs", true }, TimesCase { "exfat", false }),
    [](const auto& info) { return std::string(info.param.fixture); });

// The conversions behind it: a stored date or time that names no moment
// gives none, and the epochs and offsets line up.
TEST(FileTimes, ConvertRecordedTimes)
{
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto fatDate = [](int year, int month, int day) {
        return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    };
    auto fatTime = [](int hours, int minutes, int seconds) {
        return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
    };
    const std::uint16_t noon = fatTime(12, 0, 0);
    EXPECT_FALSE(stelvoran::FatDateTime(0, 0));
    EXPECT_FALSE(stelvoran::FatDateTime(fatDate(2019, 13, 1), noon));
    EXPECT_FALSE(stelvoran::FatDateTime(fatDate(2019, 2, 29), noon));
    EXPECT_FALSE(stelvoran::FatDateTime(fatDate(2019, 6, 15), fatTime(24, 0, 0)));
    EXPECT_TRUE(stelvoran::FatDateTime(fatDate(2020, 2, 29), noon));
    auto when = stelvoran::FatDateTime(fatDate(2019, 6, 15), fatTime(13, 45, 30), 150);
    ASSERT_TRUE(when);
    EXPECT_EQ(when->tv_sec, 1560606331); // 13:45:30 UTC and 1.5 s
    EXPECT_EQ(when->tv_nsec, 500'000'000);

    stelvoran::ExfatTimestamp stamp;
    stamp.date = fatDate(2019, 6, 15);
    stamp.time = fatTime(13, 45, 30);
    stamp.utcOffset = 0x80 | 4; // one hour east of UTC
    auto east = stelvoran::ExfatTime(stamp);
    ASSERT_TRUE(east);
    EXPECT_EQ(east->tv_sec, 1560606330 - 3600);

    // A converter that keeps its last conversions answers as each fresh one
    // does, through repeats, evictions and dates that name no moment.
    stelvoran::FatTimeConverter converter;
    const std::uint16_t dates[] = { fatDate(2019, 6, 15), fatDate(2019, 13, 1), fatDate(2001, 1, 1),
        fatDate(2019, 6, 15), fatDate(2030, 12, 31), fatDate(1999, 7, 4), fatDate(2024, 2, 29),
        fatDate(2019, 6, 15), fatDate(2019, 13, 1), fatDate(2001, 1, 1) };
    for (const std::uint16_t date : dates) {
        for (const std::uint16_t time : { noon, fatTime(23, 59, 58) }) {
            const auto kept = converter.DateTime(date, time, 10);
            const auto fresh = stelvoran::FatDateTime(date, time, 10);
            ASSERT_EQ(kept.has_value(), fresh.has_value()) << date;
            if (kept) {
                EXPECT_EQ(kept->tv_sec, fresh->tv_sec) << date;
                EXPECT_EQ(kept->tv_nsec, fresh->tv_nsec) << date;
            }
        }
    }

    EXPECT_FALSE(stelvoran::FileTimeToTime(0));
    EXPECT_FALSE(stelvoran::FileTimeToTime(0x8000000000000000ull));
    auto epoch = stelvoran::FileTimeToTime(116444736000000001ull);
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->tv_sec, 0);
    EXPECT_EQ(epoch->tv_nsec, 100);
    if (zone)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}
