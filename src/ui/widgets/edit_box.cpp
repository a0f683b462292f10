/*
 * Gives a QLineEdit its own text and background colours through its palette, and supplies a
 * validator that takes digits only.
 */
#include "ui/widgets/edit_box.h"

namespace hx1::ui {

QValidator::State DigitsValidator::validate(QString& input, int&) const
{
    // Empty text passes and there is no Intermediate state: "12" is Acceptable, "12a" is refused
    // outright.
    for (const QChar c : input)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    return Acceptable;
}

CEditBox::CEditBox(QWidget* parent) : QLineEdit(parent)
{
    applyColors();
}

void CEditBox::setTextColor(const QColor& color)
{
    m_textColor = color;
    applyColors();
}

void CEditBox::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    applyColors();
}

void CEditBox::applyColors()
{
    // Starting from the current palette changes only the Text and Base roles; the constructor
    // applies the defaults, black on white.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, m_textColor);
    palette.setColor(QPalette::Base, m_backgroundColor);
    setPalette(palette);
}

} // namespace hx1::ui
