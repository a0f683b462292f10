// What a switcher decided, collected from its thread, with a bounded wait for the next ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "focus/auto_switcher.h"

namespace hx1::test {

class DecisionLog {
public:
    void add(const focus::SwitchDecision& d)
    {
        {
            std::lock_guard lock(m_mutex);
            m_decisions.push_back({d, std::chrono::steady_clock::now()});
        }
        m_changed.notify_all();
    }
    /// Waits until at least `count` decisions were made; false after `limit`.
    bool waitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_decisions.size() >= count; });
    }
    /// Waits until a decision from `from` on is about the window with app id `appId`; its
    /// index, or -1 after `limit`.
    long waitForWindow(const std::string& appId, size_t from,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        long found = -1;
        m_changed.wait_for(lock, limit, [&] {
            for (size_t i = from; i < m_decisions.size(); ++i) {
                if (m_decisions[i].decision.window.appId == appId) {
                    found = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_decisions.size();
    }
    struct Entry {
        focus::SwitchDecision decision;
        std::chrono::steady_clock::time_point at;
    };
    Entry at(size_t i) const
    {
        std::lock_guard lock(m_mutex);
        return m_decisions.at(i);
    }
    /// Decisions from `from` on that switched the keyboard.
    size_t switchesSince(size_t from) const
    {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (size_t i = from; i < m_decisions.size(); ++i)
            n += m_decisions[i].decision.outcome == focus::SwitchDecision::Outcome::Switched;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_decisions;
};

} // namespace hx1::test
