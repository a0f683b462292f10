// What a focus watcher reports about the window that has just received the focus.
#pragma once

#include <cstdint>
#include <string>

namespace hx1::focus {

struct FocusedWindow {
    std::string backend;     // the watcher that saw it: "x11", "wlroots", "kwin", "gnome", "dbus"
    std::string appId;       // Wayland app id; on X11 the class part of WM_CLASS
    std::string windowClass; // the class part of WM_CLASS (empty on Wayland)
    std::string instance;    // the instance part of WM_CLASS (empty on Wayland)
    std::string title;
    int64_t pid = 0;               // 0 when the window does not tell it
    std::string executable;        // /proc/PID/exe, filled by ResolveExecutable
    std::string windowsExecutable; // the .exe a Wine process runs, filled by ResolveExecutable
};

} // namespace hx1::focus
