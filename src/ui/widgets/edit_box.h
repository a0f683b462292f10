// CEditBox: a single-line edit with its own text and background colours.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QValidator>

namespace hx1::ui {

/// Takes text made of the digits 0 to 9 only (or none). Checked character by character: a
/// regular expression would bring its matcher's code and compiled pattern into memory for this.
class DigitsValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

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
