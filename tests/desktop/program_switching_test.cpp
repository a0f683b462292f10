// The running program switches the keyboard by the focused window: halvora-hx1 on Xvfb with
// openbox, its simulated keyboard in a file, its D-Bus interface on a private bus, rules
// written by hx1ctl while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/spawned_program.h"
#include "private_bus.h"
#include "x11_session.h"

namespace hx1 {
namespace {

namespace fs = std::filesystem;

class ProgramSwitching : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.skipReason.empty())
            GTEST_SKIP() << x.skipReason;
        ASSERT_EQ(x.failure, "");
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        dir = fs::path(::testing::TempDir()) /
              ("hx1_program_switching_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        for (const char* sub : {"data/Halvora HX-1", "config", "run"})
            fs::create_directories(dir / sub);
        ::chmod((dir / "run").c_str(), 0700);
        std::ofstream(dir / "data" / "Halvora HX-1" / "mrkb.ini")
            << "[AUTOSWITCH]\nRule1=profile=2; class=game\nRule2=profile=3; exe=openbox\n"
               "Rule3=profile=1; title=halvora\n";
        environment = {"DISPLAY=" + x.display,
                       "DBUS_SESSION_BUS_ADDRESS=" + bus.address,
                       "XDG_DATA_HOME=" + (dir / "data").string(),
                       "XDG_CONFIG_HOME=" + (dir / "config").string(),
                       "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                       "VELHUB_DEVICE=sim:" + (dir / "keyboard.bin").string(),
                       "QT_QPA_PLATFORM=offscreen",
                       "HX1_FOCUS_LOG=1",
                       "HOME=" + dir.string(),
                       "PATH=/usr/bin:/bin"};
    }
    void TearDown() override
    {
        if (program.pid > 0) {
            ::kill(program.pid, SIGTERM);
            testing::Finish(program, 20000);
        }
        fs::remove_all(dir);
    }
    // Waits for `line` in the program's error output.
    bool waitForLine(const std::string& line, int limitMs = 20000)
    {
        return testing::ReadErrorUntil(program, line + "\n", limitMs);
    }
    static size_t Count(const std::string& text, const std::string& line)
    {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }

    test::X11Session x;
    test::PrivateBus bus;
    fs::path dir;
    std::vector<std::string> environment;
    testing::Child program;
};

TEST_F(ProgramSwitching, TheProgramFollowsTheFocusAndRulesChangedByHx1ctl)
{
    const xcb_window_t game = x.createWindow("game", "Game", "Level 3", x.xvfbPid());
    const xcb_window_t editor = x.createWindow("editor", "Editor", "plan.txt", x.wmPid());
    program = testing::Spawn(fs::path(HX1_PROGRAM_DIR) / "halvora-hx1", {}, environment);
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(waitForLine("autoswitch: 3 rules, switching on")) << program.errorOutput;

    ASSERT_TRUE(x.focus(game));
    ASSERT_TRUE(waitForLine("autoswitch: keyboard on profile 2")) << program.errorOutput;
    ASSERT_TRUE(x.focus(editor));
    ASSERT_TRUE(waitForLine("autoswitch: keyboard on profile 3")) << program.errorOutput;

    // A window of the program itself: its title matches rule 3, yet nothing switches.
    const xcb_window_t own = x.createWindow("halvora-hx1", "halvora-hx1", "Halvora HX-1",
                                            static_cast<uint32_t>(program.pid));
    ASSERT_TRUE(x.focus(own));
    ASSERT_TRUE(waitForLine("autoswitch: halvora-hx1: own window")) << program.errorOutput;

    // A rule added while the program runs counts for the next focus.
    const testing::RunResult added =
        testing::RunProgram(fs::path(HX1_PROGRAM_DIR) / "hx1ctl", environment, 20000,
                            {"rules", "add", "--at", "1", "--class", "editor", "1"});
    ASSERT_EQ(added.exitCode, 0) << added.errorOutput;
    ASSERT_TRUE(waitForLine("autoswitch: 4 rules, switching on")) << program.errorOutput;
    ASSERT_TRUE(x.focus(editor));
    ASSERT_TRUE(waitForLine("autoswitch: keyboard on profile 1")) << program.errorOutput;

    // What the keyboard holds, read by hx1ctl through the program's simulated keyboard.
    const testing::RunResult profile =
        testing::RunProgram(fs::path(HX1_PROGRAM_DIR) / "hx1ctl", environment, 20000, {"profile"});
    EXPECT_NE(profile.output.find("Active profile: 1"), std::string::npos)
        << profile.output << profile.errorOutput;
    EXPECT_EQ(Count(program.errorOutput, ": switched"), 3u) << program.errorOutput;

    // hx1ctl profile goes through the program's D-Bus interface while it runs, and prints the
    // profile only once the program's ActiveProfileChanged told it.
    const testing::RunResult viaProgram = testing::RunProgram(fs::path(HX1_PROGRAM_DIR) / "hx1ctl",
                                                              environment, 20000, {"profile", "3"});
    EXPECT_EQ(viaProgram.exitCode, 0) << viaProgram.errorOutput;
    EXPECT_NE(viaProgram.output.find("Active profile: 3"), std::string::npos) << viaProgram.output;
}

} // namespace
} // namespace hx1
