#include "velhub/sim_backend.h"

#include <sys/prctl.h>

namespace velhub {

namespace {
// Consumer reports carry report id 3, then the 16-bit usage little-endian.
constexpr uint8_t ConsumerReportId = 3;
// The kernel may fire a sleeping thread's timer up to its timer slack late (50 us by default);
// one nanosecond asks for the exact time.
constexpr unsigned long DeliveryTimerSlackNs = 1;
// Even an exact timer wakes the thread some tens of microseconds late (a virtual machine's
// timer interrupt and the switch back in), which alone would add 5 % to a 1 ms answer. The
// thread sleeps until this long before the answer is due and spins the rest, without yielding:
// a thread that yields on a busy machine hands its processor over for a whole time slice.
constexpr std::chrono::microseconds SpinWindow{150};
} // namespace

SimBackend::SimBackend(std::shared_ptr<hx1::sim::Emulator> emulator)
    : m_emulator(std::move(emulator))
{
    m_emulator->setPresenceObserver([this](bool present) {
        Event e;
        e.due = std::chrono::steady_clock::now();
        e.presence = true;
        e.count = present ? 1 : 0;
        enqueue(std::move(e));
    });
}

SimBackend::~SimBackend()
{
    stop();
    m_emulator->setPresenceObserver({});
}

bool SimBackend::start(Sink& sink)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return true;
    m_sink = &sink;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimBackend::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_sink = nullptr;
    m_queue.clear();
}

int SimBackend::deviceCount()
{
    return m_emulator->plugged() ? 1 : 0;
}

bool SimBackend::writeVendor(const uint8_t* report, size_t length)
{
    if (!m_emulator->plugged())
        return false;
    const auto sent = std::chrono::steady_clock::now();
    auto answer = m_emulator->handleReport(report, length);
    if (answer) {
        Event e;
        e.due = sent + m_emulator->faults().latency;
        e.collection = Collection::Vendor;
        e.bytes.assign(answer->begin(), answer->end());
        enqueue(std::move(e));
    }
    return true;
}

bool SimBackend::writeStatus(const uint8_t* data, size_t length)
{
    if (!m_emulator->plugged())
        return false;
    m_emulator->receiveStatus(data, length);
    return true;
}

bool SimBackend::sendConsumer(uint16_t usage)
{
    if (!m_emulator->plugged())
        return false;
    Event e;
    e.due = std::chrono::steady_clock::now();
    e.collection = Collection::Consumer;
    e.bytes = {ConsumerReportId, static_cast<uint8_t>(usage), static_cast<uint8_t>(usage >> 8)};
    enqueue(std::move(e));
    return true;
}

void SimBackend::enqueue(Event event)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_queue.empty();
        m_queue.push_back(std::move(event));
    }
    // Events leave in order, so one queued behind another changes nothing the delivery thread
    // waits for; waking it anyway would only take the processor from the sender.
    if (first)
        m_wake.notify_all();
}

void SimBackend::run()
{
    ::prctl(PR_SET_TIMERSLACK, DeliveryTimerSlackNs, 0, 0, 0);
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_queue.empty()) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            continue;
        }
        const auto due = m_queue.front().due;
        const auto now = std::chrono::steady_clock::now();
        if (due - now > SpinWindow) {
            m_wake.wait_until(lock, due - SpinWindow);
            continue; // the queue may have changed meanwhile
        }
        if (now < due) {
            // Spun without the lock, so that the host can queue its next report meanwhile.
            lock.unlock();
            while (std::chrono::steady_clock::now() < due) {
            }
            lock.lock();
            continue;
        }
        Event e = std::move(m_queue.front());
        m_queue.pop_front();
        Sink* sink = m_sink;
        lock.unlock();
        if (sink != nullptr) {
            if (e.presence)
                sink->onPresence(e.count);
            else
                sink->onInput(e.collection, e.bytes.data(), e.bytes.size());
        }
        lock.lock();
    }
}

} // namespace velhub
