// Automatic switching and the D-Bus interface over the main window's keyboard: the one file
// that knows how their requests reach the keyboard. Every request runs on the window's device
// worker, in turn with the window's own work. A switch by the focus asks nothing and leaves
// unapplied edits alone; one asked by another program (D-Bus) asks about them after it has
// answered. Without edits the window follows the new profile.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "desktop/keyboard_control.h"
#include "focus/auto_switcher.h"

namespace hx1::ui {

class COrvaneDlg;

class WindowKeyboard : public focus::ProfileTarget, public desktop::KeyboardControl {
public:
    explicit WindowKeyboard(COrvaneDlg& window) : m_window(window) {}
    // Work still queued on the window's worker may finish after this object; it then tells
    // nobody.
    ~WindowKeyboard() override { *m_switched = nullptr; }

    /// Told on the window thread when a switch made here has reached the keyboard (0..2).
    void setSwitchObserver(std::function<void(int index)> observer)
    {
        *m_switched = std::move(observer);
    }

    // focus::ProfileTarget (the switcher's thread): the cached profile, a queued switch.
    int activeProfile() override;
    bool switchProfile(int index) override;

    // desktop::KeyboardControl (the window thread).
    int activeProfile() const override;
    bool keyboardPresent() const override;
    bool modified() const override;
    void switchProfile(int index, Done done) override;
    void apply(Done done) override;
    void reload(Done done) override;

private:
    /// `settleEdits`: with unapplied edits the window then asks whether to apply or discard
    /// them and shows the new profile (requests of other programs); without it the edits
    /// stay and the view stays (automatic switching).
    void switchTo(int index, Done done, bool settleEdits);

    COrvaneDlg& m_window;
    std::shared_ptr<std::function<void(int)>> m_switched =
        std::make_shared<std::function<void(int)>>();
};

} // namespace hx1::ui
