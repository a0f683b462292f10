// The X11 focus watcher: the window manager's _NET_ACTIVE_WINDOW on the root window, and the
// WM_CLASS, _NET_WM_NAME and _NET_WM_PID of the window it names.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "desktop/stop_pipe.h"
#include "focus/focus_watcher.h"

namespace hx1::desktop {

class X11FocusWatcher : public focus::FocusWatcher {
public:
    /// `display` empty: $DISPLAY.
    explicit X11FocusWatcher(std::string display = {});
    ~X11FocusWatcher() override;

    std::string name() const override { return "x11"; }
    bool start(Sink sink, std::string* error) override;
    void stop() override;

    /// Whether an X server with an EWMH window manager answers on `display` (empty: $DISPLAY).
    static bool Available(const std::string& display = {});

private:
    struct Connection;
    void run();

    std::string m_display;
    std::unique_ptr<Connection> m_connection;
    Sink m_sink;
    StopPipe m_stopPipe;
    std::thread m_thread;
};

} // namespace hx1::desktop
