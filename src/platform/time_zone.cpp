#include "platform/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace stelvoran {

void PinLocalTimeZone()
{
    // With TZ unset the C library stats /etc/localtime on every mktime; a
    // set TZ equal to the one it last read is taken as it stands.
    if (std::getenv("TZ") == nullptr)
        ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

}
