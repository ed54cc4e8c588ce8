#include "ui/raw_search.h"

#include "recovery/carving/carving_scan.h"
#include "app/session.h"
#include "thumbs/thumbnail_maker.h"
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
    m_maker = std::make_unique<thumbs::ThumbnailMaker>([this](thumbs::MadeThumbnail&& made) {
        std::lock_guard lock(m_mutex);
        if (!m_stopped.load())
            m_made.push_back(std::move(made));
    });
    m_thumbTimer.setInterval(kFeedIntervalMs);
    connect(&m_thumbTimer, &QTimer::timeout, this, &CRawSearch::FeedThumbnails);
    BuildPhotoControls();
}

CRawSearch::~CRawSearch()
{
    // The scan hands pictures to the maker: it ends first, then the maker.
    m_maker->Cancel();
    WindDown();
    m_thumbTimer.stop();
    m_maker.reset();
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
    connect(m_thumbs, &CThumbsListCtrl::cleared, this, &CRawSearch::ShowClearingNotice);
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
    {
        std::lock_guard lock(m_mutex);
        m_made.clear();
        m_reportedTypes.clear();
    }
    m_thumbs->Clear();
    m_stopped = false;
    m_maker->Resume();
    // Counted as the scan reports them; the scan's own counts once it ends.
    state.onReport = [this](const CarvedFileReport& report) {
        std::lock_guard lock(m_mutex);
        m_reportedTypes.push_back(report.extension);
    };
    m_thumbTimer.start();
}

// On the scan's worker: each finished picture goes to the maker, unless
// the scan was stopped.
void CRawSearch::RunScan(CarveBlockSource& source, const CarveScanParams& params)
{
    CarvingState& state = m_session.carving;
    thumbs::ThumbnailMaker& maker = *m_maker;
    PhotoHandler handler = [&state, &maker](const std::string& name, const std::string& path, std::uint64_t,
                               std::span<const std::uint8_t> bytes, bool complete) {
        if (state.stop.load())
            return;
        maker.Submit(name, path, complete ? bytes : std::span<const std::uint8_t>());
    };
    PhotoCarvingThread(state, PageInterface(), source, params, handler);
}

// Moves the thumbnails made since the last feed into the view and raises
// the counts of the types reported.
void CRawSearch::FeedThumbnails()
{
    std::vector<thumbs::MadeThumbnail> made;
    std::vector<std::string> reported;
    {
        std::lock_guard lock(m_mutex);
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
    if (made.empty() || m_stopped.load())
        return;
    QVector<ThumbsListModel::Item> items;
    items.reserve(static_cast<qsizetype>(made.size()));
    for (auto& thumbnail : made) {
        items.push_back({ QString::fromStdString(thumbnail.name), QString::fromStdString(thumbnail.path),
            std::move(thumbnail.thumbnail.image), thumbnail.thumbnail.decoded });
    }
    m_thumbs->AddThumbnails(items);
}

// The scan has ended: the last thumbnails reach the view (none after a
// Stop), and the counts are the scan's own.
void CRawSearch::ScanEnded()
{
    if (!m_stopped.load())
        m_maker->WaitIdle();
    m_thumbTimer.stop();
    FeedThumbnails();
    const CarvingState& state = m_session.carving;
    m_shownCounts.resize(state.photoTypes.size());
    for (std::size_t i = 0; i < state.photoTypes.size(); ++i)
        m_shownCounts[i] = state.photoTypes[i].count;
    ShowTypeRows();
}

void CRawSearch::StopRequested()
{
    m_stopped = true;
    m_maker->Cancel();
    std::lock_guard lock(m_mutex);
    m_made.clear();
}

void CRawSearch::ResultsCleared()
{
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
