// The controls of a search page, built by area: the drive and result trees,
// the list area on the right, the Deep page's options, the progress panel,
// the partition search's row, the buttons and the status line. The areas
// are built in the order they are shown, which is also the focus order.

#include "ui/search_page.h"

#include "app/session.h"
#include "ui/about_dialog.h"
#include "ui/file_list_model.h"
#include "ui/find_bar.h"
#include "ui/help_dialog.h"
#include "ui/hide_column_view.h"
#include "ui/icon_provider.h"
#include "ui/page_relay.h"
#include "ui/page_texts.h"
#include "ui/partition_search_control.h"
#include "ui/property_list_model.h"
#include "ui/qt_page.h"
#include "ui/sector_range_box.h"
#include "ui/state_legend.h"
#include "ui/tree_item_model.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

using namespace stelvoran;

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

QTreeView* MakeTree(QWidget* parent, const char* name)
{
    auto* tree = new QTreeView(parent);
    tree->setObjectName(QString::fromLatin1(name));
    tree->setHeaderHidden(true);
    return tree;
}

}

void CSearchPage::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("pageContent"));
    outer->addWidget(m_content);
    auto* layout = new QVBoxLayout(m_content);

    // Trees on the left, the list (or properties, or the instruction panel) on the right.
    auto* panes = new QHBoxLayout;
    layout->addLayout(panes, 1);
    BuildTrees(panes);
    auto* right = new QVBoxLayout;
    panes->addLayout(right, 3);
    BuildListArea(right);
    if (m_deep)
        BuildDeepOptions(right);

    BuildProgressPanel(layout);
    BuildPartitionSearch(layout);
    m_waitText = MakeLabel(m_content, "waitText", pagetext::kTakeAWhile);
    layout->addWidget(m_waitText);
    BuildButtons(layout);
    m_statusLine = MakeLabel(m_content, "statusLine");
    m_statusLine->setWordWrap(true);
    layout->addWidget(m_statusLine);

    ConnectControls();
    if (m_deep)
        FillDeepOptions();
}

// The drive tree of the drive step and the result tree of the results step,
// one shown at a time.
void CSearchPage::BuildTrees(QHBoxLayout* panes)
{
    m_treeStack = new QStackedWidget(m_content);
    m_driveTree = MakeTree(m_treeStack, "driveTree");
    m_driveModel = new TreeItemModel(m_session.drives.tree, this);
    m_driveTree->setModel(m_driveModel);
    m_driveModel->AttachView(m_driveTree);
    m_resultTree = MakeTree(m_treeStack, "resultTree");
    m_resultTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_resultModel = new TreeItemModel(m_session.results.resultTree, this,
        [](int image) { return icons::ResultTreeImage(image); });
    m_resultTree->setModel(m_resultModel);
    m_resultModel->AttachView(m_resultTree);
    m_treeStack->addWidget(m_driveTree);
    m_treeStack->addWidget(m_resultTree);
    panes->addWidget(m_treeStack, 2);
}

// The current-folder frame over the file list, the drive selection's
// properties, the instruction panel and (Deep page) the recognised partitions.
void CSearchPage::BuildListArea(QVBoxLayout* right)
{
    m_currentFolderFrame = new QGroupBox(QStringLiteral("Current Folder"), m_content);
    m_currentFolderFrame->setObjectName(QStringLiteral("currentFolderFrame"));
    auto* frameRows = new QVBoxLayout(m_currentFolderFrame);
    auto* frameLayout = new QHBoxLayout;
    frameRows->addLayout(frameLayout);
    m_currentFolderText = MakeLabel(m_currentFolderFrame, "currentFolderText", m_deep ? QStringLiteral("Root") : QString());
    frameLayout->addWidget(m_currentFolderText, 1);
    m_counterText = MakeLabel(m_currentFolderFrame, "counterText");
    frameLayout->addWidget(m_counterText);
    // The find bar shows with the folder frame, on the results step.
    auto* findRow = new QHBoxLayout;
    frameRows->addLayout(findRow);
    m_findBar = new CFindBar(m_currentFolderFrame);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    findRow->addWidget(m_findBar, 1);
    m_findText = MakeLabel(m_currentFolderFrame, "findText");
    findRow->addWidget(m_findText);
    right->addWidget(m_currentFolderFrame);

    m_listStack = new QStackedWidget(m_content);
    m_list = new CHideColumn(m_listStack);
    m_list->setObjectName(QStringLiteral("fileList"));
    m_fileModel = new FileListModel(m_fileList, this);
    m_list->SetFileList(m_fileModel);
    m_propertyList = new CHideColumn(m_listStack);
    m_propertyList->setObjectName(QStringLiteral("propertiesList"));
    m_propertyModel = new PropertyListModel(this);
    m_propertyList->SetPropertyList(m_propertyModel);
    m_instructionPanel = new QWidget(m_listStack);
    m_instructionPanel->setObjectName(QStringLiteral("instructionPanel"));
    auto* panelLayout = new QVBoxLayout(m_instructionPanel);
    panelLayout->addStretch();
    auto* panelText = MakeLabel(m_instructionPanel, "instructionText", pagetext::kInstructionPanel);
    panelText->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(panelText);
    panelLayout->addStretch();
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_propertyList);
    m_listStack->addWidget(m_instructionPanel);
    if (m_deep) {
        m_recognisedList = new CHideColumn(m_listStack);
        m_recognisedList->setObjectName(QStringLiteral("recognisedList"));
        m_recognisedModel = new PropertyListModel(this);
        m_recognisedList->SetPropertyList(m_recognisedModel);
        m_listStack->addWidget(m_recognisedList);
    }
    right->addWidget(m_listStack, 1);
    // The legend of the deleted marks shows with the current folder.
    QWidget* legend = MakeStateLegend(m_content);
    right->addWidget(legend);
    FollowVisibility(m_currentFolderFrame, legend);
    // Sectors the scan could not read, in the command line's words; it stays
    // on the results step until a new disk or scan is chosen.
    m_coverageLine = MakeLabel(m_content, "coverageLine");
    m_coverageLine->setWordWrap(true);
    m_coverageLine->setStyleSheet(QStringLiteral("QLabel { color: #a05a00; font-weight: bold; }"));
    m_coverageLine->hide();
    right->addWidget(m_coverageLine);
}

// The Deep page's file-system choice and sector range, below the list.
void CSearchPage::BuildDeepOptions(QVBoxLayout* right)
{
    auto* fsRow = new QHBoxLayout;
    m_fsLabel = MakeLabel(m_content, "fileSystemLabel", QStringLiteral("Search selected Drive's file system as:"));
    m_fsChoice = new QComboBox(m_content);
    m_fsChoice->setObjectName(QStringLiteral("fileSystemChoice"));
    fsRow->addWidget(m_fsLabel);
    fsRow->addWidget(m_fsChoice);
    fsRow->addStretch();
    right->addLayout(fsRow);
    m_rangeBox = new SectorRangeBox(m_content);
    m_rangeBox->setObjectName(QStringLiteral("sectorRangeBox"));
    right->addWidget(m_rangeBox);
}

// Progress of a scan: the range, the bar, the status texts.
void CSearchPage::BuildProgressPanel(QVBoxLayout* layout)
{
    m_progressPanel = new QWidget(m_content);
    m_progressPanel->setObjectName(QStringLiteral("progressPanel"));
    auto* progress = new QVBoxLayout(m_progressPanel);
    progress->setContentsMargins(0, 0, 0, 0);
    auto* rangeRow = new QHBoxLayout;
    m_rangeLabel = MakeLabel(m_progressPanel, "rangeLabel", QStringLiteral("Searching from sectors"));
    m_rangeText = MakeLabel(m_progressPanel, "rangeText", m_deep ? QStringLiteral("/") : QStringLiteral("0"));
    m_currentSector = MakeLabel(m_progressPanel, "currentSectorText");
    m_endSector = MakeLabel(m_progressPanel, "endSectorText");
    rangeRow->addWidget(m_rangeLabel);
    rangeRow->addWidget(m_rangeText);
    rangeRow->addStretch();
    rangeRow->addWidget(m_currentSector);
    rangeRow->addWidget(m_endSector);
    progress->addLayout(rangeRow);
    m_progressBar = new QProgressBar(m_progressPanel);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    progress->addWidget(m_progressBar);
    m_rateText = MakeLabel(m_progressPanel, "rateText");
    progress->addWidget(m_rateText);
    m_statusText = MakeLabel(m_progressPanel, "statusText", m_deep ? QStringLiteral(" 1") : QStringLiteral(" "));
    m_statusDetail = MakeLabel(m_progressPanel, "statusDetail");
    progress->addWidget(m_statusText);
    progress->addWidget(m_statusDetail);
    layout->addWidget(m_progressPanel);
}

// Search More Partitions with its progress row; the search is a job of the
// page's runner and holds Next, Back and the Deep page's choice while it runs.
void CSearchPage::BuildPartitionSearch(QVBoxLayout* layout)
{
    PartitionSearchControl::Hooks hooks;
    hooks.mayStart = [this] { return m_stepCount == 0 && !WorkRunning(); };
    hooks.setSearching = [this](bool searching) {
        m_nextButton->setEnabled(!searching);
        m_backButton->setEnabled(!searching);
        // The search sets the file system of what it finds; the user's
        // choice waits until it has ended.
        if (m_fsChoice)
            m_fsChoice->setEnabled(!searching);
    };
    hooks.showSelection = [this] { ShowDriveSelection(); };
    m_partitionSearch = std::make_unique<PartitionSearchControl>(
        m_session, *m_qtPage, *m_relay, m_runner, m_content, m_driveTree, m_driveModel, std::move(hooks));
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_partitionSearch->SearchingLabel());
    searchRow->addWidget(m_partitionSearch->Bar(), 1);
    searchRow->addWidget(m_partitionSearch->ResultText());
    layout->addLayout(searchRow);
}

// The button row: the drive step's and the results step's actions on the
// left, About Us and Need Help, then Stop, Back and Next.
void CSearchPage::BuildButtons(QVBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout;
    m_refreshButton = MakeButton(m_content, "refreshTreeButton", QStringLiteral("Refresh Tree"));
    m_saveButton = MakeButton(m_content, "saveButton", QStringLiteral("Save"));
    m_loadLogButton = MakeButton(m_content, "loadLogButton", QStringLiteral("Load Log"));
    m_saveLogButton = MakeButton(m_content, "saveLogButton", QStringLiteral("Save Log"));
    m_stopButton = MakeButton(m_content, "stopButton", QStringLiteral("Stop"));
    m_backButton = MakeButton(m_content, "backButton", QStringLiteral("Back"));
    m_nextButton = MakeButton(m_content, "nextButton", QStringLiteral("Next"));
    // Enter is Next wherever Next is shown and enabled.
    m_nextButton->setDefault(true);
    for (QPushButton* button : { m_refreshButton, m_partitionSearch->SearchButton(), m_partitionSearch->StopButton(),
             m_saveButton, m_loadLogButton, m_saveLogButton })
        buttons->addWidget(button);
    buttons->addStretch();
    auto* aboutButton = MakeButton(m_content, "aboutButton", QStringLiteral("About Us"));
    auto* helpButton = MakeButton(m_content, "needHelpButton", QStringLiteral("Need Help"));
    buttons->addWidget(aboutButton);
    buttons->addWidget(helpButton);
    connect(aboutButton, &QPushButton::clicked, this, [this] { CAboutDialog(this).exec(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { CHelpDialog(this).exec(); });
    for (QPushButton* button : { m_stopButton, m_backButton, m_nextButton })
        buttons->addWidget(button);
    layout->addLayout(buttons);
}

// The buttons, the trees, the file list and the runner's reports, to their handlers.
void CSearchPage::ConnectControls()
{
    connect(m_nextButton, &QPushButton::clicked, this, &CSearchPage::OnNext);
    connect(m_backButton, &QPushButton::clicked, this, &CSearchPage::OnBack);
    connect(m_stopButton, &QPushButton::clicked, this, &CSearchPage::OnStop);
    connect(m_refreshButton, &QPushButton::clicked, this, &CSearchPage::OnRefreshTree);
    connect(m_saveButton, &QPushButton::clicked, this, &CSearchPage::OnSave);
    connect(m_saveLogButton, &QPushButton::clicked, this, &CSearchPage::OnSaveLog);
    connect(m_loadLogButton, &QPushButton::clicked, this, &CSearchPage::OnLoadLog);

    connect(m_driveTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) {
            if (current.isValid())
                OnDriveItemSelected(m_driveModel->Handle(current));
        });
    connect(m_resultTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) {
            if (current.isValid())
                OnResultItemSelected(m_resultModel->Handle(current));
        });
    connect(m_resultTree, &QTreeView::expanded, this,
        [this](const QModelIndex& index) { OnResultItemExpanded(m_resultModel->Handle(index)); });
    connect(m_resultTree, &QWidget::customContextMenuRequested, this, &CSearchPage::OnTreeContextMenu);
    connect(m_list, &CHideColumn::rowActivated, this, &CSearchPage::OnListActivated);
    connect(m_list, &CHideColumn::rowContextMenu, this, &CSearchPage::OnListContextMenu);
    ConnectFind();

    connect(&m_runner, &JobRunner::finished, this, &CSearchPage::OnJobFinished);
}

// The Deep page's file-system names (FAT32 first chosen) and the links of
// its choice, range and recognised list into the drive state.
void CSearchPage::FillDeepOptions()
{
    m_fsChoice->addItems({ QStringLiteral("FAT16"), QStringLiteral("FAT32"), QStringLiteral("NTFS"),
        QStringLiteral("Unknown"), QStringLiteral("exFAT"), QStringLiteral("FAT12") });
    m_fsChoice->setCurrentIndex(1);
    m_session.drives.fsChoice = FsKind::Fat32;
    connect(m_fsChoice, &QComboBox::currentIndexChanged, this,
        [this](int index) {
            m_session.drives.fsChoice = FsKindOrUnknown(m_fsChoice->itemText(index).toStdString());
        });
    connect(m_rangeBox, &SectorRangeBox::rangeChanged, this, [this] { SyncRangeToSession(); });
    connect(m_recognisedList, &QTreeView::clicked, this,
        [this](const QModelIndex& index) { OnRecognisedRowClicked(index.row()); });
}
