// The 208 named events other processes may open, as POSIX named semaphores
// "/Orvane_Event_Main_01" .. "/Orvane_Event_Main_208". Nothing in the program signals or
// waits on them; they exist from start-up until the exit sequence.
#pragma once

#include <semaphore.h>

#include <string>
#include <string_view>
#include <vector>

namespace hx1 {

inline constexpr const char* SharedEventPrefix = "Orvane_Event_";
inline constexpr int SharedEventCount = 208;

/// "%sMain_%02d" with the prefix and n (numbers above 99 have three digits).
std::string SharedEventName(std::string_view prefix, int n);
/// The POSIX name: a leading "/" before the event name.
std::string SharedEventPosixName(std::string_view prefix, int n);

class SharedEventSet {
public:
    explicit SharedEventSet(std::string prefix = SharedEventPrefix) : m_prefix(std::move(prefix)) {}
    ~SharedEventSet() { close(); }
    SharedEventSet(const SharedEventSet&) = delete;
    SharedEventSet& operator=(const SharedEventSet&) = delete;

    /// Creates (or opens, when another process made them) all 208 semaphores, value 0, mode
    /// 0600. Failures are ignored; returns how many are open.
    int create();
    /// Closes and unlinks every semaphore this set opened. Safe to call twice.
    void close();
    int openCount() const;

private:
    std::string m_prefix;
    std::vector<sem_t*> m_handles;
};

} // namespace hx1
