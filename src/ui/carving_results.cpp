// The results step of the carving pages: starting the scan, feeding what it
// reports into the found-types list and the recovered-files view, Stop,
// Back, opening a carved file and its folder.

#include "ui/carving_page.h"

#include "recovery/carving/carve_output.h"
#include "recovery/carving/carving_scan.h"
#include "recovery/saving/destination_check.h"
#include "app/open_file.h"
#include "app/session.h"
#include "ui/extension_list_model.h"
#include "ui/hide_column_view.h"
#include "ui/property_list_model.h"
#include "ui/qt_page.h"
#include "ui/recovered_files_model.h"
#include "ui/window_placement.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <set>

using namespace stelvoran;

namespace {

// The page's kind picks the text of m_note. FeedViews shows the note only for kinds other than
// Video. The clearing notice takes m_note's text as its second line in every case, so video pages
// show the videos wording only there.
const QString kFilesNote
    = QStringLiteral("To maintain the speed of recovery, recovered file window is cleared after every 2000 files.");
const QString kVideosNote
    = QStringLiteral("To maintain the speed of recovery, recovered file window is cleared after every 2000 videos.");
const QString kNoDestination = QStringLiteral("Please browse the destination path where the recovered data will be saved.");
const QString kDestinationFailed = QStringLiteral("The destination folder could not be created:\n");
// How long a passing notice stays up before its single-shot timer hides it.
constexpr int kNoticeMs = 1000;

// A function-local static, created on first use and shared by every page. An empty factory makes
// StartScan read through a DeviceBlockSource.
CCarvingPage::BlockSourceFactory& SourceFactory()
{
    static CCarvingPage::BlockSourceFactory factory;
    return factory;
}

// Shared by every page like the factory. While it is empty, Open falls back to OpenWithXdg.
CCarvingPage::FileOpener& Opener()
{
    static CCarvingPage::FileOpener opener;
    return opener;
}

// The found-types columns: the two shown and the six kept hidden.
QVector<PropertyListModel::Column> FoundTypeColumns()
{
    // The order is fixed: ShowFoundTypes fills the cells in this order, and FeedViews writes
    // columns 1 to 3 (count, last name, last path) by index. Width 0 keeps the last six columns
    // hidden.
    return { { QStringLiteral("File Types"), 60 }, { QStringLiteral("No. of files found"), 100 },
        { QStringLiteral("Name of file"), 0 }, { QStringLiteral("Path of file saved"), 0 },
        { QStringLiteral("LastfileNo"), 0 }, { QStringLiteral("Count"), 0 }, { QStringLiteral("FolderName"), 0 },
        { QStringLiteral("ICON_INDX"), 0 } };
}

// Uppercasing both sides makes the match between a reported extension and a found-types row ignore
// case.
QString Upper(const std::string& text)
{
    return QString::fromStdString(text).toUpper();
}

}

// The factory is read at each StartScan, so a change applies to the next scan of any page, not to
// one already running.
void CCarvingPage::SetBlockSourceFactory(BlockSourceFactory factory)
{
    SourceFactory() = std::move(factory);
}

void CCarvingPage::SetFileOpener(FileOpener opener)
{
    Opener() = std::move(opener);
}

// m_qtPage must already exist, because the Bind calls at the end use it. The found-types list
// takes stretch 1 and the recovered view stretch 3; the progress panel sits below both.
QWidget* CCarvingPage::BuildResultsStep()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("resultsStep"));
    auto* layout = new QVBoxLayout(step);
    auto* lists = new QHBoxLayout;
    layout->addLayout(lists, 1);
    m_foundList = new CHideColumn(step);
    m_foundList->setObjectName(QStringLiteral("foundTypesList"));
    m_foundModel = new PropertyListModel(this);
    m_foundModel->SetColumns(FoundTypeColumns());
    m_foundList->SetPropertyList(m_foundModel);
    lists->addWidget(m_foundList, 1);

    auto* right = new QVBoxLayout;
    lists->addLayout(right, 3);
    m_recoveredView = new QListView(step);
    m_recoveredView->setObjectName(QStringLiteral("recoveredView"));
    m_recoveredView->setViewMode(QListView::IconMode);
    m_recoveredView->setResizeMode(QListView::Adjust);
    m_recoveredView->setMovement(QListView::Static);
    m_recoveredView->setUniformItemSizes(true);
    // Uniform sizes and batched layout, 200 items at a time, keep the icon view responsive while
    // thousands of items are appended.
    m_recoveredView->setLayoutMode(QListView::Batched);
    m_recoveredView->setBatchSize(200);
    m_recoveredView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_recoveredView->setGridSize(QSize(120, 64));
    m_recoveredModel = new RecoveredFilesModel(this);
    m_recoveredView->setModel(m_recoveredModel);
    right->addWidget(m_recoveredView, 1);
    m_note = new QLabel(m_kind == CarveKind::Video ? kVideosNote : kFilesNote, step);
    m_note->setObjectName(QStringLiteral("clearedNote"));
    m_note->setWordWrap(true);
    m_note->hide();
    right->addWidget(m_note);
    connect(m_recoveredView, &QListView::doubleClicked, this, &CCarvingPage::OnRecoveredActivated);

    m_progressPanel = new QWidget(step);
    m_progressPanel->setObjectName(QStringLiteral("progressPanel"));
    auto* progress = new QVBoxLayout(m_progressPanel);
    progress->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_passText = new QLabel(m_progressPanel);
    m_passText->setObjectName(QStringLiteral("passText"));
    m_currentSector = new QLabel(m_progressPanel);
    m_currentSector->setObjectName(QStringLiteral("currentSectorText"));
    m_totalSectors = new QLabel(m_progressPanel);
    m_totalSectors->setObjectName(QStringLiteral("totalSectorsText"));
    row->addWidget(m_passText, 1);
    row->addWidget(m_currentSector);
    row->addWidget(m_totalSectors);
    progress->addLayout(row);
    m_progressBar = new QProgressBar(m_progressPanel);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    progress->addWidget(m_progressBar);
    m_rateText = new QLabel(m_progressPanel);
    m_rateText->setObjectName(QStringLiteral("rateText"));
    progress->addWidget(m_rateText);
    layout->addWidget(m_progressPanel);

    m_qtPage->BindText(TextRole::Pass, m_passText);
    m_qtPage->BindText(TextRole::CurrentSector, m_currentSector);
    m_qtPage->BindText(TextRole::TotalSectors, m_totalSectors);
    m_qtPage->BindBar(BarRole::Main, m_progressBar);
    m_qtPage->BindRateText(BarRole::Main, m_rateText);
    return step;
}

// Next on the type step: the range and type checks, the destination, the
// found-types rows and the General records; then the scan on its worker.
void CCarvingPage::StartScan()
{
    CarvingState& state = m_session.carving;
    const ScanTarget& target = m_session.target;
    // The end must be strictly after the start. For example, start 100 and end 100 is refused.
    if (target.endSector <= target.startSector) {
        m_qtPage->ShowMessage(kEndBeforeStartMessage);
        return;
    }
    // The type check comes before the destination check, so a missing extension choice is reported
    // before a missing folder.
    if (!PrepareScan())
        return;
    // Trimmed, so a field holding only spaces counts as empty.
    std::string destination = m_destinationEdit->text().trimmed().toStdString();
    if (destination.empty()) {
        m_qtPage->ShowMessage(kNoDestination.toStdString());
        return;
    }
    // A folder typed by hand gets the checks the chooser makes.
    if (DestinationOnSource(destination, SourceLocations(m_session))) {
        m_qtPage->ShowMessage(kSameDriveText);
        return;
    }
    std::error_code error;
    // The error from create_directories is not looked at. is_directory decides, so an existing
    // folder passes and a plain file at that path fails.
    std::filesystem::create_directories(destination, error);
    if (!std::filesystem::is_directory(destination, error)) {
        m_qtPage->ShowMessage((kDestinationFailed + QString::fromStdString(destination)).toStdString());
        return;
    }

    m_destination = destination;
    // Every count of the last scan is zeroed on this thread before the worker starts.
    // m_clearsShown must equal viewClears, both 0, or the first batch would be taken as a
    // clearing.
    state.recoveredView.clear();
    state.generalFound = 0;
    state.thoroughFound = 0;
    state.noteVisible = false;
    state.viewClears = 0;
    state.writeFailures = 0;
    state.readFailures = 0;
    state.damagedFiles = 0;
    m_clearsShown = 0;
    m_qtPage->RestartRate(BarRole::Main);
    m_recoveredModel->Clear();
    m_note->hide();
    // A copy that FeedViews counts up on the page's thread, so the views never read
    // state.foundTypes while the scan may change it.
    m_shownTypes = state.foundTypes;
    ShowFoundTypes();
    {
        std::lock_guard lock(m_reportMutex);
        m_reported.clear();
    }
    // Runs on the scan thread and only appends under the mutex. Each report is stamped with the
    // view clearings so far, so FeedViews can tell which reports came after a clearing.
    state.onReport = [this](const CarvedFileReport& report) {
        std::lock_guard lock(m_reportMutex);
        m_reported.push_back({ report.extension, report.name, report.path, report.listed,
            m_session.carving.viewClears });
    };

    CarveScanParams params;
    params.startSector = target.startSector;
    params.endSector = target.endSector;
    params.destination = destination;
    params.kind = m_kind;
    params.thorough = m_thorough->isChecked();
    params.cutAtFormatEnd = m_cutAtEnd->isChecked();
    params.generalPath = GeneralFile();
    params.advancedPath = AdvancedFile();
    // m_source owns the reader until FinishScan, and the job below captures only a reference to
    // it, so it must outlive the worker.
    m_source = SourceFactory() ? SourceFactory()(m_session, target.devicePath)
                               : std::make_unique<DeviceBlockSource>(m_session.reader, target.devicePath);

    // Set before Start, so the worker begins with a clear stop flag.
    state.running = true;
    state.stop = false;
    m_qtPage->ClearStop();
    // Nothing of the last scan's progress stays.
    m_qtPage->SetText(TextRole::CurrentSector, "");
    m_qtPage->SetText(TextRole::Pass, "");
    m_qtPage->SetText(TextRole::TotalSectors, "");
    m_recoveredView->setEnabled(true);
    ScanStarting();
    CarveBlockSource& source = *m_source;
    bool started = m_runner.Start(JobState::Scanning, [this, &source, params] { RunScan(source, params); });
    if (!started)
        return;
    // The timer starts only once the worker runs. From then on it calls FeedViews every
    // kFeedIntervalMs.
    m_feedTimer.start();
    ShowStep(ResultsStep);
    m_foundList->setFocus();
}

// The found-types rows of the checked extensions and the General records.
bool CCarvingPage::PrepareScan()
{
    CarvingState& state = m_session.carving;
    // A false result is taken to mean that no extension is checked.
    if (!BuildFoundTypes(state)) {
        m_qtPage->ShowMessage(kSelectExtensionMessage);
        return false;
    }
    // The records are emptied first, so this load does not add to the records of an earlier scan.
    state.records.Clear();
    DefinitionLoad load = LoadSignatureRecords(GeneralFile(), &state.extensions, state.records);
    if (!load.opened) {
        m_qtPage->ShowMessage(load.error, "Stelvoran", MessageIcon::Error);
        return false;
    }
    return true;
}

void CCarvingPage::RunScan(CarveBlockSource& source, const CarveScanParams& params)
{
    // Runs on the worker thread; pages with their own results area override it.
    CarvingThread(m_session.carving, *m_qtPage, source, params);
}

// The scan thread has ended (by itself or by Stop).
void CCarvingPage::FinishScan()
{
    CarvingState& state = m_session.carving;
    // The state and the timer are settled first. While the page is closing, the views are left
    // alone.
    state.running = false;
    m_feedTimer.stop();
    if (m_closing)
        return;
    // One last feed picks up reports queued after the final timer tick. Only then is the callback
    // dropped.
    FeedViews();
    state.onReport = nullptr;
    // The scan's own rows are final now: they also hold what a batch may
    // have shown before its row was made.
    m_shownTypes = state.foundTypes;
    ShowFoundTypes();
    // Released only now, because the worker held a reference to it until it ended.
    m_source.reset();
    m_qtPage->SetText(TextRole::CurrentSector, "");
    ShowStep(m_step);
    // Where the files went, and how many of them fail their format's
    // content check (written, but not whole).
    QString status = QString::fromStdString(CarvingResultsText(m_kind));
    // For example, 1 damaged file reads "1 carved file failed the content check of its format.",
    // and 3 read "3 carved files ... of their format."
    if (state.damagedFiles > 0) {
        status += QStringLiteral(" Damaged: %1 carved file%2 failed the content check of %3 format.")
                      .arg(state.damagedFiles)
                      .arg(state.damagedFiles == 1 ? QString() : QStringLiteral("s"))
                      .arg(state.damagedFiles == 1 ? QStringLiteral("its") : QStringLiteral("their"));
    }
    SetStatusLine(status);
    ScanEnded();
    // Emitted last, after ScanEnded, so listeners see the final views and status.
    emit scanFinished();
}

// Moves the files reported since the last feed into the views: the view is
// emptied where the scan cleared it, and scrolls to each tenth item.
void CCarvingPage::FeedViews()
{
    // Swapping under the lock leaves an empty vector for the scan thread, and the batch is
    // processed without holding the lock.
    std::vector<Reported> batch;
    {
        std::lock_guard lock(m_reportMutex);
        batch.swap(m_reported);
    }
    if (batch.empty())
        return;
    QVector<RecoveredFilesModel::Item> items;
    std::set<int> changedRows;
    int scrollTo = -1;
    auto flush = [&] {
        m_recoveredModel->Append(items);
        items.clear();
    };
    for (const Reported& file : batch) {
        // A changed stamp means the scan cleared its view. Pending items are appended before the
        // model is emptied, so items from before and after a clearing never mix. For example, with
        // stamps 0,0,1,1 and m_clearsShown 0, the first two are appended, the view is cleared, and
        // the last two start the new view.
        if (file.clears != m_clearsShown) {
            flush();
            m_recoveredModel->Clear();
            scrollTo = -1;
            m_clearsShown = file.clears;
            if (m_kind != CarveKind::Video)
                m_note->show();
            ShowClearingNotice();
        }
        // Every report counts towards its type, listed or not, in the first row that matches. An
        // extension with no row is counted nowhere.
        QString type = Upper(file.extension);
        for (std::size_t i = 0; i < m_shownTypes.size(); ++i) {
            FoundTypeRow& row = m_shownTypes[i];
            if (Upper(row.fileType) == type) {
                ++row.filesFound;
                row.lastName = file.name;
                row.lastPath = file.path;
                changedRows.insert(static_cast<int>(i));
                break;
            }
        }
        if (!file.listed)
            continue;
        // The model's position of this item, counting the pending ones. For example, with 8 items
        // shown and 5 new ones the positions are 8 to 12, so scrollTo ends at 10; the last
        // multiple of ten wins.
        int index = m_recoveredModel->Count() + static_cast<int>(items.size());
        if (index % 10 == 0)
            scrollTo = index;
        items.push_back({ QString::fromStdString(file.name), QString::fromStdString(file.path) });
    }
    flush();
    // Only the counted rows change; the list keeps its rows and widths.
    for (int row : changedRows) {
        const FoundTypeRow& type = m_shownTypes[static_cast<std::size_t>(row)];
        // Columns 1 to 3 follow the order of FoundTypeColumns.
        m_foundModel->SetCell(row, 1, QString::number(type.filesFound));
        m_foundModel->SetCell(row, 2, QString::fromStdString(type.lastName));
        m_foundModel->SetCell(row, 3, QString::fromStdString(type.lastPath));
    }
    if (scrollTo >= 0)
        m_recoveredView->scrollTo(m_recoveredModel->index(scrollTo));
}

void CCarvingPage::ShowFoundTypes()
{
    // Replaces every row from m_shownTypes and reapplies the widths. It is used at start, at
    // finish and on Back, while FeedViews changes only single cells.
    QVector<QStringList> rows;
    for (const auto& row : m_shownTypes) {
        rows.push_back({ QString::fromStdString(row.fileType), QString::number(row.filesFound),
            QString::fromStdString(row.lastName), QString::fromStdString(row.lastPath), QString::number(row.lastFileNo),
            QString::fromStdString(row.count), QString::fromStdString(row.folderName),
            QString::fromStdString(row.iconIndex) });
    }
    m_foundModel->SetRows(rows);
    m_foundList->ApplyColumnWidths();
}

// The two-line notice while the view is emptied; it goes by itself, and the
// scan does not wait for it.
void CCarvingPage::ShowClearingNotice()
{
    ShowPassingNotice(m_notice, QStringLiteral("clearingNotice"), QStringLiteral("Clearing recovered file window..."),
        m_note->text());
}

// The dialog is made once per pointer and kept there. Later calls reuse its labels as first set
// and ignore the new texts. Each call re-centres the notice and shows it, and a timer left from an
// earlier call can hide it sooner than kNoticeMs.
void CCarvingPage::ShowPassingNotice(QDialog*& notice, const QString& objectName, const QString& first,
    const QString& second)
{
    if (!notice) {
        notice = new QDialog(this, Qt::Tool | Qt::FramelessWindowHint);
        notice->setObjectName(objectName);
        auto* layout = new QVBoxLayout(notice);
        layout->addWidget(new QLabel(first, notice));
        auto* secondLabel = new QLabel(second, notice);
        secondLabel->setWordWrap(true);
        layout->addWidget(secondLabel);
        notice->setFixedWidth(360);
    }
    CentreOnParent(*notice);
    notice->show();
    notice->raise();
    // With the notice as the context object, the hide is dropped if the notice is destroyed first.
    QTimer::singleShot(kNoticeMs, notice, &QWidget::hide);
}

void CCarvingPage::OnStop()
{
    // Only the scan is stopped here, not a partition search. The method does not wait: FinishScan
    // follows when the worker ends.
    if (!ScanRunning())
        return;
    m_stopButton->setEnabled(false);
    m_progressPanel->hide();
    m_session.carving.RequestStop();
    m_qtPage->RequestStop();
    m_recoveredView->setEnabled(true);
    StopRequested();
}

void CCarvingPage::OnBack()
{
    // Back does nothing while a scan or a partition search runs.
    if (WorkRunning())
        return;
    CarvingState& state = m_session.carving;
    switch (m_step) {
    // Results step: results cleared, back to the type step. Type step: the extension choices, the
    // properties and the destination cleared, back to the drive step. Drive step: the dialog
    // closes with accept.
    case ResultsStep:
        state.ResetResults();
        m_shownTypes.clear();
        ShowFoundTypes();
        m_recoveredModel->Clear();
        m_note->hide();
        ResultsCleared();
        ShowStep(TypeStep);
        break;
    case TypeStep:
        state.extensions.Clear();
        m_extensionModel->Reload();
        m_searchProperties->Clear();
        m_destinationEdit->clear();
        ShowStep(DriveStep);
        break;
    default:
        accept();
        break;
    }
}

bool CCarvingPage::Open(const std::string& path)
{
    std::error_code error;
    // An error from exists is treated as a missing path.
    if (!std::filesystem::exists(path, error)) {
        m_qtPage->ShowMessage("Does not exist.");
        return false;
    }
    FileOpener opener = Opener() ? Opener() : FileOpener(OpenWithXdg);
    return opener(path);
}

void CCarvingPage::OnRecoveredActivated(const QModelIndex& index)
{
    const RecoveredFilesModel::Item* item = m_recoveredModel->At(index.row());
    // Items with an empty name are ignored, so a double click on them opens nothing.
    if (item && !item->name.isEmpty())
        Open(item->path.toStdString());
}

// The output folder of the selected file's pass, else of the General pass,
// else the page's own folder below the destination.
void CCarvingPage::OnOpenContainingFolder()
{
    namespace fs = std::filesystem;
    // The folder is destination/Stelvoran/"<KindWord> Search"; the General pass's folder below it
    // is the first choice.
    fs::path kindFolder = fs::path(m_destination) / "Stelvoran" / (std::string(KindWord(m_kind)) + " Search");
    fs::path folder = kindFolder / PassFolder(CarvePass::General);
    if (const RecoveredFilesModel::Item* item = m_recoveredModel->At(m_recoveredView->currentIndex().row()))
        folder = fs::path(item->path.toStdString()).parent_path().parent_path();
    std::error_code error;
    // A folder that does not exist falls back to the page's own folder under the destination.
    if (!fs::is_directory(folder, error))
        folder = kindFolder;
    Open(folder.string());
}
