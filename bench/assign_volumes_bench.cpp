// Times the Deep FAT volume assignment on 200,000 synthetic directory starts:
// a realistic mix (volumes with and without boot sectors, junk rows), and
// junk that all looks like one volume's starts but never pairs (every row
// implies the same cluster size and data-area start, yet no partner lies
// below its own sector), which a pairwise search would handle in n² steps.
//
//   assign_volumes_bench [ROWS]

#include "recovery/assign_volumes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace stelvoran;

namespace {

double Seconds(const std::vector<DirStart>& rows, const std::vector<BootCandidate>& candidates, std::size_t& volumes)
{
    auto start = std::chrono::steady_clock::now();
    VolumeAssignment result = AssignDirStarts(rows, candidates, false);
    auto end = std::chrono::steady_clock::now();
    volumes = result.volumes.size();
    return std::chrono::duration<double>(end - start).count();
}

}

int main(int argc, char** argv)
{
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
    std::mt19937_64 rng(2026);

    // Mix: four volumes (two with a boot candidate) and 10% junk, in sector order.
    std::vector<DirStart> rows;
    std::vector<BootCandidate> candidates;
    const std::uint64_t c0s[] = { 2000, 5000000, 9000000, 20000000 };
    const std::uint32_t qs[] = { 8, 4, 64, 1 };
    for (std::size_t v = 0; v < 4; ++v) {
        for (std::size_t i = 0; i < count * 9 / 40; ++i) {
            std::uint32_t self = static_cast<std::uint32_t>(3 + rng() % 60000);
            rows.push_back({ c0s[v] + std::uint64_t { self } * qs[v], self, true });
        }
        if (v % 2 == 0)
            candidates.push_back({ c0s[v], c0s[v] + 60000ULL * qs[v] + 1, qs[v] });
    }
    while (rows.size() < count)
        rows.push_back({ rng() % 30000000, static_cast<std::uint32_t>(rng() % 5000000), true });
    std::sort(rows.begin(), rows.end(), [](const DirStart& a, const DirStart& b) { return a.sector < b.sector; });
    std::size_t volumes = 0;
    double mix = Seconds(rows, candidates, volumes);
    std::printf("assign volumes, %zu mixed directory starts: %.3f s (%zu volumes)\n", rows.size(), mix, volumes);

    // Adversarial junk: sector = self + 1 for every row.
    std::vector<DirStart> junk;
    for (std::size_t i = 0; i < count; ++i)
        junk.push_back({ 100 + i + 1, static_cast<std::uint32_t>(100 + i), true });
    double adversarial = Seconds(junk, {}, volumes);
    std::printf("assign volumes, %zu unpairable directory starts: %.3f s (%zu volumes)\n", junk.size(), adversarial,
        volumes);
    return mix < 2.0 && adversarial < 2.0 ? 0 : 1;
}
