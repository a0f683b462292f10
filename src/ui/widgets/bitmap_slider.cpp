#include "ui/widgets/bitmap_slider.h"

#include <QMouseEvent>
#include <QPainter>

namespace hx1::ui {

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent) {}

CBitmapSlider::CBitmapSlider(int controlId, QWidget* parent) : QWidget(parent)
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
        painter.drawImage(QPoint(left, (height() - m_thumb.height()) / 2), m_thumb);
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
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
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace hx1::ui
