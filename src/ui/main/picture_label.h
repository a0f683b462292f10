// A static picture of the main window that reports clicks (the lighting switch, direction,
// colourful and colour-choice pictures, the painting tools).
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace hx1::ui {

class PictureLabel : public QLabel {
    Q_OBJECT
public:
    PictureLabel(int controlId, QWidget* parent) : QLabel(parent), m_controlId(controlId) {}
    int controlId() const { return m_controlId; }
    void setPicture(const QImage& image, const QString& name)
    {
        m_name = name;
        setPixmap(QPixmap::fromImage(image));
    }
    /// The file name of the picture shown (tests read it).
    QString pictureName() const { return m_name; }

signals:
    void clicked(int controlId);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked(m_controlId);
    }

private:
    int m_controlId = 0;
    QString m_name;
};

} // namespace hx1::ui
