/*
 * A skinned colour button: a click runs the picker (the installed function or QColorDialog),
 * stores the chosen 24-bit colour and emits colourChosen. Painting draws the skinned face first
 * and a framed swatch of the colour over it.
 */
#include "ui/widgets/skin_color_button.h"

#include <QColorDialog>
#include <QPainter>

namespace hx1::ui {

CSkinColorButton::CSkinColorButton(QWidget* parent) : CPngButton(parent)
{
    // Every click runs choose(); its result is not used here.
    connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
}

CSkinColorButton::CSkinColorButton(int controlId, QWidget* parent) : CSkinColorButton(parent)
{
    setControlId(controlId);
}

void CSkinColorButton::setColour(uint32_t colour)
{
    // Bits above the low 24 are dropped; for example, 0xFF123456 is stored as 0x123456.
    m_colour = colour & 0xFFFFFFu;
    update();
}

void CSkinColorButton::setColourPicker(ColourPicker picker)
{
    m_picker = std::move(picker);
}

std::optional<uint32_t> CSkinColorButton::PickWithDialog(uint32_t current, QWidget* parent)
{
    const QColor chosen = QColorDialog::getColor(
        QColor(ColourRed(current), ColourGreen(current), ColourBlue(current)), parent);
    // An invalid colour means the dialog was cancelled.
    if (!chosen.isValid())
        return std::nullopt;
    return MakeColour(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
}

bool CSkinColorButton::choose()
{
    const std::optional<uint32_t> chosen =
        m_picker ? m_picker(m_colour, this) : PickWithDialog(m_colour, this);
    if (!chosen)
        return false;
    setColour(*chosen);
    emit colourChosen(controlId(), m_colour);
    return true;
}

void CSkinColorButton::paintEvent(QPaintEvent* event)
{
    CPngButton::paintEvent(event);
    // The chosen colour as a swatch inside the skinned face.
    QPainter painter(this);
    // The inset is a fifth of the shorter side, but at least 2. A 40x24 button gets inset 4 and a
    // 32x16 swatch.
    const int inset = qMax(2, qMin(width(), height()) / 5);
    const QRect swatch = rect().adjusted(inset, inset, -inset, -inset);
    painter.fillRect(swatch,
                     QColor(ColourRed(m_colour), ColourGreen(m_colour), ColourBlue(m_colour)));
    painter.setPen(QColor(40, 40, 40));
    // The frame is drawn one pixel smaller so its right and bottom lines fall inside the swatch.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

} // namespace hx1::ui
