// The results step of a search page: listing folders, saving files, Open,
// the recovery log's writing and loading, and the popup menus.

#include "ui/search_page.h"

#include "platform/format_size.h"
#include "recovery/listing/folder_listing.h"
#include "recovery/listing/list_selection.h"
#include "app/open_file.h"
#include "app/logs/recovery_log.h"
#include "recovery/saving/save_files.h"
#include "recovery/saving/save_walk.h"
#include "results/failed_files_text.h"
#include "app/session.h"
#include "ui/file_list_model.h"
#include "ui/hide_column_view.h"
#include "ui/page_relay.h"
#include "ui/page_texts.h"
#include "ui/partition_search_control.h"
#include "ui/populate_window.h"
#include "ui/qt_page.h"
#include "ui/save_info_dialog.h"
#include "ui/save_summary_dialog.h"
#include "ui/saving_window.h"
#include "ui/tree_item_model.h"
#include "ui/wait_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

using namespace stelvoran;

namespace {

// The chooser is a function-local static, so it is built on first use and one instance serves
// every page in the process. While it is empty, ChooseLogFile falls back to its own file dialog.
CSearchPage::LogFileChooser& LogChooser()
{
    static CSearchPage::LogFileChooser chooser;
    return chooser;
}

// The opener is one static shared by every page as well. While it is empty, OpenRow uses
// OpenWithXdg instead.
CSearchPage::FileOpener& Opener()
{
    static CSearchPage::FileOpener opener;
    return opener;
}

}

// This replaces the chooser for all pages, not only this one. Passing an empty function brings the
// file dialog back.
void CSearchPage::SetLogFileChooser(LogFileChooser chooser)
{
    LogChooser() = std::move(chooser);
}

void CSearchPage::SetFileOpener(FileOpener opener)
{
    Opener() = std::move(opener);
}

// Returns the chosen path, or an empty string when the user cancels or picks nothing; every caller
// treats empty as "do nothing". An installed chooser receives the same save flag.
QString CSearchPage::ChooseLogFile(bool save)
{
    if (LogChooser())
        return LogChooser()(this, save);
    QFileDialog dialog(this, save ? QStringLiteral("Save Log") : QStringLiteral("Load Log"));
    dialog.setNameFilter(pagetext::kLogFilter);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Only in save mode: QFileDialog appends this suffix to a typed name that has none.
        dialog.setDefaultSuffix(QStringLiteral("QTF"));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

// The file that holds the scanned source, so that the destination chooser
// can refuse a folder on it.
QStringList CSearchPage::SourcePaths() const
{
    QStringList paths;
    // The device's backing file comes first. After it comes the mount point of each drive whose
    // file is that same resolved file; drives without a mount point, or a device that does not
    // resolve, add nothing.
    if (auto resolved = m_session.catalog.Resolve(m_session.target.devicePath))
        paths << QString::fromStdString(resolved->file);
    for (const auto& drive : m_session.catalog.Drives()) {
        if (!drive.mountPoint.empty() && m_session.catalog.Resolve(m_session.target.devicePath)
            && drive.file == m_session.catalog.Resolve(m_session.target.devicePath)->file)
            paths << QString::fromStdString(drive.mountPoint);
    }
    return paths;
}

// Selecting an item in the result tree, by the page or by the user.
void CSearchPage::SelectResultItem(TreeHandle item)
{
    // The model is refreshed first so that an item added since the last refresh can get an index.
    // An item the model cannot index is not selected at all.
    m_resultModel->Refresh();
    QModelIndex index = m_resultModel->IndexOf(item);
    if (!index.isValid())
        return;
    // Setting the index that is already current changes nothing in Qt, so in that case the handler
    // is called directly to list the folder again.
    if (m_resultTree->currentIndex() == index)
        OnResultItemSelected(item);
    else
        m_resultTree->setCurrentIndex(index);
}

void CSearchPage::OnResultItemSelected(TreeHandle item)
{
    // Nothing is listed before the results step, for no item, or while the page is closing. A
    // listing already running or a drive search also makes the click do nothing.
    if (m_stepCount == 0 || item == kNoItem || m_closing)
        return;
    if (m_runner.Running(JobState::Listing) || m_session.drives.searchRunning)
        return;
    // While the scan or the log load runs nothing is listed.
    if (m_runner.RunningAny({ JobState::Scanning, JobState::LoadingLog })) {
        m_resultTree->selectionModel()->clearSelection();
        return;
    }
    // Nor while any other job holds the runner (the page is disabled then).
    if (m_runner.Busy())
        return;
    const TreeModel& tree = m_session.results.resultTree;
    // Reselecting the root while it is already listed does nothing. Any other item, including the
    // same non-root folder, is listed again.
    if (item == tree.FirstRoot() && item == m_lastListed)
        return;
    // The listed folder is recorded before the worker starts, so the find filter and the tick hook
    // already refer to the folder being filled.
    m_lastListed = item;
    StartListing(item);
}

void CSearchPage::StartListing(TreeHandle item)
{
    // The wait cursor set here is restored at the top of FinishListing, before its closing check,
    // so the two stay paired.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A window left over from an earlier listing is hidden at once, while deleteLater defers its
    // deletion to the event loop.
    if (m_populate) {
        m_populate->hide();
        m_populate->deleteLater();
    }
    // The window is built on the session's listingCancelled flag, the same flag ApplyFind clears
    // before its own listing.
    m_populate = new CPopulate(m_session.listingCancelled, this);
    m_populate->setObjectName(QStringLiteral("populateWindow"));
    SetPageEnabled(false);
    m_currentFolderFrame->show();
    m_listStack->setCurrentWidget(m_list);
    m_listStack->show();
    m_populate->ShowCentred();

    // The worker captures references to the session, relay and list, and copies of deep and item.
    // Changing m_deep or the selection after the start therefore does not alter this listing.
    Session& session = m_session;
    PageRelay& relay = *m_relay;
    FileList& list = m_fileList;
    bool deep = m_deep;
    m_runner.Start(JobState::Listing, [&session, &relay, &list, deep, item] {
        ListingContext context { session, list, &relay, deep };
        // Ticks and damage marks are restored after the rows are filled, on the worker, because
        // they are applied to those rows.
        PopulateFolderList(context, item);
        // Rows ticked in an earlier listing of this folder are ticked again,
        // and files a save found damaged are marked again.
        RestoreTicks(session, list, item);
        RestoreDamage(session, list, item);
    });
}

void CSearchPage::FinishListing()
{
    QApplication::restoreOverrideCursor();
    if (m_closing)
        return;
    // The pointer is reset after deleteLater so that StartListing does not schedule the same
    // window for deletion a second time.
    if (m_populate) {
        m_populate->hide();
        m_populate->deleteLater();
        m_populate = nullptr;
    }
    // Both models are refreshed only here, after the worker has finished filling the list and the
    // tree.
    m_fileModel->Refresh();
    m_resultModel->Refresh();
    SetPageEnabled(true);
    m_resultTree->setFocus();
}

// Expanding a FAT folder the first time reads its directory to give its
// subfolders their real names.
void CSearchPage::OnResultItemExpanded(TreeHandle item)
{
    // Nothing is read before the results step, for no item, or while WorkRunning reports work.
    if (m_stepCount == 0 || item == kNoItem || WorkRunning())
        return;
    // Only FAT16 and FAT32 results read a directory on expansion. Every other file system returns
    // here with its names unchanged.
    const FsKind fs = m_session.scanParams.fileSystem;
    if (fs != FsKind::Fat16 && fs != FsKind::Fat32)
        return;
    // This runs on the UI thread rather than through the runner, and the tree model is then
    // refreshed to show the names it read.
    ExpandFolderItem(m_session, item, m_deep);
    m_resultModel->Refresh();
}

void CSearchPage::OnSave()
{
    // The refusals come in a fixed order: no results yet, then a scan or listing running. Any
    // other work ends the call silently.
    if (m_stepCount == 0) {
        Refuse(pagetext::kSaveDriveStep);
        return;
    }
    if (ScanOrListingRunning()) {
        Refuse(pagetext::kSaveBusy);
        return;
    }
    if (WorkRunning())
        return;
    // What is ticked in the tree and in every listing, else the selected
    // rows of the list.
    const TreeModel& tree = m_session.results.resultTree;
    // Tree checks win over the list selection. A root state other than Unchecked or None, or any
    // stored file tick, starts a tree save; only otherwise do the selected list rows count.
    const StateImage rootState = tree.State(tree.FirstRoot());
    if ((rootState != StateImage::Unchecked && rootState != StateImage::None) || !m_session.results.fileTicks.Empty()) {
        SaveCheckedTreeItems();
        return;
    }
    // An empty list selection is refused with the same text as an empty tree.
    std::vector<std::size_t> rows = m_list->SelectedSourceRows();
    if (rows.empty()) {
        Refuse(pagetext::kNothingChecked);
        return;
    }
    SaveListRows(std::move(rows));
}

void CSearchPage::SaveCheckedTreeItems()
{
    // This wraps the free function so that StartSave can run it on the worker with the destination
    // chosen there.
    StartSave([](SaveContext& context, const std::string& destination) { SaveCheckedAndTicked(context, destination); });
}

void CSearchPage::SaveListRows(std::vector<std::size_t> rows)
{
    // The rows and the listed folder are captured by value. The list itself is captured by
    // reference, so the worker reads the list's cells at save time.
    const FileList& list = m_fileList;
    TreeHandle listed = m_lastListed;
    StartSave([&list, rows = std::move(rows), listed](SaveContext& context, const std::string& destination) {
        // The call is qualified with stelvoran:: because the member of the same name would
        // otherwise hide the free function.
        stelvoran::SaveListRows(context, destination, list, rows, listed);
    });
}

// Asks for the destination (after the save-information dialog) and runs the
// save on a worker with the saving window; collisions are asked through the page.
void CSearchPage::StartSave(std::function<void(SaveContext&, const std::string&)> run)
{
    // A save requested while any job holds the runner is ignored, not queued.
    if (m_runner.Busy())
        return;
    QString destination = ChooseDestination(this, SourcePaths());
    // An empty destination means the user cancelled; nothing has been changed yet at this point.
    if (destination.isEmpty())
        return;
    // Both flags are reset before the window appears, so a Stop or Skip left over from the last
    // save does not end this one at once.
    m_session.stopAll = false;
    m_session.skipCurrent = false;
    m_savingWindow = new CSavingWindow(m_session, this);
    m_savingWindow->setObjectName(QStringLiteral("savingWindow"));
    // Closing the window must not delete it, because FinishSave hides it and deletes it through
    // m_savingWindow itself.
    m_savingWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    m_savingWindow->Bind(*m_qtPage);
    m_savingWindow->show();
    SetPageEnabled(false);

    Session& session = m_session;
    PageRelay& relay = *m_relay;
    SaveTotals& totals = m_saveTotals;
    // The totals are cleared on this thread before the start. The worker writes them only after
    // run returns, and FinishSave reads them afterwards.
    totals = {};
    std::string target = destination.toStdString();
    // The destination and the clock are kept for the summary that FinishSave opens.
    m_saveDestination = destination;
    m_saveClock.start();
    m_runner.Start(JobState::Saving, [&session, &relay, run = std::move(run), target, &totals] {
        SaveContext context(session, relay);
        run(context, target);
        totals = context.totals;
    });
}

void CSearchPage::FinishSave()
{
    // The saving window is removed before the closing check, so it does not outlive the save even
    // when the page closes.
    if (m_savingWindow) {
        m_savingWindow->hide();
        m_savingWindow->deleteLater();
        m_savingWindow = nullptr;
    }
    if (m_closing)
        return;
    SetPageEnabled(true);
    m_list->clearSelection();
    // The listed files the save found damaged are marked in the list.
    if (m_stepCount != 0 && m_lastListed != kNoItem) {
        RestoreDamage(m_session, m_fileList, m_lastListed);
        m_fileModel->Refresh();
    }
    // Every save ends with its summary: what was written, what could not be,
    // and which files' content fails its format's check. It stays open
    // beside the page until closed; a new save's summary replaces it.
    const SaveTotals& totals = m_saveTotals;
    // Only the page's direct children are searched, so only an earlier summary from this page is
    // closed.
    for (auto* previous : findChildren<CSaveSummaryDialog*>(QString(), Qt::FindDirectChildrenOnly))
        previous->close();
    // A save counts as stopped when fewer files were done than were counted. For example, 7 of 10
    // done shows a stopped summary, while 10 of 10 does not.
    const bool stopped = totals.filesDone < totals.filesTotal;
    auto* summary = new CSaveSummaryDialog(totals, m_saveDestination, m_saveClock.elapsed(), stopped, this);
    // The summary deletes itself when closed; the page keeps no pointer to it.
    summary->setAttribute(Qt::WA_DeleteOnClose);
    summary->show();
}

void CSearchPage::OnListActivated(std::size_t row)
{
    if (m_stepCount == 0 || row >= m_fileList.RowCount())
        return;
    // Activating a row whose Type cell is blank after trimming does nothing, whereas the menu's
    // Open calls OpenRow directly.
    if (QString::fromStdString(m_fileList.Cell(row, ListCol::Type)).trimmed().isEmpty())
        return;
    OpenRow(row);
}

void CSearchPage::OpenRow(std::size_t row)
{
    if (m_stepCount == 0 || WorkRunning() || row >= m_fileList.RowCount())
        return;
    // A folder row holds its tree handle as a number in Debug3. Opening the row expands the
    // folder's parent in the tree and selects the folder there through SelectResultItem.
    if (m_fileList.IsFolderRow(row)) {
        TreeHandle item = ParseUnsigned(m_fileList.Cell(row, ListCol::Debug3));
        // A handle that no longer exists in the tree is ignored.
        if (m_session.results.resultTree.Exists(item)) {
            m_resultModel->Refresh();
            QModelIndex index = m_resultModel->IndexOf(item);
            m_resultTree->expand(index.parent());
            SelectResultItem(item);
        }
        return;
    }
    // The size cell is parsed only to word the wait window's text.
    std::uint64_t size = ParseUnsigned(m_fileList.Cell(row, ListCol::Size));
    QString sizeText = QString::fromStdString(FormatSize(size)).trimmed();
    m_waitWindow = CWaitWindow::OpeningFile(sizeText, QString::fromStdString(m_fileList.Cell(row, ListCol::Name)), this);
    m_waitWindow->setObjectName(QStringLiteral("openingWindow"));
    // Stop only sets the session's stopAll flag; the job itself is not interrupted here.
    connect(m_waitWindow, &CWaitWindow::stopPressed, this, [this] { m_session.stopAll = true; });
    m_waitWindow->ShowCentred();
    SetPageEnabled(false);

    Session& session = m_session;
    PageRelay& relay = *m_relay;
    const FileList& list = m_fileList;
    // A copy of the opener is taken now, so calling SetFileOpener during the job does not change
    // which opener it uses.
    FileOpener opener = Opener() ? Opener() : FileOpener(OpenWithXdg);
    m_runner.Start(JobState::Opening,
        [&session, &relay, &list, row, opener] { OpenFromList(session, relay, list, row, opener); });
}

void CSearchPage::FinishOpen()
{
    if (m_waitWindow) {
        m_waitWindow->hide();
        m_waitWindow->deleteLater();
        m_waitWindow = nullptr;
    }
    if (!m_closing)
        SetPageEnabled(true);
}

void CSearchPage::OnListContextMenu(std::size_t row, const QPoint& globalPos)
{
    // The menu appears only on the results step, with no work running, and for a row inside the
    // list.
    if (m_stepCount == 0 || WorkRunning() || row >= m_fileList.RowCount())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("listMenu"));
    QAction* open = menu.addAction(QStringLiteral("Open"));
    menu.addSeparator();
    QAction* save = menu.addAction(QStringLiteral("Save"));
    QAction* saveAll = menu.addAction(QStringLiteral("Save All"));
    QAction* chosen = menu.exec(globalPos);
    if (chosen == open) {
        OpenRow(row);
    } else if (chosen == save) {
        // Save uses the current selection when there is one, otherwise just the clicked row.
        std::vector<std::size_t> rows = m_list->SelectedSourceRows();
        if (rows.empty())
            rows.push_back(row);
        SaveListRows(std::move(rows));
    } else if (chosen == saveAll) {
        // selectAll only changes what the view shows. The saved rows are built separately as 0 to
        // RowCount() minus 1, so 3 rows give 0, 1 and 2, including rows a find filter hides from
        // view.
        m_list->selectAll();
        std::vector<std::size_t> rows(m_fileList.RowCount());
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = i;
        SaveListRows(std::move(rows));
    }
}

void CSearchPage::OnTreeContextMenu(const QPoint& pos)
{
    // Only a running scan suppresses the menu. The other checks come after Save is chosen, so each
    // refusal is shown to the user.
    if (m_stepCount == 0 || m_runner.Running(JobState::Scanning))
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("treeMenu"));
    QAction* save = menu.addAction(QStringLiteral("Save"));
    if (menu.exec(m_resultTree->viewport()->mapToGlobal(pos)) != save)
        return;
    const TreeModel& tree = m_session.results.resultTree;
    StateImage rootState = tree.State(tree.FirstRoot());
    // This is the same test as in OnSave, inverted: no check in the tree and no file ticks is
    // refused before the busy check.
    if ((rootState == StateImage::Unchecked || rootState == StateImage::None) && m_session.results.fileTicks.Empty()) {
        Refuse(pagetext::kNothingChecked);
        return;
    }
    if (ScanOrListingRunning()) {
        Refuse(pagetext::kSaveBusy);
        return;
    }
    // Other running work ends the call silently.
    if (!WorkRunning())
        SaveCheckedTreeItems();
}

void CSearchPage::OnSaveLog()
{
    if (m_stepCount == 0) {
        Refuse(pagetext::kSaveLogDriveStep);
        return;
    }
    if (ScanOrListingRunning()) {
        Refuse(pagetext::kSaveLogBusy);
        return;
    }
    if (WorkRunning())
        return;
    // The page is disabled while the file dialog is open and enabled again before the save starts.
    SetPageEnabled(false);
    QString path = ChooseLogFile(true);
    SetPageEnabled(true);
    if (path.isEmpty())
        return;
    StartLogSave(path);
}

void CSearchPage::StartLogSave(const QString& path)
{
    // Back stays disabled until FinishLogSave re-enables it, and that happens only when the page
    // is not closing.
    m_backButton->setEnabled(false);
    m_waitWindow = new CWaitWindow(pagetext::kTakeAWhile, false, false, this);
    m_waitWindow->setObjectName(QStringLiteral("logWaitWindow"));
    m_waitWindow->ShowCentred();
    SetPageEnabled(false);

    Session& session = m_session;
    PageRelay& relay = *m_relay;
    LogMode mode = m_deep ? LogMode::Deep : LogMode::Basic;
    std::string target = path.toStdString();
    // The path is held apart from m_logPath until the write is known to have succeeded.
    m_jobLogPath = path;
    bool& written = m_logWritten;
    // The worker writes its result through a reference. The flag is false before the run, so a run
    // that never sets it counts as unwritten.
    written = false;
    m_runner.Start(JobState::SavingLog,
        [&session, &relay, target, mode, &written] { written = SaveRecoveryLog(session, relay, target, mode); });
}

void CSearchPage::FinishLogSave()
{
    if (m_waitWindow) {
        m_waitWindow->hide();
        m_waitWindow->deleteLater();
        m_waitWindow = nullptr;
    }
    if (m_closing)
        return;
    // Only a log written whole spares the user the question at closing.
    if (m_logWritten) {
        m_logSaved = true;
        // Only a successful write changes m_logPath, so a failed write keeps the previously saved
        // path.
        m_logPath = m_jobLogPath;
    }
    SetPageEnabled(true);
    m_backButton->setEnabled(true);
}

// The log question at closing writes the log at once, on this thread.
bool CSearchPage::WriteLogOnUiThread()
{
    // There is no worker and no wait window here: the UI blocks until the log is written. The
    // result is false on cancel or on a failed write.
    QString path = ChooseLogFile(true);
    if (path.isEmpty())
        return false;
    bool saved = SaveRecoveryLog(m_session, *m_relay, path.toStdString(), m_deep ? LogMode::Deep : LogMode::Basic);
    if (saved) {
        m_logSaved = true;
        m_logPath = path;
    }
    return saved;
}

void CSearchPage::OnLoadLog()
{
    // A log can only be loaded before any results exist. Once there are results, the refusal text
    // depends on whether a scan or listing is running.
    if (m_stepCount > 0) {
        Refuse(ScanOrListingRunning() ? pagetext::kLoadLogBusy : pagetext::kLoadLogResults);
        return;
    }
    if (WorkRunning())
        return;
    // An empty path makes StartLogLoad ask the user for a file.
    StartLogLoad({});
}

// Loads a log (asking for one without a path) on the log-load worker; the
// page shows the result tree, empty and disabled, while it fills.
void CSearchPage::StartLogLoad(const QString& givenPath)
{
    if (m_closing || m_runner.Busy())
        return;
    // The counter is reset and Back and Next are disabled before the file is asked for. Cancelling
    // the dialog re-enables both and leaves the current results untouched.
    m_qtPage->SetText(TextRole::Counter, "0 Folders, 0 Files");
    m_backButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    QString path = givenPath;
    if (path.isEmpty()) {
        path = ChooseLogFile(false);
        if (path.isEmpty()) {
            m_backButton->setEnabled(true);
            m_nextButton->setEnabled(true);
            return;
        }
    }
    // The startup log path is cleared once a path is settled, whether it was given or chosen.
    m_startupLogPath.clear();

    // ResetFind runs before the results are cleared, while the listed folder still has an index in
    // the model.
    ResetFind();
    ClearResults(m_session.results);
    m_fileList.Clear();
    m_resultModel->Refresh();
    m_lastListed = kNoItem;
    // Setting the step count to 1 puts the page on the results step. The disabled tree and list
    // keep the user out until the load ends.
    m_stepCount = 1;
    m_treeStack->setCurrentWidget(m_resultTree);
    m_resultTree->setEnabled(false);
    m_listStack->setCurrentWidget(m_list);
    m_listStack->show();
    m_list->setEnabled(false);
    m_refreshButton->hide();
    m_partitionSearch->ShowOnDriveStep(false);
    m_progressPanel->show();
    m_stopButton->hide();
    m_statusLine->setText(pagetext::kLoadingLogTree);

    Session& session = m_session;
    PageRelay& relay = *m_relay;
    LogMode mode = m_deep ? LogMode::Deep : LogMode::Basic;
    std::string file = path.toStdString();
    m_jobLogPath = path;
    LogLoadResult& result = m_logLoadResult;
    // NotOpened remains the result if the worker never writes one.
    result = LogLoadResult::NotOpened;
    m_runner.Start(JobState::LoadingLog,
        [&session, &relay, file, mode, &result] { result = LoadRecoveryLog(session, relay, file, mode); });
    UpdateSaveButtons();
}

void CSearchPage::FinishLogLoad()
{
    if (m_closing)
        return;
    const LogLoadResult result = m_logLoadResult;
    const QString path = m_jobLogPath;
    // The model is refreshed at once so that it matches whatever the load put into the tree before
    // either branch below runs.
    m_resultModel->Refresh();
    // A log of the other search mode requests a switch: 2 for SwitchToDeep, 1 for SwitchToBasic,
    // together with the log path. The results are then dropped and the page closes as Rejected.
    if (result == LogLoadResult::SwitchToBasic || result == LogLoadResult::SwitchToDeep) {
        m_switchRequest.mode = result == LogLoadResult::SwitchToDeep ? 2 : 1;
        m_switchRequest.logPath = path;
        ClearResults(m_session.results);
        m_resultModel->Refresh();
        done(QDialog::Rejected);
        return;
    }
    TreeModel& tree = m_session.results.resultTree;
    // An Invalid load still counts as partial when it built at least a root. A damaged log that
    // produced folders keeps them; one that produced nothing goes back to the drive step.
    bool partial = result == LogLoadResult::Invalid && tree.FirstRoot() != kNoItem;
    if (result != LogLoadResult::Loaded && !partial) {
        // Refused or unreadable: back to the drive step as it was.
        ClearResults(m_session.results);
        m_resultModel->Refresh();
        m_qtPage->SetText(TextRole::Counter, "");
        ShowDriveStep();
        return;
    }
    // Loaded, or a damaged log whose folders read so far stay browsable.
    ShowResultsStep();
    m_logPath = path;
    // The results are the log's own: closing or Back need not offer to save them.
    m_logSaved = true;
    TreeHandle root = tree.FirstRoot();
    // The root is expanded in the tree model and in the view, then selected through
    // SelectResultItem as if the user had clicked it.
    tree.SetExpanded(root, true);
    m_resultModel->Refresh();
    m_resultTree->expand(m_resultModel->IndexOf(root));
    SelectResultItem(root);
}
