#pragma once

// What every page with a sector range shares on its drive step: moving the
// range fields that a drive-tree selection set into the range controls, and
// the user's range back into the fields that Next reads.

namespace stelvoran {
struct RangeFields;
}

class SectorRangeBox;

// The selection's Min, Max, Start and End into the range controls.
void ShowRangeFields(SectorRangeBox& box, const stelvoran::RangeFields& range);

// The controls' values into the fields; an emptied Start or End field stays
// empty so that Next can refuse it.
void ReadRangeFields(const SectorRangeBox& box, stelvoran::RangeFields& range);
