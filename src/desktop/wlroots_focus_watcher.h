// The wlroots focus watcher (sway, Wayfire, labwc, ...): the foreign toplevel management
// protocol's "activated" state. The protocol tells no process id, so rules by executable do
// not match there; the program's own windows are known by their app id.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "desktop/stop_pipe.h"
#include "focus/focus_watcher.h"

namespace hx1::desktop {

class WlrootsFocusWatcher : public focus::FocusWatcher {
public:
    /// `display` empty: $WAYLAND_DISPLAY.
    explicit WlrootsFocusWatcher(std::string display = {});
    ~WlrootsFocusWatcher() override;

    std::string name() const override { return "wlroots"; }
    bool start(Sink sink, std::string* error) override;
    void stop() override;

    /// Whether the compositor on `display` offers the protocol.
    static bool Available(const std::string& display = {});

    struct State;

private:
    void run();

    std::string m_display;
    std::unique_ptr<State> m_state;
    StopPipe m_stopPipe;
    std::thread m_thread;
};

} // namespace hx1::desktop
