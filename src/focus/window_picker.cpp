/*
 * Holds a one-shot callback slot under a mutex. arm stores the callback and cancel clears it.
 * offer takes the callback out under the lock and calls it after unlocking, so only one offer can
 * win, and the callback may call arm again without blocking on the mutex.
 */
#include "focus/window_picker.h"

#include <cctype>
#include <unistd.h>

#include "focus/process_info.h"

namespace hx1::focus {

bool IsOwnWindow(const FocusedWindow& window, int64_t ownPid, const std::string& ownAppId)
{
    // A pid of 0 means unknown, so it never counts as a match.
    if (window.pid != 0 && window.pid == ownPid)
        return true;
    // An empty own app id turns off the app-id test. Otherwise the lengths must be equal, then the
    // bytes are compared through tolower.
    if (ownAppId.empty() || window.appId.size() != ownAppId.size())
        return false;
    for (size_t i = 0; i < ownAppId.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(window.appId[i])) !=
            std::tolower(static_cast<unsigned char>(ownAppId[i])))
            return false;
    }
    return true;
}

WindowPicker::WindowPicker(int64_t ownPid, std::string ownAppId, bool resolveExecutables)
    : m_ownPid(ownPid != 0 ? ownPid : ::getpid()), m_ownAppId(std::move(ownAppId)),
      m_resolveExecutables(resolveExecutables)
{
}

void WindowPicker::arm(Done done)
{
    std::lock_guard lock(m_mutex);
    m_done = std::move(done);
}

void WindowPicker::cancel()
{
    std::lock_guard lock(m_mutex);
    m_done = nullptr;
}

bool WindowPicker::armed() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_done);
}

bool WindowPicker::offer(const FocusedWindow& window)
{
    // Own windows are filtered out before the callback is taken, so focusing this program leaves
    // the picker armed.
    if (IsOwnWindow(window, m_ownPid, m_ownAppId))
        return false;
    Done done;
    {
        std::lock_guard lock(m_mutex);
        done = std::move(m_done);
        m_done = nullptr;
    }
    if (!done)
        return false;
    FocusedWindow picked = window;
    // An executable already filled in by the watcher is kept, and resolution works on a copy, so
    // the caller's window is left unchanged.
    if (m_resolveExecutables && picked.executable.empty())
        ResolveExecutable(picked);
    done(picked);
    return true;
}

} // namespace hx1::focus
