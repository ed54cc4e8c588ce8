#pragma once

// The Basic Search page: decodes the chosen volume's boot sector and walks
// its FAT or NTFS structures, deleted entries included, into the result tree.

#include "ui/search_page.h"

class CBasicSearch : public CSearchPage {
    Q_OBJECT
public:
    CBasicSearch(stelvoran::Session& session, QWidget* parent, const QString& startupLogPath = {});
};
