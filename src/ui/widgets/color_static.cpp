/*
 * Paints a QLabel's text itself in its own colour, over its own background colour when one is set,
 * keeping the label's font, alignment and word wrap.
 */
#include "ui/widgets/color_static.h"

#include <QPainter>

namespace hx1::ui {

ColorStatic::ColorStatic(QWidget* parent) : QLabel(parent) {}

ColorStatic::ColorStatic(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ColorStatic::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void ColorStatic::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void ColorStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backgroundColor.isValid())
        painter.fillRect(rect(), m_backgroundColor);
    painter.setFont(font());
    painter.setPen(m_textColor);
    // Wrapping is passed as a flag because drawText wraps only when told.
    painter.drawText(contentsRect(), int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0),
                     text());
}

} // namespace hx1::ui
