/*
 * Binds the shared carving page to the Video carve kind; the base page does all the work.
 */
#include "ui/signature_search.h"

CSignatureSearch::CSignatureSearch(stelvoran::Session& session, QWidget* parent)
    : CCarvingPage(session, stelvoran::CarveKind::Video, parent)
{
}
