/*
 * Runs the partition search from a page's drive step. A click, or the automatic start, first
 * checks that the page and its runner are idle. It then swaps the search button for Stop, disables
 * the drive tree and starts the search as the runner's SearchingPartitions job. The job reports
 * through `engines`, whose texts and bar reach the widgets bound to the QtPage. When the runner's
 * finished signal names this job, the controls return to idle, the tree is refreshed and the
 * selection the search left is restored. The session's searchStop flag is how both Stop and
 * closing end a search early.
 */
#include "ui/partition_search_control.h"

#include "platform/page.h"
#include "app/session.h"
#include "drives/device_discovery.h"
#include "recovery/partitions/partition_search.h"
#include "ui/qt_page.h"
#include "ui/tree_item_model.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>

using namespace stelvoran;

namespace {

// Asked before the stop flag is set; Latin-1 is enough because the text is plain ASCII.
const char* const kStopQuestion = "Do you want to stop searching partition?";

}

PartitionSearchControl::PartitionSearchControl(Session& session, QtPage& qtPage, Page& engines, JobRunner& runner,
    QWidget* parent, QTreeView* driveTree, TreeItemModel* driveModel, Hooks hooks)
    : m_session(session)
    , m_qtPage(qtPage)
    , m_engines(engines)
    , m_runner(runner)
    , m_driveTree(driveTree)
    , m_driveModel(driveModel)
    , m_hooks(std::move(hooks))
{
    m_searchButton = new QPushButton(QStringLiteral("Search More Partitions"), parent);
    m_searchButton->setObjectName(QStringLiteral("searchPartitionsButton"));
    m_searchButton->setAutoDefault(false);
    m_stopButton = new QPushButton(QStringLiteral("Stop Searching Partitions"), parent);
    m_stopButton->setObjectName(QStringLiteral("stopSearchButton"));
    m_stopButton->setAutoDefault(false);
    m_searchingLabel = new QLabel(QStringLiteral("Searching Partitions..."), parent);
    m_searchingLabel->setObjectName(QStringLiteral("searchingPartitionsLabel"));
    m_bar = new QProgressBar(parent);
    m_bar->setObjectName(QStringLiteral("searchProgressBar"));
    m_resultText = new QLabel(parent);
    m_resultText->setObjectName(QStringLiteral("searchResultText"));
    // Binding fills the new widgets at once with the page's current text and bar state.
    m_qtPage.BindText(TextRole::PartitionSearch, m_resultText);
    m_qtPage.BindBar(BarRole::Search, m_bar);
    ShowIdle();

    // A search's result speaks of the disk it searched: another selection
    // empties it.
    connect(m_driveTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // While a search runs, its own text stays. When it ends, OnJobFinished sets the current
        // index with signals blocked, so that selection does not empty the result either.
        if (!Running())
            m_qtPage.SetText(TextRole::PartitionSearch, "");
    });
    connect(m_searchButton, &QPushButton::clicked, this, &PartitionSearchControl::OnSearch);
    connect(m_stopButton, &QPushButton::clicked, this, &PartitionSearchControl::OnStop);
    connect(&m_runner, &JobRunner::finished, this, &PartitionSearchControl::OnJobFinished);
}

PartitionSearchControl::~PartitionSearchControl()
{
    WindDown();
}

void PartitionSearchControl::WindDown()
{
    // m_closing refuses new starts and makes OnJobFinished ignore the job's end, while searchStop
    // asks a running search to end. The destructor calls this too, so a second call only sets the
    // same flags again.
    m_closing = true;
    m_session.drives.searchStop = true;
}

void PartitionSearchControl::ShowIdle()
{
    m_stopButton->hide();
    m_searchingLabel->hide();
    m_bar->hide();
}

void PartitionSearchControl::ShowOnDriveStep(bool shown)
{
    // A running search keeps Stop, its label and its bar whatever the step asks for.
    if (Running())
        return;
    ShowIdle();
    m_searchButton->setVisible(shown);
    if (!shown)
        m_qtPage.SetText(TextRole::PartitionSearch, "");
}

void PartitionSearchControl::StartAutomatic()
{
    const DriveState& drives = m_session.drives;
    bool queued = false;
    // Only queue entries that sit directly under Physical Drives and whose text contains
    // "Removable Media" count, and one such entry is enough.
    for (const auto& entry : drives.searchQueue) {
        if (drives.tree.Parent(entry.item) == drives.physicalDrives
            && drives.tree.Text(entry.item).find("Removable Media") != std::string::npos)
            queued = true;
    }
    // Nothing starts unless HasDevices also holds for the session.
    if (queued && HasDevices(m_session))
        Start(true);
}

void PartitionSearchControl::OnSearch()
{
    // Refused without a message while closing, while any job of the runner runs, or while the
    // drive state says a search or a listing is under way.
    if (m_closing || m_runner.Busy() || m_session.drives.searchRunning || m_session.drives.listing)
        return;
    if (m_hooks.mayStart && !m_hooks.mayStart())
        return;
    Start(false);
}

void PartitionSearchControl::Start(bool automatic)
{
    // Another job of the page holds the shared state meanwhile.
    if (m_closing || m_runner.Busy())
        return;
    Session& session = m_session;
    Page& engines = m_engines;
    // Cleared here so the Stop of an earlier search does not end this one at its first read.
    session.drives.searchStop = false;
    // The probe also ends on the page's Stop: a scan stopped before must not
    // end this search at once.
    m_qtPage.ClearStop();
    // The selection is checked before anything is shown: a refused search
    // shows its message and changes nothing.
    if (!automatic) {
        // A manual search needs a hard disk, or a logical drive on the Deep page. Anything else
        // goes to SearchMorePartitions on this thread without the running controls, and the tree
        // then returns to the Physical Drives node.
        const SelectionKind kind = session.target.selectionKind;
        const bool deepDrive = session.drives.page == PageKind::Deep && kind == SelectionKind::Logical;
        if (kind != SelectionKind::HardDisk && !deepDrive) {
            SearchMorePartitions(session, engines);
            m_driveModel->Refresh();
            m_driveTree->setCurrentIndex(m_driveModel->IndexOf(session.drives.physicalDrives));
            return;
        }
    }
    // From here the job owns the shared drive state, so the tree is disabled to keep the selection
    // from changing under it.
    m_searchButton->hide();
    m_stopButton->show();
    m_stopButton->setFocus();
    m_searchingLabel->show();
    m_bar->show();
    m_driveTree->setEnabled(false);
    if (m_hooks.setSearching)
        m_hooks.setSearching(true);
    // The job captures the session and the engines page by reference and not this control, so its
    // body never reaches the control's widgets.
    m_runner.Start(JobState::SearchingPartitions, [&session, &engines, automatic] {
        if (automatic)
            RunAutomaticSearch(session, engines);
        else
            SearchMorePartitions(session, engines);
    });
}

void PartitionSearchControl::OnJobFinished(JobState job)
{
    // Other jobs of the runner emit the same signal and are ignored; after WindDown the widgets
    // are left as they are.
    if (job != JobState::SearchingPartitions || m_closing)
        return;
    ShowIdle();
    m_searchButton->show();
    m_driveTree->setEnabled(true);
    if (m_hooks.setSearching)
        m_hooks.setSearching(false);
    // Refresh comes before IndexOf so that rows the search added have indexes to select.
    m_driveModel->Refresh();
    // The search leaves its selection (the first partition, or the last
    // recognised entry) in the drive state.
    TreeHandle selected = m_session.drives.selectedItem;
    if (selected != kNoItem) {
        // Blocked so that the currentChanged handler above does not clear the result text the
        // search just wrote.
        QSignalBlocker block(m_driveTree->selectionModel());
        m_driveTree->setCurrentIndex(m_driveModel->IndexOf(selected));
    }
    if (m_hooks.showSelection)
        m_hooks.showSelection();
}

void PartitionSearchControl::OnStop()
{
    // A click that arrives after the job has ended finds nothing to stop.
    if (!Running())
        return;
    // No is the default: a stray Enter lets the search go on.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Message"), QString::fromLatin1(kStopQuestion),
        QMessageBox::Yes | QMessageBox::No, m_driveTree->window());
    question.setObjectName(QStringLiteral("stopSearchQuestion"));
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    // The search ends at its next read; Finish restores the page.
    m_session.drives.searchStop = true;
}
