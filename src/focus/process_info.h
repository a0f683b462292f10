// The program behind a focused window, from its process id through /proc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "focus/focused_window.h"

namespace hx1::focus {

/// Fills `window.executable` with the target of /proc/PID/exe and, when the process is a Wine
/// loader, `window.windowsExecutable` with the Windows program it runs (its first argument
/// naming a ".exe"). Leaves both empty when the pid is 0 or the process cannot be read (gone,
/// or another user's). `procRoot` is "/proc" except in tests.
void ResolveExecutable(FocusedWindow& window, const std::filesystem::path& procRoot = "/proc");

/// The ".exe" named by a NUL-separated command line, or "" when none is: the first argument
/// ending in ".exe" (case-insensitive). Wine rewrites a process's command line so that the
/// Windows program comes first, with its Windows path ("C:\Games\game.exe").
std::string WindowsExecutableFromCommandLine(const std::string& commandLine);

} // namespace hx1::focus
