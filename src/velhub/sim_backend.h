// The backend that talks to the keyboard emulator instead of a real keyboard. Answers reach
// the host on a delivery thread after the emulator's latency, as a full-speed keyboard's
// answers arrive one polling interval later.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/emulator.h"
#include "velhub/backend.h"

namespace velhub {

/// The latency of a keyboard polled every millisecond.
inline constexpr std::chrono::microseconds DefaultSimLatency{1000};

class SimBackend final : public Backend {
public:
    explicit SimBackend(std::shared_ptr<hx1::sim::Emulator> emulator);
    ~SimBackend() override;

    hx1::sim::Emulator& emulator() { return *m_emulator; }

    /// The keyboard sends a consumer-control usage (page switch 0x02FF, 0x0401, 0x1811, ...).
    /// False when the keyboard is not plugged in.
    bool sendConsumer(uint16_t usage);
    void plug() { m_emulator->plug(); }

    /// Another process attached to this keyboard (through the control socket) gets
    /// everything the keyboard sends, as every process reading a real keyboard's node does.
    void addListener(std::shared_ptr<Sink> sink);
    void removeListener(const std::shared_ptr<Sink>& sink);
    void unplug() { m_emulator->unplug(); }

    bool start(Sink& sink) override;
    void stop() override;
    int deviceCount() override;
    bool writeVendor(const uint8_t* report, size_t length) override;
    bool writeStatus(const uint8_t* data, size_t length) override;
    void setListening(Collection, bool) override {}

private:
    struct Event {
        std::chrono::steady_clock::time_point due;
        bool presence = false;
        int count = 0;
        Collection collection = Collection::Vendor;
        // Held in place, as the answers are: no allocation per report.
        hx1::sim::Report bytes{};
        size_t length = 0;
    };
    void enqueue(Event event);
    void run();
    /// Makes the delivery thread wake at `when` (at once when it has passed). Called with
    /// m_mutex held, so that the timer always follows the front of the queue.
    void wakeAt(std::chrono::steady_clock::time_point when);
    /// Sets the timer for `when` and returns false, or returns true when `when` has passed:
    /// the caller then wakes the thread with wakeNow(), best after releasing m_mutex.
    bool armAlarm(std::chrono::steady_clock::time_point when);
    void wakeNow();

    std::shared_ptr<hx1::sim::Emulator> m_emulator;
    std::mutex m_mutex;
    // The delivery thread's alarm: a timer that the sender arms itself, so that the thread
    // needs no wake-up of its own to learn when the next answer is due, and a counter that
    // wakes it at once (an already expired timer is run late by the kernel's timer interrupt).
    int m_timer = -1;
    int m_now = -1;
    std::deque<Event> m_queue;
    Sink* m_sink = nullptr;
    std::vector<std::shared_ptr<Sink>> m_listeners;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace velhub
