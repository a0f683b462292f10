/*
 * Draws a channel picture with a thumb picture over it and turns keys, left-button presses and
 * drags into positions held within [minimum, maximum]. Hit-testing and thumb placement both use
 * the geometry from geometry(), so a new width or thumb picture moves both alike. setPosition is
 * the only place the position changes and it never emits; the event handlers emit positionMoved
 * after calling it.
 */
#include "ui/widgets/bitmap_slider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace hx1::ui {

// Tab reaches the slider; the arrows move it.
CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

CBitmapSlider::CBitmapSlider(int controlId, QWidget* parent) : CBitmapSlider(parent)
{
    m_controlId = controlId;
}

void CBitmapSlider::setChannel(const QImage& image)
{
    m_channel = image;
    update();
}

void CBitmapSlider::setThumb(const QImage& image)
{
    m_thumb = image;
    update();
}

void CBitmapSlider::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum collapses the range to one value, and the current position is
    // pulled back inside: at position 5 in 0..5, setRange(0, 3) leaves it at 3 with no signal.
    m_maximum = qMax(minimum, maximum);
    setPosition(m_position);
}

void CBitmapSlider::setPosition(int position)
{
    const int held = qBound(m_minimum, position, m_maximum);
    if (held != m_position) {
        m_position = held;
        update();
    }
}

SliderGeometry CBitmapSlider::geometry() const
{
    return {width(), m_thumb.width(), m_minimum, m_maximum};
}

QSize CBitmapSlider::sizeHint() const
{
    return m_channel.isNull() ? QSize(100, 20) : m_channel.size();
}

void CBitmapSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_channel.isNull())
        painter.drawImage(QPoint(0, 0), m_channel);
    if (!m_thumb.isNull()) {
        const int left = SliderThumbLeft(geometry(), m_position);
        // The thumb is centred vertically: a 20-pixel-high slider with a 12-pixel thumb puts its
        // top at 4.
        painter.drawImage(QPoint(left, (height() - m_thumb.height()) / 2), m_thumb);
    }
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(QColor(0xff, 0xd0, 0x40), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event)
{
    // The arrows move the thumb one step, Home and End to the ends, as a press there would.
    int position = m_position;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        position = m_position - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        position = m_position + 1;
        break;
    case Qt::Key_Home:
        position = m_minimum;
        break;
    case Qt::Key_End:
        position = m_maximum;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A step against an end (Left at the minimum) is still accepted but emits nothing, unlike a
    // mouse press.
    const int before = m_position;
    setPosition(position);
    if (m_position != before)
        emit positionMoved(m_controlId, m_position);
}

void CBitmapSlider::focusInEvent(QFocusEvent* event)
{
    // Only focus that came by Tab or Backtab turns the ring on, so a click never shows it.
    m_keyboardFocus =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event)
{
    m_keyboardFocus = false;
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // mouseMoveEvent follows the pointer only while this is set.
    m_dragging = true;
    setPosition(SliderPositionAt(geometry(), int(event->position().x())));
    emit positionMoved(m_controlId, m_position);
    event->accept();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const int position = SliderPositionAt(geometry(), int(event->position().x()));
    if (position != m_position) {
        setPosition(position);
        emit positionMoved(m_controlId, m_position);
    }
    event->accept();
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag; each move already reported its position, so release emits
    // nothing.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace hx1::ui
