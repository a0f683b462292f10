// A listener of the keyboard session that hears the results of intents on the session's own
// threads, so that a test can wait for one without running the window thread's events: what
// only finishes once the window thread runs would then never finish. Header-only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "session/session.h"

namespace hx1::test {

class SessionResults : public session::SessionListener {
public:
    explicit SessionResults(session::Session& session) : m_session(session)
    {
        m_session.addListener(*this);
    }
    ~SessionResults() override { m_session.removeListener(*this); }

    void sessionEvent(const session::SessionEvent& event) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_counts[event.kind];
            if (event.kind == session::SessionEvent::Kind::IntentDone)
                m_results[event.intent] = event.value != 0;
        }
        m_changed.notify_all();
    }
    /// Blocks the calling thread (no events run) until `count` events of `kind` came.
    bool waitForEvents(session::SessionEvent::Kind kind, int count,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_counts[kind] >= count; });
    }

    /// Blocks the calling thread (no events run) until intent `id` has its result; false when
    /// `limit` passed first.
    bool waitDone(uint64_t id, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_results.count(id) != 0; });
    }
    /// The result of intent `id`; false when it has none yet.
    bool succeeded(uint64_t id) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_results.find(id);
        return it != m_results.end() && it->second;
    }

private:
    session::Session& m_session;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<uint64_t, bool> m_results;
    std::map<session::SessionEvent::Kind, int> m_counts;
};

} // namespace hx1::test
