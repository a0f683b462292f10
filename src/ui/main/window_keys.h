// WindowKeys: the keyboard in the main window: Enter and Esc anywhere in it, the keys the
// lighting panel takes, and Tab in the skin's reading order.
#pragma once

#include <QObject>

#include "ui/main/window_frame.h"

class QWidget;

namespace hx1::ui {

class WindowKeys : public QObject {
public:
    explicit WindowKeys(MainWindowFrame& frame);

    /// Tab walks every control in the skin's reading order.
    void orderTabChain();

protected:
    /// Installed on the application: keys pressed in any widget of the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Enter or Esc pressed on `widget` of the window.
    void pressDefaultKey(int key, QWidget* widget);

    MainWindowFrame& m_frame;
};

} // namespace hx1::ui
