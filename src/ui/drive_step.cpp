/*
 * Copies a sector range between the core's text fields and a SectorRangeBox. ShowRangeFields
 * parses the four texts into the box's limits and range. ReadRangeFields writes the box's numbers
 * back as decimal text.
 */
#include "ui/drive_step.h"

#include "results/result_table.h"
#include "results/drive_state.h"
#include "ui/sector_range_box.h"

#include <string>

void ShowRangeFields(SectorRangeBox& box, const stelvoran::RangeFields& range)
{
    box.SetLimits(stelvoran::ParseUnsigned(range.min), stelvoran::ParseUnsigned(range.max));
    box.SetRange(stelvoran::ParseUnsigned(range.start), stelvoran::ParseUnsigned(range.end));
}

void ReadRangeFields(const SectorRangeBox& box, stelvoran::RangeFields& range)
{
    range.min = std::to_string(box.Min());
    range.max = std::to_string(box.Max());
    range.start = box.HasStart() ? std::to_string(box.Start()) : std::string();
    range.end = box.HasEnd() ? std::to_string(box.End()) : std::string();
}
