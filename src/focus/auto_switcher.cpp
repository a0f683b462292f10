/*
 * Debounces focus changes on a worker thread and turns each settled one into a SwitchDecision.
 * focusChanged() stores only the latest window, pushes the deadline forward and bumps
 * m_generation. run() waits until the deadline passes with no newer change. It then takes the
 * window, copies the rules and the observer, and decides with the mutex released. decide() checks,
 * in order: own window, switching off, no profile chosen, unknown active profile and profile
 * already active. Only after all of these does it write the keyboard through ProfileTarget. m_busy
 * covers the unlocked decision, so waitIdle() does not return while a decision is still running.
 */
#include "focus/auto_switcher.h"

#include <unistd.h>

#include "focus/process_info.h"
#include "focus/window_picker.h"

namespace hx1::focus {

const char* OutcomeName(SwitchDecision::Outcome outcome)
{
    switch (outcome) {
    case SwitchDecision::Outcome::OwnWindow:
        return "own window";
    case SwitchDecision::Outcome::Off:
        return "off";
    case SwitchDecision::Outcome::Keep:
        return "keep";
    case SwitchDecision::Outcome::AlreadyActive:
        return "already active";
    case SwitchDecision::Outcome::NoKeyboard:
        return "no keyboard";
    case SwitchDecision::Outcome::Switched:
        return "switched";
    case SwitchDecision::Outcome::Failed:
        return "failed";
    }
    // Reached only for a value outside the enumerators, which a cast can produce.
    return "?";
}

namespace {

AutoSwitcher::Options WithOwnPid(AutoSwitcher::Options options)
{
    // A caller can pass a pid of its choosing; 0 means the current process.
    if (options.ownPid == 0)
        options.ownPid = ::getpid();
    return options;
}

} // namespace

AutoSwitcher::AutoSwitcher(ProfileTarget& target, Options options)
    : m_target(target), m_options(WithOwnPid(options))
{
    // The thread is started in the body, after every member is initialized, because run() reads
    // them at once.
    m_thread = std::thread([this] { run(); });
}

AutoSwitcher::~AutoSwitcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A change still waiting for its deadline is dropped, while a decision already in progress
    // finishes first.
    m_thread.join();
}

void AutoSwitcher::setRules(RuleSet rules)
{
    std::lock_guard lock(m_mutex);
    m_rules = std::move(rules);
}

RuleSet AutoSwitcher::rules() const
{
    std::lock_guard lock(m_mutex);
    return m_rules;
}

void AutoSwitcher::setObserver(std::function<void(const SwitchDecision&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void AutoSwitcher::focusChanged(FocusedWindow window)
{
    {
        std::lock_guard lock(m_mutex);
        // Replaces any change still waiting, so of several quick changes only the last one is
        // decided.
        m_pending = std::move(window);
        m_deadline = std::chrono::steady_clock::now() + m_options.debounce;
        // The generation tells run() that the deadline moved while it was waiting.
        ++m_generation;
    }
    m_wake.notify_all();
}

uint64_t AutoSwitcher::switches() const
{
    std::lock_guard lock(m_mutex);
    return m_switches;
}

bool AutoSwitcher::waitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return !m_pending && !m_busy; });
}

void AutoSwitcher::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_pending) {
            // Idle: no timer runs, so a quiet desktop costs no processor time.
            m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
            continue;
        }
        const uint64_t generation = m_generation;
        // wait_until returns the predicate's value, so false means the deadline passed with this
        // generation still current. For example, with changes at 0 ms and 100 ms and a 150 ms
        // debounce, the first wait ends early at 100 ms, and the next runs to 250 ms and decides
        // the second window.
        if (m_wake.wait_until(lock, m_deadline,
                              [&] { return m_stop || m_generation != generation; }))
            continue; // stopped, or a newer focus change restarted the wait
        FocusedWindow window = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        // Copied under the lock, so setRules or setObserver during the decision affect only later
        // decisions.
        const RuleSet rules = m_rules;
        auto observer = m_observer;
        lock.unlock();
        const SwitchDecision decision = decide(std::move(window), rules);
        if (observer)
            observer(decision);
        lock.lock();
        if (decision.outcome == SwitchDecision::Outcome::Switched)
            ++m_switches;
        m_busy = false;
        m_idle.notify_all();
    }
}

SwitchDecision AutoSwitcher::decide(FocusedWindow window, const RuleSet& rules)
{
    using Outcome = SwitchDecision::Outcome;
    SwitchDecision d;
    // Checked before the executable lookup and before any keyboard access, so focus on this
    // program's own windows costs neither.
    if (IsOwnWindow(window, m_options.ownPid, m_options.ownAppId)) {
        d.window = std::move(window);
        d.outcome = Outcome::OwnWindow;
        return d;
    }
    if (m_options.resolveExecutables && window.executable.empty())
        ResolveExecutable(window);
    // Matched even when switching is off, so the observer still learns which rule would have
    // chosen.
    d.match = Match(rules, window);
    d.window = std::move(window);
    if (!rules.enabled) {
        d.outcome = Outcome::Off;
        return d;
    }
    if (!d.match.profile) {
        d.outcome = Outcome::Keep;
        return d;
    }
    // Rules number profiles 1..3 and the target uses 0..2, so profile 2 becomes index 1.
    const int wanted = *d.match.profile - 1;
    const int active = m_target.activeProfile();
    // When the active profile is unknown, nothing is written rather than switching without knowing
    // the current state.
    if (active < 0) {
        d.outcome = Outcome::NoKeyboard;
        return d;
    }
    if (active == wanted) {
        d.outcome = Outcome::AlreadyActive;
        return d;
    }
    d.outcome = m_target.switchProfile(wanted) ? Outcome::Switched : Outcome::Failed;
    return d;
}

} // namespace hx1::focus
