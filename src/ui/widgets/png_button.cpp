#include "ui/widgets/png_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPolygon>

#include "ui/skin/placement.h"

namespace hx1::ui {

CPngButton::CPngButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

CPngButton::CPngButton(int controlId, QWidget* parent) : CPngButton(parent)
{
    m_controlId = controlId;
}

void CPngButton::setSurfaces(const ButtonSurfaces& surfaces)
{
    m_surfaces = surfaces;
    update();
}

void CPngButton::setSourcePoint(QPoint point)
{
    m_source = point;
    update();
}

void CPngButton::setCheckedState(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    update();
}

ButtonFace CPngButton::face() const
{
    return ChooseButtonFace(isEnabled(), isDown(), m_hovered, m_checked);
}

void CPngButton::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void CPngButton::setDisabledTextColor(const QColor& color)
{
    m_disabledTextColor = color;
    update();
}

void CPngButton::setOverlay(uint32_t colour, int opacityPercent, bool on)
{
    m_overlayColour = colour & 0xFFFFFFu;
    m_overlayOpacity = ClampOpacity(opacityPercent);
    m_overlayOn = on;
    update();
}

void CPngButton::setOverlayColour(uint32_t colour)
{
    setOverlay(colour, m_overlayOpacity, m_overlayOn);
}

void CPngButton::setOverlayOpacity(int opacityPercent)
{
    setOverlay(m_overlayColour, opacityPercent, m_overlayOn);
}

void CPngButton::setOverlayOn(bool on)
{
    setOverlay(m_overlayColour, m_overlayOpacity, on);
}

void CPngButton::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

void CPngButton::setMarkColor(const QColor& color)
{
    m_markColor = color;
    update();
}

void CPngButton::setBaseColourFlag(int profile, bool on)
{
    if (profile >= 0 && profile < ProfileCount)
        m_baseColour[size_t(profile)] = on;
}

bool CPngButton::baseColourFlag(int profile) const
{
    return profile >= 0 && profile < ProfileCount && m_baseColour[size_t(profile)];
}

QSize CPngButton::sizeHint() const
{
    return size();
}

const QImage& CPngButton::faceSurface(ButtonFace face) const
{
    switch (face) {
    case ButtonFace::Hover:
        return m_surfaces.hover;
    case ButtonFace::Pressed:
        return m_surfaces.pressed;
    case ButtonFace::Disabled:
        return m_surfaces.disabled;
    case ButtonFace::Checked:
        return m_surfaces.checked;
    case ButtonFace::Normal:
        break;
    }
    return m_surfaces.normal;
}

void CPngButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const SkinRect from = FaceSourceRect({m_source.x(), m_source.y()}, width(), height());
    const QImage& surface = faceSurface(face());
    QImage area = surface.isNull() ? QImage()
                                   : surface.copy(from.x, from.y, from.width, from.height)
                                         .convertToFormat(QImage::Format_RGB32);
    if (area.isNull()) {
        area = QImage(size(), QImage::Format_RGB32);
        area.fill(Qt::black);
    }
    if (face() == ButtonFace::Disabled && m_surfaces.disabledShade.isValid()) {
        QPainter shade(&area);
        shade.fillRect(area.rect(), m_surfaces.disabledShade);
    }
    if (m_overlayOn) {
        for (int y = 0; y < area.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(area.scanLine(y));
            for (int x = 0; x < area.width(); ++x) {
                const QRgb p = line[x];
                const uint32_t mixed = BlendOverlay(
                    MakeColour(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))),
                    m_overlayColour, m_overlayOpacity);
                line[x] = qRgb(ColourRed(mixed), ColourGreen(mixed), ColourBlue(mixed));
            }
        }
    }
    painter.drawImage(QPoint(0, 0), area);

    if (m_marked) {
        // A small triangle in the top-right corner marks an assigned key.
        const int s = qMax(4, qMin(width(), height()) / 4);
        const QPolygon corner({QPoint(width() - s, 0), QPoint(width(), 0), QPoint(width(), s)});
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_markColor);
        painter.drawPolygon(corner);
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(isEnabled() ? m_textColor : m_disabledTextColor);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
}

void CPngButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CPngButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CPngButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void SkinButton(CPngButton& button, const IniFile& layout, std::string_view section,
                std::string_view key, const ButtonSurfaces& surfaces)
{
    const SkinButtonPlacement placed = SkinButtonLayout(layout, section, key);
    button.setGeometry(ToQRect(placed.rect));
    button.setSurfaces(surfaces);
    button.setSourcePoint(QPoint(placed.source.x, placed.source.y));
    if (!placed.enabled)
        button.setEnabled(false);
}

void PlaceWithSource(CPngButton& button, const IniFile& layout, std::string_view section,
                     std::string_view key, std::string_view sourceSection,
                     std::string_view sourceKey, const QImage& image)
{
    const SourcedPlacement placed =
        PlaceWithSourceLayout(layout, section, key, sourceSection, sourceKey);
    button.setGeometry(ToQRect(placed.rect));
    button.setSurfaces(ButtonSurfaces::uniform(image));
    button.setSourcePoint(QPoint(placed.source.x, placed.source.y));
}

} // namespace hx1::ui
