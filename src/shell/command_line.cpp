/*
 * Turns the process arguments into CommandLine switches and builds the usage text. The argv form
 * copies the arguments after the program name into strings and hands them to the vector form. That
 * form matches each argument against the known switches: the slash switches ignore ASCII case, the
 * dash options must match exactly, and anything else is dropped.
 */
#include "shell/command_line.h"

#include <cctype>

namespace hx1 {

// Lengths are compared first, so "/kill" matches "/KILL" but a prefix such as "/Kil" never
// matches. Bytes go through unsigned char because std::tolower is undefined for negative char
// values.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    for (const std::string& argument : arguments) {
        // A switch given twice only sets its flag again, and an unknown word such as "/Stop"
        // passes every branch without an error.
        if (EqualsNoCase(argument, "/Kill"))
            line.kill = true;
        else if (EqualsNoCase(argument, "/Start"))
            line.start = true;
        else if (EqualsNoCase(argument, "/Update"))
            line.update = true;
        else if (argument == "--help" || argument == "-h")
            line.help = true;
        else if (argument == "--version" || argument == "-V")
            line.version = true;
    }
    return line;
}

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    // Index 0 is the program name. A null entry becomes an empty string, which matches no switch.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return ParseCommandLine(arguments);
}

std::string CommandLineUsage(std::string_view programName)
{
    std::string text = "Usage: ";
    text += programName;
    text += " [/Start] [/Kill] [/Update] [--help] [--version]\n"
            "Configures the Halvora HX-1 keyboard; runs in the notification area.\n\n"
            "  /Start     stay in the notification area when the keyboard is found\n"
            "  /Kill      ask the running instance to exit and wait for its end; exit code 0\n"
            "             only when it has exited, 1 (with the reason) when it did not answer\n"
            "  /Update    open the firmware update dialog of the running instance (the\n"
            "             program starts first when none runs)\n"
            "  --help     show this text\n"
            "  --version  show the version\n\n"
            "Environment: VELHUB_DEVICE=hidraw|sim|sim:FILE chooses the keyboard backend.\n";
    return text;
}

} // namespace hx1
