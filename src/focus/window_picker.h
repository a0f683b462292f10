// "Pick a window": the next window that receives the focus, other than this program's own,
// handed once to whoever asked, so that a rule can be filled from it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "focus/focused_window.h"

namespace hx1::focus {

/// Whether `window` belongs to this program: its process id, or (on Wayland, where a watcher
/// may not know process ids) its app id, compared without case.
bool IsOwnWindow(const FocusedWindow& window, int64_t ownPid, const std::string& ownAppId);

class WindowPicker {
public:
    using Done = std::function<void(const FocusedWindow&)>;

    /// `ownPid` 0: this process.
    WindowPicker(int64_t ownPid, std::string ownAppId, bool resolveExecutables = true);

    /// `done` hears the next focused window that is not this program's, once, on the thread
    /// that offers it; a second arm replaces the first.
    void arm(Done done);
    /// Nobody is told any more; returns at once (a `done` already running finishes).
    void cancel();
    bool armed() const;

    /// A focus change from a watcher, any thread: true when it was the picked window. The
    /// executable is resolved from /proc before `done` hears it.
    bool offer(const FocusedWindow& window);

private:
    const int64_t m_ownPid;
    const std::string m_ownAppId;
    const bool m_resolveExecutables;
    mutable std::mutex m_mutex;
    Done m_done;
};

} // namespace hx1::focus
