/*
 * Builds the find bar over a file list and turns its fields into a FileFilter on request. A text
 * field restarts a single-shot pause timer on each edit and applies on Return; the type box,
 * Deleted only and Clear apply at once. Every path ends in ApplyNow, which stops any pending pause
 * and emits filterChanged. Receivers then call Filter(), which reads the fields and marks
 * unreadable size and date texts in red.
 */
#include "ui/find_bar.h"

#include "results/file_types.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace stelvoran;

namespace {

QLineEdit* MakeField(QWidget* parent, const char* name, const QString& placeholder, int width)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(true);
    // Wide enough for its placeholder and the clear button, never clipped.
    const int needed = field->fontMetrics().horizontalAdvance(placeholder) + 40;
    // A positive width is a fixed width that still grows to fit the placeholder; 0 lets the field
    // stretch from that minimum. Example: width 100 with a placeholder needing 120 pixels gives
    // 120.
    if (width > 0)
        field->setFixedWidth(std::max(width, needed));
    else
        field->setMinimumWidth(needed);
    return field;
}

}

CFindBar::CFindBar(QWidget* parent)
    : QWidget(parent)
{
    // Two rows, so the bar never needs more width than the list has: the
    // name, type and state first, the size and date ranges below.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout;
    auto* ranges = new QHBoxLayout;
    rows->addLayout(layout);
    rows->addLayout(ranges);
    m_name = MakeField(this, "findName", QStringLiteral("Find name (* and ? allowed)"), 0);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("findType"));
    // The longest group name would otherwise squeeze the name field.
    m_type->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_type->setMinimumContentsLength(12);
    // The first item carries an empty string as its data, which Filter reads as no type
    // restriction; each group item carries its own name.
    m_type->addItem(QStringLiteral("All types"), QString());
    for (std::string_view group : FileTypeGroups()) {
        const QString text = QString::fromUtf8(group.data(), static_cast<qsizetype>(group.size()));
        m_type->addItem(text, text);
    }
    m_deleted = new QCheckBox(QStringLiteral("Deleted only"), this);
    m_deleted->setObjectName(QStringLiteral("findDeleted"));
    m_minSize = MakeField(this, "findMinSize", QStringLiteral("min size"), 100);
    m_maxSize = MakeField(this, "findMaxSize", QStringLiteral("max size"), 100);
    m_since = MakeField(this, "findSince", QStringLiteral("from YYYY-MM-DD"), 140);
    m_until = MakeField(this, "findUntil", QStringLiteral("to YYYY-MM-DD"), 140);
    m_minSize->setToolTip(QStringLiteral("Bytes, or a number with K, M or G"));
    m_maxSize->setToolTip(m_minSize->toolTip());
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setObjectName(QStringLiteral("findClear"));

    // Stretch 1 gives the name field the row's spare width.
    layout->addWidget(m_name, 1);
    layout->addWidget(m_type);
    layout->addWidget(m_deleted);
    layout->addWidget(m_clear);
    ranges->addWidget(new QLabel(QStringLiteral("Size:"), this));
    ranges->addWidget(m_minSize);
    ranges->addWidget(new QLabel(QStringLiteral("-"), this));
    ranges->addWidget(m_maxSize);
    ranges->addSpacing(12);
    ranges->addWidget(new QLabel(QStringLiteral("Date:"), this));
    ranges->addWidget(m_since);
    ranges->addWidget(new QLabel(QStringLiteral("-"), this));
    ranges->addWidget(m_until);
    ranges->addStretch(1);

    m_pause.setSingleShot(true);
    m_pause.setInterval(kTypingPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &CFindBar::ApplyNow);
    for (QLineEdit* field : { m_name, m_minSize, m_maxSize, m_since, m_until }) {
        // Each edit restarts the pause, so the filter applies only after typing stops for
        // kTypingPauseMs. textEdited fires only on user edits, so the clear() calls in ClearFields
        // do not start it.
        connect(field, &QLineEdit::textEdited, this, [this] { m_pause.start(); });
        connect(field, &QLineEdit::returnPressed, this, &CFindBar::ApplyNow);
    }
    // A choice in the box or a click on the check box is one deliberate change, so it applies
    // without a pause.
    connect(m_type, &QComboBox::currentIndexChanged, this, &CFindBar::ApplyNow);
    connect(m_deleted, &QCheckBox::toggled, this, &CFindBar::ApplyNow);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        ClearFields();
        ApplyNow();
    });
}

void CFindBar::MarkField(QLineEdit* field, bool readable) const
{
    // An empty style sheet gives the field back its normal look.
    field->setStyleSheet(readable ? QString() : QStringLiteral("color: red"));
}

FileFilter CFindBar::Filter() const
{
    FileFilter filter;
    filter.namePattern = m_name->text().trimmed().toStdString();
    const QString group = m_type->currentData().toString();
    // A chosen group limits the filter to that one group; with All types, types stays empty.
    if (!group.isEmpty())
        filter.types = { group.toStdString() };
    filter.deletedOnly = m_deleted->isChecked();
    // An empty field means no bound and shows as readable. Text that does not parse is marked red
    // and also gives no bound, so the filter applies without it.
    auto readSize = [this](QLineEdit* field) -> std::optional<std::uint64_t> {
        const std::string text = field->text().trimmed().toStdString();
        auto size = text.empty() ? std::nullopt : ParseSizeText(text);
        MarkField(field, text.empty() || size);
        return size;
    };
    auto readDate = [this](QLineEdit* field) -> std::optional<std::uint32_t> {
        const std::string text = field->text().trimmed().toStdString();
        auto day = text.empty() ? std::nullopt : ParseIsoDate(text);
        MarkField(field, text.empty() || day);
        return day;
    };
    filter.minSize = readSize(m_minSize);
    filter.maxSize = readSize(m_maxSize);
    filter.since = readDate(m_since);
    filter.until = readDate(m_until);
    return filter;
}

void CFindBar::ClearFields()
{
    // Stopping the pause keeps an earlier edit from applying after the fields are cleared.
    m_pause.stop();
    // The blockers keep setCurrentIndex and setChecked from each calling ApplyNow, so Clear
    // applies once, from its own handler.
    const QSignalBlocker blockType(m_type);
    const QSignalBlocker blockDeleted(m_deleted);
    for (QLineEdit* field : { m_name, m_minSize, m_maxSize, m_since, m_until }) {
        field->clear();
        MarkField(field, true);
    }
    m_type->setCurrentIndex(0);
    m_deleted->setChecked(false);
}

void CFindBar::ApplyNow()
{
    // Stopping the timer here means a Return or a box change during a pause applies once, not
    // again when the pause ends.
    m_pause.stop();
    emit filterChanged();
}
