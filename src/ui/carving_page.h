#pragma once

// The common base of the carving pages (Signature Search, Video Search): a
// full-window modal dialog in three steps.
//
//   0  drive step: the drive tree, the selection's properties and the sector
//      range controls;
//   1  type step: the extension chooser with "Check All" / "Uncheck All",
//      the Thorough and cut-at-format-end check boxes, the description, the
//      destination field with Browse, and the properties of the search;
//   2  results step: the found-types list and the recovered-files view,
//      filled while the carving scan runs on a worker.
//
// The scan reports every carved file on its own thread; the page collects
// the reports and shows them in batches from a timer, so the view keeps up
// with a scan at full speed. The drive and type steps are built by
// functions of their own so that a page with another results area can
// reuse them.

#include "io/block_source.h"
#include "results/carving_state.h"
#include "ui/job_runner.h"
#include "ui/recovery_page.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stelvoran {
class Session;
struct CarveScanParams;
}

class CHideColumn;
class ExtensionListModel;
class PartitionSearchControl;
class PropertyListModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeView;
class QtPage;
class RecoveredFilesModel;
class SectorRangeBox;
class TreeItemModel;

class CCarvingPage : public CRecoveryPage {
    Q_OBJECT
public:
    enum Step { DriveStep = 0, TypeStep = 1, ResultsStep = 2 };

    CCarvingPage(stelvoran::Session& session, stelvoran::CarveKind kind, QWidget* parent);
    ~CCarvingPage() override;

    stelvoran::CarveKind Kind() const { return m_kind; }
    int CurrentStep() const { return m_step; }
    bool ScanRunning() const { return m_runner.Running(JobState::Scanning); }
    // True while a scan or a partition search runs.
    bool WorkRunning() const;

    // "Signature Search", "Video Search" or "Photo Search".
    QString SearchTypeText() const;

    // Where the definition files lie (default: beside the program). Tests
    // point it at the source tree's data folder.
    static void SetDefinitionFolder(const QString& folder);
    // Makes the source a scan reads from its device path (tests inject a
    // reader that fails on chosen sectors); nullptr restores the device.
    using BlockSourceFactory
        = std::function<std::unique_ptr<stelvoran::CarveBlockSource>(stelvoran::Session&, const std::string& devicePath)>;
    static void SetBlockSourceFactory(BlockSourceFactory factory);
    // Replaces the desktop opener of Open and Open Containing Folder.
    using FileOpener = std::function<bool(const std::string& path)>;
    static void SetFileOpener(FileOpener opener);

    // Interval of the timer that moves reported files into the views.
    static constexpr int kFeedIntervalMs = 100;

signals:
    // The scan has ended and the views show all it reported.
    void scanFinished();

protected:
    bool ConfirmClose() override;

    // Building the steps.
    QWidget* BuildDriveStep();
    QWidget* BuildTypeStep();
    QWidget* BuildResultsStep();

    // Hooks of a page with its own type list and results area (Photo
    // Search). Next on the drive step loads the types; Next on the type step
    // prepares the scan (after the range check, before the destination's);
    // ScanStarting runs on the page's thread just before the worker starts,
    // RunScan on the worker; ScanEnded when the worker has ended, before
    // scanFinished; StopRequested after Stop; ResultsCleared on Back from
    // the results step.
    virtual bool LoadDefinitions();
    virtual bool PrepareScan();
    virtual void ScanStarting() { }
    virtual void RunScan(stelvoran::CarveBlockSource& source, const stelvoran::CarveScanParams& params);
    virtual void ScanEnded() { }
    virtual void StopRequested() { }
    virtual void ResultsCleared() { }

    QtPage& PageInterface() const { return *m_qtPage; }
    std::string GeneralFile() const;
    std::string AdvancedFile() const;
    // A definition file that cannot be opened: its message, then the
    // program ends.
    void QuitForDefinitions(const std::string& error);
    // A two-line notice that hides itself after a moment; made on first use.
    void ShowPassingNotice(QDialog*& notice, const QString& objectName, const QString& first, const QString& second);
    bool Open(const std::string& path);
    // Ends a running scan and waits for it; a page that runs its own work
    // beside the scan calls it before that work goes.
    void WindDown();

    stelvoran::Session& m_session;
    const stelvoran::CarveKind m_kind;

private:
    void BuildControls();
    void ShowStep(int step);
    void SetStatusLine(const QString& text);

    // Drive step.
    void RefreshDrives();
    void OnDriveItemSelected();
    void ShowDriveSelection();
    // Type step.
    void FillSearchProperties();
    void OnBrowse();
    // Results step.
    void OnNext();
    void OnBack();
    void OnStop();
    void StartScan();
    void FinishScan();
    void FeedViews();
    void ShowFoundTypes();
    void ShowClearingNotice();
    void OnRecoveredActivated(const QModelIndex& index);
    void OnOpenContainingFolder();

    // A carved file as the scan reported it, waiting for the next feed.
    struct Reported {
        std::string extension;
        std::string name;
        std::string path;
        bool listed { true };
        std::uint64_t clears { 0 }; // view clearings before it was listed
    };

    int m_step { DriveStep };
    bool m_closing { false };
    std::string m_destination; // of the running or last scan

    QtPage* m_qtPage { nullptr };
    TreeItemModel* m_driveModel { nullptr };
    PropertyListModel* m_driveProperties { nullptr };
    PropertyListModel* m_searchProperties { nullptr };
    ExtensionListModel* m_extensionModel { nullptr };
    PropertyListModel* m_foundModel { nullptr };
    RecoveredFilesModel* m_recoveredModel { nullptr };

    QStackedWidget* m_steps { nullptr };
    QTreeView* m_driveTree { nullptr };
    CHideColumn* m_drivePropertyList { nullptr };
    QLabel* m_instructionPanel { nullptr };
    SectorRangeBox* m_rangeBox { nullptr };

    QTreeView* m_extensionList { nullptr };
    QCheckBox* m_thorough { nullptr };
    QCheckBox* m_cutAtEnd { nullptr };
    QLineEdit* m_destinationEdit { nullptr };
    CHideColumn* m_searchPropertyList { nullptr };

    CHideColumn* m_foundList { nullptr };
    QListView* m_recoveredView { nullptr };
    QLabel* m_note { nullptr };
    QWidget* m_progressPanel { nullptr };
    QProgressBar* m_progressBar { nullptr };
    QLabel* m_rateText { nullptr }; // elapsed, left and MB/s of the scan
    QLabel* m_currentSector { nullptr };
    QLabel* m_totalSectors { nullptr };
    QLabel* m_passText { nullptr };
    QDialog* m_notice { nullptr };

    QPushButton* m_refreshButton { nullptr };
    QPushButton* m_openFolderButton { nullptr };
    QPushButton* m_stopButton { nullptr };
    QPushButton* m_backButton { nullptr };
    QPushButton* m_nextButton { nullptr };
    QLabel* m_statusLine { nullptr };

    // Reports of the running scan, handed over from its thread.
    std::mutex m_reportMutex;
    std::vector<Reported> m_reported;
    std::uint64_t m_clearsShown { 0 };
    std::vector<stelvoran::FoundTypeRow> m_shownTypes; // the found-types rows as shown
    QTimer m_feedTimer;
    std::unique_ptr<stelvoran::CarveBlockSource> m_source;

    std::unique_ptr<PartitionSearchControl> m_partitionSearch;
    // The scan and the partition search, one at a time. Last: its worker is
    // joined before anything a job uses goes.
    JobRunner m_runner;
};
