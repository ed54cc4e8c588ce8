#pragma once

// The Video Search page: carves the video types of the Video definition
// files, saved below Stelvoran/Video Search.

#include "ui/carving_page.h"

class CSignatureSearch : public CCarvingPage {
    Q_OBJECT
public:
    CSignatureSearch(stelvoran::Session& session, QWidget* parent);
};
