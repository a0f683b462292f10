// A focus watcher: one small backend per kind of desktop, all reporting the same event.
#pragma once

#include <functional>
#include <string>

#include "focus/focused_window.h"

namespace hx1::focus {

class FocusWatcher {
public:
    using Sink = std::function<void(const FocusedWindow&)>;

    virtual ~FocusWatcher() = default;
    /// "x11", "wlroots", "kwin", "gnome".
    virtual std::string name() const = 0;
    /// Starts watching: `sink` hears the window focused now (when there is one) and then every
    /// focus change, on the watcher's own thread. False with a sentence in `error` when the
    /// desktop does not offer what the backend needs; nothing runs then.
    virtual bool start(Sink sink, std::string* error) = 0;
    /// Stops watching; `sink` is not called after this returns. Also done by the destructor.
    virtual void stop() = 0;
};

} // namespace hx1::focus
