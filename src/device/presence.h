// Brings the program in line with a keyboard that was plugged in or removed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "device/main_window_port.h"
#include "device/memory_map.h"
#include "device/transact.h"
#include "device/tray_icons.h"
#include "lang/texts.h"
#include "shell/prompter.h"

namespace hx1 {

class PresenceHandler {
public:
    /// `windowPoll` is the period at which a handler polls `windowReady` (50 ms).
    /// `autoOpenDone` is the process-wide flag: while false, the first arrival opens the
    /// window.
    PresenceHandler(DeviceLink& link, ConfigMirror& mirror, MainWindowPort& window, TrayIcons& tray,
                    Prompter& prompter, const Texts& texts, std::atomic<bool>& autoOpenDone,
                    std::chrono::milliseconds windowPoll = std::chrono::milliseconds(50));
    /// Same as stop().
    ~PresenceHandler();
    PresenceHandler(const PresenceHandler&) = delete;
    PresenceHandler& operator=(const PresenceHandler&) = delete;

    /// Queues a presence event with the number of keyboards now attached. Events are
    /// handled one at a time, in order, each seeing the `deviceCount` of the one before.
    /// Returns at once; safe from the library's callback thread.
    void post(int count);

    /// Finishes the event in progress (a wait for the window ends at once), drops the events
    /// not yet started and joins the worker; later events are ignored. The event in progress
    /// may still be talking to the keyboard, so the input listener that delivers its answers
    /// must outlive this call. Calling it again does nothing.
    void stop();

    /// `check` tells whether a keyboard is attached that this user may not open. While no
    /// keyboard counts, each presence event asks it, and the first true answer shows the
    /// language text `DeviceAccessPromptKey` once per process. Set before the first post().
    void setAccessCheck(std::function<bool()> check) { m_accessCheck = std::move(check); }

    /// Waits until every queued event is handled; false when `limit` passed first.
    bool waitIdle(std::chrono::milliseconds limit);

private:
    void run();
    void handle(int count);

    DeviceLink& m_link;
    ConfigMirror& m_mirror;
    MainWindowPort& m_window;
    TrayIcons& m_tray;
    Prompter& m_prompter;
    const Texts& m_texts;
    std::atomic<bool>& m_autoOpenDone;
    std::chrono::milliseconds m_windowPoll;
    std::function<bool()> m_accessCheck;
    bool m_accessTold = false;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<int> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace hx1
