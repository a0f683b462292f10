// CBitmapSlider: a slider drawn from a channel picture and a thumb picture. While the thumb
// moves (press on the channel, then drag) it emits positionMoved(controlId, position), the
// message 0x28D1 with wParam = control id and lParam = position; connect it with
// Qt::QueuedConnection to have it posted.
#pragma once

#include <QImage>
#include <QWidget>

#include "skin/button_face.h"

namespace hx1::ui {

class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned MoveMessage = 0x28D1;

    explicit CBitmapSlider(QWidget* parent = nullptr);
    CBitmapSlider(int controlId, QWidget* parent);

    int controlId() const { return m_controlId; }
    void setControlId(int id) { m_controlId = id; }

    void setChannel(const QImage& image);
    void setThumb(const QImage& image);
    const QImage& channel() const { return m_channel; }
    const QImage& thumb() const { return m_thumb; }

    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    /// Sets the position (held to the range) without emitting.
    void setPosition(int position);
    int position() const { return m_position; }
    bool isDragging() const { return m_dragging; }

    /// Geometry used for hit-testing: the widget width as track, the thumb picture's width.
    SliderGeometry geometry() const;

    QSize sizeHint() const override;

signals:
    /// Emitted on the press and on every drag step that changes the position; the press emits
    /// even when the position does not change, so the window can refresh its picture.
    void positionMoved(int controlId, int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_controlId = 0;
    QImage m_channel;
    QImage m_thumb;
    int m_minimum = 0;
    int m_maximum = 5;
    int m_position = 0;
    bool m_dragging = false;
    bool m_keyboardFocus = false; // the focus came by Tab: a ring shows it
};

} // namespace hx1::ui
