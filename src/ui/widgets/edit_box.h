// CEditBox: a single-line edit with its own text and background colours.
#pragma once

#include <QColor>
#include <QLineEdit>

namespace hx1::ui {

class CEditBox : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditBox(QWidget* parent = nullptr);

    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }

private:
    void applyColors();

    QColor m_textColor = Qt::black;
    QColor m_backgroundColor = Qt::white;
};

} // namespace hx1::ui
