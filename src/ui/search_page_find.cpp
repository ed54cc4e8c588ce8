// Find and the marks of a search page: the find bar filters the file list
// and hides the tree's folders without a matching file at or below them;
// ticks in the list are kept per folder in the session, and a folder with
// ticked rows at or below it shows a partial mark.

#include "ui/search_page.h"

#include "app/session.h"
#include "recovery/listing/list_selection.h"
#include "results/result_table.h"
#include "ui/file_list_model.h"
#include "ui/find_bar.h"
#include "ui/tree_item_model.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeView>

using namespace stelvoran;

void CSearchPage::ConnectFind()
{
    connect(m_findBar, &CFindBar::filterChanged, this, &CSearchPage::ApplyFind);
    m_fileModel->SetCheckHook([this](std::size_t row, bool checked) {
        TickRow(m_session, m_fileList, row, m_lastListed, checked);
        m_resultModel->MarksChanged(m_lastListed);
    });
    m_resultModel->SetPartialHint(
        [this](TreeHandle item) { return m_session.results.fileTicks.CountAtOrBelow(item) > 0; });
    connect(m_resultModel, &TreeItemModel::checkToggled, this, &CSearchPage::OnTreeCheckToggled);
}

// Unchecking a folder in the tree drops the ticks of the rows at or below it
// too, so that an unchecked mark means nothing there is saved.
void CSearchPage::OnTreeCheckToggled(TreeHandle item)
{
    TreeModel& tree = m_session.results.resultTree;
    if (tree.State(item) != StateImage::Unchecked)
        return;
    m_session.results.fileTicks.ClearSubtree(tree, item);
    for (TreeHandle up = m_lastListed; up != kNoItem; up = tree.Parent(up)) {
        if (up != item)
            continue;
        for (std::size_t row : m_fileList.CheckedRows())
            m_fileList.SetChecked(row, false);
        break;
    }
    m_resultModel->MarksChanged(item);
}

void CSearchPage::ApplyFind()
{
    if (!m_resultModel || !m_fileModel)
        return;
    // Finding lists every folder: not while other work uses the device.
    if (m_stepCount == 0 || m_runner.Busy())
        return;
    FileFilter filter = m_findBar->Filter();
    const TreeModel& tree = m_session.results.resultTree;
    if (filter.Empty()) {
        ResetFind();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_session.listingCancelled = false;
    FilterMatches matches = FindFilterMatches(m_session, filter, m_deep);
    QApplication::restoreOverrideCursor();
    // The root stays, so a find without matches shows an empty tree root.
    if (tree.FirstRoot() != kNoItem)
        matches.shown.insert(tree.FirstRoot());
    m_findFilter = std::move(filter);
    m_findShown = std::move(matches.shown);
    m_fileModel->SetRowFilter([this](std::size_t row) {
        if (m_fileList.IsFolderRow(row))
            return m_findShown.count(static_cast<TreeHandle>(ParseUnsigned(m_fileList.Cell(row, ListCol::Debug3)))) != 0;
        return RowPassesFilter(m_session, m_fileList, row, m_lastListed, m_findFilter);
    });
    m_resultModel->SetVisibleItems(m_findShown);
    // The listed folder stays current in the tree when it is shown, without
    // listing it again.
    QModelIndex listed = m_resultModel->IndexOf(m_lastListed);
    if (listed.isValid()) {
        const QSignalBlocker block(m_resultTree->selectionModel());
        m_resultTree->selectionModel()->setCurrentIndex(listed, QItemSelectionModel::ClearAndSelect);
    }
    m_findText->setText(QStringLiteral("%1 files found").arg(matches.files));
}

void CSearchPage::ResetFind()
{
    if (!m_findBar || !m_resultModel || !m_fileModel)
        return;
    m_findBar->ClearFields();
    m_findText->clear();
    const bool wasFiltered = !m_findFilter.Empty();
    m_findFilter = {};
    m_findShown.clear();
    if (!wasFiltered)
        return;
    m_fileModel->SetRowFilter({});
    m_resultModel->SetVisibleItems(std::nullopt);
    QModelIndex listed = m_resultModel->IndexOf(m_lastListed);
    if (listed.isValid()) {
        const QSignalBlocker block(m_resultTree->selectionModel());
        m_resultTree->selectionModel()->setCurrentIndex(listed, QItemSelectionModel::ClearAndSelect);
    }
}
