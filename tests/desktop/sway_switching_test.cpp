// Automatic switching on a real wlroots compositor: headless sway, terminal windows with
// chosen app ids, focus moved through sway's IPC.
#include <gtest/gtest.h>

#include "decision_log.h"
#include "desktop/wlroots_focus_watcher.h"
#include "focus/auto_switcher.h"
#include "focus/profile_manager_target.h"
#include "profiles/manager_rig.h"
#include "sway_session.h"

namespace hx1 {
namespace {

using namespace std::chrono_literals;
using Outcome = focus::SwitchDecision::Outcome;

// Fixture sharing one headless sway across the suite while each test gets its own manager rig,
// switcher, decision log and Wayland focus watcher. The watcher's initialiser reads s_sway, so
// SetUpTestSuite must have run before any fixture is built.
class SwaySwitching : public ::testing::Test {
protected:
    // One sway serves the whole suite because starting it can wait up to 30 seconds for its
    // sockets. A failed start is recorded in the session, not thrown, and every SetUp reports it.
    static void SetUpTestSuite() { s_sway = new test::SwaySession; }
    static void TearDownTestSuite()
    {
        delete s_sway;
        s_sway = nullptr;
    }
    // The order matters: the keyboard starts on 0, then the rules and the observer are set, and
    // only then does the watcher start. That way the first focus event already meets the rules and
    // is logged.
    void SetUp() override
    {
        if (!s_sway->skipReason.empty())
            GTEST_SKIP() << s_sway->skipReason;
        ASSERT_EQ(s_sway->failure, "");
        rig.start();
        rig.WriteKeyboardActive(0);
        focus::RuleSet set;
        // The test expects KeyboardActive() 1 after the profile=2 rule and 2 after profile=3, so
        // the stored value counts from zero. The third rule names the program's own app id, and
        // the OwnWindow outcome must win over it.
        set.rules = {*focus::ParseRule("profile=2; app=game", nullptr),
                     *focus::ParseRule("profile=3; title=notes", nullptr),
                     *focus::ParseRule("profile=1; class=example.halvora.hx1", nullptr)};
        switcher.setRules(set);
        switcher.setObserver([this](const focus::SwitchDecision& d) { log.add(d); });
        std::string error;
        ASSERT_TRUE(watcher.start(
            [this](const focus::FocusedWindow& w) { switcher.focusChanged(w); }, &error))
            << error;
    }
    static focus::AutoSwitcher::Options Options()
    {
        focus::AutoSwitcher::Options o;
        o.ownAppId = "example.halvora.hx1";
        return o;
    }

    static test::SwaySession* s_sway;
    test::ManagerRig<ProfileWindow> rig;
    focus::ProfileManagerTarget target{rig.manager};
    focus::AutoSwitcher switcher{target, Options()};
    test::DecisionLog log;
    // A full path: libwayland looks a bare name up in this process's XDG_RUNTIME_DIR.
    desktop::WlrootsFocusWatcher watcher{
        s_sway != nullptr ? (s_sway->runtime / s_sway->display).string() : ""};
};

test::SwaySession* SwaySwitching::s_sway = nullptr;

TEST_F(SwaySwitching, TheKeyboardFollowsTheActivatedToplevelButNotTheProgramsOwn)
{
    test::SwaySession& sway = *s_sway;
    // sway focuses each new window; the switcher sees it once it settles.
    sway.openWindow("game", "Level 4");
    // Each wait passes the index just past the previous decision, so it finds only the decision
    // caused by this step.
    const long game = log.waitForWindow("game", 0);
    ASSERT_GE(game, 0);
    EXPECT_EQ(log.at(game).decision.outcome, Outcome::Switched);
    EXPECT_EQ(rig.KeyboardActive(), 1);

    sway.openWindow("editor", "notes.md");
    const long editor = log.waitForWindow("editor", game + 1);
    ASSERT_GE(editor, 0);
    EXPECT_EQ(log.at(editor).decision.outcome, Outcome::Switched);
    EXPECT_EQ(rig.KeyboardActive(), 2);

    sway.openWindow("example.halvora.hx1", "Halvora HX-1");
    const long own = log.waitForWindow("example.halvora.hx1", editor + 1);
    ASSERT_GE(own, 0);
    EXPECT_EQ(log.at(own).decision.outcome, Outcome::OwnWindow);
    EXPECT_EQ(rig.KeyboardActive(), 2);

    ASSERT_TRUE(sway.swaymsg("[app_id=\"game\"] focus"));
    ASSERT_GE(log.waitForWindow("game", own + 1), 0);
    EXPECT_EQ(rig.KeyboardActive(), 1);

    // Ten focus changes in one IPC message, the editor last.
    ASSERT_TRUE(switcher.waitIdle(10s));
    // The burst is "[app_id=\"game\"] focus; [app_id=\"editor\"] focus; ...". Even i picks game
    // and odd i picks editor, so i = 9 leaves the editor focused. From profile 1, that allows at
    // most one switch, to 2.
    const size_t before = log.size();
    std::string burst;
    for (int i = 0; i < 10; ++i)
        burst +=
            std::string(i ? "; " : "") + "[app_id=\"" + (i % 2 ? "editor" : "game") + "\"] focus";
    ASSERT_TRUE(sway.swaymsg(burst));
    ASSERT_GE(log.waitForWindow("editor", before), 0);
    ASSERT_TRUE(switcher.waitIdle(10s));
    EXPECT_LE(log.switchesSince(before), 1u);
    EXPECT_EQ(rig.KeyboardActive(), 2);
}

} // namespace
} // namespace hx1
