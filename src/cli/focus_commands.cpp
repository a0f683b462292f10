/*
 * Implements the rules and focus commands. The rules command loads the rule file, applies one
 * edit, saves it and lists the result; with no arguments it only lists. The focus command starts a
 * watcher whose callback queues each focused window under a mutex; a loop waits on that queue,
 * prints each window with the rule it matches, and ends after the first window or, with --watch,
 * when keepWatching turns false. RunFocusCommandHere chooses the watcher from the session's
 * environment and installs SIGINT and SIGTERM handlers that end --watch.
 */
#include "cli/focus_commands.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>

#include "cli/device_session.h"
#include "desktop/watcher_choice.h"
#include "focus/focus_rules.h"
#include "focus/process_info.h"
#include "focus/rule_store.h"

namespace hx1::cli {

namespace {

using focus::FocusRule;
using focus::RuleFileError;
using focus::RuleSet;
using focus::RuleStore;

int Usage(std::ostream& err, const std::string& what)
{
    err << what << "\nRun 'hx1ctl rules --help' for the forms of the command.\n";
    return exit_code::Usage;
}

// A rule number as users write it (1-based), within 1..count.
std::optional<size_t> RuleIndex(const std::string& text, size_t count)
{
    // At most six digits, so stoul cannot overflow, and signs or spaces are rejected. Example: "2"
    // with count 3 gives index 1; "0" or "4" gives nullopt.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const size_t n = std::stoul(text);
    if (n < 1 || n > count)
        return std::nullopt;
    return n - 1;
}

// A failed read stops the command; bad lines are only reported and the rest of the set is loaded.
bool Load(const RuleStore& store, RuleSet* set, std::ostream& err)
{
    std::vector<RuleFileError> errors;
    std::string readError;
    if (!store.load(set, &errors, &readError)) {
        err << readError << "\n";
        return false;
    }
    if (!errors.empty()) {
        err << store.describe(errors)
            << "These lines are not used; a change made here keeps them in the file as "
               "comments.\n";
    }
    return true;
}

int Save(const RuleStore& store, const RuleSet& set, std::ostream& err)
{
    std::string error;
    if (!store.save(set, &error)) {
        err << "The rules were not saved: " << error << "\n";
        return exit_code::Failed;
    }
    return exit_code::Ok;
}

// Rules are numbered from 1, the same numbers RuleIndex accepts.
void List(const RuleSet& set, std::ostream& out)
{
    out << "Automatic switching: " << (set.enabled ? "on" : "off") << "\n";
    out << "Default: "
        << (set.defaultProfile ? "profile " + std::to_string(*set.defaultProfile)
                               : std::string("keep the active profile"))
        << "\n";
    if (set.rules.empty())
        out << "No rules.\n";
    for (size_t i = 0; i < set.rules.size(); ++i)
        out << i + 1 << "  " << focus::FormatRule(set.rules[i]) << "\n";
}

// args[0] is "add", so parsing starts at 1.
int Add(RuleSet& set, const std::vector<std::string>& args, std::ostream& err)
{
    FocusRule rule;
    std::optional<size_t> position;
    std::optional<int> profile;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value and advances `i` past it; fails when there is none
        // or it is empty.
        auto value = [&](std::string* into) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return false;
            *into = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--app") {
            ok = value(&rule.appId);
        } else if (a == "--class") {
            ok = value(&rule.windowClass);
        } else if (a == "--exe") {
            ok = value(&rule.executable);
        } else if (a == "--title") {
            ok = value(&rule.title);
        } else if (a == "--title-regex") {
            ok = value(&rule.title);
            rule.titleIsRegex = true;
        } else if (a == "--at") {
            std::string n;
            // Accepts up to count + 1, meaning the end: with 3 rules, "--at 4" gives index 3.
            ok = value(&n) && (position = RuleIndex(n, set.rules.size() + 1)).has_value();
            if (!ok)
                return Usage(err, "--at takes a rule number from 1 to " +
                                      std::to_string(set.rules.size() + 1) + ".");
        } else if (!profile && a.size() == 1 && a[0] >= '1' && a[0] <= '3') {
            profile = a[0] - '0';
        } else {
            return Usage(err, "'" + a + "' is not an option of 'rules add'.");
        }
        if (!ok)
            return Usage(err, a + " takes a value that is not empty.");
    }
    if (!profile)
        return Usage(err, "'rules add' needs the profile (1, 2 or 3) to switch to.");
    rule.profile = *profile;
    // A rule with no matcher is refused.
    if (!rule.hasMatcher())
        return Usage(err, "'rules add' needs at least one of --app, --class, --exe, --title, "
                          "--title-regex.");
    std::string why;
    // Compiling can fail, for example on a title regex; the reason goes into the message.
    if (!rule.compile(&why))
        return Usage(err, "The rule was not added: " + why + ".");
    // Without --at the rule is appended.
    set.rules.insert(
        set.rules.begin() + static_cast<std::ptrdiff_t>(position.value_or(set.rules.size())), rule);
    return exit_code::Ok;
}

} // namespace

int RunRulesCommand(const std::vector<std::string>& args, const std::filesystem::path& settingsFile,
                    std::ostream& out, std::ostream& err)
{
    const RuleStore store(settingsFile);
    RuleSet set;
    if (!Load(store, &set, err))
        return exit_code::Failed;
    if (args.empty()) {
        List(set, out);
        return exit_code::Ok;
    }
    const std::string& verb = args[0];
    // Taken before any edit; remove, enable, disable and move all check their numbers against it.
    const size_t count = set.rules.size();
    if (verb == "add") {
        if (int code = Add(set, args, err); code != exit_code::Ok)
            return code;
    } else if (verb == "remove" || verb == "enable" || verb == "disable") {
        if (args.size() != 2)
            return Usage(err, "'rules " + verb + "' takes one rule number.");
        auto n = RuleIndex(args[1], count);
        if (!n)
            return Usage(err, "There is no rule " + args[1] + "; 'hx1ctl rules' lists them.");
        if (verb == "remove")
            set.rules.erase(set.rules.begin() + static_cast<std::ptrdiff_t>(*n));
        else
            set.rules[*n].enabled = verb == "enable";
    } else if (verb == "move") {
        if (args.size() != 3)
            return Usage(err, "'rules move' takes two rule numbers: the rule and its new place.");
        // Both numbers lie in 1..count, so after the erase the insert index is at most count − 1,
        // which is valid. Example: with [A, B, C], "move 1 3" erases A to give [B, C] and inserts
        // at index 2, giving [B, C, A].
        auto from = RuleIndex(args[1], count);
        auto to = RuleIndex(args[2], count);
        if (!from || !to)
            return Usage(err, "Rule numbers go from 1 to " + std::to_string(count) + ".");
        FocusRule rule = set.rules[*from];
        set.rules.erase(set.rules.begin() + static_cast<std::ptrdiff_t>(*from));
        set.rules.insert(set.rules.begin() + static_cast<std::ptrdiff_t>(*to), rule);
    } else if (verb == "default") {
        // ParseDefault writes straight into the set's default profile when it accepts the text.
        if (args.size() != 2 || !focus::ParseDefault(args[1], &set.defaultProfile))
            return Usage(err, "'rules default' takes a profile (1, 2 or 3) or 'keep'.");
    } else if (verb == "on" || verb == "off") {
        if (args.size() != 1)
            return Usage(err, "'rules " + verb + "' takes no arguments.");
        set.enabled = verb == "on";
    } else {
        return Usage(err, "'" + verb + "' is not a form of 'rules'.");
    }
    // Every successful edit is saved and then listed; a failed save returns before listing.
    if (int code = Save(store, set, err); code != exit_code::Ok)
        return code;
    List(set, out);
    return exit_code::Ok;
}

namespace {

void PrintWindow(const focus::FocusedWindow& w, const RuleSet& set, std::ostream& out)
{
    out << "app id: " << w.appId << "\n"
        << "class: " << w.windowClass << "\n"
        << "instance: " << w.instance << "\n"
        << "title: " << w.title << "\n"
        << "pid: " << w.pid << "\n"
        << "executable: " << w.executable << "\n";
    if (!w.windowsExecutable.empty())
        out << "windows executable: " << w.windowsExecutable << "\n";
    // The match is computed even when switching is off; the note below says so.
    const focus::MatchResult m = focus::Match(set, w);
    if (m.rule >= 0)
        out << "rule: " << m.rule + 1 << " (" << focus::FormatRule(set.rules[m.rule]) << ")\n";
    else
        out << "rule: none; the default "
            << (m.profile ? "chooses profile " + std::to_string(*m.profile)
                          : std::string("keeps the active profile"))
            << "\n";
    if (!set.enabled)
        out << "(automatic switching is off)\n";
    // Flushed so each window appears at once while --watch keeps running.
    out.flush();
}

} // namespace

int RunFocusCommand(const std::vector<std::string>& args, const std::filesystem::path& settingsFile,
                    std::unique_ptr<focus::FocusWatcher> watcher,
                    const std::function<bool()>& keepWatching, std::ostream& out, std::ostream& err)
{
    bool watch = false;
    // Any argument other than --watch is rejected; a repeated --watch is allowed.
    for (const std::string& a : args) {
        if (a == "--watch")
            watch = true;
        else
            return Usage(err, "'focus' takes only --watch.");
    }
    const RuleStore store(settingsFile);
    RuleSet set;
    if (!Load(store, &set, err))
        return exit_code::Failed;
    // A null watcher means no backend works on this desktop.
    if (!watcher) {
        err << "No focus watcher works on this desktop: automatic switching needs X11, a "
               "wlroots desktop (sway, Wayfire, labwc, ...), KDE Plasma or GNOME Shell.\n";
        return exit_code::Failed;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<focus::FocusedWindow> queue;
    std::string error;
    // The callback pushes under the mutex and notifies after releasing it; the queue, mutex and
    // condition variable are locals captured by reference.
    if (!watcher->start(
            [&](const focus::FocusedWindow& w) {
                {
                    std::lock_guard lock(mutex);
                    queue.push_back(w);
                }
                arrived.notify_all();
            },
            &error)) {
        err << "The " << watcher->name() << " focus watcher did not start: " << error << "\n";
        return exit_code::Failed;
    }
    out << "backend: " << watcher->name() << "\n";
    out.flush();
    // Without --watch: the window focused now, which a watcher reports at once.
    const auto firstLimit = std::chrono::seconds(2);
    bool printed = false;
    while (true) {
        std::unique_lock lock(mutex);
        // With --watch the wait lasts 250 ms, so keepWatching is checked at least four times a
        // second; without it the loop waits up to two seconds for the first report.
        const bool got = arrived.wait_for(
            lock, watch ? std::chrono::milliseconds(250) : std::chrono::milliseconds(firstLimit),
            [&] { return !queue.empty(); });
        if (got) {
            focus::FocusedWindow w = std::move(queue.front());
            queue.pop_front();
            // Unlocked before resolving and printing, so the callback is not held up while output
            // is written.
            lock.unlock();
            focus::ResolveExecutable(w);
            if (printed)
                out << "\n";
            PrintWindow(w, set, out);
            printed = true;
            if (!watch)
                break;
        } else if (!watch) {
            break;
        }
        // Checked after each report or timeout, so an interrupt ends the loop within one wait.
        if (watch && !keepWatching())
            break;
    }
    // Stopped before the locals the callback refers to go out of scope.
    watcher->stop();
    if (!printed && !watch)
        out << "No window has the focus.\n";
    return exit_code::Ok;
}

namespace {

// The handler only stores into this flag; sig_atomic_t and volatile keep that store valid inside a
// signal handler.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int)
{
    g_interrupted = 1;
}

} // namespace

int RunFocusCommandHere(const std::vector<std::string>& args,
                        const std::filesystem::path& settingsFile, std::ostream& out,
                        std::ostream& err)
{
    const desktop::SessionInfo session = desktop::SessionInfo::FromEnvironment();
    const desktop::Backend backend = desktop::ChooseBackend(session);
    auto watcher = desktop::MakeDirectWatcher(backend);
    // A backend the tool cannot watch directly is refused here; with no backend at all the null
    // watcher goes on, and RunFocusCommand prints its own message.
    if (!watcher && backend != desktop::Backend::None) {
        err << "On this desktop (" << desktop::BackendName(backend)
            << ") the focus reaches halvora-hx1 through its D-Bus interface; 'hx1ctl focus' "
               "cannot watch it itself. The program's \"Automatic switching\" dialog shows "
               "what it sees.\n";
        return exit_code::Failed;
    }
    // Zero-initialised, so no flags are set; Ctrl+C or SIGTERM only sets the flag, and the watch
    // loop ends after its current wait.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return RunFocusCommand(
        args, settingsFile, std::move(watcher), [] { return g_interrupted == 0; }, out, err);
}

} // namespace hx1::cli
