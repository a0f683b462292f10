// Where the control socket of a running program's emulator lives.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace hx1::sim {

inline constexpr const char* ControlSocketVariable = "VELHUB_SIM_SOCKET";

/// $VELHUB_SIM_SOCKET, else $XDG_RUNTIME_DIR/halvora-hx1-sim.sock, else
/// /tmp/halvora-hx1-sim-<uid>.sock.
inline std::string ControlSocketPath()
{
    if (const char* p = std::getenv(ControlSocketVariable); p != nullptr && *p != '\0')
        return p;
    if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d != nullptr && *d != '\0')
        return std::string(d) + "/halvora-hx1-sim.sock";
    return "/tmp/halvora-hx1-sim-" + std::to_string(getuid()) + ".sock";
}

} // namespace hx1::sim
