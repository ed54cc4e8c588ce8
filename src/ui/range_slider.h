#pragma once

// A horizontal two-handled slider over a range of sectors: two arrow buttons
// mark the left and right ends of the chosen range within min ... max, and
// the bar between them can be dragged as a whole. The arrow keys move the
// range one pixel's worth of sectors (Shift: only the right end).
//
// Values are unsigned 64-bit sector numbers; the pixel maps work in 128-bit
// arithmetic so that no disk size overflows them, and a zero span or a zero
// width never divides.

#include <QWidget>

#include <QRect>

class CRangeSlider : public QWidget {
    Q_OBJECT

public:
    // Which end a change moved: the left end, the right end, or both
    // together (the bar was dragged or the range stepped by a key).
    enum Change { LeftChanged = 0, RightChanged = 1, BothChanged = 2 };

    // What a drag holds.
    enum TrackPart { TrackLeft = 0, TrackRight = 1, TrackBar = 2 };

    explicit CRangeSlider(QWidget* parent = nullptr);

    // Sets the limits (swapped when given the wrong way round), then
    // normalises the range into them, notifying each correction, and redraws.
    void SetMinMax(quint64 a, quint64 b);

    // Sets both ends, then normalises; only corrections made by Normalise
    // are notified, never the values given.
    void SetRange(quint64 left, quint64 right);

    // An optional highlight drawn over the bar where it overlaps the range
    // (shown only while SetVisualMode(true)).
    void SetVisualMinMax(quint64 a, quint64 b);
    void SetVisualMode(bool on);

    quint64 Min() const { return m_min; }
    quint64 Max() const { return m_max; }
    quint64 Left() const { return m_left; }
    quint64 Right() const { return m_right; }

    // Keeps min <= left <= right <= max: a left end below min is raised to
    // it (LeftChanged), a right end below the left end is raised to it
    // (RightChanged), a right end above max is lowered to it (RightChanged),
    // and a left end above the right end is lowered to it (LeftChanged).
    void Normalise();

    // The pixel geometry for the current size and range: each arrow is three quarters of the height wide, and the inner
    // width, onto which min ... max maps, is the width less both arrows.
    int ArrowWidth() const { UpdateGeometry(); return m_arrowWidth; }
    int InnerWidth() const { UpdateGeometry(); return m_innerWidth; }
    QRect LeftArrowRect() const { UpdateGeometry(); return m_leftArrowRect; }
    QRect RightArrowRect() const { UpdateGeometry(); return m_rightArrowRect; }
    bool Tracking() const { return m_tracking; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Sent synchronously on every change the user makes and on every
    // correction of Normalise; `change` is a Change value.
    void rangeChanged(int change);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Recomputes the geometry below from the size and the range; cheap,
    // and done before every use since a hidden widget gets no resize event.
    void UpdateGeometry() const;
    int PixelOf(quint64 value) const;
    // The value at pixel offset `pixel` of the inner width (clamped to the
    // limits; a pixel left of the inner width gives min).
    quint64 ValueAt(qint64 pixel) const;
    void DragTo(int x);
    void StepKey(bool forward, bool rightOnly);

    quint64 m_min { 0 };
    quint64 m_max { 1 };
    quint64 m_left { 0 };
    quint64 m_right { 1 };
    quint64 m_visualMin { 0 };
    quint64 m_visualMax { 0 };
    bool m_visualMode { false };
    mutable int m_arrowWidth { 10 };
    mutable int m_innerWidth { 0 };
    bool m_tracking { false };
    int m_trackPart { TrackLeft };
    mutable QRect m_leftArrowRect;
    mutable QRect m_rightArrowRect;
    int m_dragOffsetX { 0 };
};
