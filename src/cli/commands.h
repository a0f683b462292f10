// The commands of hx1ctl. Each returns an exit code of `exit_code` and writes its errors as
// sentences to `err`.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace hx1::cli {

/// Runs one command line (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Whether a command line changes the keyboard (profile, lighting, restore, report rate,
/// colours), after which a running program is asked to reload.
bool ChangesKeyboard(const std::string& command, const std::vector<std::string>& args);

/// Asks the running program, when there is one, to reload the keyboard as on its arrival
/// ("PROF" over its instance socket); a failure is told on `err` and changes nothing else.
void TellRunningProgram(std::ostream& err);

/// How long hx1ctl waits for the running program to take the reload request.
inline constexpr std::chrono::milliseconds ReloadRequestLimit{5000};

/// How long "profile N" waits for a running program to report the switch it asked for.
inline constexpr std::chrono::milliseconds ProgramSwitchLimit{5000};

/// The usage text.
std::string UsageText();
/// The usage lines of one command (what "COMMAND --help" prints).
std::string CommandHelp(const std::string& command);

} // namespace hx1::cli
