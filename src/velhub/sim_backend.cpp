#include "velhub/sim_backend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iterator>

namespace velhub {

namespace {
// Consumer reports carry report id 3, then the 16-bit usage little-endian.
constexpr uint8_t ConsumerReportId = 3;
// Even an exact timer wakes the thread some tens of microseconds late (a virtual machine's
// timer interrupt and the switch back in), which alone would add 5 % to a 1 ms answer. The
// thread sleeps until this long before the answer is due and spins the rest, without yielding:
// a thread that yields on a busy machine hands its processor over for a whole time slice.
constexpr std::chrono::microseconds SpinWindow{150};
} // namespace

SimBackend::SimBackend(std::shared_ptr<hx1::sim::Emulator> emulator)
    : m_emulator(std::move(emulator)),
      // steady_clock is CLOCK_MONOTONIC, so its time points arm the timer as they are.
      m_timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      m_now(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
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
    if (m_timer >= 0)
        ::close(m_timer);
    if (m_now >= 0)
        ::close(m_now);
}

bool SimBackend::start(Sink& sink)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return true;
    if (m_timer < 0 || m_now < 0)
        return false;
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
        wakeAt(std::chrono::steady_clock::time_point{});
    }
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
    std::chrono::microseconds late{0};
    auto answer = m_emulator->handleReport(report, length, &late);
    if (answer) {
        Event e;
        // A late answer comes after its time, so answers to later reports may pass it.
        e.due = sent + m_emulator->latency() + late;
        e.collection = Collection::Vendor;
        e.bytes = *answer;
        e.length = answer->size();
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

void SimBackend::addListener(std::shared_ptr<Sink> sink)
{
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::move(sink));
}

void SimBackend::removeListener(const std::shared_ptr<Sink>& sink)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_listeners, sink);
}

bool SimBackend::sendConsumer(uint16_t usage)
{
    if (!m_emulator->plugged())
        return false;
    Event e;
    e.due = std::chrono::steady_clock::now();
    e.collection = Collection::Consumer;
    e.bytes[0] = ConsumerReportId;
    e.bytes[1] = static_cast<uint8_t>(usage);
    e.bytes[2] = static_cast<uint8_t>(usage >> 8);
    e.length = 3;
    enqueue(std::move(e));
    return true;
}

void SimBackend::enqueue(Event event)
{
    bool now = false;
    {
        std::lock_guard lock(m_mutex);
        // Events leave in the order they are due (in the order queued when due together), so
        // one queued behind another changes nothing the delivery thread waits for; only a late
        // answer lets later ones pass it.
        auto at = m_queue.end();
        while (at != m_queue.begin() && std::prev(at)->due > event.due)
            --at;
        const bool first = at == m_queue.begin();
        m_queue.insert(at, std::move(event));
        // A new front sets the alarm here, on the sender's thread: a busy machine may take
        // milliseconds to run a woken thread, and the answer's time must not wait for that.
        if (first && !m_stopping)
            now = armAlarm(m_queue.front().due - SpinWindow);
    }
    // Woken after the lock is released, the delivery thread does not block on it at once.
    if (now)
        wakeNow();
}

void SimBackend::wakeNow()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto put = ::write(m_now, &one, sizeof one);
}

void SimBackend::wakeAt(std::chrono::steady_clock::time_point when)
{
    if (armAlarm(when))
        wakeNow();
}

bool SimBackend::armAlarm(std::chrono::steady_clock::time_point when)
{
    if (when <= std::chrono::steady_clock::now())
        return true;
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
    spec.it_value.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &spec, nullptr);
    return false;
}

void SimBackend::run()
{
    const auto sleepForAlarm = [this] {
        pollfd p[2] = {{m_timer, POLLIN, 0}, {m_now, POLLIN, 0}};
        while (::poll(p, 2, -1) < 0 && errno == EINTR) {
        }
        uint64_t count = 0;
        for (const pollfd& f : p)
            if ((f.revents & POLLIN) != 0) {
                [[maybe_unused]] const auto got = ::read(f.fd, &count, sizeof count);
            }
    };
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_queue.empty()) {
            lock.unlock();
            sleepForAlarm();
            lock.lock();
            continue;
        }
        const auto due = m_queue.front().due;
        const auto now = std::chrono::steady_clock::now();
        if (due - now > SpinWindow) {
            wakeAt(due - SpinWindow);
            lock.unlock();
            sleepForAlarm();
            lock.lock();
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
        const auto listeners = m_listeners;
        lock.unlock();
        const auto deliver = [&e](Sink& to) {
            if (e.presence)
                to.onPresence(e.count);
            else
                to.onInput(e.collection, e.bytes.data(), e.length);
        };
        if (sink != nullptr)
            deliver(*sink);
        for (const auto& listener : listeners)
            deliver(*listener);
        lock.lock();
    }
}

} // namespace velhub
