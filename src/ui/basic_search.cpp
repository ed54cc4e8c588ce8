/*
 * Hands everything to CSearchPage, with false as its second argument.
 */
#include "ui/basic_search.h"

CBasicSearch::CBasicSearch(stelvoran::Session& session, QWidget* parent, const QString& startupLogPath)
    : CSearchPage(session, false, parent, startupLogPath)
{
}
