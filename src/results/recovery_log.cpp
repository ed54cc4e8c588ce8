// The recovery log writer and reader (to come).

#include "results/recovery_log.h"

namespace stelvoran {

bool SaveRecoveryLog(Session&, Page&, const std::string&, LogMode)
{
    return false;
}

LogLoadResult LoadRecoveryLog(Session&, Page&, const std::string&, LogMode)
{
    return LogLoadResult::NotOpened;
}

int CheckStartupLog(const std::string&, Page&)
{
    return -1;
}

}
