/*
 * Runs the carving wizard shared by the Video, Photo and Signature searches. The kind given at
 * construction picks the object name, title, session page kind and definition files. A stacked
 * widget holds three steps: drive, file types and results. ShowStep sets which buttons show and
 * are enabled for the step and for whether a scan runs. The page keeps its state in the shared
 * Session: drive tree and range in drives, extensions and stop flags in carving, and the selection
 * in target. Long work runs on m_runner, and WindDown stops the scan, the partition search and the
 * runner before the page closes or is destroyed.
 */
#include "ui/carving_page.h"

#include "recovery/carving/carving_scan.h"
#include "recovery/saving/destination_check.h"
#include "app/session.h"
#include "drives/device_discovery.h"
#include "drives/drive_selection.h"
#include "app/target_selection.h"
#include "ui/about_dialog.h"
#include "ui/drive_step.h"
#include "ui/extension_list_model.h"
#include "ui/help_dialog.h"
#include "ui/hide_column_view.h"
#include "ui/instruction_texts.h"
#include "ui/partition_search_control.h"
#include "ui/property_list_model.h"
#include "ui/qt_page.h"
#include "ui/save_info_dialog.h"
#include "ui/sector_range_box.h"
#include "ui/tree_item_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using namespace stelvoran;

namespace {

// Body of the framed description on the file-type step, beside the Thorough check it describes.
const QString kDescription = QStringLiteral(
    "\nVantrelix Primary scanning Algorithm emphasizes on recovery of file types that are created by world\u2019s most "
    "of the Digital Camera, Mobile Phones, digital gadgets and Editing or Organizing tools.\n\nVantrelix Thorough "
    "Scanning Algorithm Search Empowers the recovery procedure to find additional and exceptional files structures "
    "that are not recoverable in General Recovery Procedure (most likely due to exceptional internal structure of "
    "such files). However, enabling the Thorough Scanning Algorithm Search doubles the time taken by Primary "
    "Recovery procedure.");

// A function-local static shared by every page, built on first use. While empty, the definition
// files are looked for in ProgramFolder.
QString& DefinitionFolder()
{
    static QString folder;
    return folder;
}

// autoDefault is off so that a focused button does not take over Enter; only Next, made default in
// BuildControls, answers it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// The object name lets the label be looked up by name; the text may be set later.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}

// GeneralFile and AdvancedFile read the folder on each call, so a change reaches the next
// LoadDefinitions of any page.
void CCarvingPage::SetDefinitionFolder(const QString& folder)
{
    DefinitionFolder() = folder;
}

// The session is shared, so carving results, extensions and the stop and running flags left by an
// earlier page are reset before use.
CCarvingPage::CCarvingPage(Session& session, CarveKind kind, QWidget* parent)
    : CRecoveryPage(parent)
    , m_session(session)
    , m_kind(kind)
{
    setObjectName(kind == CarveKind::Video ? QStringLiteral("videoSearchPage")
            : kind == CarveKind::Photo     ? QStringLiteral("photoSearchPage")
                                           : QStringLiteral("signatureSearchPage"));
    setWindowTitle(SearchTypeText());
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    // Either screen may be null, in which case the page falls back to 1000 by 700.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    resize(screen ? screen->availableGeometry().size() : QSize(1000, 700));

    m_qtPage = new QtPage(this, this);
    // Records in the session which page now owns the drive state.
    m_session.drives.page = kind == CarveKind::Video ? PageKind::Video
        : kind == CarveKind::Photo                   ? PageKind::Photo
                                                     : PageKind::Signature;
    m_session.drives.startedWithLog = false;
    CarvingState& state = m_session.carving;
    state.ResetResults();
    state.extensions.Clear();
    state.stop = false;
    state.running = false;

    // Each tick calls FeedViews; the timer is only set up here, not started.
    m_feedTimer.setInterval(kFeedIntervalMs);
    connect(&m_feedTimer, &QTimer::timeout, this, &CCarvingPage::FeedViews);

    // BuildControls must run first: RefreshDrives and ShowStep use the model, tree and buttons it
    // creates.
    BuildControls();
    RefreshDrives();
    ShowStep(DriveStep);
    // Deferring with a zero timer lets the dialog appear after the page shows. Using this as
    // context drops the call if the page is gone. The lambda checks again because the page may be
    // closing or devices may have appeared by then.
    if (!HasDevices(m_session)) {
        // The no-device dialog once the page shows; Retry lists again.
        QTimer::singleShot(0, this, [this] {
            if (m_closing || HasDevices(m_session))
                return;
            ListDevicesOrAsk(m_session, *m_qtPage);
            m_driveModel->Refresh();
            ShowDriveSelection();
        });
    }
}

CCarvingPage::~CCarvingPage()
{
    // Also reached after ConfirmClose or QuitForDefinitions ran WindDown, in which case its steps
    // run a second time.
    WindDown();
}

bool CCarvingPage::WorkRunning() const
{
    // m_runner is also handed to the partition search control, so this is true for its jobs as
    // well as for a scan.
    return m_runner.Busy();
}

QString CCarvingPage::SearchTypeText() const
{
    // The break falls through to the final return, which also covers any value outside the three
    // kinds.
    switch (m_kind) {
    case CarveKind::Video:
        return QStringLiteral("Video Search");
    case CarveKind::Photo:
        return QStringLiteral("Photo Search");
    case CarveKind::Signature:
        break;
    }
    return QStringLiteral("Signature Search");
}

std::string CCarvingPage::GeneralFile() const
{
    // For example, with the definition folder set to /opt/s on the Photo page, this gives /opt/s/
    // followed by kPhotoGeneralFile.
    std::string folder = DefinitionFolder().isEmpty() ? ProgramFolder() : DefinitionFolder().toStdString();
    return folder + "/"
        + (m_kind == CarveKind::Video       ? kVideoGeneralFile
                : m_kind == CarveKind::Photo ? kPhotoGeneralFile
                                             : kSignatureGeneralFile);
}

std::string CCarvingPage::AdvancedFile() const
{
    // Picks the folder the same way as GeneralFile and appends the kind's advanced file.
    std::string folder = DefinitionFolder().isEmpty() ? ProgramFolder() : DefinitionFolder().toStdString();
    return folder + "/"
        + (m_kind == CarveKind::Video       ? kVideoAdvancedFile
                : m_kind == CarveKind::Photo ? kPhotoAdvancedFile
                                             : kSignatureAdvancedFile);
}

void CCarvingPage::BuildControls()
{
    // The drive step is built before the partition search control because the control takes
    // m_driveTree and m_driveModel. The hooks below touch buttons made later, which is fine
    // because they run only on later callbacks.
    auto* layout = new QVBoxLayout(this);
    m_steps = new QStackedWidget(this);
    m_steps->setObjectName(QStringLiteral("carvingSteps"));
    m_steps->addWidget(BuildDriveStep());
    m_steps->addWidget(BuildTypeStep());
    m_steps->addWidget(BuildResultsStep());
    layout->addWidget(m_steps, 1);

    PartitionSearchControl::Hooks hooks;
    // A partition search may start only from the drive step with no job on the runner.
    hooks.mayStart = [this] { return m_step == DriveStep && !WorkRunning(); };
    // Locks navigation and the range while a partition search runs, because it owns the drive
    // state.
    hooks.setSearching = [this](bool searching) {
        m_nextButton->setEnabled(!searching);
        m_backButton->setEnabled(!searching);
        m_refreshButton->setEnabled(!searching);
        m_rangeBox->setEnabled(!searching);
    };
    hooks.showSelection = [this] { ShowDriveSelection(); };
    m_partitionSearch = std::make_unique<PartitionSearchControl>(
        m_session, *m_qtPage, *m_qtPage, m_runner, this, m_driveTree, m_driveModel, std::move(hooks));
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_partitionSearch->SearchingLabel());
    searchRow->addWidget(m_partitionSearch->Bar(), 1);
    searchRow->addWidget(m_partitionSearch->ResultText());
    layout->addLayout(searchRow);

    auto* buttons = new QHBoxLayout;
    m_refreshButton = MakeButton(this, "refreshTreeButton", QStringLiteral("Refresh Tree"));
    m_openFolderButton = MakeButton(this, "openFolderButton", QStringLiteral("Open Containing Folder"));
    buttons->addWidget(m_refreshButton);
    buttons->addWidget(m_partitionSearch->SearchButton());
    buttons->addWidget(m_partitionSearch->StopButton());
    buttons->addWidget(m_openFolderButton);
    buttons->addStretch();
    auto* about = MakeButton(this, "aboutButton", QStringLiteral("About Us"));
    auto* help = MakeButton(this, "needHelpButton", QStringLiteral("Need Help"));
    buttons->addWidget(about);
    buttons->addWidget(help);
    m_stopButton = MakeButton(this, "stopButton", QStringLiteral("Stop"));
    m_backButton = MakeButton(this, "backButton", QStringLiteral("Back"));
    m_nextButton = MakeButton(this, "nextButton", QStringLiteral("Next"));
    // Enter is Next wherever Next is shown and enabled.
    m_nextButton->setDefault(true);
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_nextButton);
    layout->addLayout(buttons);
    m_statusLine = MakeLabel(this, "statusLine");
    m_statusLine->setWordWrap(true);
    layout->addWidget(m_statusLine);

    // Each dialog is modal and lives on the stack for the duration of exec.
    connect(about, &QPushButton::clicked, this, [this] { CAboutDialog(this).exec(); });
    connect(help, &QPushButton::clicked, this, [this] { CHelpDialog(this).exec(); });
    // Refresh is ignored off the drive step or while work runs. ShowStep then re-applies the
    // buttons and the status line.
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        if (m_step == DriveStep && !WorkRunning()) {
            RefreshDrives();
            ShowStep(DriveStep);
        }
    });
    connect(m_openFolderButton, &QPushButton::clicked, this, &CCarvingPage::OnOpenContainingFolder);
    connect(m_stopButton, &QPushButton::clicked, this, &CCarvingPage::OnStop);
    connect(m_backButton, &QPushButton::clicked, this, &CCarvingPage::OnBack);
    connect(m_nextButton, &QPushButton::clicked, this, &CCarvingPage::OnNext);
    // Only the end of a scan is handled here; other jobs on the runner are left to whoever started
    // them.
    connect(&m_runner, &JobRunner::finished, this, [this](JobState job) {
        if (job == JobState::Scanning)
            FinishScan();
    });
    // SetStatusLine goes through m_qtPage, so this binding is what puts its text on the label.
    m_qtPage->BindText(TextRole::Status, m_statusLine);
}

QWidget* CCarvingPage::BuildDriveStep()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("driveStep"));
    auto* layout = new QHBoxLayout(step);
    m_driveTree = new QTreeView(step);
    m_driveTree->setObjectName(QStringLiteral("driveTree"));
    m_driveTree->setHeaderHidden(true);
    // The model presents session.drives.tree, so refreshing the session's tree and then the model
    // updates the view.
    m_driveModel = new TreeItemModel(m_session.drives.tree, this);
    m_driveTree->setModel(m_driveModel);
    m_driveModel->AttachView(m_driveTree);
    // Tree and right column share the width 2 to 3.
    layout->addWidget(m_driveTree, 2);

    auto* right = new QVBoxLayout;
    layout->addLayout(right, 3);
    // Holds the property list and the instruction panel; ShowDriveSelection switches between them
    // and finds the stack as the list's parent.
    auto* lists = new QStackedWidget(step);
    m_drivePropertyList = new CHideColumn(lists);
    m_drivePropertyList->setObjectName(QStringLiteral("propertiesList"));
    m_driveProperties = new PropertyListModel(this);
    m_drivePropertyList->SetPropertyList(m_driveProperties);
    m_instructionPanel = MakeLabel(lists, "instructionPanel", QStringLiteral("Select drive to start recovery..."));
    m_instructionPanel->setAlignment(Qt::AlignCenter);
    lists->addWidget(m_drivePropertyList);
    lists->addWidget(m_instructionPanel);
    right->addWidget(lists, 1);
    m_rangeBox = new SectorRangeBox(step);
    m_rangeBox->setObjectName(QStringLiteral("sectorRangeBox"));
    m_rangeBox->SetHelpToolTip(m_kind == CarveKind::Video ? QStringLiteral("Help for Sector Range")
                                                          : QStringLiteral("Help for 'Sector Range'"));
    right->addWidget(m_rangeBox);

    // The selection model exists only after setModel, so this connection must follow it.
    connect(m_driveTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this] { OnDriveItemSelected(); });
    // Every edit is copied into session.drives.range at once, so the session always holds the
    // typed range.
    connect(m_rangeBox, &SectorRangeBox::rangeChanged, this,
        [this] { ReadRangeFields(*m_rangeBox, m_session.drives.range); });
    return step;
}

QWidget* CCarvingPage::BuildTypeStep()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("typeStep"));
    auto* layout = new QHBoxLayout(step);

    auto* left = new QVBoxLayout;
    layout->addLayout(left, 2);
    m_extensionList = new QTreeView(step);
    m_extensionList->setObjectName(QStringLiteral("extensionList"));
    m_extensionList->setRootIsDecorated(false);
    m_extensionList->setAllColumnsShowFocus(true);
    m_extensionList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_extensionList->setUniformRowHeights(true);
    m_extensionModel = new ExtensionListModel(m_session.carving.extensions, this);
    m_extensionList->setModel(m_extensionModel);
    // A floor for the extension column; LoadDefinitions widens it to fit the loaded extensions.
    m_extensionList->setColumnWidth(0, ExtensionListModel::kExtensionWidth);
    m_extensionList->header()->setStretchLastSection(true);
    left->addWidget(m_extensionList, 1);
    auto* checkRow = new QHBoxLayout;
    auto* checkAll = MakeButton(step, "checkAllButton", QStringLiteral("Check All"));
    auto* uncheckAll = MakeButton(step, "uncheckAllButton", QStringLiteral("Uncheck All"));
    checkRow->addWidget(checkAll);
    checkRow->addWidget(uncheckAll);
    checkRow->addStretch();
    left->addLayout(checkRow);
    connect(checkAll, &QPushButton::clicked, this, [this] { m_extensionModel->SetAllChecked(true); });
    connect(uncheckAll, &QPushButton::clicked, this, [this] { m_extensionModel->SetAllChecked(false); });

    auto* right = new QVBoxLayout;
    layout->addLayout(right, 3);
    m_thorough = new QCheckBox(QStringLiteral("Also perform Thorough Scanning Algorithm Search"), step);
    m_thorough->setObjectName(QStringLiteral("thoroughCheck"));
    right->addWidget(m_thorough);
    m_cutAtEnd = new QCheckBox(QStringLiteral("Cut files at the end of their format"), step);
    m_cutAtEnd->setObjectName(QStringLiteral("cutAtEndCheck"));
    // Cutting files at their format's end starts on; Thorough is set on each time OnNext reaches
    // this step.
    m_cutAtEnd->setChecked(true);
    right->addWidget(m_cutAtEnd);
    auto* frame = new QGroupBox(step);
    auto* frameLayout = new QVBoxLayout(frame);
    auto* description = MakeLabel(frame, "descriptionText", kDescription);
    description->setWordWrap(true);
    frameLayout->addWidget(description);
    right->addWidget(frame);

    auto* destinationFrame = new QGroupBox(
        QStringLiteral(" Browse path where the recovered data will be saved by Stelvoran"), step);
    destinationFrame->setObjectName(QStringLiteral("destinationFrame"));
    auto* destinationRow = new QHBoxLayout(destinationFrame);
    m_destinationEdit = new QLineEdit(destinationFrame);
    m_destinationEdit->setObjectName(QStringLiteral("destinationEdit"));
    auto* browse = MakeButton(destinationFrame, "browseButton", QStringLiteral("Browse"));
    destinationRow->addWidget(m_destinationEdit, 1);
    destinationRow->addWidget(browse);
    right->addWidget(destinationFrame);
    connect(browse, &QPushButton::clicked, this, &CCarvingPage::OnBrowse);

    // Filled by FillSearchProperties from the drive step's selection and range.
    m_searchPropertyList = new CHideColumn(step);
    m_searchPropertyList->setObjectName(QStringLiteral("searchPropertiesList"));
    m_searchProperties = new PropertyListModel(this);
    m_searchPropertyList->SetPropertyList(m_searchProperties);
    right->addWidget(m_searchPropertyList, 1);
    return step;
}

void CCarvingPage::ShowStep(int step)
{
    // For example, the results step during a scan shows Stop and the progress panel, hides Open
    // Containing Folder and Next, and disables Back.
    m_step = step;
    m_steps->setCurrentIndex(step);
    const bool scanning = ScanRunning();
    m_refreshButton->setVisible(step == DriveStep);
    m_partitionSearch->ShowOnDriveStep(step == DriveStep);
    m_openFolderButton->setVisible(step == ResultsStep && !scanning);
    m_stopButton->setVisible(step == ResultsStep && scanning);
    // Re-enabled on every call, whatever an earlier click did to it.
    m_stopButton->setEnabled(true);
    m_progressPanel->setVisible(step == ResultsStep && scanning);
    m_backButton->setEnabled(!scanning);
    m_nextButton->setVisible(step != ResultsStep);
    m_nextButton->setEnabled(!scanning);
    switch (step) {
    case DriveStep:
        SetStatusLine(QString::fromUtf8(texts::kSelectDrive));
        m_driveTree->setFocus();
        break;
    case TypeStep:
        SetStatusLine(QString::fromStdString(CarvingResultsText(m_kind)));
        m_extensionList->setFocus();
        break;
    default:
        SetStatusLine(QString::fromUtf8(scanning ? texts::kStopRecovery : texts::kViewRecovered));
        break;
    }
}

void CCarvingPage::SetStatusLine(const QString& text)
{
    m_qtPage->SetText(TextRole::Status, text.toStdString());
}

void CCarvingPage::RefreshDrives()
{
    RefreshDriveTree(m_session, *m_qtPage);
    m_driveModel->Refresh();
    // Starts on My Computer, which ShowDriveSelection answers with the instruction panel and a
    // disabled range box.
    m_driveTree->setCurrentIndex(m_driveModel->IndexOf(m_session.drives.myComputer));
    ShowDriveSelection();
}

void CCarvingPage::OnDriveItemSelected()
{
    // The drive state belongs to a running partition search meanwhile.
    if (m_step != DriveStep || WorkRunning() || m_session.drives.searchRunning)
        return;
    QModelIndex current = m_driveTree->currentIndex();
    if (!current.isValid())
        return;
    // Handle maps the view's index to the session's tree item that SelectDriveItem records.
    SelectDriveItem(m_session, m_driveModel->Handle(current));
    ShowDriveSelection();
}

// The selection's properties and its range, as on the Deep page.
void CCarvingPage::ShowDriveSelection()
{
    const DriveState& drives = m_session.drives;
    TreeHandle item = drives.selectedItem;
    auto* lists = qobject_cast<QStackedWidget*>(m_drivePropertyList->parentWidget());
    const SelectionKind kind = m_session.target.selectionKind;
    bool range = false;
    // Nothing selected, or either root node: there are no properties to show, only the
    // instruction.
    if (item == kNoItem || item == drives.myComputer || item == drives.logicalDrives) {
        lists->setCurrentWidget(m_instructionPanel);
    } else if (item == drives.physicalDrives) {
        m_driveProperties->ShowDiskRows(drives);
        m_drivePropertyList->ApplyColumnWidths();
        lists->setCurrentWidget(m_drivePropertyList);
    } else {
        m_driveProperties->ShowProperties(drives);
        m_drivePropertyList->ApplyColumnWidths();
        lists->setCurrentWidget(m_drivePropertyList);
        // A sector range applies only to a hard disk, a logical drive or a partition; otherwise
        // the box stays disabled and its fields untouched.
        range = kind == SelectionKind::HardDisk || kind == SelectionKind::Logical || kind == SelectionKind::Part;
    }
    m_rangeBox->setEnabled(range);
    if (range)
        ShowRangeFields(*m_rangeBox, drives.range);
}

// The properties list of the type step, by the kind of the selection.
void CCarvingPage::FillSearchProperties()
{
    const DriveState& drives = m_session.drives;
    const SelectionKind kind = m_session.target.selectionKind;
    QString start = QString::fromStdString(drives.range.start);
    QString end = QString::fromStdString(drives.range.end);
    QVector<QStringList> rows;
    rows.push_back({ QStringLiteral("1. Search Type :"), SearchTypeText() });
    if (kind == SelectionKind::HardDisk) {
        rows.push_back({ QStringLiteral("2. Start Sector :"), start });
        rows.push_back({ QStringLiteral("3. End Sector :"), end });
    } else {
        QString partitionType
            = drives.properties.size() > 2 ? QString::fromStdString(drives.properties[2].value) : QString();
        rows.push_back({ QStringLiteral("2. Partition Type :"), partitionType });
        rows.push_back({ QStringLiteral("3. Start Sector :"), start });
        rows.push_back({ QStringLiteral("4. End Sector :"), end });
    }
    // Fixed widths of 200 and 210 for Name and Value.
    m_searchProperties->SetColumns({ { QStringLiteral("Name"), 200 }, { QStringLiteral("Value"), 210 } });
    m_searchProperties->SetRows(rows);
    m_searchPropertyList->ApplyColumnWidths();
}

// The save-information dialog, then the folder chooser; Cancel empties the
// field. A folder on the scanned source is refused by the chooser.
void CCarvingPage::OnBrowse()
{
    // The scanned source's locations go to the chooser so it can refuse a destination on them.
    QStringList sources;
    for (const auto& location : SourceLocations(m_session))
        sources << QString::fromStdString(location);
    m_destinationEdit->setText(ChooseDestination(this, sources));
}

// The extension list from both definition files. A file that cannot be
// opened is a broken installation: its message, then the program ends.
bool CCarvingPage::LoadDefinitions()
{
    CarvingState& state = m_session.carving;
    // Cleared first so that a failed load leaves an empty list rather than the last page's
    // entries.
    state.extensions.Clear();
    DefinitionLoad load = LoadExtensionList(state.extensions, GeneralFile(), AdvancedFile(), 0);
    if (!load.opened) {
        // The view is reloaded before quitting so it no longer shows entries that were just
        // cleared.
        m_extensionModel->Reload();
        QuitForDefinitions(load.error);
        return false;
    }
    // Sorted before the model reloads, so the view shows the sorted order.
    state.extensions.SortByExtension();
    m_extensionModel->Reload();
    m_extensionList->resizeColumnToContents(0);
    // Fitting to contents may shrink the column, so it is held at kExtensionWidth at least.
    if (m_extensionList->columnWidth(0) < ExtensionListModel::kExtensionWidth)
        m_extensionList->setColumnWidth(0, ExtensionListModel::kExtensionWidth);
    return true;
}

void CCarvingPage::QuitForDefinitions(const std::string& error)
{
    // The message comes first; it may not be seen once the page is rejected and the event loop is
    // told to exit.
    m_qtPage->ShowMessage(error, "Stelvoran", MessageIcon::Error);
    m_exitRequested = true;
    WindDown();
    QDialog::reject();
    // Ends the application's event loop with status 0 after the page is rejected.
    QCoreApplication::exit(0);
}

void CCarvingPage::OnNext()
{
    // Ignored while any job runs on the runner, a partition search included.
    if (WorkRunning())
        return;
    if (m_step == TypeStep) {
        StartScan();
        return;
    }
    // On the results step Next is hidden, and a click does nothing.
    if (m_step != DriveStep)
        return;
    // Writes the typed range into the session before FillScanTarget works from it.
    ReadRangeFields(*m_rangeBox, m_session.drives.range);
    // A false result leaves the page on the drive step.
    if (!FillScanTarget(m_session, *m_qtPage))
        return;
    if (!LoadDefinitions())
        return;
    // Checked anew each time the type step is reached, so an earlier uncheck does not carry over.
    m_thorough->setChecked(true);
    FillSearchProperties();
    ShowStep(TypeStep);
}

bool CCarvingPage::ConfirmClose()
{
    // Restores a minimised or maximised page so the question is seen.
    showNormal();
    QMessageBox question(QMessageBox::Question, QStringLiteral("Message"), QString::fromUtf8(texts::kExitQuestion),
        QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("exitQuestion"));
    // No is the default, so Enter keeps the page open.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return false;
    // Wound down before returning true, so the caller may close the page at once.
    m_exitRequested = true;
    WindDown();
    return true;
}

// Lets a running scan end (it stops within one sector position), answering
// any question it waits on, and waits with the event loop turning.
void CCarvingPage::WindDown()
{
    // Set first, so the deferred no-device check in the constructor returns without acting.
    m_closing = true;
    m_session.carving.RequestStop();
    m_partitionSearch->WindDown();
    // Releases m_qtPage before the runner is awaited, so a scan waiting on a question can go on
    // and end.
    m_qtPage->Release();
    m_runner.WaitIdle();
    // Stopped only after the runner is idle, so no more results come to be fed.
    m_feedTimer.stop();
    // Leaves the shared carving state with no callback into this page.
    m_session.carving.onReport = nullptr;
}
