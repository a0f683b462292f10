#include "ui/main/window_keys.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui/main/lighting_panel_view.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

WindowKeys::WindowKeys(MainWindowFrame& frame) : QObject(frame.frameWidget()), m_frame(frame) {}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* window = m_frame.frameWidget();
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == window || window->isAncestorOf(widget))) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter in the colour set's name ends the rename; elsewhere Enter presses the
            // button the keyboard's focus is on, else OK, the default button. Esc is Cancel:
            // it hides the window.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                if (event->type() == QEvent::KeyPress &&
                    !static_cast<QKeyEvent*>(event)->isAutoRepeat())
                    pressDefaultKey(key, widget);
                return true;
            }
            if (m_frame.lightingPanel().takeKey(widget, key, event->type() == QEvent::KeyPress))
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowKeys::pressDefaultKey(int key, QWidget* widget)
{
    QComboBox* sets = m_frame.lightingPanel().colourSetList();
    if (key == Qt::Key_Escape) {
        m_frame.onCommand(control::Cancel);
        return;
    }
    if (sets && widget == sets->lineEdit()) {
        m_frame.lightingPanel().commitColourSetName();
        return;
    }
    auto* focused = qobject_cast<CPngButton*>(widget);
    if (focused && focused->keyboardFocusShown() && focused->isEnabled()) {
        focused->click();
        return;
    }
    if (CPngButton* ok = m_frame.button(control::Ok); ok && ok->isEnabled())
        ok->click();
}

void WindowKeys::orderTabChain()
{
    // Reading order of the skin: top to bottom, then left to right; a widget that holds
    // another that takes the focus (an editable list's text) counts once.
    QWidget* window = m_frame.frameWidget();
    std::vector<QWidget*> chain;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->isWindow())
            continue;
        bool inner = false;
        for (QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
            if (up->focusPolicy() & Qt::TabFocus)
                inner = true;
        if (!inner)
            chain.push_back(w);
    }
    std::stable_sort(chain.begin(), chain.end(), [window](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(window, QPoint(0, 0));
        const QPoint pb = b->mapTo(window, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

} // namespace hx1::ui
