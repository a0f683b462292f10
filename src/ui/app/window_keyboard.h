// Automatic switching and the D-Bus interface over the main window's keyboard session: the
// one file that knows how their requests reach the keyboard. Every request is an intent of the
// session, in turn with the window's own; a switch asks nothing and leaves unapplied edits
// alone, and without edits the window follows the new profile.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/keyboard_control.h"
#include "focus/auto_switcher.h"
#include "session/session.h"

namespace hx1::ui {

class COrvaneDlg;

class WindowKeyboard : public focus::ProfileTarget,
                       public desktop::KeyboardControl,
                       private session::SessionListener {
public:
    explicit WindowKeyboard(COrvaneDlg& window);
    // Results still to come then tell nobody.
    ~WindowKeyboard() override;

    /// Told on the window thread for every switch the keyboard took (0..2), whoever asked
    /// for it: automatic switching, D-Bus, the window's own buttons and menus.
    void setSwitchObserver(std::function<void(int index)> observer)
    {
        *m_switched = std::move(observer);
    }
    /// Told on the window thread, in order with the switches, for every change of
    /// `modified()` and of `keyboardPresent()`, with the new value.
    void setStateObserver(std::function<void(bool modified, bool present)> observer)
    {
        *m_stateChanged = std::move(observer);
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
    /// Any session thread: results of the intents sent here, and the switches.
    void sessionEvent(const session::SessionEvent& event) override;
    /// Sends `intent`; `done` hears its result, with `failure` as the sentence when it failed.
    void send(session::Intent intent, Done done, std::string failure);

    COrvaneDlg& m_window;
    session::Session* m_session = nullptr;
    std::shared_ptr<std::function<void(int)>> m_switched =
        std::make_shared<std::function<void(int)>>();
    std::shared_ptr<std::function<void(bool, bool)>> m_stateChanged =
        std::make_shared<std::function<void(bool, bool)>>();
    struct Waiting {
        Done done;
        std::string failure;
    };
    std::mutex m_lock;
    std::map<uint64_t, Waiting> m_waiting; // under m_lock
};

} // namespace hx1::ui
