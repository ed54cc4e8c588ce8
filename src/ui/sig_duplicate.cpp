/*
 * Binds the shared carving page to the Signature carve kind; the base page does the rest.
 */
#include "ui/sig_duplicate.h"

CSigDuplicate::CSigDuplicate(stelvoran::Session& session, QWidget* parent)
    : CCarvingPage(session, stelvoran::CarveKind::Signature, parent)
{
}
