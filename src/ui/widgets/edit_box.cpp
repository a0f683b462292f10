#include "ui/widgets/edit_box.h"

namespace hx1::ui {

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
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, m_textColor);
    palette.setColor(QPalette::Base, m_backgroundColor);
    setPalette(palette);
}

} // namespace hx1::ui
