// ColorStatic: static text with its own text and background colours.
#pragma once

#include <QColor>
#include <QLabel>

namespace hx1::ui {

class ColorStatic : public QLabel {
    Q_OBJECT
public:
    explicit ColorStatic(QWidget* parent = nullptr);
    ColorStatic(const QString& text, QWidget* parent);

    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    /// An invalid colour draws no background (the window's picture shows through).
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_textColor = Qt::white;
    QColor m_backgroundColor;
};

} // namespace hx1::ui
