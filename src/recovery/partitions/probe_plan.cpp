#include "recovery/partitions/probe_plan.h"

#include "recovery/partitions/partition_search.h"

#include <algorithm>

namespace stelvoran {

namespace {

struct PlanBuilder {
    const ProbeLayout& layout;
    std::vector<ProbePoint> plan;
    std::uint64_t reads { 0 };

    std::uint64_t CylinderOf(std::uint64_t sector) const
    {
        return layout.cylinderSectors == 0 ? 0 : sector / layout.cylinderSectors;
    }

    // Adds one place unless it lies past the disk or inside a known
    // partition (past the first GiB), or the reads are spent.
    void Add(ProbePoint point, std::uint64_t limit)
    {
        if (point.sector >= layout.diskSectors || reads >= limit)
            return;
        if (point.sector >= kProbeDenseSectors && InsideKnownPartition(layout.known, point.sector))
            return;
        if (point.fallback != UINT64_MAX && InsideKnownPartition(layout.known, point.fallback)
            && point.fallback >= kProbeDenseSectors)
            point.fallback = UINT64_MAX;
        reads += point.fallback == UINT64_MAX ? 1 : 2;
        plan.push_back(point);
    }

    // The places of [from, to): every stride-th cylinder (head 1, head 0
    // behind it) and every stride-th 1 MiB boundary.
    void AddRange(std::uint64_t from, std::uint64_t to, std::uint64_t stride, std::uint64_t limit)
    {
        to = std::min(to, layout.diskSectors);
        const std::uint64_t cylinderSectors = layout.cylinderSectors;
        if (cylinderSectors != 0) {
            std::uint64_t c = (from + cylinderSectors - 1) / cylinderSectors;
            c = (c + stride - 1) / stride * stride;
            for (; c < layout.cylinders && c * cylinderSectors < to && reads < limit; c += stride) {
                const std::uint64_t start = c * cylinderSectors;
                Add({ start + layout.sectorsPerTrack, start, c }, limit);
            }
        }
        const std::uint64_t step = kAlignmentSectors * stride;
        for (std::uint64_t b = (from + step - 1) / step * step; b < to && reads < limit; b += step)
            Add({ b, UINT64_MAX, CylinderOf(b) }, limit);
    }
};

}

bool InsideKnownPartition(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& known, std::uint64_t sector)
{
    return std::any_of(known.begin(), known.end(),
        [&](const auto& range) { return sector > range.first && sector < range.second; });
}

std::uint64_t ProbeReadCount(const std::vector<ProbePoint>& plan)
{
    std::uint64_t reads = 0;
    for (const ProbePoint& point : plan)
        reads += point.fallback == UINT64_MAX ? 1 : 2;
    return reads;
}

std::vector<ProbePoint> PlanProbe(const ProbeLayout& layout)
{
    PlanBuilder builder { layout, {}, 0 };
    const std::uint64_t dense = std::min(layout.diskSectors, kProbeDenseSectors);
    builder.AddRange(0, dense, 1, kMaxProbeReads);

    // Right after each known partition a lost one may follow: at its end, the
    // next cylinder and the next 1 MiB boundary. A few reads each are kept
    // aside for these.
    constexpr std::uint64_t kReadsAfterPartition = 6;
    const std::uint64_t reserved = layout.known.size() * kReadsAfterPartition;

    // The gaps past the first GiB: every place when the reads allow, else
    // every stride-th, the stride a power of two.
    if (layout.diskSectors > dense) {
        std::uint64_t gapSectors = layout.diskSectors - dense;
        for (const auto& [start, end] : layout.known) {
            const std::uint64_t from = std::max(start, dense);
            const std::uint64_t to = std::min(end, layout.diskSectors);
            if (to > from)
                gapSectors -= std::min(gapSectors, to - from);
        }
        std::uint64_t estimate = gapSectors / kAlignmentSectors + 1;
        if (layout.cylinderSectors != 0)
            estimate += 2 * (gapSectors / layout.cylinderSectors + 1);
        const std::uint64_t limit = kMaxProbeReads > reserved ? kMaxProbeReads - reserved : 0;
        const std::uint64_t budget = limit > builder.reads ? limit - builder.reads : 0;
        std::uint64_t stride = 1;
        while (budget != 0 && estimate / stride > budget)
            stride *= 2;
        if (budget != 0)
            builder.AddRange(dense, layout.diskSectors, stride, limit);
    }
    for (const auto& [start, end] : layout.known) {
        if (end < dense || end >= layout.diskSectors)
            continue;
        builder.Add({ end, UINT64_MAX, builder.CylinderOf(end) }, kMaxProbeReads);
        const std::uint64_t window = layout.cylinderSectors + kAlignmentSectors;
        const std::uint64_t before = builder.reads;
        builder.AddRange(end + 1, end + window, 1, std::min(kMaxProbeReads, before + kReadsAfterPartition - 1));
    }
    std::vector<ProbePoint>& plan = builder.plan;
    // Stable: a cylinder place (with its head 0 behind it) stays ahead of a
    // boundary at the same sector, and the duplicate dropped is the boundary.
    std::stable_sort(plan.begin(), plan.end(), [](const ProbePoint& a, const ProbePoint& b) { return a.sector < b.sector; });
    plan.erase(std::unique(plan.begin(), plan.end(), [](const ProbePoint& a, const ProbePoint& b) { return a.sector == b.sector; }),
        plan.end());
    return plan;
}

}
