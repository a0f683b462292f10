// Automatic switching through its real thread and the profile manager, against the in-process
// keyboard: what reaches the keyboard for each pattern of focus changes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "device/report.h"
#include "focus/auto_switcher.h"
#include "focus/profile_manager_target.h"
#include "profiles/manager_rig.h"

namespace hx1::focus {
namespace {

using namespace std::chrono_literals;
using Outcome = SwitchDecision::Outcome;

// Counts the keyboard writes the switcher asks for.
class CountingTarget : public ProfileTarget {
public:
    explicit CountingTarget(ProfileTarget& inner) : m_inner(inner) {}
    int activeProfile() override { return m_inner.activeProfile(); }
    // Counts every request, including ones the inner target refuses, so writes tells how often the
    // switcher tried to write the keyboard.
    bool switchProfile(int index) override
    {
        ++writes;
        return m_inner.switchProfile(index);
    }
    // Atomic because the switcher's own thread increments it while the test thread reads it.
    std::atomic<int> writes{0};

private:
    ProfileTarget& m_inner;
};

// appId and windowClass get the same text and the title is that text plus " window"; pid defaults
// to 1, and the own-window tests pass getpid() instead.
FocusedWindow Window(const std::string& cls, int64_t pid = 1)
{
    FocusedWindow w;
    w.backend = "test";
    w.appId = cls;
    w.windowClass = cls;
    w.title = cls + " window";
    w.pid = pid;
    return w;
}

// Starts with the keyboard on index 0; game maps to profile 2, editor to 3 and anything else to
// the default 1. Profiles count from 1 and keyboard indexes from 0, so profile 2 shows as
// KeyboardActive() 1.
struct SwitcherRig {
    SwitcherRig()
    {
        rig.start();
        rig.WriteKeyboardActive(0);
        RuleSet set;
        set.rules = {*ParseRule("profile=2; class=game", nullptr),
                     *ParseRule("profile=3; class=editor", nullptr)};
        set.defaultProfile = 1;
        switcher.setRules(set);
        // The observer runs on the switcher's thread, hence the mutex around decisions.
        switcher.setObserver([this](const SwitchDecision& d) {
            std::lock_guard lock(mutex);
            decisions.push_back(d.outcome);
        });
    }
    // Waits until the switcher settled, then gives the outcomes seen since the last call.
    std::vector<Outcome> settle()
    {
        EXPECT_TRUE(switcher.waitIdle(5s));
        std::lock_guard lock(mutex);
        // exchange hands back the outcomes and leaves decisions empty, so each settle reports only
        // what came after the previous one.
        return std::exchange(decisions, {});
    }

    // Each of the next three members refers to the one declared just above it, so declaration
    // order is also the construction order they need.
    test::ManagerRig<ProfileWindow> rig;
    ProfileManagerTarget managerTarget{rig.manager};
    CountingTarget target{managerTarget};
    AutoSwitcher switcher{target, AutoSwitcher::Options{}};
    std::mutex mutex;
    std::vector<Outcome> decisions;
};

TEST(AutoSwitcher, SettledFocusSwitchesTheKeyboardOnceAndOnlyWhenTheProfileDiffers)
{
    SwitcherRig s;
    s.switcher.focusChanged(Window("game"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Switched});
    EXPECT_EQ(s.rig.KeyboardActive(), 1);

    // "Game" still matches class=game and the keyboard is already on profile 2, so nothing is
    // written; the unknown window then falls to the default profile 1, index 0.
    s.switcher.focusChanged(Window("Game"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::AlreadyActive});
    s.switcher.focusChanged(Window("unknown"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Switched}) << "the default, profile 1";
    EXPECT_EQ(s.rig.KeyboardActive(), 0);
    EXPECT_EQ(s.target.writes, 2);
    EXPECT_EQ(s.switcher.switches(), 2u);
}

TEST(AutoSwitcher, ABurstOfFocusChangesWritesTheKeyboardAtMostOnce)
{
    SwitcherRig s;
    // Ten changes at once, as Alt+Tab held down gives them; the last window keeps the focus.
    for (int i = 0; i < 10; ++i)
        s.switcher.focusChanged(Window(i % 2 == 0 ? "game" : "editor"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Switched});
    EXPECT_EQ(s.target.writes, 1);
    EXPECT_EQ(s.rig.KeyboardActive(), 2) << "the editor, focused last";
}

TEST(AutoSwitcher, OwnWindowsNeverSwitchAndCancelAPendingChange)
{
    SwitcherRig s;
    RuleSet everything;
    // title=window matches every window Window() builds, so only the own-window check can stop a
    // switch here.
    everything.rules = {*ParseRule("profile=3; title=window", nullptr)};
    s.switcher.setRules(everything);
    s.switcher.focusChanged(Window("halvora-hx1", ::getpid()));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::OwnWindow});
    s.switcher.focusChanged(Window("game"));
    // The game change is still pending when the own window arrives, and it is dropped rather than
    // applied.
    s.switcher.focusChanged(Window("halvora-hx1", ::getpid()));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::OwnWindow});
    EXPECT_EQ(s.target.writes, 0);
    EXPECT_EQ(s.rig.KeyboardActive(), 0);
}

TEST(AutoSwitcher, OffKeepAndNoKeyboardWriteNothing)
{
    SwitcherRig s;
    RuleSet set = s.switcher.rules();
    set.enabled = false;
    s.switcher.setRules(set);
    s.switcher.focusChanged(Window("game"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Off});

    set.enabled = true;
    set.defaultProfile.reset();
    s.switcher.setRules(set);
    s.switcher.focusChanged(Window("unknown"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Keep});

    s.rig.kb.unplug();
    // The unplug together with the cleared cache gives NoKeyboard, and nothing is written.
    s.rig.mirror.activeProfileCache = -1;
    s.switcher.focusChanged(Window("game"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::NoKeyboard});
    EXPECT_EQ(s.target.writes, 0);
}

TEST(AutoSwitcher, ARefusedSwitchIsToldAndTheNextFocusTriesAgain)
{
    SwitcherRig s;
    sim::Faults faults;
    // Every WriteSettingsBlock is answered with status FF, so the switch fails and the keyboard
    // stays on index 0.
    faults.rules.push_back({sim::FaultRule::Kind::StatusFF, command::WriteSettingsBlock, 0});
    s.rig.kb.emulator().setFaults(faults);
    s.switcher.focusChanged(Window("game"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Failed});
    EXPECT_EQ(s.rig.KeyboardActive(), 0);

    s.rig.kb.emulator().setFaults(sim::Faults{});
    // Focusing the same window again is retried instead of being reported as AlreadyActive, since
    // the keyboard never left index 0.
    s.switcher.focusChanged(Window("game"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Switched});
    EXPECT_EQ(s.rig.KeyboardActive(), 1);
}

TEST(AutoSwitcher, UnappliedEditsStayAndTheWindowKeepsTheEditedProfile)
{
    SwitcherRig s;
    ASSERT_EQ(s.rig.manager.FollowActiveProfile(), 0);
    // An unsaved edit in profile index 0, flagged as modified.
    s.rig.Entry(0, 0x1E).kind = 2;
    s.rig.manager.setModified(true);
    s.switcher.focusChanged(Window("editor"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Switched});
    // The switch reaches the keyboard, yet the manager keeps its edits and asks nothing.
    EXPECT_EQ(s.rig.KeyboardActive(), 2);
    EXPECT_TRUE(s.rig.manager.modified());
    EXPECT_EQ(s.rig.Entry(0, 0x1E).kind, 2);
    EXPECT_EQ(s.rig.mirror.currentProfile, 0) << "the window still shows the edited profile";
    EXPECT_TRUE(s.rig.prompter.messages().empty());

    // Without edits the window follows the switch.
    s.rig.manager.setModified(false);
    s.switcher.focusChanged(Window("game"));
    EXPECT_EQ(s.settle(), std::vector<Outcome>{Outcome::Switched});
    EXPECT_EQ(s.rig.mirror.currentProfile, 1);
}

} // namespace
} // namespace hx1::focus
