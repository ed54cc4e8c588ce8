#pragma once

// The common base of the Basic Search and Deep Search pages: a full-window
// modal dialog that leads the user from the drive tree through a scan to the
// result tree and the file list, with saving, recovery logs, Stop and the
// exit questions. The engines run on worker threads; the page only starts
// them, guards which work may run together, and shows what they report.

#include <QDialog>
#include <QString>

namespace stelvoran {
class Session;
}

// What the page asks the main window to do after it closed: open the other
// search page with a recovery log (mode 1 = Basic, 2 = Deep, 0 = nothing).
struct SearchSwitchRequest {
    int mode { 0 };
    QString logPath;
};

class CSearchPage : public QDialog {
    Q_OBJECT
public:
    // The page of a Basic (deep = false) or Deep scan over session, modal over
    // parent. A non-empty startupLogPath loads that recovery log at once
    // instead of waiting for a drive choice.
    CSearchPage(stelvoran::Session& session, bool deep, QWidget* parent,
        const QString& startupLogPath = {});
    ~CSearchPage() override;

    // Set when a loaded log belongs to the other page and the user agreed to
    // switch; the page has closed itself by then.
    SearchSwitchRequest SwitchRequest() const { return m_switchRequest; }

    // True while the page is on its results step (after Next or a log load).
    bool OnResultsStep() const { return m_stepCount > 0; }

protected:
    SearchSwitchRequest m_switchRequest;
    int m_stepCount { 0 };
};
