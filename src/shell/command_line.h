// The program's command line: the switches "/Kill" and "/Start" (any case), and the
// "--help" and "--version" a Linux user expects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hx1 {

struct CommandLine {
    /// "/Kill": ask a running instance to exit and end this process.
    bool kill = false;
    /// "/Start": the window stays in the tray when the keyboard is found.
    bool start = false;
    /// "/Update": open the firmware update dialog (command 32780) of the running instance,
    /// starting the program first when none runs.
    bool update = false;
    /// "--help" / "-h" and "--version" / "-V": print and end before anything else starts.
    bool help = false;
    bool version = false;
};

/// Reads arguments 1..argc-1. "/Kill" acts wherever it stands, so the order of the two
/// switches does not matter; every other argument is ignored.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
CommandLine ParseCommandLine(int argc, const char* const* argv);

/// Comparison without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// The text printed for "--help".
std::string CommandLineUsage(std::string_view programName);

} // namespace hx1
