/*
 * Deep Search adds nothing to CSearchPage except passing true as its second constructor argument.
 */
#include "ui/deep_search.h"

CDeepSearch::CDeepSearch(stelvoran::Session& session, QWidget* parent, const QString& startupLogPath)
    : CSearchPage(session, true, parent, startupLogPath)
{
}
