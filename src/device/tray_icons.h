// The tray icon as the keyboard drives it: a remembered icon (keyboard present or not) and
// a busy icon for the moment the keyboard says so.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

#include "device/main_window_port.h"

namespace hx1 {

class TrayIcons {
public:
    /// `pause` is how long a change holds the in-progress mark after setting the icon (1 ms).
    explicit TrayIcons(MainWindowPort& window,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(1));
    /// Waits for the change threads still running.
    ~TrayIcons();
    TrayIcons(const TrayIcons&) = delete;
    TrayIcons& operator=(const TrayIcons&) = delete;

    /// Sets `id` at once and remembers it (141 with a keyboard, 128 without).
    void remember(int id);
    /// On a short thread of its own: shows the busy icon 142.
    void showBusy();
    /// On a short thread of its own: shows the remembered icon again.
    void restore();

    int remembered() const { return m_remembered.load(); }

private:
    struct Change {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void startChange(bool busy);
    void apply(int id);

    MainWindowPort& m_window;
    std::chrono::milliseconds m_pause;
    std::atomic<int> m_remembered{tray_icon::NoKeyboard};
    // Held while a change is in progress, so changes reach the window one at a time.
    std::mutex m_inProgress;
    std::mutex m_threadsLock;
    std::list<Change> m_threads;
};

} // namespace hx1
