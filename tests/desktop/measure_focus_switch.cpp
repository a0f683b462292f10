// Not a test: scripts/measure runs it. On Xvfb with openbox, the X11 watcher, the switcher
// and the profile manager over the in-process keyboard: the time from a focus change (the
// window manager naming the new active window) to the keyboard's answer to the switch, and
// the processor time the watcher and the switcher take while the desktop is idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "decision_log.h"
#include "desktop/x11_focus_watcher.h"
#include "focus/auto_switcher.h"
#include "focus/profile_manager_target.h"
#include "profiles/manager_rig.h"
#include "x11_session.h"

namespace hx1 {
namespace {

using namespace std::chrono_literals;

// Processor ticks of every thread of this process, by thread id.
std::map<std::string, long> ThreadTicks()
{
    std::map<std::string, long> ticks;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The command name in parentheses may itself hold spaces or a ')', so the fields are found
        // after the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skipping ") " starts the stream at the third field, the state, which is why the count
        // below begins at 3.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        // Fields 14 and 15 are user and system time in clock ticks; the loop stops once both are
        // read.
        for (int i = 3; fields >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        // A thread that has ended by the next call is missing from the next map, so its ticks drop
        // out of any difference.
        ticks[task.path().filename().string()] = utime + stime;
    }
    return ticks;
}

TEST(Measure, FocusToKeyboardAndIdleCpu)
{
    test::X11Session x;
    if (!x.skipReason.empty())
        GTEST_SKIP() << x.skipReason;
    ASSERT_EQ(x.failure, "");
    test::ManagerRig<ProfileWindow> rig;
    rig.start();
    rig.WriteKeyboardActive(0);
    focus::ProfileManagerTarget target{rig.manager};
    focus::AutoSwitcher switcher{target};
    focus::RuleSet set;
    set.rules = {*focus::ParseRule("profile=2; class=game", nullptr),
                 *focus::ParseRule("profile=3; class=editor", nullptr)};
    switcher.setRules(set);
    test::DecisionLog log;
    switcher.setObserver([&](const focus::SwitchDecision& d) { log.add(d); });
    const xcb_window_t game = x.createWindow("game", "Game", "game", 1);
    const xcb_window_t editor = x.createWindow("editor", "Editor", "editor", 1);
    desktop::X11FocusWatcher watcher(x.display);
    std::string error;
    ASSERT_TRUE(
        watcher.start([&](const focus::FocusedWindow& w) { switcher.focusChanged(w); }, &error));
    // Waiting for a first decision and an idle switcher means that the decision at index `before`
    // in each run comes from that run's focus change.
    ASSERT_TRUE(log.waitFor(1));
    ASSERT_TRUE(switcher.waitIdle(10s));

    const int runs =
        std::getenv("HX1_MEASURE_RUNS") ? std::atoi(std::getenv("HX1_MEASURE_RUNS")) : 20;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const size_t before = log.size();
        // Alternating between the game and editor windows makes each focus change match a
        // different rule (profile 2, then 3), so every run must switch.
        ASSERT_TRUE(x.focus(i % 2 == 0 ? game : editor));
        // The clock is read after focus() returns, so time spent inside that call is not part of
        // the result.
        const auto focused = std::chrono::steady_clock::now();
        ASSERT_TRUE(log.waitFor(before + 1));
        ASSERT_EQ(log.at(before).decision.outcome, focus::SwitchDecision::Outcome::Switched);
        ms.push_back(
            std::chrono::duration<double, std::milli>(log.at(before).at - focused).count());
        // The next run starts only once this switch is over, so runs do not overlap.
        ASSERT_TRUE(switcher.waitIdle(10s));
    }
    // After sorting, index size/2 is the median; with 20 runs that is ms[10], the upper of the two
    // middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("focus change to keyboard answer: median %.1f ms, max %.1f ms over %d switches "
                "(150 ms debounce included: %.1f ms after it)\n",
                ms[ms.size() / 2], ms.back(), runs, ms[ms.size() / 2] - 150.0);

    const int seconds =
        std::getenv("HX1_MEASURE_SECONDS") ? std::atoi(std::getenv("HX1_MEASURE_SECONDS")) : 10;
    const auto ticksBefore = ThreadTicks();
    const auto start = std::chrono::steady_clock::now();
    // The sleeping test thread adds almost nothing, so the ticks counted come from the other
    // threads.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long used = 0;
    for (const auto& [tid, ticks] : ThreadTicks()) {
        const auto was = ticksBefore.find(tid);
        // A thread started during the sleep has no earlier entry and counts from zero.
        used += ticks - (was != ticksBefore.end() ? was->second : 0);
    }
    // With 100 ticks per second, 5 ticks over 10 s give 5 / 100 / 10 = 0.5 %.
    const double perSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("focus watcher and switcher CPU while idle over %d s: %.2f %% (%ld clock ticks, "
                "every thread of the process)\n",
                seconds, 100.0 * static_cast<double>(used) / perSecond / wall, used);
}

} // namespace
} // namespace hx1
