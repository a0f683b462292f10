/*
 * Checks that ParseCommandLine sets one flag per switch, taking /Kill and /Start in any letter
 * case plus --help, -h, --version and -V, and that the argc/argv form skips argument zero.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace hx1 {
namespace {

struct Row {
    std::vector<std::string> arguments;
    bool kill, start, help, version;
};

TEST(CommandLine, SwitchesAnyCaseAnyOrder)
{
    // Near misses set nothing: no slash, shortened, lengthened, a dash prefix or a trailing space.
    // Two switches together set both flags in either order.
    const Row rows[] = {
        {{}, false, false, false, false},
        {{"/Kill"}, true, false, false, false},
        {{"/kill"}, true, false, false, false},
        {{"/KILL"}, true, false, false, false},
        {{"/Start"}, false, true, false, false},
        {{"/sTaRt"}, false, true, false, false},
        {{"/Start", "/Kill"}, true, true, false, false},
        {{"/Kill", "/Start"}, true, true, false, false},
        {{"Kill", "/Kil", "/Killer", "-kill", "/Start "}, false, false, false, false},
        {{"--help"}, false, false, true, false},
        {{"-h"}, false, false, true, false},
        {{"--version"}, false, false, false, true},
        {{"-V", "/start"}, false, true, false, true},
    };
    for (const Row& row : rows) {
        const CommandLine line = ParseCommandLine(row.arguments);
        std::string shown;
        for (const auto& a : row.arguments)
            shown += "[" + a + "]";
        EXPECT_EQ(line.kill, row.kill) << shown;
        EXPECT_EQ(line.start, row.start) << shown;
        EXPECT_EQ(line.help, row.help) << shown;
        EXPECT_EQ(line.version, row.version) << shown;
    }
}

TEST(CommandLine, ArgumentZeroIsTheProgramNotASwitch)
{
    // With argc 2, "/Kill" in argument zero is the program's name and only "/start" is parsed.
    const char* argv[] = {"/Kill", "/start", nullptr};
    const CommandLine line = ParseCommandLine(2, argv);
    EXPECT_FALSE(line.kill);
    EXPECT_TRUE(line.start);
}

} // namespace
} // namespace hx1
