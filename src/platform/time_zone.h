#pragma once

namespace stelvoran {

// Names the local time zone in TZ when the environment does not, so that
// converting local times (mktime) reads the zone file once per process
// instead of checking it again on every call. The zone is the same as
// before: the system's /etc/localtime, or UTC where there is none. Call it
// first in main, before any thread starts.
void PinLocalTimeZone();

}
