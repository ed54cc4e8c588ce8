#pragma once

// The Signature Search page: carves the types chosen from the Signature
// definition files, saved below Stelvoran/Signature Search.

#include "ui/carving_page.h"

class CSigDuplicate : public CCarvingPage {
    Q_OBJECT
public:
    CSigDuplicate(stelvoran::Session& session, QWidget* parent);
};
