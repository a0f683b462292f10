/*
 * Picks the focus-watching backend from the session's environment variables and server probes,
 * gives it a name, and builds the in-process watchers. ChooseBackend(session) runs the real probes
 * and passes their results to the pure overload, which holds the order of preference.
 */
#include "desktop/watcher_choice.h"

#include <algorithm>
#include <cstdlib>

#include "desktop/wlroots_focus_watcher.h"
#include "desktop/x11_focus_watcher.h"

namespace hx1::desktop {

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// XDG_CURRENT_DESKTOP is a colon-separated list, e.g. "ubuntu:GNOME".
bool DesktopIs(const std::string& list, const std::string& name)
{
    // Splits on colons and upper-cases each item, so `name` must be given in upper case. For
    // example, "ubuntu:GNOME" yields UBUNTU and then GNOME, which matches "GNOME"; an empty list
    // yields one empty item, which matches no non-empty name.
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (item == name)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

const char* BackendName(Backend backend)
{
    switch (backend) {
    case Backend::None:
        return "none";
    case Backend::X11:
        return "x11";
    case Backend::Wlroots:
        return "wlroots";
    case Backend::KWin:
        return "kwin";
    case Backend::Gnome:
        return "gnome";
    }
    // Reached only for a value outside the enumerators.
    return "none";
}

SessionInfo SessionInfo::FromEnvironment()
{
    return {Env("WAYLAND_DISPLAY"), Env("DISPLAY"), Env("XDG_CURRENT_DESKTOP")};
}

Backend ChooseBackend(const SessionInfo& s, bool wlrootsOffered, bool x11Offered)
{
    if (!s.waylandDisplay.empty()) {
        if (DesktopIs(s.currentDesktop, "KDE"))
            return Backend::KWin;
        if (DesktopIs(s.currentDesktop, "GNOME"))
            return Backend::Gnome;
        // A Wayland session that fits none of these falls through to the X11 check. For example,
        // desktop "sway" without the protocol, plus DISPLAY ":0" with an EWMH window manager,
        // gives X11.
        if (wlrootsOffered)
            return Backend::Wlroots;
    }
    if (!s.display.empty() && x11Offered)
        return Backend::X11;
    return Backend::None;
}

Backend ChooseBackend(const SessionInfo& s)
{
    const bool wayland = !s.waylandDisplay.empty();
    // Each probe opens a connection, so each runs only when its variable is set.
    const bool wlroots = wayland && WlrootsFocusWatcher::Available(s.waylandDisplay);
    const bool x11 = !s.display.empty() && X11FocusWatcher::Available(s.display);
    return ChooseBackend(s, wayland && wlroots, x11);
}

std::unique_ptr<focus::FocusWatcher> MakeDirectWatcher(Backend backend)
{
    if (backend == Backend::X11)
        return std::make_unique<X11FocusWatcher>();
    if (backend == Backend::Wlroots)
        return std::make_unique<WlrootsFocusWatcher>();
    return nullptr;
}

} // namespace hx1::desktop
