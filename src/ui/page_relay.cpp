/*
 * Records in the session that the nothing-found window was shown, then forwards it.
 */
#include "ui/page_relay.h"

#include "app/session.h"

void PageRelay::ShowNothingFound(bool deep)
{
    m_session.nothingFoundShown[deep ? 1 : 0] = true;
    m_target.ShowNothingFound(deep);
}
