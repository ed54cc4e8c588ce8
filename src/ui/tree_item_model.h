#pragma once

// A Qt item model over a core tree (the drive tree or the result tree).
//
// Engines fill the core tree from worker threads. The core listener only
// records what changed; a timer on the UI thread takes the recorded changes
// into the model's own copy of the tree's shape (parents, children, rows) and
// tells the views, in one batch per tick. Texts, icons, check marks and
// colours are read from the core tree when a view asks, so only visible
// items cost anything. A scan that adds hundreds of thousands of folders
// therefore never floods the event loop.

#include "results/tree_model.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTreeView;

class TreeItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Maps an item's image number to its icon.
    using IconForImage = std::function<QIcon(int image)>;

    // The model shows `tree`, which must outlive it. Without `icons` the
    // drive tree's images are used (computer, logical drives, volume, disk).
    explicit TreeItemModel(stelvoran::TreeModel& tree, QObject* parent = nullptr, IconForImage icons = {});
    ~TreeItemModel() override;

    stelvoran::TreeModel& Tree() const { return m_tree; }

    // The core handle of an index (kNoItem for the invisible root) and back.
    stelvoran::TreeHandle Handle(const QModelIndex& index) const;
    QModelIndex IndexOf(stelvoran::TreeHandle handle) const;

    // Takes the recorded changes in now (UI thread). The timer calls it every
    // kRefreshIntervalMs while changes are pending.
    void Refresh();
    static constexpr int kRefreshIntervalMs = 100;
    // More inserts than this in one refresh make a model reset instead of
    // row insertions: cheaper for the views, and expansion is restored.
    static constexpr std::size_t kResetThreshold = 2000;

    // Keeps `view` in step with the core's expanded flags: items the core
    // marks expanded are expanded in the view (also after a reset), and the
    // user's expanding and collapsing is written back to the core.
    void AttachView(QTreeView* view);

    // Shows only the listed items (each with its ancestors listed too);
    // nothing shows every item. The model is read again.
    void SetVisibleItems(std::optional<std::unordered_set<stelvoran::TreeHandle>> items);

    // An unchecked item for which `hint` is true shows a partial mark (the
    // page's ticked rows at or below a folder).
    void SetPartialHint(std::function<bool(stelvoran::TreeHandle)> hint) { m_partialHint = std::move(hint); }
    // The marks of `handle` and its ancestors may have changed: repaint them.
    void MarksChanged(stelvoran::TreeHandle handle);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Qt::CheckStateRole toggles the item's mark through the core ToggleCheck
    // (the whole subtree and the ancestors change with it).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The user toggled the check mark of `handle` (after ToggleCheck ran).
    void checkToggled(stelvoran::TreeHandle handle);
    // A refresh took new items in.
    void itemsAdded();

private:
    struct Node {
        stelvoran::TreeHandle parent { stelvoran::kNoItem };
        int row { 0 };
        std::vector<stelvoran::TreeHandle> children;
    };
    // What the listener recorded; shared with the listener, which may still
    // run on a worker thread while the model goes away.
    struct Pending;

    void Rebuild();
    void ApplyExpansion(QTreeView* view, stelvoran::TreeHandle from);
    const Node* FindNode(stelvoran::TreeHandle handle) const;

    stelvoran::TreeModel& m_tree;
    IconForImage m_icons;
    std::shared_ptr<Pending> m_pending;
    std::unordered_map<stelvoran::TreeHandle, Node> m_nodes; // kNoItem: the invisible root
    std::vector<QPointer<QTreeView>> m_views;
    std::optional<std::unordered_set<stelvoran::TreeHandle>> m_visible;
    std::function<bool(stelvoran::TreeHandle)> m_partialHint;
    QTimer m_timer;
};
