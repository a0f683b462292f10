// Automatic switching: focus changes from a watcher go in, at most one profile switch per
// settled focus comes out.
//
// A focus change waits `debounce` (150 ms) for the next one; only the window that keeps the
// focus that long is looked at, so Alt+Tab through several windows writes the keyboard at most
// once. The keyboard is written only when the chosen profile differs from the active one, and
// never for this program's own windows (their focus cancels a pending change instead).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "focus/focus_rules.h"
#include "focus/focused_window.h"

namespace hx1::focus {

/// The keyboard as automatic switching sees it; an adapter maps it onto the keyboard session.
/// Called on the switcher's own thread.
class ProfileTarget {
public:
    virtual ~ProfileTarget() = default;
    /// The active profile, 0..2, or -1 when it is unknown (no keyboard, no answer).
    virtual int activeProfile() = 0;
    /// Makes profile `index` (0..2) active without asking and without touching unapplied
    /// edits; true when the keyboard now uses it.
    virtual bool switchProfile(int index) = 0;
};

struct SwitchDecision {
    enum class Outcome {
        OwnWindow,     // this program's window: nothing done
        Off,           // automatic switching is turned off
        Keep,          // no rule matched and the default is "keep"
        AlreadyActive, // the chosen profile is active already: nothing written
        NoKeyboard,    // the active profile is unknown: nothing written
        Switched,
        Failed, // the keyboard refused the switch
    };
    FocusedWindow window;
    MatchResult match;
    Outcome outcome = Outcome::Keep;
};

/// A short word for an outcome ("switched", "keep", ...), for the CLI and logs.
const char* OutcomeName(SwitchDecision::Outcome outcome);

class AutoSwitcher {
public:
    struct Options {
        std::chrono::milliseconds debounce{150};
        int64_t ownPid = 0; // 0: this process
        // This program's app id on Wayland, where a watcher may not know process ids.
        std::string ownAppId;
        bool resolveExecutables = true; // fill FocusedWindow::executable from /proc
    };

    explicit AutoSwitcher(ProfileTarget& target) : AutoSwitcher(target, Options()) {}
    AutoSwitcher(ProfileTarget& target, Options options);
    ~AutoSwitcher();
    AutoSwitcher(const AutoSwitcher&) = delete;
    AutoSwitcher& operator=(const AutoSwitcher&) = delete;

    /// Replaces the rules; a pending focus change is decided with the new ones.
    void setRules(RuleSet rules);
    RuleSet rules() const;

    /// A window received the focus. Any thread; returns at once.
    void focusChanged(FocusedWindow window);

    /// Told every decision, on the switcher's thread (keep it short; do not call back into
    /// the switcher's setters from it).
    void setObserver(std::function<void(const SwitchDecision&)> observer);

    /// Switches made so far.
    uint64_t switches() const;
    /// Waits until no focus change is waiting or being decided; false after `limit`.
    bool waitIdle(std::chrono::milliseconds limit);

private:
    void run();
    SwitchDecision decide(FocusedWindow window, const RuleSet& rules);

    ProfileTarget& m_target;
    const Options m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    RuleSet m_rules;
    std::function<void(const SwitchDecision&)> m_observer;
    std::optional<FocusedWindow> m_pending;
    std::chrono::steady_clock::time_point m_deadline;
    uint64_t m_generation = 0;
    bool m_busy = false;
    bool m_stop = false;
    uint64_t m_switches = 0;
    std::thread m_thread;
};

} // namespace hx1::focus
