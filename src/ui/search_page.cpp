#include "ui/search_page.h"

#include "io/sweep_read.h"
#include "recovery/basic_scan.h"
#include "recovery/deep_scan.h"
#include "platform/progress.h"
#include "platform/temp_files.h"
#include "recovery/listing/folder_listing.h"
#include "results/result_table.h"
#include "app/session.h"
#include "drives/partition_table.h"
#include "drives/device_discovery.h"
#include "drives/disk_partition_rows.h"
#include "drives/drive_selection.h"
#include "recovery/partitions/partition_search.h"
#include "app/target_selection.h"
#include "ui/drive_step.h"
#include "ui/file_list_model.h"
#include "ui/hide_column_view.h"
#include "ui/page_relay.h"
#include "ui/page_texts.h"
#include "ui/partition_search_control.h"
#include "ui/populate_window.h"
#include "ui/property_list_model.h"
#include "ui/qt_page.h"
#include "ui/sector_range_box.h"
#include "ui/tree_item_model.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>

using namespace stelvoran;

namespace {

int& DiscardQuestionMs()
{
    static int milliseconds = CSearchPage::kDiscardQuestionMs;
    return milliseconds;
}

// A button that would only refuse is disabled; its tooltip gives the refusal.
void SetActionable(QPushButton* button, bool enabled, const QString& refusal)
{
    button->setEnabled(enabled);
    button->setToolTip(enabled ? QString() : refusal);
}

}

void CSearchPage::SetDiscardQuestionAfter(int milliseconds)
{
    DiscardQuestionMs() = milliseconds < 0 ? kDiscardQuestionMs : milliseconds;
}

CSearchPage::CSearchPage(Session& session, bool deep, QWidget* parent, const QString& startupLogPath)
    : CRecoveryPage(parent)
    , m_session(session)
    , m_deep(deep)
    , m_startupLogPath(startupLogPath)
    , m_fileList(deep)
{
    setObjectName(deep ? QStringLiteral("deepSearchPage") : QStringLiteral("basicSearchPage"));
    setWindowTitle(deep ? QStringLiteral("Deep Search") : QStringLiteral("Basic Search"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    // A full-window page: it takes the screen's free area, as large as the
    // main window's screen allows.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        resize(screen->availableGeometry().size());
    else
        resize(1000, 700);

    m_qtPage = new QtPage(this, this);
    m_relay = std::make_unique<PageRelay>(m_session, *m_qtPage);
    m_session.drives.page = deep ? PageKind::Deep : PageKind::Basic;
    m_session.drives.startedWithLog = !startupLogPath.isEmpty();

    BuildControls();
    BindRoles();
    OpenPage();
}

CSearchPage::~CSearchPage()
{
    WindDown();
    // The list model reads m_fileList, which goes before the page's children.
    delete m_fileModel;
    m_fileModel = nullptr;
}

bool CSearchPage::WorkRunning() const
{
    return m_runner.Busy();
}

// The jobs that own the result tree: other actions are refused with a message.
bool CSearchPage::ScanOrListingRunning() const
{
    return m_runner.RunningAny({ JobState::Scanning, JobState::Listing, JobState::LoadingLog });
}

// Each job's finishing step runs once the runner is idle again, so it may
// start the next job (a finished scan lists its root).
void CSearchPage::OnJobFinished(JobState job)
{
    switch (job) {
    case JobState::Scanning: FinishScan(); break;
    case JobState::Listing: FinishListing(); break;
    case JobState::LoadingLog: FinishLogLoad(); break;
    case JobState::SavingLog: FinishLogSave(); break;
    case JobState::Saving: FinishSave(); break;
    case JobState::Opening: FinishOpen(); break;
    case JobState::SearchingPartitions: // the partition search control's own
    case JobState::Idle: break;
    }
}

// Lets every worker end: stop flags for the scans, the listing, the search
// and the save, then the page answers any waiting question at once. Waits
// with the event loop running, since a worker may still hand a last report
// to this thread.
void CSearchPage::WindDown()
{
    m_closing = true;
    m_qtPage->RequestStop();
    m_session.listingCancelled = true;
    m_session.stopAll = true;
    m_partitionSearch->WindDown();
    m_qtPage->Release();
    m_runner.WaitIdle();
}

void CSearchPage::BindRoles()
{
    m_qtPage->BindText(TextRole::Status, m_statusText);
    m_qtPage->BindText(TextRole::StatusDetail, m_statusDetail);
    m_qtPage->BindText(TextRole::CurrentSector, m_currentSector);
    m_qtPage->BindText(TextRole::EndSector, m_endSector);
    m_qtPage->BindText(TextRole::Counter, m_counterText);
    m_qtPage->BindText(TextRole::CurrentFolder, m_currentFolderText);
    m_qtPage->BindBar(BarRole::Main, m_progressBar);
    m_qtPage->BindRateText(BarRole::Main, m_rateText, TextRole::Counter);
}

void CSearchPage::SetStatusLine(const QString& text)
{
    m_statusLine->setText(text);
}

void CSearchPage::SetProgressShown(bool shown)
{
    m_progressPanel->setVisible(shown);
    m_stopButton->setVisible(shown);
}

void CSearchPage::SetPageEnabled(bool enabled)
{
    m_content->setEnabled(enabled);
}

// Save and Save Log act on idle results, Load Log only on the drive step.
void CSearchPage::UpdateSaveButtons()
{
    const bool results = m_stepCount > 0;
    const bool busy = m_runner.RunningAny({ JobState::Scanning, JobState::LoadingLog });
    SetActionable(m_saveButton, results && !busy, results ? pagetext::kSaveBusy : pagetext::kSaveDriveStep);
    SetActionable(m_saveLogButton, results && !busy, results ? pagetext::kSaveLogBusy : pagetext::kSaveLogDriveStep);
    SetActionable(m_loadLogButton, !results, busy ? pagetext::kLoadLogBusy : pagetext::kLoadLogResults);
}

void CSearchPage::OpenPage()
{
    DriveState& drives = m_session.drives;
    RefreshDriveTree(m_session, *m_relay);
    m_driveModel->Refresh();
    ShowDriveStep();

    if (!m_startupLogPath.isEmpty()) {
        m_listStack->setCurrentWidget(m_list);
        m_listStack->show();
        QString path = m_startupLogPath;
        QTimer::singleShot(0, this, [this, path] { StartLogLoad(path); });
        return;
    }
    if (!HasDevices(m_session)) {
        // The no-device dialog once the page shows; Retry lists again.
        QTimer::singleShot(0, this, [this] {
            if (m_closing || HasDevices(m_session))
                return;
            ListDevicesOrAsk(m_session, *m_relay);
            m_driveModel->Refresh();
            ShowDriveSelection();
        });
        return;
    }
    (void)drives;
    m_partitionSearch->StartAutomatic();
}

// The drive step: the drive tree with the list of the selection, Refresh Tree,
// Search More Partitions, Back and Next.
void CSearchPage::ShowDriveStep()
{
    m_stepCount = 0;
    ResetFind();
    m_treeStack->setCurrentWidget(m_driveTree);
    m_listStack->setCurrentWidget(m_instructionPanel);
    m_currentFolderFrame->hide();
    SetProgressShown(false);
    m_waitText->hide();
    m_refreshButton->show();
    m_partitionSearch->ShowOnDriveStep(true);
    UpdateSaveButtons();
    m_backButton->show();
    m_nextButton->show();
    m_backButton->setEnabled(true);
    m_nextButton->setEnabled(true);
    m_resultTree->setEnabled(true);
    m_list->setEnabled(true);
    if (m_deep) {
        m_fsChoice->setVisible(true);
        m_fsLabel->setVisible(true);
        m_rangeBox->setVisible(true);
    }
    SetStatusLine(pagetext::kSelectDriveInstruction);
    ShowCoverage(false);
    QModelIndex computer = m_driveModel->IndexOf(m_session.drives.myComputer);
    m_driveTree->setCurrentIndex(computer);
    m_driveTree->setFocus();
    ShowDriveSelection();
}

void CSearchPage::ShowScanningStep()
{
    ResetFind();
    m_treeStack->setCurrentWidget(m_resultTree);
    m_listStack->setCurrentWidget(m_list);
    m_listStack->hide();
    m_currentFolderFrame->hide();
    SetProgressShown(true);
    m_waitText->hide();
    m_refreshButton->hide();
    m_partitionSearch->ShowOnDriveStep(false);
    m_backButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    if (m_deep) {
        m_fsChoice->setVisible(false);
        m_fsLabel->setVisible(false);
        m_rangeBox->setVisible(false);
    }
    SetStatusLine(pagetext::kScanningInstruction);
    ShowCoverage(false);
}

// The results step: the result tree and the list of the selected folder.
void CSearchPage::ShowResultsStep()
{
    SetProgressShown(false);
    m_waitText->hide();
    m_qtPage->SetText(TextRole::Status, "");
    m_qtPage->SetText(TextRole::StatusDetail, "");
    m_qtPage->SetText(TextRole::CurrentSector, "");
    m_qtPage->SetText(TextRole::EndSector, "");
    m_treeStack->setCurrentWidget(m_resultTree);
    m_listStack->setCurrentWidget(m_list);
    m_listStack->show();
    m_currentFolderFrame->show();
    m_resultTree->setEnabled(true);
    m_list->setEnabled(true);
    m_backButton->setEnabled(true);
    m_nextButton->setEnabled(false);
    UpdateSaveButtons();
    SetStatusLine(pagetext::kResultsInstruction);
    ShowCoverage(true);
}

void CSearchPage::ShowCoverage(bool shown)
{
    const ReadDamage& damage = m_session.readDamage;
    shown = shown && damage.Any();
    m_coverageLine->setText(shown ? QString::fromStdString(DescribeReadDamage(damage)) : QString());
    m_coverageLine->setVisible(shown);
}

// Shows what the drive state says about the selected drive-tree item: the
// disks of "Physical Drives", a property list, the recognised partitions of a
// drive, or the instruction panel for a group.
void CSearchPage::ShowDriveSelection()
{
    const DriveState& drives = m_session.drives;
    m_listStack->show();
    TreeHandle item = drives.selectedItem;
    const SelectionKind kind = m_session.target.selectionKind;
    bool range = false;
    if (item == kNoItem || item == drives.myComputer || item == drives.logicalDrives) {
        m_listStack->setCurrentWidget(m_instructionPanel);
    } else if (item == drives.physicalDrives) {
        m_propertyModel->ShowDiskRows(drives);
        m_propertyList->ApplyColumnWidths();
        m_listStack->setCurrentWidget(m_propertyList);
    } else if (m_deep && kind == SelectionKind::Recognised) {
        const ResultTable& table = m_session.results.recognisedPartitionTable;
        QVector<PropertyListModel::Column> columns;
        for (std::size_t c = 1; c < table.ColumnCount(); ++c)
            columns.push_back({ QString::fromStdString(table.ColumnNames()[c]), 100 });
        QVector<QStringList> rows;
        for (std::int64_t row = table.FindFirst(drives.recognisedKey); row >= 0;
             row = table.FindNext(drives.recognisedKey, static_cast<std::size_t>(row))) {
            QStringList cells;
            for (std::size_t c = 1; c < table.ColumnCount(); ++c)
                cells << QString::fromStdString(table.GetCell(static_cast<std::size_t>(row), c));
            rows.push_back(cells);
        }
        m_recognisedModel->SetColumns(columns);
        m_recognisedModel->SetRows(rows);
        m_recognisedList->ApplyColumnWidths();
        m_listStack->setCurrentWidget(m_recognisedList);
        range = true;
    } else {
        m_propertyModel->ShowProperties(drives);
        m_propertyList->ApplyColumnWidths();
        m_listStack->setCurrentWidget(m_propertyList);
        range = kind == SelectionKind::HardDisk || kind == SelectionKind::Logical || kind == SelectionKind::Part;
    }
    if (m_deep) {
        m_rangeBox->setEnabled(range);
        if (range)
            SyncRangeFromSelection();
        const int choice = m_fsChoice->findText(QString::fromStdString(FsKindText(drives.fsChoice)));
        if (choice >= 0 && m_fsChoice->currentIndex() != choice)
            m_fsChoice->setCurrentIndex(choice);
    }
}

// The range fields the selection set in the drive state, into the range box.
void CSearchPage::SyncRangeFromSelection()
{
    ShowRangeFields(*m_rangeBox, m_session.drives.range);
}

// The user's range, back into the drive state that Next reads; an emptied
// field stays empty so that Next can refuse it.
void CSearchPage::SyncRangeToSession()
{
    if (m_rangeBox)
        ReadRangeFields(*m_rangeBox, m_session.drives.range);
}

void CSearchPage::OnDriveItemSelected(TreeHandle item)
{
    if (m_stepCount > 0 || item == kNoItem)
        return;
    // The drive state belongs to a running search or listing meanwhile.
    if (m_session.drives.searchRunning || m_runner.RunningAny({ JobState::SearchingPartitions, JobState::Listing }))
        return;
    SelectDriveItem(m_session, item);
    ShowDriveSelection();
}

void CSearchPage::OnRecognisedRowClicked(int row)
{
    if (!m_recognisedModel || row < 0 || m_runner.Running(JobState::SearchingPartitions))
        return;
    // The second cell of a shown row is "File System Name".
    QString fs = m_recognisedModel->Cell(row, 1).trimmed();
    int index = m_fsChoice->findText(fs);
    m_fsChoice->setCurrentIndex(index >= 0 ? index : 3);
}

void CSearchPage::Refuse(const QString& message)
{
    if (!message.isEmpty())
        m_relay->ShowMessage(message.toStdString(), "Message", MessageIcon::Information);
    if (m_runner.RunningAny({ JobState::LoadingLog, JobState::Listing }))
        m_resultTree->setEnabled(false);
    if (m_populate && m_runner.Running(JobState::Listing))
        m_populate->raise();
}

void CSearchPage::OnNext()
{
    if (m_stepCount > 0 || WorkRunning())
        return;
    Session& session = m_session;
    if (m_deep) {
        SyncRangeToSession();
        // The whole-disk dialog comes before the target rules on this page too.
        if (session.target.selectionKind == SelectionKind::HardDisk
            && session.drives.tree.Parent(session.drives.selectedItem) == session.drives.physicalDrives
            && !m_relay->AskWholeDisk())
            return;
    }
    if (!FillScanTarget(session, *m_relay))
        return;

    // A new scan: nothing of the last one stays.
    session.resultsFound = false;
    m_lastListed = kNoItem;
    session.listingCancelled = false;
    session.nothingFoundShown[0] = false;
    session.nothingFoundShown[1] = false;
    session.decodedParams = {};
    session.scanParams = {};
    ClearResults(session.results);
    m_fileList.Clear();
    m_qtPage->SetText(TextRole::Counter, "");
    m_qtPage->SetText(TextRole::StatusDetail, "");
    m_qtPage->SetText(TextRole::EndSector, "");

    ShowScanningStep();
    const ScanTarget& target = session.target;
    m_rangeText->setText(QStringLiteral("%1 to %2").arg(target.startSector).arg(target.endSector));
    m_qtPage->SetText(TextRole::CurrentSector, "");
    m_qtPage->RestartRate(BarRole::Main);
    SetProgressRange(m_qtPage->Bar(BarRole::Main), target.startSector, target.endSector, 512);
    m_qtPage->SetText(TextRole::Status, pagetext::kValidating.toStdString());
    // The Deep page keeps the partitions of what it scans for the recovery log.
    if (m_deep)
        AppendDiskPartitionRows(session);
    StartScan();
}

void CSearchPage::StartScan()
{
    m_stepCount += 1;
    m_qtPage->ClearStop();
    m_logSaved = false;
    m_scanMs = 0;
    m_scanClock.start();
    Session& session = m_session;
    PageRelay& relay = *m_relay;
    bool deep = m_deep;
    m_runner.Start(JobState::Scanning, [&session, &relay, deep] {
        if (deep)
            RunDeepScan(session, relay);
        else
            RunBasicScan(session, relay);
    });
    UpdateSaveButtons();
}

// The scan ended by itself or by Stop: the results step with the root item
// selected, which lists it.
void CSearchPage::FinishScan()
{
    if (m_closing)
        return;
    // The partition search reads the same flag: a finished scan leaves it clear.
    m_qtPage->ClearStop();
    if (m_stopping)
        QApplication::restoreOverrideCursor();
    m_stopping = false;
    m_scanMs = m_scanClock.isValid() ? m_scanClock.elapsed() : 0;
    m_resultModel->Refresh();
    TreeModel& tree = m_session.results.resultTree;
    if (tree.FirstRoot() == kNoItem) {
        TreeHandle root = tree.InsertItem(kNoItem, std::string(kRootName), 0, 0);
        tree.SetExpanded(root, true);
        m_resultModel->Refresh();
    }
    ShowResultsStep();
    CheckNothingFound(m_session, *m_relay, m_deep);
    SetPageEnabled(true);
    SelectResultItem(tree.FirstRoot());
}

void CSearchPage::OnStop()
{
    // One stop handling at a time, and only for a running scan.
    if (m_stopping || !m_runner.Running(JobState::Scanning))
        return;
    m_stopping = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_resultTree->setEnabled(false);
    SetProgressShown(false);
    m_waitText->show();
    // The scans check the flag between reads and finish their results from
    // what they found; FinishScan then shows them.
    m_qtPage->RequestStop();
}

void CSearchPage::OnBack()
{
    if (ScanOrListingRunning()) {
        Refuse(pagetext::kBackBusy);
        return;
    }
    if (WorkRunning())
        return;
    if (m_stepCount == 0) {
        accept();
        return;
    }
    if (!ConfirmDiscard())
        return;
    ClearResults(m_session.results);
    m_fileList.Clear();
    m_resultModel->Refresh();
    m_qtPage->SetText(TextRole::Counter, "");
    m_qtPage->SetText(TextRole::CurrentFolder, "");
    m_lastListed = kNoItem;
    m_logPath.clear();
    m_logSaved = false;
    ShowDriveStep();
}

void CSearchPage::OnRefreshTree()
{
    if (m_stepCount > 0 || ScanOrListingRunning() || m_partitionSearch->Running() || m_session.drives.searchRunning) {
        Refuse(pagetext::kRefreshBusy);
        return;
    }
    RefreshDriveTree(m_session, *m_relay);
    m_driveModel->Refresh();
    ShowDriveStep();
    m_partitionSearch->StartAutomatic();
}

// Results that took a while to make and are in no log: the log question
// first (Yes writes it, No discards them, Cancel stays).
bool CSearchPage::ConfirmDiscard()
{
    if (m_logSaved || m_scanMs < DiscardQuestionMs())
        return true;
    QMessageBox question(QMessageBox::Question, QStringLiteral("Message"), pagetext::kSaveLogQuestion,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("backSaveLogQuestion"));
    question.setDefaultButton(QMessageBox::Cancel);
    switch (question.exec()) {
    case QMessageBox::Yes: return WriteLogOnUiThread();
    case QMessageBox::No: return true;
    default: return false;
    }
}

bool CSearchPage::ConfirmClose()
{
    showNormal();
    if (m_stepCount > 0 && !m_logSaved && !m_runner.RunningAny({ JobState::Scanning, JobState::LoadingLog })) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Message"), pagetext::kSaveLogQuestion,
            QMessageBox::Yes | QMessageBox::No, this);
        question.setObjectName(QStringLiteral("saveLogQuestion"));
        if (question.exec() == QMessageBox::Yes)
            WriteLogOnUiThread();
    }
    QMessageBox exitQuestion(QMessageBox::Question, QStringLiteral("Message"), pagetext::kExitQuestion,
        QMessageBox::Yes | QMessageBox::No, this);
    exitQuestion.setObjectName(QStringLiteral("exitQuestion"));
    exitQuestion.setDefaultButton(QMessageBox::No);
    if (exitQuestion.exec() != QMessageBox::Yes)
        return false;
    WindDown();
    m_session.openCopies.Remove();
    m_exitRequested = true;
    return true;
}
