#include "ui/main/profile_file_button.h"

#include <QPainter>

namespace hx1::ui {
namespace {

// The skin draws the folder symbol in the first 27 pixels of the face and its word after it.
constexpr int SymbolWidth = 28;
// Room between the symbol and the profile name, so that they never touch.
constexpr int CaptionGap = 6;
constexpr int Inset = 5;

} // namespace

QImage ClearFaceArea(const QImage& face, const QRect& area, int sampleX)
{
    QImage out = face.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(out.rect());
    if (inside.isEmpty() || sampleX < 0 || sampleX >= out.width())
        return out;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const QRgb fill = line[sampleX];
        for (int x = inside.left(); x <= inside.right(); ++x)
            line[x] = fill;
    }
    return out;
}

CProfileFileButton::CProfileFileButton(int controlId, QWidget* parent)
    : CPngButton(controlId, parent)
{
}

QRect CProfileFileButton::captionRect() const
{
    const int left = SymbolWidth + CaptionGap;
    return QRect(left, Inset, width() - left - Inset, height() - 2 * Inset);
}

bool CProfileFileButton::cutOwnFaces()
{
    const QPoint from = sourcePoint() - QPoint(1, 1);
    const QRect own(from, size());
    const ButtonSurfaces& given = surfaces();
    for (const QImage* face :
         {&given.normal, &given.hover, &given.pressed, &given.disabled, &given.checked})
        if (m_ownFacesCut || (!face->isNull() && !face->rect().contains(own)))
            return false;
    // The fill is sampled just inside the right edge, past the end of the skin's word.
    const int sampleX = width() - Inset - 2;
    const auto cut = [&](const QImage& surface) {
        // The skin's word starts right after the symbol: all of it goes, gap included.
        const QRect wordArea = captionRect().adjusted(SymbolWidth - captionRect().left(), 0, 0, 0);
        return surface.isNull() ? surface : ClearFaceArea(surface.copy(own), wordArea, sampleX);
    };
    const ButtonSurfaces& s = surfaces();
    setSurfaces({cut(s.normal), cut(s.hover), cut(s.pressed), cut(s.disabled), cut(s.checked)});
    setSourcePoint(QPoint(1, 1));
    m_ownFacesCut = true;
    return true;
}

void CProfileFileButton::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void CProfileFileButton::paintEvent(QPaintEvent* event)
{
    CPngButton::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(isEnabled() ? textColor() : disabledTextColor());
    const QRect r = captionRect();
    painter.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_caption, Qt::ElideRight, r.width()));
}

} // namespace hx1::ui
