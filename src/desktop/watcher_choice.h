// Which focus watcher serves the session this program runs in, chosen at run time.
#pragma once

#include <memory>
#include <string>

#include "focus/focus_watcher.h"

namespace hx1::desktop {

enum class Backend { None, X11, Wlroots, KWin, Gnome };

/// "none", "x11", "wlroots", "kwin", "gnome".
const char* BackendName(Backend backend);

/// What the session's environment tells about the desktop.
struct SessionInfo {
    std::string waylandDisplay; // $WAYLAND_DISPLAY
    std::string display;        // $DISPLAY
    std::string currentDesktop; // $XDG_CURRENT_DESKTOP, e.g. "KDE", "GNOME", "sway"
    static SessionInfo FromEnvironment();
};

/// The backend for `session`. On Wayland: KWin on KDE, the shell extension on GNOME, else the
/// wlroots protocol when the compositor offers it, else X11 for the XWayland windows when an
/// EWMH window manager runs there. On X11: X11 (KWin and GNOME on X11 set the active window
/// as every EWMH window manager does). `wlrootsOffered` and `x11Offered` probe the servers.
Backend ChooseBackend(const SessionInfo& session, bool wlrootsOffered, bool x11Offered);
/// ChooseBackend with the real probes.
Backend ChooseBackend(const SessionInfo& session);

/// A watcher that runs inside any process (X11 or wlroots); null for the backends that report
/// through the program's D-Bus interface (KWin, GNOME) and for None.
std::unique_ptr<focus::FocusWatcher> MakeDirectWatcher(Backend backend);

} // namespace hx1::desktop
