#pragma once

// CQuillonDlg: the main window, the mode chooser. It owns the session that
// every page shares, opens one search page at a time (modal over it, the
// mode buttons disabled meanwhile), attaches disk images, opens a page
// directly for a recovery log given at start, and asks before exiting; at
// exit it removes the temporary copies that Open made.

#include "ui/search_page.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QPushButton;
class CSplashWindow;
class CWaitWindow;

namespace stelvoran {
class Session;
}

class CQuillonDlg : public QDialog {
    Q_OBJECT
public:
    // Recovery modes and their buttons.
    enum Mode { ModeNone = 0, ModeBasic = 1, ModeDeep = 2, ModePhoto = 3, ModeVideo = 4, ModeSignature = 5 };

    // `startupLogPath`: a recovery log to load at once (may be empty).
    CQuillonDlg(stelvoran::Session& session, const QString& startupLogPath = {}, QWidget* parent = nullptr);
    ~CQuillonDlg() override;

    stelvoran::Session& Session() const { return m_session; }
    int CurrentMode() const { return m_mode; }
    bool PageOpen() const { return m_pageOpen; }
    QString StartupLogPath() const { return m_startupLogPath; }

    // Attaches a raw disk image as the next disk (read-only). On failure
    // shows nothing and returns false with the reason in `error`.
    bool AttachImage(const QString& path, QString* error = nullptr);
    // The "Attach disk image" action: a file chooser, then AttachImage; a
    // failure is shown in a message box.
    void OnAttachImage();

    // Mode buttons: nothing while a page is open; else the page of `mode`.
    void OnModeButton(int mode);
    // Empties the result stores, shows the please-wait window and runs the
    // page of `mode` modally (with `logPath` to load, if any). A page that
    // asks to switch to the other page with a log opens that page next.
    void OpenModePage(int mode, const QString& logPath = {});

    // Runs the start-up log check (after the window is shown): an unreadable
    // log ends the program, an invalid one shows the message and leaves the
    // main window open, a valid one opens its page.
    void CheckStartupLogPath();

    // The exit question; Yes removes the temporary copies and closes.
    void OnExit();
    // The exit question answered Yes: what exit does without asking.
    void ExitConfirmed();

    // Runs a page and returns what it asks next. Tests replace it; the
    // default constructs CBasicSearch or CDeepSearch and runs it modally.
    using PageRunner = std::function<SearchSwitchRequest(int mode, const QString& logPath)>;
    void SetPageRunner(PageRunner runner);

    // Exit status the program should end with (set when a start-up log
    // could not be opened: 0, and the window closes).
    int ExitCode() const { return m_exitCode; }

signals:
    // A page opened (mode) and closed again.
    void pageOpened(int mode);
    void pageClosed(int mode);
    // The drive list changed (an image was attached).
    void devicesChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override; // Escape does nothing

private:
    QPushButton* AddMode(class QGridLayout* grid, int row, int mode, const QString& title, const QString& text,
        const QString& tooltip);
    SearchSwitchRequest RunPage(int mode, const QString& logPath);
    void CloseSplash();

    stelvoran::Session& m_session;
    QString m_startupLogPath;
    int m_mode { ModeNone };
    bool m_pageOpen { false };
    bool m_exiting { false };
    int m_exitCode { 0 };
    PageRunner m_runner;
    QPointer<CWaitWindow> m_pleaseWait;
    QPointer<CSplashWindow> m_splash;
    QWidget* m_modeButtons { nullptr };
};
