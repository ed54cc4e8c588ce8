#pragma once

// The sector range controls of the Deep Search and carving pages: the label
// "You can change the range of sectors by moving the edges of slider:", the
// range slider, and below it four number fields with their labels, from left
// to right "Min" (read-only), "Start Sector", "End Sector" and "Max"
// (read-only), plus a help button.
//
// Moving the slider writes its ends into the Start Sector and End Sector
// fields. Editing one of those fields (Enter or leaving the field) moves the
// slider to the typed value, kept within Min ... Max and in order, and the
// field then shows where the slider ended up. A field the user empties stays
// empty (the page's Next reports it) and leaves the slider where it was.
//
// Object names of the children: "rangeLabel", "rangeSlider", "minLabel",
// "minEdit", "startLabel", "startEdit", "endLabel", "endEdit", "maxLabel",
// "maxEdit", "rangeHelpButton".

#include <QWidget>

class CRangeSlider;
class QLabel;
class QLineEdit;
class QToolButton;

class SectorRangeBox : public QWidget {
    Q_OBJECT

public:
    explicit SectorRangeBox(QWidget* parent = nullptr);

    // Sets the limits (a disk's sectors, 0 ... sector count) and the range
    // to the whole of them; the four fields show min, min, max, max. Limits
    // given the wrong way round are swapped. Emits nothing.
    void SetLimits(quint64 min, quint64 max);

    // Narrows the range (a partition's start and end), kept within the
    // limits and in order; the Start and End fields show the result. Emits
    // nothing.
    void SetRange(quint64 start, quint64 end);

    // The values of the four fields. Start() and End() are 0 when their
    // field is empty; HasStart() and HasEnd() tell an empty field apart.
    quint64 Min() const;
    quint64 Max() const;
    quint64 Start() const;
    quint64 End() const;
    bool HasStart() const;
    bool HasEnd() const;

    // The slider's own range (equal to Start() and End() unless a field was
    // emptied).
    CRangeSlider* Slider() const { return m_slider; }

    // The text of the help button's message box (caption "Message",
    // question icon).
    static QString HelpText();

    // The help button's tooltip (each page words it its own way).
    void SetHelpToolTip(const QString& text);

signals:
    // The user moved the range, with the slider or by editing a field.
    void rangeChanged(quint64 start, quint64 end);

private:
    void OnSliderChanged();
    void OnFieldEdited();
    void ShowHelp();
    void ShowSliderRange();

    CRangeSlider* m_slider { nullptr };
    QLineEdit* m_minEdit { nullptr };
    QLineEdit* m_startEdit { nullptr };
    QLineEdit* m_endEdit { nullptr };
    QLineEdit* m_maxEdit { nullptr };
    QToolButton* m_helpButton { nullptr };
};
