// The sector range slider: geometry, pixel maps, mouse and keyboard handling,
// and painting.

#include "ui/range_slider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <utility>

namespace {

using Wide = unsigned __int128;

// The colour of the highlight range.
const QColor kVisualColour(255, 255, 150);

}

CRangeSlider::CRangeSlider(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    UpdateGeometry();
}

QSize CRangeSlider::sizeHint() const
{
    return { 300, 24 };
}

QSize CRangeSlider::minimumSizeHint() const
{
    return { 60, 16 };
}

void CRangeSlider::SetMinMax(quint64 a, quint64 b)
{
    if (a > b)
        std::swap(a, b);
    m_min = a;
    m_max = b;
    Normalise();
    update();
}

void CRangeSlider::SetRange(quint64 left, quint64 right)
{
    m_left = left;
    m_right = right;
    Normalise();
    update();
}

void CRangeSlider::SetVisualMinMax(quint64 a, quint64 b)
{
    m_visualMin = a;
    m_visualMax = b;
    update();
}

void CRangeSlider::SetVisualMode(bool on)
{
    m_visualMode = on;
    update();
}

void CRangeSlider::Normalise()
{
    if (m_min > m_left) {
        m_left = m_min;
        emit rangeChanged(LeftChanged);
    }
    if (m_left > m_right) {
        m_right = m_left;
        emit rangeChanged(RightChanged);
    }
    if (m_max < m_right) {
        m_right = m_max;
        emit rangeChanged(RightChanged);
    }
    if (m_right < m_left) {
        m_left = m_right;
        emit rangeChanged(LeftChanged);
    }
}

void CRangeSlider::UpdateGeometry() const
{
    const int h = height();
    m_arrowWidth = h * 3 / 4;
    // A widget narrower than its two arrows has no inner width; the maps
    // below treat that as a single pixel position rather than dividing by it.
    m_innerWidth = std::max(0, width() - 2 * m_arrowWidth);
    const int xl = PixelOf(m_left);
    const int xr = PixelOf(m_right);
    m_leftArrowRect = QRect(xl, 0, m_arrowWidth, h);
    m_rightArrowRect = QRect(xr + m_arrowWidth, 0, m_arrowWidth, h);
}

int CRangeSlider::PixelOf(quint64 value) const
{
    // round(innerWidth * (value - min) / span), exact in 128 bits: the
    // product of a 64-bit span and a pixel width cannot overflow there.
    const quint64 span = m_max - m_min;
    if (span == 0 || m_innerWidth <= 0 || value <= m_min)
        return 0;
    const quint64 offset = std::min(value, m_max) - m_min;
    const Wide scaled = Wide(2) * Wide(unsigned(m_innerWidth)) * offset + span;
    return int(scaled / (Wide(2) * span));
}

quint64 CRangeSlider::ValueAt(qint64 pixel) const
{
    const quint64 span = m_max - m_min;
    if (pixel <= 0 || span == 0 || m_innerWidth <= 0)
        return m_min;
    if (pixel >= m_innerWidth)
        return m_max;
    const Wide offset = Wide(quint64(pixel)) * span / Wide(unsigned(m_innerWidth));
    return m_min + quint64(offset);
}

void CRangeSlider::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateGeometry();
}

void CRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    update();
    if (m_tracking)
        return;
    UpdateGeometry();
    const QPoint point = event->position().toPoint();
    // The bar lies strictly between the two arrows.
    const QRect bar(QPoint(m_leftArrowRect.right() + 1, 0), QPoint(m_rightArrowRect.left() - 1, height() - 1));
    int centre = 0;
    if (m_leftArrowRect.contains(point)) {
        m_trackPart = TrackLeft;
        centre = m_leftArrowRect.left() + m_arrowWidth / 2;
    } else if (m_rightArrowRect.contains(point)) {
        m_trackPart = TrackRight;
        centre = m_rightArrowRect.left() + m_arrowWidth / 2;
    } else if (bar.isValid() && bar.contains(point)) {
        m_trackPart = TrackBar;
        centre = (m_leftArrowRect.right() + 1 + m_rightArrowRect.left()) / 2;
    } else {
        return;
    }
    m_dragOffsetX = point.x() - centre;
    m_tracking = true;
    // Qt delivers the moves of a pressed button to this widget until release,
    // which is the capture the drag needs.
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    DragTo(event->position().toPoint().x());
}

void CRangeSlider::DragTo(int x)
{
    UpdateGeometry();
    const qint64 p = qint64(x) - m_dragOffsetX;
    int change = BothChanged;
    switch (m_trackPart) {
    case TrackLeft:
        m_left = std::clamp(ValueAt(p - m_arrowWidth / 2), m_min, m_right);
        change = LeftChanged;
        break;
    case TrackRight: {
        const quint64 before = m_right;
        m_right = std::clamp(ValueAt(p - m_arrowWidth * 3 / 2), m_left, m_max);
        change = m_right != before ? RightChanged : LeftChanged;
        break;
    }
    default: {
        // The bar keeps its width: its centre follows the mouse and it stops
        // against either limit.
        const quint64 width = m_right - m_left;
        const quint64 half = width / 2;
        const quint64 centre = ValueAt(p - m_arrowWidth);
        if (centre - m_min <= half)
            m_left = m_min;
        else
            m_left = centre - half;
        if (m_max - m_left <= width)
            m_left = m_max - width;
        m_right = m_left + width;
        change = BothChanged;
        break;
    }
    }
    UpdateGeometry();
    emit rangeChanged(change);
    update();
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_tracking = false;
    update();
}

void CRangeSlider::keyPressEvent(QKeyEvent* event)
{
    const bool forward = event->key() == Qt::Key_Right;
    const bool backward = event->key() == Qt::Key_Left;
    if ((!forward && !backward) || (event->modifiers() & Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    StepKey(forward, event->modifiers() & Qt::ShiftModifier);
}

void CRangeSlider::StepKey(bool forward, bool rightOnly)
{
    UpdateGeometry();
    const quint64 span = m_max - m_min;
    if (span == 0 || m_innerWidth <= 0)
        return;
    // One step is one pixel of the slider. The ends are taken to their
    // nearest pixels, moved, and mapped back to sectors.
    qint64 l = PixelOf(m_left);
    qint64 r = PixelOf(m_right);
    const int delta = forward ? 1 : -1;
    r += delta;
    if (!rightOnly)
        l += delta;
    if (l < 0 || r > m_innerWidth || r < l)
        return;
    quint64 newLeft = rightOnly ? m_left : ValueAt(l);
    quint64 newRight = ValueAt(r);
    // Where a pixel holds less than two sectors, mapping back to whole
    // sectors can land on the same sector again; the moved ends then step
    // one sector so that a held key never stalls.
    if (forward) {
        if (!rightOnly && newLeft <= m_left)
            newLeft = m_left + 1;
        if (newRight <= m_right)
            newRight = m_right + 1;
        if (newRight > m_max)
            return;
    } else {
        if (!rightOnly && newLeft >= m_left) {
            if (m_left == m_min)
                return;
            newLeft = m_left - 1;
        }
        if (newRight >= m_right)
            newRight = m_right - 1;
        if (newRight < newLeft)
            return;
    }
    m_left = newLeft;
    m_right = newRight;
    UpdateGeometry();
    emit rangeChanged(rightOnly ? LeftChanged : BothChanged);
    update();
}

void CRangeSlider::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void CRangeSlider::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CRangeSlider::paintEvent(QPaintEvent*)
{
    UpdateGeometry();
    const int h = height();
    const int aw = m_arrowWidth;
    const QPalette& pal = palette();
    QPainter painter(this);

    painter.fillRect(rect(), QColor(192, 192, 192));
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const int xl = m_leftArrowRect.left();
    const int xr = m_rightArrowRect.left() - aw;

    // The bar between the arrows.
    const QRect bar(QPoint(xl + aw + 1, 1), QPoint(xr + aw - 1, h - 2));
    if (bar.isValid())
        painter.fillRect(bar, Qt::white);

    if (m_visualMode && m_right > m_visualMin && m_left < m_visualMax) {
        const int vl = std::max(PixelOf(std::max(m_visualMin, m_left)) + aw, bar.left());
        const int vr = std::min(PixelOf(std::min(m_visualMax, m_right)) + aw, bar.right());
        if (vr >= vl)
            painter.fillRect(QRect(QPoint(vl, bar.top()), QPoint(vr, bar.bottom())), kVisualColour);
    }

    auto drawArrow = [&](const QRect& box, bool pointsRight, bool dragged) {
        if (box.width() <= 0 || box.height() <= 0)
            return;
        painter.fillRect(box, pal.color(QPalette::Button));
        if (!dragged) {
            const QRect edge = box.adjusted(1, 1, -1, -1);
            painter.setPen(pal.color(QPalette::Light));
            painter.drawLine(edge.topLeft(), edge.topRight());
            painter.drawLine(edge.topLeft(), edge.bottomLeft());
            painter.setPen(pal.color(QPalette::Dark));
            painter.drawLine(edge.bottomLeft(), edge.bottomRight());
            painter.drawLine(edge.topRight(), edge.bottomRight());
        }
        // A triangle pointing at the bar: its base a third in from the outer
        // side over the middle third of the height, its tip two thirds in.
        const int w = box.width();
        const int baseX = pointsRight ? box.left() + w / 3 : box.right() - w / 3;
        const int tipX = pointsRight ? box.left() + w * 2 / 3 : box.right() - w * 2 / 3;
        const QPolygon triangle({ QPoint(baseX, box.top() + h / 3), QPoint(baseX, box.top() + h * 2 / 3),
            QPoint(tipX, box.top() + h / 2) });
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        painter.drawPolygon(triangle);
        painter.setBrush(Qt::NoBrush);
    };
    drawArrow(m_leftArrowRect, true, m_tracking && m_trackPart == TrackLeft);
    drawArrow(m_rightArrowRect, false, m_tracking && m_trackPart == TrackRight);

    if (hasFocus() && bar.width() > 6 && bar.height() > 6) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = bar.adjusted(3, 3, -3, -3);
        option.backgroundColor = Qt::white;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
