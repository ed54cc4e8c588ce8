#pragma once

// The common base of the Basic Search and Deep Search pages: a full-window
// modal dialog that leads the user from the drive tree through a scan to the
// result tree and the file list, with saving, recovery logs, Stop and the
// exit questions. The engines run as jobs of the page's one runner, one at a
// time; the page starts them and shows what they report.

#include "app/logs/recovery_log.h"
#include "recovery/listing/file_list.h"
#include "recovery/saving/save_files.h"
#include "results/file_filter.h"
#include "results/tree_model.h"
#include "ui/job_runner.h"
#include "ui/recovery_page.h"

#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace stelvoran {
class Session;
struct SaveContext;
}

class CFindBar;
class CHideColumn;
class CPopulate;
class CSavingWindow;
class CWaitWindow;
class FileListModel;
class PageRelay;
class PartitionSearchControl;
class PropertyListModel;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeView;
class QVBoxLayout;
class QtPage;
class SectorRangeBox;
class TreeItemModel;

// What the page asks the main window to do after it closed: open the other
// search page with a recovery log (mode 1 = Basic, 2 = Deep, 0 = nothing).
struct SearchSwitchRequest {
    int mode { 0 };
    QString logPath;
};

class CSearchPage : public CRecoveryPage {
    Q_OBJECT
public:
    // The page of a Basic (deep = false) or Deep scan over session, modal over
    // parent. A non-empty startupLogPath loads that recovery log at once
    // instead of waiting for a drive choice.
    CSearchPage(stelvoran::Session& session, bool deep, QWidget* parent, const QString& startupLogPath = {});
    ~CSearchPage() override;

    // Set when a loaded log belongs to the other page and the user agreed to
    // switch; the page has closed itself by then.
    SearchSwitchRequest SwitchRequest() const { return m_switchRequest; }

    // True while the page is on its results step (after Next or a log load).
    bool OnResultsStep() const { return m_stepCount > 0; }
    // True while a scan, its stop handling, a listing, a log load, a log
    // write, a save, an Open or a partition search runs.
    bool WorkRunning() const;

    // Replaces the file dialogs of Save Log (save = true) and Load Log; the
    // chooser returns the path or an empty string for Cancel. Tests use it;
    // nullptr restores the dialogs.
    using LogFileChooser = std::function<QString(QWidget* parent, bool save)>;
    static void SetLogFileChooser(LogFileChooser chooser);
    // Replaces the desktop opener of Open (tests never launch a viewer).
    using FileOpener = std::function<bool(const std::string& path)>;
    static void SetFileOpener(FileOpener opener);
    // Back on the results step asks before it discards the results of a
    // scan that ran at least this long and whose log was not saved.
    static constexpr int kDiscardQuestionMs = 5000;
    // Tests lower it; a negative value restores kDiscardQuestionMs.
    static void SetDiscardQuestionAfter(int milliseconds);

protected:
    bool ConfirmClose() override;
    bool LeavesQuietly() const override { return m_exitRequested || m_switchRequest.mode != 0; }

private:
    // Building (search_page_controls.cpp), by area of the page.
    void BuildControls();
    void BuildTrees(QHBoxLayout* panes);
    void BuildListArea(QVBoxLayout* right);
    void BuildDeepOptions(QVBoxLayout* right);
    void BuildProgressPanel(QVBoxLayout* layout);
    void BuildPartitionSearch(QVBoxLayout* layout);
    void BuildButtons(QVBoxLayout* layout);
    void ConnectControls();
    void FillDeepOptions();

    // Steps.
    void BindRoles();
    void OpenPage();
    void ShowDriveStep();
    void ShowScanningStep();
    void ShowResultsStep();
    // The lasting coverage line of the results step: what the scan (or the
    // loaded log's scan) could not read; hidden when it read everything.
    void ShowCoverage(bool shown);
    void SetProgressShown(bool shown);
    void SetStatusLine(const QString& text);
    void SetPageEnabled(bool enabled);
    void UpdateSaveButtons();
    bool ConfirmDiscard();

    // Handlers.
    void OnNext();
    void OnBack();
    void OnStop();
    void OnRefreshTree();
    void OnSave();
    void OnSaveLog();
    void OnLoadLog();
    void OnListActivated(std::size_t row);
    void OnListContextMenu(std::size_t row, const QPoint& globalPos);
    void OnTreeContextMenu(const QPoint& pos);
    void OnDriveItemSelected(stelvoran::TreeHandle item);
    void OnResultItemSelected(stelvoran::TreeHandle item);
    void OnResultItemExpanded(stelvoran::TreeHandle item);
    void OnRecognisedRowClicked(int row);

    // Work: one job at a time on m_runner; OnJobFinished passes each end on.
    bool ScanOrListingRunning() const;
    void OnJobFinished(JobState job);
    // Shows `message` when not empty (caption "Message", information icon),
    // then keeps a running listing's populate window in front.
    void Refuse(const QString& message);
    void StartScan();
    void FinishScan();
    void StartListing(stelvoran::TreeHandle item);
    void FinishListing();
    void ShowDriveSelection();
    void SyncRangeFromSelection();
    void SyncRangeToSession();
    void StartLogLoad(const QString& path);
    void FinishLogLoad();
    void StartLogSave(const QString& path);
    void FinishLogSave();
    bool WriteLogOnUiThread();
    // Saves what `run` picks into a destination the user chooses.
    void StartSave(std::function<void(stelvoran::SaveContext&, const std::string& destination)> run);
    void FinishSave();
    void SaveCheckedTreeItems();
    void SaveListRows(std::vector<std::size_t> rows);
    void OpenRow(std::size_t row);
    void FinishOpen();
    void SelectResultItem(stelvoran::TreeHandle item);
    // Find: filters the list and the tree by the find bar (search_page_find.cpp).
    void ApplyFind();
    void ResetFind();
    void ConnectFind();
    void OnTreeCheckToggled(stelvoran::TreeHandle item);
    QString ChooseLogFile(bool save);
    QStringList SourcePaths() const;
    void WindDown();

protected:
    stelvoran::Session& m_session;
    const bool m_deep;
    SearchSwitchRequest m_switchRequest;
    int m_stepCount { 0 };

private:
    QString m_startupLogPath;
    QString m_logPath;
    bool m_logSaved { false };  // the results are those of a log saved or loaded
    qint64 m_scanMs { 0 };       // how long the scan behind the results ran
    bool m_closing { false };
    bool m_stopping { false };        // the stop handling of a scan runs
    stelvoran::TreeHandle m_lastListed { stelvoran::kNoItem };
    stelvoran::FileList m_fileList;
    stelvoran::FileFilter m_findFilter;                // the filter the views show
    std::unordered_set<stelvoran::TreeHandle> m_findShown; // folders with matching files at or below

    QtPage* m_qtPage { nullptr };
    std::unique_ptr<PageRelay> m_relay;
    TreeItemModel* m_driveModel { nullptr };
    TreeItemModel* m_resultModel { nullptr };
    FileListModel* m_fileModel { nullptr };
    PropertyListModel* m_propertyModel { nullptr };
    PropertyListModel* m_recognisedModel { nullptr };

    QTreeView* m_driveTree { nullptr };
    QTreeView* m_resultTree { nullptr };
    QStackedWidget* m_treeStack { nullptr };
    CHideColumn* m_list { nullptr };
    CHideColumn* m_propertyList { nullptr };
    CHideColumn* m_recognisedList { nullptr };
    QWidget* m_instructionPanel { nullptr };
    QStackedWidget* m_listStack { nullptr };
    QWidget* m_content { nullptr };

    QPushButton* m_refreshButton { nullptr };
    QPushButton* m_backButton { nullptr };
    QPushButton* m_nextButton { nullptr };
    QPushButton* m_saveButton { nullptr };
    QPushButton* m_loadLogButton { nullptr };
    QPushButton* m_saveLogButton { nullptr };
    QPushButton* m_stopButton { nullptr };

    QWidget* m_progressPanel { nullptr };
    QProgressBar* m_progressBar { nullptr };
    QLabel* m_rateText { nullptr }; // elapsed, left, MB/s and found so far
    QLabel* m_rangeLabel { nullptr };
    QLabel* m_rangeText { nullptr };
    QLabel* m_statusText { nullptr };
    QLabel* m_statusDetail { nullptr };
    QLabel* m_currentSector { nullptr };
    QLabel* m_endSector { nullptr };
    QLabel* m_counterText { nullptr };
    QGroupBox* m_currentFolderFrame { nullptr };
    QLabel* m_currentFolderText { nullptr };
    CFindBar* m_findBar { nullptr };
    QLabel* m_findText { nullptr };
    QLabel* m_statusLine { nullptr };
    QLabel* m_coverageLine { nullptr };
    QLabel* m_waitText { nullptr };

    // Deep page only.
    QComboBox* m_fsChoice { nullptr };
    QLabel* m_fsLabel { nullptr };
    SectorRangeBox* m_rangeBox { nullptr };

    CPopulate* m_populate { nullptr };
    CSavingWindow* m_savingWindow { nullptr };
    CWaitWindow* m_waitWindow { nullptr };

    std::unique_ptr<PartitionSearchControl> m_partitionSearch;
    QElapsedTimer m_scanClock;

    // What the running job hands to its finishing step: written by the job,
    // read once the runner reports its end.
    QString m_jobLogPath;                // the log being loaded or written
    stelvoran::LogLoadResult m_logLoadResult { stelvoran::LogLoadResult::NotOpened };
    bool m_logWritten { false };         // the log write wrote the whole log
    stelvoran::SaveTotals m_saveTotals;
    QString m_saveDestination;           // where the running save writes
    QElapsedTimer m_saveClock;           // started with the save, for its summary

    // The runner last: its worker is joined before anything a job uses goes.
    JobRunner m_runner;
};
