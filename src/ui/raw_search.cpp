#include "ui/raw_search.h"

#include "recovery/carving/carving_scan.h"
#include "app/session.h"
#include "thumbs/thumbnail_requests.h"
#include "ui/hide_column_view.h"
#include "ui/property_list_model.h"
#include "ui/qt_page.h"
#include "ui/thumbs_list_ctrl.h"
#include "ui/window_placement.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

using namespace stelvoran;

namespace {

const QString kThumbsNote = QStringLiteral(
    "To maintain the speed of recovery, thumbnails preview window is cleared after every 2000 thumbnails.");
const QString kClearingPreview = QStringLiteral("Clearing current preview window...");

// The box layout below `layout` that holds `widget`, with its place there.
QBoxLayout* HoldingLayout(QLayout* layout, QWidget* widget, int* at)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            *at = i;
            return qobject_cast<QBoxLayout*>(layout);
        }
        if (QBoxLayout* inner = HoldingLayout(item->layout(), widget, at))
            return inner;
    }
    return nullptr;
}

// Puts `replacement` where `widget` is, with its stretch, and hides `widget`.
void ReplaceInLayout(QWidget* widget, QWidget* replacement)
{
    int at = -1;
    QWidget* parent = widget->parentWidget();
    if (QBoxLayout* box = parent ? HoldingLayout(parent->layout(), widget, &at) : nullptr) {
        box->insertWidget(at, replacement, box->stretch(at));
    }
    widget->hide();
}

QVector<PropertyListModel::Column> TypeColumns()
{
    return { { QStringLiteral("Extension"), 100 }, { QStringLiteral("Count"), 100 },
        { QStringLiteral("Folder Name"), 100 } };
}

}

CRawSearch::CRawSearch(Session& session, QWidget* parent)
    : CCarvingPage(session, CarveKind::Photo, parent)
{
    m_requests = std::make_unique<thumbs::ThumbnailRequests>([this](std::uint64_t key, thumbs::Thumbnail&& made) {
        std::lock_guard lock(m_mutex);
        m_made.push_back({ key, std::move(made) });
    });
    m_thumbTimer.setInterval(kFeedIntervalMs);
    connect(&m_thumbTimer, &QTimer::timeout, this, &CRawSearch::FeedThumbnails);
    BuildPhotoControls();
}

CRawSearch::~CRawSearch()
{
    // The scan ends first, then the thumbnail worker, which hands its
    // thumbnails to this page.
    WindDown();
    m_thumbTimer.stop();
    m_requests.reset();
}

void CRawSearch::BuildPhotoControls()
{
    m_typeModel = new PropertyListModel(this);
    m_typeModel->SetColumns(TypeColumns());

    // Type step: the type list instead of the chooser and its two buttons.
    m_typeList = new CHideColumn;
    m_typeList->setObjectName(QStringLiteral("photoTypeList"));
    m_typeList->SetPropertyList(m_typeModel);
    if (auto* chooser = findChild<QTreeView*>(QStringLiteral("extensionList")))
        ReplaceInLayout(chooser, m_typeList);
    for (const char* name : { "checkAllButton", "uncheckAllButton" }) {
        if (auto* button = findChild<QPushButton*>(QString::fromLatin1(name)))
            button->hide();
    }

    // Results step: the type list with its counts, and the thumbnail view
    // with its note.
    m_resultTypes = new CHideColumn;
    m_resultTypes->setObjectName(QStringLiteral("photoResultTypes"));
    m_resultTypes->SetPropertyList(m_typeModel);
    if (auto* found = findChild<CHideColumn*>(QStringLiteral("foundTypesList")))
        ReplaceInLayout(found, m_resultTypes);
    m_thumbs = new CThumbsListCtrl;
    if (auto* recovered = findChild<QListView*>(QStringLiteral("recoveredView")))
        ReplaceInLayout(recovered, m_thumbs);
    if (auto* note = findChild<QLabel*>(QStringLiteral("clearedNote"))) {
        // The note beside the view is always shown.
        auto* thumbsNote = new QLabel(kThumbsNote);
        thumbsNote->setObjectName(QStringLiteral("thumbsNote"));
        thumbsNote->setWordWrap(true);
        ReplaceInLayout(note, thumbsNote);
    }
    connect(m_thumbs, &CThumbsListCtrl::cleared, this, [this] {
        // The items the view held are gone: their thumbnails are not needed.
        m_requests->Forget();
        m_requestedRows = 0;
        ShowClearingNotice();
    });
    connect(m_thumbs, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const ThumbsListModel::Item* item = m_thumbs->Model()->At(index.row()); item && !item->name.isEmpty())
            Open(item->path.toStdString());
    });
}

// The Photo definitions' two record pairs and the type list built from them.
bool CRawSearch::LoadDefinitions()
{
    CarvingState& state = m_session.carving;
    CarvingOutcome outcome = LoadPhotoDefinitions(state, GeneralFile(), AdvancedFile());
    if (!outcome.ok) {
        QuitForDefinitions(outcome.error);
        return false;
    }
    m_shownCounts.assign(state.photoTypes.size(), 0);
    ShowTypeRows();
    return true;
}

// Every picture type is searched: there is nothing to choose.
bool CRawSearch::PrepareScan()
{
    return true;
}

void CRawSearch::ShowTypeRows()
{
    const CarvingState& state = m_session.carving;
    QVector<QStringList> rows;
    for (std::size_t i = 0; i < state.photoTypes.size(); ++i) {
        const PhotoTypeRow& row = state.photoTypes[i];
        const std::uint64_t count = i < m_shownCounts.size() ? m_shownCounts[i] : 0;
        rows.push_back({ QString::fromStdString(row.extension), QString::number(count),
            QString::fromStdString(row.folderName) });
    }
    m_typeModel->SetRows(rows);
    m_typeList->ApplyColumnWidths();
    m_resultTypes->ApplyColumnWidths();
}

void CRawSearch::ScanStarting()
{
    CarvingState& state = m_session.carving;
    state.photoCount = 0;
    for (auto& row : state.photoTypes) {
        row.count = 0;
        row.incompleteFound = 0;
    }
    m_shownCounts.assign(state.photoTypes.size(), 0);
    ShowTypeRows();
    ForgetThumbnails();
    {
        std::lock_guard lock(m_mutex);
        m_reportedTypes.clear();
    }
    m_thumbs->Clear();
    m_stopped = false;
    m_scanEnded = false;
    // Counted as the scan reports them; the scan's own counts once it ends.
    state.onReport = [this](const CarvedFileReport& report) {
        std::lock_guard lock(m_mutex);
        m_reportedTypes.push_back(report.extension);
    };
    m_thumbTimer.start();
}

// On the scan's worker: each finished picture is handed over by its name
// and written file, unless the scan was stopped. Its thumbnail is made from
// the file, so the scan keeps none of its bytes and never waits.
void CRawSearch::RunScan(CarveBlockSource& source, const CarveScanParams& params)
{
    CarvingState& state = m_session.carving;
    PhotoHandler handler = [this, &state](const std::string& name, const std::string& path, std::uint64_t,
                               std::span<const std::uint8_t>, bool) {
        if (state.stop.load())
            return;
        std::lock_guard lock(m_mutex);
        m_carved.push_back({ name, path });
    };
    PhotoCarvingThread(state, PageInterface(), source, params, handler);
}

// Adds the pictures carved since the last feed to the view, gives the
// items their thumbnails made since then, asks for the ones still missing,
// and raises the counts of the types reported.
void CRawSearch::FeedThumbnails()
{
    std::vector<Carved> carved;
    std::vector<Made> made;
    std::vector<std::string> reported;
    {
        std::lock_guard lock(m_mutex);
        carved.swap(m_carved);
        made.swap(m_made);
        reported.swap(m_reportedTypes);
    }
    const CarvingState& state = m_session.carving;
    std::vector<int> changed;
    for (const std::string& type : reported) {
        // The type's row: the first whose text begins with the extension.
        for (std::size_t i = 0; i < state.photoTypes.size() && i < m_shownCounts.size(); ++i) {
            if (state.photoTypes[i].extension.rfind(type, 0) == 0) {
                ++m_shownCounts[i];
                changed.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    for (int row : changed)
        m_typeModel->SetCell(row, 1, QString::number(m_shownCounts[static_cast<std::size_t>(row)]));
    if (!carved.empty() && !m_stopped.load()) {
        QVector<ThumbsListModel::Item> items;
        items.reserve(static_cast<qsizetype>(carved.size()));
        for (Carved& picture : carved) {
            ThumbsListModel::Item item;
            item.name = QString::fromStdString(picture.name);
            item.path = QString::fromStdString(picture.path);
            item.decoded = false;
            item.pending = true;
            item.key = m_nextKey++;
            items.push_back(std::move(item));
        }
        m_thumbs->AddThumbnails(items);
    }
    // The view's items carry consecutive keys from its first one.
    ThumbsListModel* model = m_thumbs->Model();
    if (const ThumbsListModel::Item* first = model->At(0)) {
        const std::uint64_t firstKey = first->key;
        for (Made& thumbnail : made) {
            if (thumbnail.key < firstKey || thumbnail.key - firstKey >= static_cast<std::uint64_t>(model->Count()))
                continue;
            const int row = static_cast<int>(thumbnail.key - firstKey);
            if (model->At(row)->pending)
                model->SetThumbnail(row, std::move(thumbnail.thumbnail.image), thumbnail.thumbnail.decoded);
        }
    }
    RequestThumbnails();
    if (m_scanEnded && ThumbnailsWaiting() == 0) {
        m_thumbTimer.stop();
        emit thumbnailsDone();
    }
}

// Asks for every missing thumbnail, the items on screen last so they are
// made first. The requests are bounded above the view's limit, so none is
// dropped; when none waits while items still lack one (a result that raced
// with a Forget), they are asked for again.
void CRawSearch::RequestThumbnails()
{
    ThumbsListModel* model = m_thumbs->Model();
    const bool askAgain = m_requests->Waiting() == 0;
    for (int row = m_requestedRows; row < model->Count(); ++row) {
        if (model->At(row)->pending)
            m_requests->Request(model->At(row)->key, model->At(row)->path.toStdString());
    }
    if (askAgain) {
        for (int row = 0; row < std::min(m_requestedRows, model->Count()); ++row) {
            if (model->At(row)->pending)
                m_requests->Request(model->At(row)->key, model->At(row)->path.toStdString());
        }
    }
    m_requestedRows = model->Count();
    for (int row : m_thumbs->VisibleRows()) {
        if (model->At(row)->pending)
            m_requests->Request(model->At(row)->key, model->At(row)->path.toStdString());
    }
}

void CRawSearch::ForgetThumbnails()
{
    m_requests->Forget();
    std::lock_guard lock(m_mutex);
    m_carved.clear();
    m_made.clear();
    m_requestedRows = 0;
}

int CRawSearch::ThumbnailsWaiting() const
{
    const ThumbsListModel* model = m_thumbs->Model();
    int waiting = 0;
    for (int row = 0; row < model->Count(); ++row)
        waiting += model->At(row)->pending ? 1 : 0;
    return waiting;
}

// The scan has ended: the last pictures reach the view (none after a
// Stop), and the counts are the scan's own. The thumbnails not made yet
// follow on the timer.
void CRawSearch::ScanEnded()
{
    m_scanEnded = true;
    FeedThumbnails();
    if (ThumbnailsWaiting() > 0)
        m_thumbTimer.start();
    const CarvingState& state = m_session.carving;
    m_shownCounts.resize(state.photoTypes.size());
    for (std::size_t i = 0; i < state.photoTypes.size(); ++i)
        m_shownCounts[i] = state.photoTypes[i].count;
    ShowTypeRows();
}

// No picture is added after a Stop; the items already shown still get
// their thumbnails.
void CRawSearch::StopRequested()
{
    m_stopped = true;
    std::lock_guard lock(m_mutex);
    m_carved.clear();
}

void CRawSearch::ResultsCleared()
{
    ForgetThumbnails();
    m_thumbs->Clear();
    std::fill(m_shownCounts.begin(), m_shownCounts.end(), 0);
    ShowTypeRows();
}

// The two-line notice while the view is emptied; it goes by itself, and the
// scan does not wait for it.
void CRawSearch::ShowClearingNotice()
{
    ShowPassingNotice(m_notice, QStringLiteral("previewClearingNotice"), kClearingPreview, kThumbsNote);
}
