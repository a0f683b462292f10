// A main window for tests of the device link: records every call in order as a short
// event string ("reload", "closeChildren", "hide", "open", "led", "relabel 1",
// "lightingReread", "tray 141") and lets the test say when the window is ready.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/main_window_port.h"

namespace hx1::test {

class RecordingWindow : public MainWindowPort {
public:
    explicit RecordingWindow(bool ready = true) : m_ready(ready) {}

    void sendReload() override { record("reload"); }
    void sendCloseChildren() override { record("closeChildren"); }
    void hideWindow() override { record("hide"); }
    void postOpen() override { record("open"); }
    void sendLedChanged() override { record("led"); }
    void relabelGKeys(int page) override { record("relabel " + std::to_string(page)); }
    void startLightingReread() override { record("lightingReread"); }
    void setTrayIcon(int id) override { record("tray " + std::to_string(id)); }
    bool windowReady() const override { return m_ready.load(); }

    void setReady(bool ready) { m_ready = ready; }

    /// Runs before each event is recorded (for example to look at other state then).
    void onEvent(std::function<void(const std::string&)> hook)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hook = std::move(hook);
    }

    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }
    /// Waits until at least `n` events were recorded.
    bool waitForEvents(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, limit, [this, n] { return m_events.size() >= n; });
    }

private:
    void record(std::string event)
    {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            hook = m_hook;
        }
        if (hook)
            hook(event);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back(std::move(event));
        }
        m_changed.notify_all();
    }

    std::atomic<bool> m_ready;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::function<void(const std::string&)> m_hook;
};

} // namespace hx1::test
