// The sector range controls: the slider, its four number fields, their
// labels and the help button, kept in step with each other.

#include "ui/sector_range_box.h"

#include "ui/range_slider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// A field's number; digits beyond what 64 bits hold saturate (the slider
// then lowers them to its maximum).
bool ParseSector(const QString& text, quint64& value)
{
    // Surrounding whitespace is ignored. Empty text or any non-digit, including a sign, makes the
    // field count as empty and leaves value untouched.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (QChar c : trimmed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const quint64 parsed = trimmed.toULongLong(&ok);
    // Only digits remain at this point, so toULongLong fails only on overflow. For example, 20
    // nines exceed 18446744073709551615 and are stored as that maximum instead.
    value = ok ? parsed : std::numeric_limits<quint64>::max();
    return true;
}

QLineEdit* MakeField(QWidget* parent, const char* name, bool readOnly)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    // Sector numbers only: up to the 20 digits of a 64-bit value.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,20}")), edit));
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

}

void SectorRangeBox::SetHelpToolTip(const QString& text)
{
    m_helpButton->setToolTip(text);
}

SectorRangeBox::SectorRangeBox(QWidget* parent)
    : QWidget(parent)
{
    auto* rangeLabel = MakeLabel(
        this, "rangeLabel", QStringLiteral("You can change the range of sectors by moving the edges of slider:"));
    m_helpButton = new QToolButton(this);
    m_helpButton->setObjectName("rangeHelpButton");
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setToolTip(QStringLiteral("Sector Range"));

    m_slider = new CRangeSlider(this);
    m_slider->setObjectName("rangeSlider");
    // The slider starts at 0 ... 0 so that its ends are defined before the fields exist; SetLimits
    // at the end of the constructor then fills the fields to match.
    m_slider->SetMinMax(0, 0);
    m_slider->SetRange(0, 0);

    m_minEdit = MakeField(this, "minEdit", true);
    m_startEdit = MakeField(this, "startEdit", false);
    m_endEdit = MakeField(this, "endEdit", false);
    m_maxEdit = MakeField(this, "maxEdit", true);

    auto* top = new QHBoxLayout;
    top->addWidget(rangeLabel, 1);
    top->addWidget(m_helpButton);

    auto* fields = new QGridLayout;
    fields->addWidget(MakeLabel(this, "minLabel", QStringLiteral("Min")), 0, 0);
    fields->addWidget(MakeLabel(this, "startLabel", QStringLiteral("Start Sector")), 0, 1);
    fields->addWidget(MakeLabel(this, "endLabel", QStringLiteral("End Sector")), 0, 2);
    fields->addWidget(MakeLabel(this, "maxLabel", QStringLiteral("Max")), 0, 3);
    fields->addWidget(m_minEdit, 1, 0);
    fields->addWidget(m_startEdit, 1, 1);
    fields->addWidget(m_endEdit, 1, 2);
    fields->addWidget(m_maxEdit, 1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_slider);
    layout->addLayout(fields);

    // Only Start and End react to editing. Min and Max are read-only and are written only by
    // SetLimits.
    connect(m_slider, &CRangeSlider::rangeChanged, this, [this](int) { OnSliderChanged(); });
    connect(m_startEdit, &QLineEdit::editingFinished, this, &SectorRangeBox::OnFieldEdited);
    connect(m_endEdit, &QLineEdit::editingFinished, this, &SectorRangeBox::OnFieldEdited);
    connect(m_helpButton, &QToolButton::clicked, this, &SectorRangeBox::ShowHelp);

    SetLimits(0, 0);
}

QString SectorRangeBox::HelpText()
{
    return QStringLiteral(
        "\u2018Sector Range\u2019 option provides facility to specify the range of start and end sectors of "
        "storage media within which you want to perform searching for lost data. Please drag Left and Right "
        "edges of Slider to enter sector range or you can also enter these values in \u2018Start Sector\u2019 "
        "and \u2018End Sector\u2019 fields manually.");
}

void SectorRangeBox::SetLimits(quint64 min, quint64 max)
{
    // Signals are blocked, so limits set from code emit no rangeChanged.
    const QSignalBlocker blocker(m_slider);
    m_slider->SetMinMax(min, max);
    // The range is read back from the slider rather than taken from the arguments, so the fields
    // show the limits the slider actually kept.
    m_slider->SetRange(m_slider->Min(), m_slider->Max());
    m_minEdit->setText(QString::number(m_slider->Min()));
    m_maxEdit->setText(QString::number(m_slider->Max()));
    ShowSliderRange();
}

void SectorRangeBox::SetRange(quint64 start, quint64 end)
{
    const QSignalBlocker blocker(m_slider);
    m_slider->SetRange(start, end);
    ShowSliderRange();
}

void SectorRangeBox::ShowSliderRange()
{
    m_startEdit->setText(QString::number(m_slider->Left()));
    m_endEdit->setText(QString::number(m_slider->Right()));
}

quint64 SectorRangeBox::Min() const
{
    return m_slider->Min();
}

quint64 SectorRangeBox::Max() const
{
    return m_slider->Max();
}

quint64 SectorRangeBox::Start() const
{
    // An empty field also yields 0; HasStart tells that case apart from a real 0.
    quint64 value = 0;
    return ParseSector(m_startEdit->text(), value) ? value : 0;
}

quint64 SectorRangeBox::End() const
{
    quint64 value = 0;
    return ParseSector(m_endEdit->text(), value) ? value : 0;
}

bool SectorRangeBox::HasStart() const
{
    quint64 value = 0;
    return ParseSector(m_startEdit->text(), value);
}

bool SectorRangeBox::HasEnd() const
{
    quint64 value = 0;
    return ParseSector(m_endEdit->text(), value);
}

void SectorRangeBox::OnSliderChanged()
{
    ShowSliderRange();
    emit rangeChanged(m_slider->Left(), m_slider->Right());
}

void SectorRangeBox::OnFieldEdited()
{
    // The slider's ends are the defaults, because ParseSector leaves a value untouched when it
    // fails. For example, with the slider at 10 ... 900, start emptied and end set to 500, the
    // range becomes 10 ... 500.
    quint64 start = m_slider->Left();
    quint64 end = m_slider->Right();
    const bool hasStart = ParseSector(m_startEdit->text(), start);
    const bool hasEnd = ParseSector(m_endEdit->text(), end);
    const quint64 oldLeft = m_slider->Left();
    const quint64 oldRight = m_slider->Right();
    {
        // The slider's own corrections are shown below, field by field, so
        // that a field the user emptied stays empty.
        const QSignalBlocker blocker(m_slider);
        m_slider->SetRange(start, end);
    }
    // Only fields that parsed are rewritten, with the slider's kept value. For example, typing
    // 5000 with Max 4096 shows 4096.
    if (hasStart)
        m_startEdit->setText(QString::number(m_slider->Left()));
    if (hasEnd)
        m_endEdit->setText(QString::number(m_slider->Right()));
    // The signal is emitted only on a real change, so Enter on an unchanged field emits nothing,
    // and neither does a value brought back to the old end.
    if (m_slider->Left() != oldLeft || m_slider->Right() != oldRight)
        emit rangeChanged(m_slider->Left(), m_slider->Right());
}

void SectorRangeBox::ShowHelp()
{
    // The box is modal; exec returns once the user presses Ok.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Message"), HelpText(), QMessageBox::Ok, this);
    box.setObjectName("rangeHelpMessage");
    box.exec();
}
