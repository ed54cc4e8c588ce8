/*
 * Mirrors a core tree's shape in a Qt model and keeps it current from a timer. The core listener,
 * possibly running on a worker thread, only records handles in a mutex-guarded Pending that it
 * reaches through a weak pointer. Refresh drains Pending on the UI thread and then inserts rows,
 * reorders children or rebuilds everything from PreOrder. Node maps each handle to its parent, row
 * and children, with kNoItem as the root; texts, icons and marks are read from the core on each
 * request. Attached views get their expansion pushed from the core's expanded flags, and the
 * user's expanding and collapsing is written back.
 */
#include "ui/tree_item_model.h"

#include "results/check_marks.h"
#include "results/folder_node.h"
#include "ui/icon_provider.h"

#include <QBrush>
#include <QColor>
#include <QTreeView>

#include <algorithm>
#include <mutex>
#include <unordered_set>

using namespace stelvoran;

// Changes recorded since the last Refresh. A clear makes the queued lists meaningless, so it
// empties them.
struct TreeItemModel::Pending {
    // Guards all three fields; the listener, Refresh and Rebuild each take it.
    std::mutex mutex;
    std::vector<TreeHandle> inserted;
    std::vector<TreeHandle> updated;
    bool cleared { false };
};

namespace {

// Above this many changed items in one refresh the views repaint once
// instead of hearing of each item.
constexpr std::size_t kPerItemUpdateLimit = 500;

}

// An empty icons function is replaced by the drive tree's image lookup, so m_icons is always
// callable.
TreeItemModel::TreeItemModel(TreeModel& tree, QObject* parent, IconForImage icons)
    : QAbstractItemModel(parent)
    , m_tree(tree)
    , m_icons(icons ? std::move(icons) : IconForImage(icons::DriveTreeImage))
    , m_pending(std::make_shared<Pending>())
{
    // The listener runs on whatever thread changed the tree: it only records.
    std::weak_ptr<Pending> weak = m_pending;
    // The listener holds only a weak pointer, so a call that races the model's destruction finds
    // Pending gone and returns.
    m_tree.SetListener([weak](TreeModel::Change change, TreeHandle handle) {
        auto pending = weak.lock();
        if (!pending)
            return;
        std::lock_guard lock(pending->mutex);
        switch (change) {
        case TreeModel::Change::Inserted:
            pending->inserted.push_back(handle);
            break;
        case TreeModel::Change::Updated:
            pending->updated.push_back(handle);
            break;
        case TreeModel::Change::Cleared:
            // Once the tree is cleared, queued inserts and updates are dropped, because Refresh
            // will rebuild the whole model.
            pending->cleared = true;
            pending->inserted.clear();
            pending->updated.clear();
            break;
        }
    });
    m_nodes.emplace(kNoItem, Node {});
    Rebuild();
    m_timer.setInterval(kRefreshIntervalMs);
    // The timer runs for the model's lifetime; a tick with nothing recorded only takes the lock
    // and returns.
    connect(&m_timer, &QTimer::timeout, this, &TreeItemModel::Refresh);
    m_timer.start();
}

TreeItemModel::~TreeItemModel()
{
    // Detaches the listener so the core stops reporting to this model.
    m_tree.SetListener(nullptr);
}

TreeHandle TreeItemModel::Handle(const QModelIndex& index) const
{
    // The index's internal id is the handle itself, as set by createIndex in index and IndexOf.
    return index.isValid() ? static_cast<TreeHandle>(index.internalId()) : kNoItem;
}

const TreeItemModel::Node* TreeItemModel::FindNode(TreeHandle handle) const
{
    auto found = m_nodes.find(handle);
    return found == m_nodes.end() ? nullptr : &found->second;
}

QModelIndex TreeItemModel::IndexOf(TreeHandle handle) const
{
    if (handle == kNoItem)
        return {};
    const Node* node = FindNode(handle);
    if (!node)
        return {};
    // The row is stored in the node, so IndexOf is a map lookup rather than a search of the
    // parent's children.
    return createIndex(node->row, 0, static_cast<quintptr>(handle));
}

void TreeItemModel::Rebuild()
{
    // A reset lets the whole node map be replaced without per-row signals.
    beginResetModel();
    m_nodes.clear();
    m_nodes.emplace(kNoItem, Node {});
    {
        // Whatever was recorded so far is part of the tree read now.
        std::lock_guard lock(m_pending->mutex);
        m_pending->inserted.clear();
        m_pending->updated.clear();
        m_pending->cleared = false;
    }
    std::vector<TreeHandle> path; // ancestors of the current pre-order item
    int hiddenDepth = -1;         // depth of the hidden item whose subtree is skipped
    // PreOrder gives each item after its parent, with its depth; cutting path to depth leaves the
    // parent at path.back(). Example: A(0), B(1), C(2), D(1): at D the path is cut to [A], so D's
    // parent is A.
    for (const auto& [handle, depth] : m_tree.PreOrder()) {
        // Descendants of a hidden item have a greater depth and are skipped; the first item at the
        // same or a smaller depth ends the skip.
        if (hiddenDepth >= 0 && depth > hiddenDepth)
            continue;
        hiddenDepth = -1;
        // An item missing from the visible set drops out with its whole subtree, even if some of
        // its descendants are listed.
        if (m_visible && m_visible->count(handle) == 0) {
            hiddenDepth = depth;
            continue;
        }
        path.resize(static_cast<std::size_t>(depth));
        TreeHandle parent = path.empty() ? kNoItem : path.back();
        Node& parentNode = m_nodes[parent];
        Node node;
        node.parent = parent;
        node.row = static_cast<int>(parentNode.children.size());
        parentNode.children.push_back(handle);
        m_nodes.emplace(handle, std::move(node));
        path.push_back(handle);
    }
    endResetModel();
    // A reset loses expansion, so each live view gets it back from the core's flags.
    for (auto& view : m_views) {
        if (view)
            ApplyExpansion(view, kNoItem);
    }
}

void TreeItemModel::ApplyExpansion(QTreeView* view, TreeHandle from)
{
    // Walks the items below `from` whose parents are expanded (a collapsed
    // branch is not entered, so a large closed tree costs nothing).
    std::vector<TreeHandle> stack { from };
    while (!stack.empty()) {
        TreeHandle handle = stack.back();
        stack.pop_back();
        const Node* node = FindNode(handle);
        if (!node)
            continue;
        if (handle != kNoItem) {
            auto info = m_tree.Info(handle);
            // A collapsed or unknown item ends the walk down its branch.
            if (!info || !info->expanded)
                continue;
            view->expand(IndexOf(handle));
        }
        for (TreeHandle child : node->children) {
            if (!FindNode(child)->children.empty())
                stack.push_back(child);
        }
    }
}

void TreeItemModel::Refresh()
{
    std::vector<TreeHandle> inserted;
    std::vector<TreeHandle> updated;
    bool cleared = false;
    {
        std::lock_guard lock(m_pending->mutex);
        // Swapping under the lock takes the lists and leaves them empty for the listener, so the
        // work below runs without holding the lock.
        inserted.swap(m_pending->inserted);
        updated.swap(m_pending->updated);
        cleared = m_pending->cleared;
        m_pending->cleared = false;
    }
    // A clear outranks everything else queued: the tree is read whole.
    if (cleared) {
        Rebuild();
        emit itemsAdded();
        return;
    }

    if (!inserted.empty()) {
        // Parents and rows of the new items, in insertion order.
        struct NewItem {
            TreeHandle handle;
            TreeHandle parent;
        };
        std::vector<NewItem> items;
        items.reserve(inserted.size());
        std::unordered_set<TreeHandle> known;
        for (TreeHandle handle : inserted) {
            // Skips items already shown, items repeated in this batch, and items outside the
            // visible set.
            if (m_nodes.count(handle) || known.count(handle) || (m_visible && m_visible->count(handle) == 0))
                continue;
            TreeHandle parent = m_tree.Parent(handle);
            // A new item's parent must already be known, either in the model or earlier in this
            // batch, and the item must still exist in the core; otherwise the recorded changes no
            // longer match the core.
            if (!m_tree.Exists(handle) || (parent != kNoItem && !m_nodes.count(parent) && !known.count(parent))) {
                // Out of step with the core (it was cleared meanwhile): read it whole.
                Rebuild();
                emit itemsAdded();
                return;
            }
            items.push_back({ handle, parent });
            known.insert(handle);
        }

        auto append = [this](const NewItem& item) {
            // The row is the parent's current child count, so new items go at the end in arrival
            // order.
            Node& parentNode = m_nodes[item.parent];
            Node node;
            node.parent = item.parent;
            node.row = static_cast<int>(parentNode.children.size());
            parentNode.children.push_back(item.handle);
            m_nodes.emplace(item.handle, std::move(node));
        };

        std::unordered_set<TreeHandle> touchedParents;
        // Example: 2500 new items exceed kResetThreshold (2000) and go in inside one reset; 300
        // would go in as row insertions.
        if (items.size() > kResetThreshold) {
            beginResetModel();
            for (const auto& item : items)
                append(item);
            endResetModel();
            for (auto& view : m_views) {
                if (view)
                    ApplyExpansion(view, kNoItem);
            }
        } else {
            // Runs of siblings become one insertion each.
            std::size_t i = 0;
            while (i < items.size()) {
                // Groups consecutive items with the same parent; siblings separated by another
                // parent's items become separate insertions.
                std::size_t j = i + 1;
                while (j < items.size() && items[j].parent == items[i].parent)
                    ++j;
                TreeHandle parent = items[i].parent;
                // first is read before any append, so the insertion covers rows first to first +
                // (j - i) - 1 at the end of the parent.
                int first = static_cast<int>(m_nodes[parent].children.size());
                beginInsertRows(IndexOf(parent), first, first + static_cast<int>(j - i) - 1);
                for (std::size_t k = i; k < j; ++k)
                    append(items[k]);
                endInsertRows();
                touchedParents.insert(parent);
                i = j;
            }
            for (auto& view : m_views) {
                if (!view)
                    continue;
                // Each parent that gained children is walked again, so a parent the core marks
                // expanded opens once it has rows.
                for (TreeHandle parent : touchedParents)
                    ApplyExpansion(view, parent);
            }
        }
        // Emitted whenever something was recorded as inserted, even if every handle was then
        // skipped.
        emit itemsAdded();
    }

    if (updated.empty())
        return;
    // Sorting and unique drop repeated handles, so each item is handled once per refresh.
    std::sort(updated.begin(), updated.end());
    updated.erase(std::unique(updated.begin(), updated.end()), updated.end());

    for (TreeHandle handle : updated) {
        auto found = m_nodes.find(handle);
        // A node with fewer than two children has no order to change.
        if (found == m_nodes.end() || found->second.children.size() < 2)
            continue;
        // A sort of the children shows as an update of the parent.
        std::vector<TreeHandle> order = m_tree.Children(handle);
        Node& node = found->second;
        // Only a reorder of as many children as the model holds is applied; an unchanged order is
        // skipped.
        if (order.size() != node.children.size() || order == node.children)
            continue;
        QModelIndex parentIndex = IndexOf(handle);
        // The layout signals bracket the reorder, so views keep their selection and current item
        // through persistent indexes.
        emit layoutAboutToBeChanged({ QPersistentModelIndex(parentIndex) }, QAbstractItemModel::VerticalSortHint);
        node.children = order;
        for (std::size_t row = 0; row < order.size(); ++row)
            m_nodes[order[row]].row = static_cast<int>(row);
        // Persistent indexes of this parent's children move to their new rows; all others keep
        // theirs.
        for (const QModelIndex& old : persistentIndexList()) {
            TreeHandle oldHandle = Handle(old);
            if (m_nodes[oldHandle].parent == handle)
                changePersistentIndex(old, createIndex(m_nodes[oldHandle].row, old.column(), old.internalId()));
        }
        emit layoutChanged({ QPersistentModelIndex(parentIndex) }, QAbstractItemModel::VerticalSortHint);
    }

    // Example: 600 updated handles exceed kPerItemUpdateLimit (500), so each view repaints once
    // instead of receiving 600 dataChanged signals.
    if (updated.size() > kPerItemUpdateLimit) {
        for (auto& view : m_views) {
            if (view)
                view->viewport()->update();
        }
    } else {
        for (TreeHandle handle : updated) {
            QModelIndex index = IndexOf(handle);
            if (index.isValid())
                emit dataChanged(index, index);
        }
    }
    for (auto& view : m_views) {
        if (!view)
            continue;
        // An updated item may carry a changed expanded flag; each view is brought in line with it.
        for (TreeHandle handle : updated) {
            // Only items with children can be expanded; a new parent is
            // expanded when its first children arrive.
            const Node* node = FindNode(handle);
            if (!node || node->children.empty() || handle == kNoItem)
                continue;
            QModelIndex index = IndexOf(handle);
            auto info = m_tree.Info(handle);
            if (info && info->expanded != view->isExpanded(index))
                info->expanded ? view->expand(index) : view->collapse(index);
        }
    }
}

void TreeItemModel::SetVisibleItems(std::optional<std::unordered_set<TreeHandle>> items)
{
    // std::nullopt shows every item; any change of the set rebuilds the whole model.
    m_visible = std::move(items);
    Rebuild();
}

void TreeItemModel::MarksChanged(TreeHandle handle)
{
    // The walk up is bounded by the items the model holds.
    std::size_t steps = m_nodes.size();
    for (TreeHandle item = handle; item != kNoItem && steps-- > 0; item = m_tree.Parent(item)) {
        // Ancestors the model does not hold, such as hidden ones, are walked past without a
        // signal.
        QModelIndex index = IndexOf(item);
        if (index.isValid())
            emit dataChanged(index, index, { Qt::CheckStateRole });
    }
}

void TreeItemModel::AttachView(QTreeView* view)
{
    if (!view)
        return;
    // Deleted views leave null QPointers; these are pruned before the new view is added.
    m_views.erase(std::remove(m_views.begin(), m_views.end(), nullptr), m_views.end());
    m_views.emplace_back(view);
    // follow writes a view's expanding or collapsing to the core only when it differs, so the
    // model's own expand calls in ApplyExpansion are not written back.
    auto follow = [this](const QModelIndex& index, bool expanded) {
        TreeHandle handle = Handle(index);
        auto info = m_tree.Info(handle);
        if (info && info->expanded != expanded)
            m_tree.SetExpanded(handle, expanded);
    };
    connect(view, &QTreeView::expanded, this, [follow](const QModelIndex& index) { follow(index, true); });
    connect(view, &QTreeView::collapsed, this, [follow](const QModelIndex& index) { follow(index, false); });
    // The new view starts with the core's current expansion.
    ApplyExpansion(view, kNoItem);
}

QModelIndex TreeItemModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists.
    if (column != 0 || row < 0)
        return {};
    const Node* node = FindNode(Handle(parent));
    if (!node || row >= static_cast<int>(node->children.size()))
        return {};
    // The child's handle is stored as the internal id, which Handle reads back.
    return createIndex(row, column, static_cast<quintptr>(node->children[static_cast<std::size_t>(row)]));
}

QModelIndex TreeItemModel::parent(const QModelIndex& child) const
{
    const Node* node = FindNode(Handle(child));
    // Top-level items have kNoItem as their parent and get the invalid root index.
    if (!node || node->parent == kNoItem)
        return {};
    return IndexOf(node->parent);
}

int TreeItemModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const Node* node = FindNode(Handle(parent));
    return node ? static_cast<int>(node->children.size()) : 0;
}

int TreeItemModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TreeItemModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant TreeItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Data is looked up in the core on each call; a handle the core no longer knows gives nothing.
    auto info = m_tree.Info(Handle(index));
    if (!info)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(info->text);
    case Qt::DecorationRole:
        // Deleted folders of the result tree carry the deleted overlay.
        if (info->folder && info->folder->deleted != 0 && info->image != 0)
            return icons::DeletedFolder();
        return m_icons(info->image);
    case Qt::CheckStateRole:
        switch (info->state) {
        case StateImage::None:
            return {};
        case StateImage::Unchecked:
            // An unchecked item shows a partial mark when the page's hint reports ticked rows at
            // or below it.
            return m_partialHint && m_partialHint(info->handle) ? Qt::PartiallyChecked : Qt::Unchecked;
        case StateImage::Checked:
            return Qt::Checked;
        case StateImage::Partial:
            return Qt::PartiallyChecked;
        }
        return {};
    case Qt::ForegroundRole:
        // A zero colour leaves the view's default text colour.
        if (info->colour != 0)
            return QBrush(QColor::fromRgb(info->colour));
        return {};
    default:
        return {};
    }
}

bool TreeItemModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    // The value is ignored: any CheckStateRole write toggles the mark, whatever state the view
    // asked for.
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    TreeHandle handle = Handle(index);
    // Items without a check state cannot be toggled.
    if (m_tree.State(handle) == StateImage::None)
        return false;
    ToggleCheck(m_tree, handle);
    // Refresh runs at once, so whatever the core recorded during the toggle is taken in before
    // checkToggled is emitted.
    Refresh();
    emit checkToggled(handle);
    return true;
}

Qt::ItemFlags TreeItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only items with a check state get a checkbox.
    if (m_tree.State(Handle(index)) != StateImage::None)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
