#pragma once

// The Deep Search page: sweeps a sector range for FAT boot sectors and
// directory clusters or NTFS file records, with a file-system choice and a
// sector range over the selected drive.

#include "ui/search_page.h"

class CDeepSearch : public CSearchPage {
    Q_OBJECT
public:
    CDeepSearch(stelvoran::Session& session, QWidget* parent, const QString& startupLogPath = {});
};
