// hx1ctl's side of the program's D-Bus interface (libdbus, no Qt): while halvora-hx1 runs,
// profile switches go through it, so that its window follows them.
#pragma once

#include <chrono>
#include <string>

namespace hx1::desktop {

enum class RemoteSwitch {
    NotRunning, // no session bus, or the program does not hold its name on it
    Switched,   // the program's keyboard now uses the profile
    Failed,     // the program refused, or did not report the switch in time (`error` says)
};

/// Writes ActiveProfile (1..3) of the running program and waits, at most `limit`, for its
/// ActiveProfileChanged with that profile.
RemoteSwitch SwitchThroughProgram(int profile, std::chrono::milliseconds limit, std::string* error);

} // namespace hx1::desktop
