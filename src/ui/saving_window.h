#pragma once

// The "Saving Files..." window: the file being saved (name and path), three
// progress lines (the current file's bytes, files done of total, folders
// done of total), the whole save's elapsed time, time left and rate, a hidden "Gathering Clusters..." line, and the buttons Stop
// (ends the whole save: the session's stop-all flag) and Skip (ends the
// current file: the skip-current flag; what was written stays on disk).
// Modeless; the saver reports into it through the page's roles once Bind()
// has connected them.

#include <QDialog>
#include <QPointer>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QtPage;

namespace stelvoran {
class Session;
}

class CSavingWindow : public QDialog {
    Q_OBJECT
public:
    CSavingWindow(stelvoran::Session& session, QWidget* parent = nullptr);
    ~CSavingWindow() override;

    // Routes the page's SaveFileName, SaveBytes, SaveCount and
    // SaveFolderCount texts, the SaveFile, SaveTotal and SaveFolders bars and
    // the save's rate into this window; unbinds them on close.
    void Bind(QtPage& page);

    // The path line; a path longer than 70 characters gets a space before
    // each "/" so that it wraps.
    void SetFilePath(const QString& path);
    static QString WrappedPath(const QString& path);
    // "%llu / %llu" folders; the done count never shows above the total.
    void SetFolders(std::uint64_t done, std::uint64_t total);
    void ShowGathering(bool shown);

signals:
    void stopPressed();
    void skipPressed();

protected:
    void reject() override; // the close box and Escape act as Stop

private:
    void Unbind();

    stelvoran::Session& m_session;
    // Not owned. A search page's children go in the order they were made, so
    // its page object may be gone before this window's deferred deletion.
    QPointer<QtPage> m_page;
    QLabel* m_fileName;
    QLabel* m_filePath;
    QLabel* m_bytes;
    QLabel* m_files;
    QLabel* m_folders;
    QLabel* m_gathering;
    QLabel* m_rate; // elapsed, left and MB/s of the whole save
    QProgressBar* m_fileBar;
    QProgressBar* m_totalBar;
    QProgressBar* m_folderBar;
    QPushButton* m_stop;
    QPushButton* m_skip;
};
