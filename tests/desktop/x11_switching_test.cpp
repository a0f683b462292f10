// Automatic switching on a real X server: the X11 watcher, the switcher and the profile
// manager over the in-process keyboard, with windows focused through the window manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "decision_log.h"
#include "desktop/x11_focus_watcher.h"
#include "focus/auto_switcher.h"
#include "focus/profile_manager_target.h"
#include "profiles/manager_rig.h"
#include "x11_session.h"

namespace hx1 {
namespace {

using namespace std::chrono_literals;
using Outcome = focus::SwitchDecision::Outcome;

// One X11Session serves the whole suite, so Xvfb and openbox start once; windows that earlier
// tests create are never destroyed and stay on the display for later tests.
class X11Switching : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_session = new test::X11Session; }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }
    // The skip check comes first: when the tools are missing, failure stays empty and the test is
    // skipped rather than passed. When the session could not start, each test fails here.
    void SetUp() override
    {
        if (!s_session->skipReason.empty())
            GTEST_SKIP() << s_session->skipReason;
        ASSERT_EQ(s_session->failure, "");
    }
    static test::X11Session* s_session;
};

test::X11Session* X11Switching::s_session = nullptr;

// The chain under test: the watcher reports each focused window to the switcher, which picks a
// rule and drives the profile manager through target, and the observer copies every decision into
// log. The members are initialised in declaration order, so target must follow rig and switcher
// must follow target.
struct Switching {
    explicit Switching(const std::string& display) : watcher(display)
    {
        rig.start();
        // Each test starts from keyboard profile 0, so the first switch is always visible.
        rig.WriteKeyboardActive(0);
        // A rule's profile number is one above the keyboard index the tests expect: profile=2 for
        // class game leads to KeyboardActive() == 1, and profile=3 for exe=openbox leads to 2. The
        // class rule matches the class "Game", so the tests expect class matching to ignore case.
        focus::RuleSet set;
        set.rules = {*focus::ParseRule("profile=2; class=game", nullptr),
                     *focus::ParseRule("profile=3; exe=openbox", nullptr),
                     *focus::ParseRule("profile=1; title=halvora", nullptr)};
        switcher.setRules(set);
        switcher.setObserver([this](const focus::SwitchDecision& d) { log.add(d); });
    }
    // EXPECT_TRUE is used because ASSERT_* works only in functions returning void; callers assert
    // on the returned flag instead.
    bool start()
    {
        std::string error;
        const bool ok = watcher.start(
            [this](const focus::FocusedWindow& w) { switcher.focusChanged(w); }, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    test::ManagerRig<ProfileWindow> rig;
    focus::ProfileManagerTarget target{rig.manager};
    focus::AutoSwitcher switcher{target};
    test::DecisionLog log;
    desktop::X11FocusWatcher watcher;
};

TEST_F(X11Switching, TheKeyboardFollowsTheFocusedWindowButNotTheProgramsOwn)
{
    test::X11Session& x = *s_session;
    // The game's window claims Xvfb's process and the editor's openbox's, so that the
    // executable rule reads a real /proc entry.
    const xcb_window_t game = x.createWindow("game", "Game", "Level 1", x.xvfbPid());
    const xcb_window_t editor = x.createWindow("editor", "Editor", "notes.txt", x.wmPid());
    // This window carries the test's own pid, so the switcher must treat it as the program's own
    // window.
    const xcb_window_t own =
        x.createWindow("halvora-hx1", "halvora-hx1", "Halvora HX-1", ::getpid());
    Switching s(x.display);
    ASSERT_TRUE(s.start());
    // The windows exist before the watcher starts, so the decision for whatever was focused then
    // must settle first. before makes the later log indices relative to it.
    ASSERT_TRUE(s.switcher.waitIdle(10s));
    const size_t before = s.log.size();

    ASSERT_TRUE(x.focus(game));
    // The clock starts only after openbox has named the game active, so the printed time runs from
    // there to the logged decision.
    const auto focusedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.log.waitFor(before + 1));
    EXPECT_EQ(s.log.at(before).decision.outcome, Outcome::Switched);
    EXPECT_EQ(s.log.at(before).decision.window.windowClass, "Game");
    EXPECT_EQ(s.rig.KeyboardActive(), 1);
    std::printf("focus to keyboard switch: %lld ms (debounce 150 ms included)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           s.log.at(before).at - focusedAt)
                                           .count()));

    // The editor claims openbox's pid, so its executable resolves to /usr/bin/openbox. That
    // matches profile=3, which gives keyboard index 2.
    ASSERT_TRUE(x.focus(editor));
    ASSERT_TRUE(s.log.waitFor(before + 2));
    EXPECT_EQ(s.log.at(before + 1).decision.outcome, Outcome::Switched);
    EXPECT_EQ(s.log.at(before + 1).decision.window.executable, "/usr/bin/openbox");
    EXPECT_EQ(s.rig.KeyboardActive(), 2);

    ASSERT_TRUE(x.focus(own));
    ASSERT_TRUE(s.log.waitFor(before + 3));
    EXPECT_EQ(s.log.at(before + 2).decision.outcome, Outcome::OwnWindow);
    EXPECT_EQ(s.rig.KeyboardActive(), 2) << "the program's own window matches rule 3 but "
                                            "must not switch";
}

// The editor is focused before the watcher starts, so the first logged decision is for the editor
// (index 2). In the burst, i = 9 is odd, so the last activation goes to the game.
TEST_F(X11Switching, ABurstOfTenFocusChangesSwitchesAtMostOnce)
{
    test::X11Session& x = *s_session;
    const xcb_window_t game = x.createWindow("game", "Game", "Level 2", x.xvfbPid());
    const xcb_window_t editor = x.createWindow("editor", "Editor", "todo.txt", x.wmPid());
    ASSERT_TRUE(x.focus(editor));
    Switching s(x.display);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.log.waitFor(1));
    ASSERT_TRUE(s.switcher.waitIdle(10s));
    ASSERT_EQ(s.rig.KeyboardActive(), 2);
    const size_t before = s.log.size();

    // Ten activations sent at once, as Alt+Tab held down gives them; the game ends focused.
    for (int i = 0; i < 10; ++i)
        x.activate(i % 2 == 0 ? editor : game);
    ASSERT_TRUE(x.waitForRoot([&] { return x.activeWindow() == game; }, 10s));
    ASSERT_TRUE(s.log.waitFor(before + 1));
    ASSERT_TRUE(s.switcher.waitIdle(10s));
    // The debounce must fold the burst into at most one switch, which lands on the game's index 1.
    EXPECT_LE(s.log.switchesSince(before), 1u);
    EXPECT_EQ(s.rig.KeyboardActive(), 1);
}

// hx1ctl runs in a shell with its own XDG data and config dirs. The class=firefox rule does not
// match XTerm, so rule 2 (exe=openbox) must be reported, since the window carries openbox's pid.
TEST_F(X11Switching, Hx1ctlFocusPrintsTheWindowAndTheMatchingRule)
{
    test::X11Session& x = *s_session;
    const xcb_window_t w = x.createWindow("term", "XTerm", "make -j2", x.wmPid());
    ASSERT_TRUE(x.focus(w));
    const auto dir = std::filesystem::path(::testing::TempDir()) / "hx1_x11_focus_cli";
    // Leftovers from an earlier run are removed, so the written mrkb.ini is the only config.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data" / "Halvora HX-1");
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the tool runs.
        std::ofstream(dir / "data" / "Halvora HX-1" / "mrkb.ini")
            << "[AUTOSWITCH]\nRule1=profile=2; class=firefox\nRule2=profile=3; exe=openbox\n";
    }
    // WAYLAND_DISPLAY is removed and DISPLAY is set, and the tool is expected to report the x11
    // backend. Single quotes keep each path one shell word, and 2>&1 puts errors into output for
    // the failure messages.
    const std::string command = "env -u WAYLAND_DISPLAY DISPLAY=" + x.display + " XDG_DATA_HOME='" +
                                (dir / "data").string() + "' XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' '" + HX1_PROGRAM_DIR +
                                "/hx1ctl' focus 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose gives the tool's exit status, so 0 means it exited cleanly.
    EXPECT_EQ(::pclose(pipe), 0) << output;
    for (const char* line :
         {"backend: x11\n", "class: XTerm\n", "instance: term\n", "title: make -j2\n",
          "executable: /usr/bin/openbox\n", "rule: 2 (profile=3; exe=openbox)\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

} // namespace
} // namespace hx1
