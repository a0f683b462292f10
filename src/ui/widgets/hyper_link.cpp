/*
 * Draws a label as a link whose text colour and underline follow the hover state, and opens its
 * URL on a left-button release inside it. updateColor is called from the constructor, from both
 * colour setters and from the enter and leave handlers, so every change of colour or hover is
 * applied at once.
 */
#include "ui/widgets/hyper_link.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace hx1::ui {

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    updateColor();
}

void CHyperLink::setUrl(const QUrl& url)
{
    m_url = url;
    // An existing tooltip is kept; only an empty one takes the URL text.
    if (toolTip().isEmpty())
        setToolTip(url.toString());
}

void CHyperLink::setUrlOpener(UrlOpener opener)
{
    m_opener = std::move(opener);
}

void CHyperLink::setLinkColor(const QColor& color)
{
    m_linkColor = color;
    updateColor();
}

void CHyperLink::setHoverColor(const QColor& color)
{
    m_hoverColor = color;
    updateColor();
}

bool CHyperLink::open()
{
    emit clicked();
    // clicked() is emitted before the check, so a link with no valid URL still reports the click.
    if (!m_url.isValid() || m_url.isEmpty())
        return false;
    return m_opener ? m_opener(m_url) : QDesktopServices::openUrl(m_url);
}

void CHyperLink::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    updateColor();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event)
{
    m_hovered = false;
    updateColor();
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release still inside the label opens it, so dragging out before releasing
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::updateColor()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_hovered ? m_hoverColor : m_linkColor);
    setPalette(palette);
    QFont underlined = font();
    underlined.setUnderline(m_hovered);
    setFont(underlined);
}

} // namespace hx1::ui
