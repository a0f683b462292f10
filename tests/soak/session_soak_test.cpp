// Whole user sessions against the keyboard emulator, through the real main window (offscreen),
// its worker thread, the profile manager and the locks: seeded random sequences of key edits,
// macro changes, profile switches, Apply, restore, backup, Default, lighting changes through
// the panel, unplug and replug, another program changing the active profile, unplugging with
// edits pending, ending the program with edits pending (by the user's Exit, a signal or the
// desktop session's end, and the next start), with faults injected at random points. After
// every step:
//  - with the modified flag clear, the keyboard holds exactly what the program shows (the
//    image of all three profiles and the macros, encoded as the writer encodes them);
//  - a write that left the keyboard different was told to the user, and the flag stays set;
//  - after a failed write the keyboard holds either the old or the new configuration, never
//    a mix, or the user was told which macros and keys are affected;
//  - a known active profile is the keyboard's, and the key view shows it;
//  - after a lighting change, the keyboard's lighting record of the profile is what the
//    program holds for it, unless the user was told that the change failed;
//  - an edit is never lost without the user's answer: edits pending before a step are, after
//    it, in the keyboard or still in the image, unless the user answered no (discard);
//  - an exit that does not ask keeps the pending edits in the recovery file;
//  - the step ended within its bound.
//
// Environment: HX1_SOAK_SECONDS (run sessions until then; 0 = a fixed number),
// HX1_SOAK_SESSIONS, HX1_SOAK_STEPS, HX1_SOAK_SEED (the first session's seed; a violation
// prints the seed that reproduces it with HX1_SOAK_SESSIONS=1), HX1_SOAK_VERBOSE=1 (every
// step), HX1_SOAK_NO_ARRIVAL_FAULTS=1 (no faults while the keyboard arrives).
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assign/key_settings.h"
#include "device/memory_map.h"
#include "lang/texts.h"
#include "lighting/key_button_map.h"
#include "lighting/report_rate.h"
#include "macro/macro_area.h"
#include "profiles/key_configuration.h"
#include "profiles/profile_file.h"
#include "session/lighting_binding.h"
#include "shell/companion.h"
#include "shell/prompter.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/window_rig.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/main/profile_dlg.h"
#include "ui/widgets/bitmap_slider.h"
#include "ui/widgets/report_ctrl.h"

namespace hx1::ui {
namespace {

namespace fs = std::filesystem;

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_soak"));

long EnvNumber(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

// Every step ends within this; a step that does not has hung.
constexpr int StepLimitMs = 120000;

bool WaitFor(const std::function<bool()>& done, int limitMs = StepLimitMs)
{
    return test::RunEventsUntil(done, limitMs);
}

class NoUrls : public UrlOpener {
public:
    bool openUrl(const std::string&) override { return true; }
};

// Answers questions from the session's own random stream and counts what the user was told.
// Called on the window thread and on the worker, one at a time.
class SoakPrompter : public Prompter {
public:
    explicit SoakPrompter(uint64_t seed) : m_answers(seed) {}

    void message(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back(text);
    }
    bool askYesNo(const std::string& text, bool) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const bool yes = (m_answers() % 3) != 0; // mostly yes
        m_questions.push_back(text + (yes ? " [yes]" : " [no]"));
        if (!yes)
            ++m_declined;
        return yes;
    }
    int askChoice(const std::string& text, const std::vector<std::string>& answers,
                  int defaultAnswer) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int n = static_cast<int>(answers.size());
        const int answer =
            n > 0 ? static_cast<int>(m_answers() % static_cast<unsigned>(n)) : defaultAnswer;
        m_questions.push_back(
            text + " [" +
            (answer >= 0 && answer < n ? answers[static_cast<size_t>(answer)] : std::string("?")) +
            "]");
        // The exit's second answer leaves the edits behind.
        if (answer == 1)
            ++m_declined;
        return answer;
    }
    size_t messageCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages.size();
    }
    size_t declined() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_declined;
    }
    std::vector<std::string> messagesFrom(size_t first) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return {m_messages.begin() +
                    static_cast<std::ptrdiff_t>(std::min(first, m_messages.size())),
                m_messages.end()};
    }
    std::vector<std::string> questionsFrom(size_t first) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return {m_questions.begin() +
                    static_cast<std::ptrdiff_t>(std::min(first, m_questions.size())),
                m_questions.end()};
    }
    size_t questionCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_questions.size();
    }

private:
    mutable std::mutex m_lock;
    std::mt19937_64 m_answers;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_questions;
    size_t m_declined = 0;
};

enum class StepKind {
    EditKey,
    EditMacros,
    Apply,
    Switch,
    ProfileDialog,
    Restore,
    Backup,
    Default,
    Lighting,
    Replug,
    OutsideProfile,
    RemoteSwitch,
    UnplugWithEdits,
    ExitWithEdits,
    ShowHide
};

const char* StepName(StepKind kind)
{
    switch (kind) {
    case StepKind::EditKey:
        return "edit-key";
    case StepKind::EditMacros:
        return "edit-macros";
    case StepKind::Apply:
        return "apply";
    case StepKind::Switch:
        return "switch";
    case StepKind::ProfileDialog:
        return "profile-dialog";
    case StepKind::Restore:
        return "restore";
    case StepKind::Backup:
        return "backup";
    case StepKind::Default:
        return "default";
    case StepKind::Lighting:
        return "lighting";
    case StepKind::Replug:
        return "unplug-replug";
    case StepKind::OutsideProfile:
        return "outside-profile";
    case StepKind::RemoteSwitch:
        return "remote-switch";
    case StepKind::UnplugWithEdits:
        return "unplug-with-edits";
    case StepKind::ExitWithEdits:
        return "exit-with-edits";
    case StepKind::ShowHide:
        return "show-hide";
    }
    return "?";
}

struct Outcome {
    std::vector<std::string> violations;
    int steps = 0;
    bool hung = false;
};

// One session: a fresh account, a fresh keyboard and window, `steps` random steps.
class Session {
public:
    Session(uint64_t seed, bool arrivalFaults, bool verbose)
        : m_seed(seed), m_rng(seed), m_prompter(seed ^ 0x5A5A5A5AULL),
          m_arrivalFaults(arrivalFaults), m_verbose(verbose)
    {
    }
    ~Session()
    {
        if (!m_folder.empty()) {
            m_window.reset();
            std::error_code ec;
            fs::remove_all(m_folder, ec);
        }
    }

    Outcome run(int steps)
    {
        Outcome out;
        if (!start(out))
            return out;
        for (int i = 0; i < steps && !out.hung; ++i) {
            m_step = i + 1;
            step(out);
            ++out.steps;
        }
        return out;
    }

private:
    struct PendingEdits;

    bool start(Outcome& out)
    {
        m_folder = test::MakeScratchFolder("soak");
        if (m_folder.empty()) {
            out.violations.push_back("cannot make a scratch folder");
            return false;
        }
        return openWindow(out);
    }

    // A window on the session's keyboard and folders, as a start of the program makes it.
    bool openWindow(Outcome& out)
    {
        m_context = test::MakeWindowContext(m_folder, "Hx1Soak");
        m_context->prompter = &m_prompter;
        m_context->urlOpener = &m_urls;
        // Lost answers fail fast against the in-process keyboard, which answers at once.
        m_context->linkTiming.answerWait = std::chrono::milliseconds(150);
        m_context->linkTiming.handOver = std::chrono::milliseconds(151);
        m_context->linkTiming.retryPause = std::chrono::milliseconds(1);
        m_context->linkTiming.endSessionPause = std::chrono::milliseconds(1);
        // Half the sessions start as the program does: no controls until the window is shown.
        m_context->controlsAtStart = pick(2) == 0;
        m_window = std::make_unique<COrvaneDlg>(*m_context, m_keyboard.library());
        if (!m_window->initialise()) {
            out.violations.push_back("the window did not initialise");
            return false;
        }
        log(m_context->controlsAtStart ? "controls made at start"
                                       : "controls made at the first show");
        m_window->setKeySettingsRunner(
            [this](const KeySettingsRequest& request) { return runKeySettings(request); });
        if (!test::WaitForArrival(*m_window, StepLimitMs)) {
            out.hung = true;
            out.violations.push_back("the first arrival did not end");
            return false;
        }
        m_menuDone = m_window->profileMenu() != nullptr;
        check(out, "start", false, 0, true);
        return true;
    }

    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }

    void log(const std::string& line)
    {
        m_log.push_back(line);
        if (m_verbose)
            std::printf("  seed %llu step %d: %s\n", static_cast<unsigned long long>(m_seed),
                        m_step, line.c_str());
    }

    // --- The key settings dialog's decisions, on the request the window built -------------

    bool runKeySettings(const KeySettingsRequest& request)
    {
        KeySettingsTarget target;
        target.profile = request.profile;
        target.entryCode = request.entryCode;
        target.macroEditMode = request.macroEditMode;
        KeySettingsSession session(*request.image, *request.imageLock, *request.texts,
                                   *request.prompter, target);
        std::ostringstream what;
        what << "profile " << request.profile << " entry 0x" << std::hex << request.entryCode
             << std::dec << ": ";
        if (m_macroEdit) {
            editMacros(session, what);
        } else {
            switch (pick(5)) {
            case 0:
                session.choosePage(KeySettingsPage::Media);
                session.selectMedia(static_cast<int>(pick(18)));
                what << "media " << session.mediaSelection();
                break;
            case 1:
                session.choosePage(KeySettingsPage::Function);
                session.selectFunction(static_cast<int>(pick(11)));
                what << "function " << session.functionSelection();
                break;
            case 2:
                session.choosePage(KeySettingsPage::SingleKey);
                session.chooseMouseOption();
                session.selectMouse(static_cast<int>(pick(5)));
                what << "mouse " << session.mouseSelection();
                break;
            case 3:
                session.choosePage(KeySettingsPage::Macro);
                if (session.editor().macroCount() > 0)
                    session.editor().select(static_cast<int>(
                        pick(static_cast<uint32_t>(session.editor().macroCount()))));
                what << "macro " << session.editor().selected();
                break;
            default:
                session.clear();
                what << "cleared";
                break;
            }
        }
        session.apply();
        log(what.str());
        return true;
    }

    void editMacros(KeySettingsSession& session, std::ostringstream& what)
    {
        session.choosePage(KeySettingsPage::Macro);
        MacroEditor& editor = session.editor();
        const uint32_t choice = editor.macroCount() >= 5 ? 2 + pick(2) : pick(4);
        if (choice <= 1 || editor.macroCount() == 0) {
            editor.addMacro();
            what << "macro added";
        } else if (choice == 2) {
            editor.select(static_cast<int>(pick(static_cast<uint32_t>(editor.macroCount()))));
            session.deleteMacro();
            what << "macro deleted";
            return;
        } else {
            editor.select(static_cast<int>(pick(static_cast<uint32_t>(editor.macroCount()))));
            what << "macro " << editor.selected() << " edited";
        }
        if (editor.selected() < 0)
            return;
        const int events = 1 + static_cast<int>(pick(12));
        for (int e = 0; e < events; ++e) {
            MacroEvent event;
            // Now and then a pause longer than the keyboard can wait.
            event.delay = pick(10) == 0 ? 40000 + pick(30000) : pick(500) * 10;
            event.keyCode = static_cast<uint16_t>(0x10 + pick(0x30));
            event.direction = static_cast<uint16_t>(pick(2));
            editor.insertEvent(event, pick(2) == 0);
        }
        what << ", " << events << " events";
    }

    // --- Faults ---------------------------------------------------------------------------

    std::string armFault()
    {
        sim::Faults faults;
        std::ostringstream what;
        switch (pick(6)) {
        case 0:
            faults.failStatus = 1 + pick(4);
            faults.failStatusCode = pick(2) ? 0xFF : 0xFE;
            what << "status " << std::hex << int(faults.failStatusCode) << std::dec << " x"
                 << faults.failStatus;
            break;
        case 1:
            faults.loseAnswers = 1 + pick(4);
            what << "lose x" << faults.loseAnswers;
            break;
        case 2:
            faults.wrongEcho = 1 + pick(4);
            what << "echo x" << faults.wrongEcho;
            break;
        case 3: {
            // A rule on the N-th report from now: a write acknowledged but not stored, or an
            // answer that comes after the wait for it ended.
            sim::FaultRule rule;
            rule.nth = 1 + pick(40);
            if (pick(2) == 0) {
                rule.kind = sim::FaultRule::Kind::DropWrite;
                what << "drop-write #" << rule.nth;
            } else {
                rule.kind = sim::FaultRule::Kind::Late;
                rule.late = std::chrono::milliseconds(160 + pick(200));
                what << "late #" << rule.nth << ":" << rule.late.count();
            }
            faults.rules.push_back(rule);
            break;
        }
        default:
            faults.unplugAfter = 1 + pick(40);
            what << "unplug after " << *faults.unplugAfter;
            break;
        }
        m_keyboard.emulator().setFaults(faults);
        return what.str();
    }

    // --- Steps ----------------------------------------------------------------------------

    StepKind chooseStep()
    {
        const uint32_t r = pick(100);
        if (r < 20)
            return StepKind::EditKey;
        if (r < 30)
            return StepKind::EditMacros;
        if (r < 44)
            return StepKind::Apply;
        if (r < 47)
            return StepKind::ShowHide;
        if (r < 57)
            return StepKind::Switch;
        if (r < 62)
            return StepKind::ProfileDialog;
        if (r < 68)
            return StepKind::Restore;
        if (r < 72)
            return StepKind::Backup;
        if (r < 75)
            return StepKind::Default;
        if (r < 81)
            return StepKind::Lighting;
        if (r < 85)
            return StepKind::Replug;
        if (r < 89)
            return StepKind::OutsideProfile;
        if (r < 92)
            return StepKind::RemoteSwitch;
        if (r < 96)
            return StepKind::UnplugWithEdits;
        return StepKind::ExitWithEdits;
    }

    void step(Outcome& out)
    {
        const StepKind kind = chooseStep();
        // These steps are about edits not yet applied: one is made first when none is.
        if ((kind == StepKind::UnplugWithEdits || kind == StepKind::ExitWithEdits ||
             ((kind == StepKind::OutsideProfile || kind == StepKind::RemoteSwitch) &&
              pick(2) == 0)) &&
            !m_window->profiles()->modified()) {
            m_macroEdit = false;
            const auto& keys = KeyButtons();
            m_window->openKeySettings(keys[pick(static_cast<uint32_t>(keys.size()))].controlId);
        }
        const std::optional<PendingEdits> pendingBefore = pendingEdits();
        const size_t messagesBefore = m_prompter.messageCount();
        const size_t questionsBefore = m_prompter.questionCount();
        const size_t declinedBefore = m_prompter.declined();
        const bool writes = kind == StepKind::Apply || kind == StepKind::Switch ||
                            kind == StepKind::OutsideProfile || kind == StepKind::RemoteSwitch ||
                            kind == StepKind::ProfileDialog || kind == StepKind::Restore ||
                            kind == StepKind::Default || kind == StepKind::Lighting;
        const bool modifiedBefore = m_window->profiles()->modified();
        // What the keyboard holds before: what a failed write must leave, or name.
        const std::vector<uint8_t> tablesBefore =
            m_keyboard.emulator().readArea(sim::Area::KeyTables);
        const std::vector<uint8_t> areaBefore =
            m_keyboard.emulator().readArea(sim::Area::MacroArea);
        std::string fault;
        int switchTarget = -1;
        uint64_t remoteSwitch = 0;
        int remoteTarget = -1;
        if (writes && pick(4) == 0)
            fault = armFault();
        std::ostringstream what;
        what << StepName(kind);

        switch (kind) {
        case StepKind::EditKey:
        case StepKind::EditMacros: {
            m_macroEdit = kind == StepKind::EditMacros;
            const auto& keys = KeyButtons();
            const int control = m_macroEdit
                                    ? GKeyControls[8]
                                    : keys[pick(static_cast<uint32_t>(keys.size()))].controlId;
            const int opened = m_window->openKeySettings(control);
            what << " (control " << control << (opened == 1 ? ")" : ", not opened)");
            break;
        }
        case StepKind::Apply:
            m_window->onCommand(control::Apply);
            break;
        case StepKind::Switch: {
            const int target = static_cast<int>(pick(3));
            switchTarget = target;
            if (pick(2) == 0 || !m_window->profileMenu()) {
                what << " button " << target;
                m_window->onCommand(control::Profile1 + target);
            } else {
                what << " menu " << target;
                emit m_window->profileMenu()->commandChosen(profile_menu::FirstProfileItem +
                                                            target);
            }
            break;
        }
        case StepKind::ProfileDialog: {
            // The profile dialog: the row of the target checked, then OK (its Apply).
            const int target = static_cast<int>(pick(3));
            switchTarget = target;
            what << " row " << target;
            COrvane_DlgProfile* dialog = m_window->profileDialog();
            // Shared: when the dialog does not open the timer fires after this step, and then
            // leaves the closed dialog alone.
            auto ran = std::make_shared<bool>(false);
            QTimer::singleShot(0, m_window.get(), [dialog, target, ran] {
                if (!dialog->isVisible())
                    return;
                *ran = true;
                dialog->listControl()->setItemState(target, CReportCtrl::StateChecked,
                                                    CReportCtrl::StateChecked);
                dialog->onOk();
                if (dialog->isVisible())
                    dialog->onCancel();
            });
            // The button does nothing while device work runs, as a click on a busy window.
            const bool busy = m_window->isBusy();
            m_window->onCommand(control::Profiles); // modal until the timer closed it
            if (!*ran) {
                what << (busy ? " (not opened: busy)" : " (not opened)");
                if (busy)
                    switchTarget = -1;
            }
            break;
        }
        case StepKind::Restore: {
            fs::path file;
            if (!m_backups.empty() && pick(2) == 0) {
                file = m_backups[pick(static_cast<uint32_t>(m_backups.size()))];
            } else {
                file = m_folder / ("made" + std::to_string(m_step) + ".orv");
                writeRandomProfile(file);
            }
            what << " " << file.filename().string();
            m_window->restoreFrom(file.string());
            break;
        }
        case StepKind::Backup: {
            const bool broken = pick(6) == 0;
            const fs::path file = broken ? m_folder / "missing" / "b.orv"
                                         : m_folder / ("backup" + std::to_string(m_step) + ".orv");
            what << " " << (broken ? "to a missing folder" : file.filename().string());
            const bool saved = m_window->backupTo(file.string());
            if (saved)
                m_backups.push_back(file);
            if (!saved && m_prompter.messageCount() == messagesBefore)
                violation(out, "a backup that failed was not told");
            if (saved == broken)
                violation(out, "a backup reported the wrong result");
            break;
        }
        case StepKind::Default:
            m_window->onCommand(control::DefaultButton);
            break;
        case StepKind::Lighting:
            changeLighting(what);
            break;
        case StepKind::ShowHide:
            // Open from the tray, or Cancel on the shown window.
            if (m_window->isVisible()) {
                what << " (hide)";
                m_window->onCommand(control::Cancel);
            } else {
                what << " (open)";
                m_window->onCommand(command::Open);
            }
            break;
        case StepKind::Replug:
        case StepKind::UnplugWithEdits:
            break;
        case StepKind::OutsideProfile: {
            // Another program (hx1ctl) makes a profile active and tells the window (PROF).
            const int target = static_cast<int>(pick(3));
            what << " to " << target;
            std::vector<uint8_t> block = m_keyboard.emulator().readArea(sim::Area::SettingsBlock);
            block[settings_block::ActiveProfile] = static_cast<uint8_t>(target);
            m_keyboard.emulator().writeArea(sim::Area::SettingsBlock, 0, block);
            m_window->sendMessage(window_message::Reload, window_tag::Prof);
            break;
        }
        case StepKind::RemoteSwitch: {
            // D-Bus or automatic switching: the intent they send, which never asks and keeps
            // pending edits with the profile they were made in.
            const int target = static_cast<int>(pick(3));
            what << " to " << target;
            remoteSwitch = m_window->session()->send(
                session::MakeIntent(session::Intent::Kind::SetActiveProfile, target));
            remoteTarget = target;
            break;
        }
        case StepKind::ExitWithEdits:
            if (!exitAndStartAgain(out, what, pendingBefore))
                return;
            break;
        }
        if (!fault.empty())
            what << " with fault " << fault;

        if (!waitIdle(out))
            return;
        // The window did not send this intent, so it was idle throughout: what the session
        // reported is on screen once the window thread has run what was queued before this.
        if (remoteSwitch != 0) {
            auto rendered = std::make_shared<bool>(false);
            QMetaObject::invokeMethod(
                m_window.get(), [rendered] { *rendered = true; }, Qt::QueuedConnection);
            if (!WaitFor([&] { return *rendered; })) {
                hang(out, "the window thread did not run");
                return;
            }
        }
        if (kind == StepKind::Lighting && !settleLighting(out, messagesBefore))
            return;
        {
            const ConfigMirror& mirror = *m_window->mirror();
            std::ostringstream state;
            state << " -> active " << mirror.activeProfileCache.load() << ", current "
                  << mirror.currentProfile.load() << ", keyboard "
                  << int(m_keyboard.emulator().readArea(
                         sim::Area::SettingsBlock)[settings_block::ActiveProfile])
                  << (m_window->profiles()->modified() ? ", modified" : "")
                  << (m_window->profiles()->imageTrusted() ? "" : ", untrusted") << ", area "
                  << areaLength();
            log(what.str() + state.str());
        }
        m_keyboard.emulator().setFaults({});
        const bool unplugged = !m_keyboard.emulator().plugged();

        const size_t told = m_prompter.messageCount() - messagesBefore;
        const bool declined = m_prompter.declined() != declinedBefore;
        const std::vector<std::string> asked = m_prompter.questionsFrom(questionsBefore);
        for (const std::string& q : asked)
            log("  asked: " + q);
        for (const std::string& m : m_prompter.messagesFrom(messagesBefore))
            log("  told: " + m);
        // Which steps set out to write the keyboard: Apply with something to apply, Restore,
        // and a switch or Default the user said yes to.
        const auto answered = [&](const char* key, const std::string& answer) {
            const std::string line = m_window->texts().text(key) + " [" + answer + "]";
            return std::find(asked.begin(), asked.end(), line) != asked.end();
        };
        const auto saidYes = [&](const char* key) { return answered(key, "yes"); };
        bool wrote = false;
        if (kind == StepKind::Apply)
            wrote = modifiedBefore && !declined;
        else if (kind == StepKind::Restore)
            wrote = !declined;
        else if (kind == StepKind::Switch || kind == StepKind::ProfileDialog)
            wrote = saidYes("PROFILE_SELECT_PROMPT");
        else if (kind == StepKind::Default)
            wrote = saidYes("MAIN_PROMPT_DEFAULT") && !declined;
        else if (kind == StepKind::OutsideProfile)
            wrote = saidYes("PROFILE_RELOAD_PROMPT");
        else if (kind == StepKind::ExitWithEdits)
            wrote = answered("EXIT_UNAPPLIED_PROMPT", m_window->texts().text("EXIT_APPLY"));
        // "Apply anyway?" answered no writes nothing, whichever question led to it, and keeps
        // the keyboard on its profile with the edits on screen.
        const bool refusedUntrusted = answered("SNAPSHOT_APPLY_CONFIRM", "no");
        if (refusedUntrusted)
            wrote = false;
        check(out, what.str(), wrote, told, kind == StepKind::OutsideProfile);
        if (wrote)
            checkNoMix(out, what.str(), tablesBefore, areaBefore, messagesBefore);
        if (kind == StepKind::Lighting && !unplugged && told == 0) {
            const std::string diff = lightingDifference();
            if (!diff.empty())
                violation(out,
                          what.str() + ": the lighting change failed and nobody was told: " + diff);
        }
        const int held =
            m_keyboard.emulator().readArea(sim::Area::SettingsBlock)[settings_block::ActiveProfile];
        if (remoteSwitch != 0) {
            if (!asked.empty())
                violation(out, what.str() + ": a switch over D-Bus asked the user");
            // A keyboard that left during the switch could not confirm it: the arrival's reload
            // shows its profile, which the check after the replug below holds the window to.
            if (!modifiedBefore && !unplugged && held == remoteTarget &&
                m_window->mirror()->currentProfile.load() != remoteTarget)
                violation(out, what.str() + ": without edits the window did not follow the switch");
        }
        if (switchTarget >= 0 && held != switchTarget && told == 0 && !refusedUntrusted)
            violation(out, what.str() + ": the keyboard stayed on profile " + std::to_string(held) +
                               " and nobody was told");

        if (kind == StepKind::Replug || kind == StepKind::UnplugWithEdits || unplugged) {
            replug(out, kind == StepKind::Replug || kind == StepKind::UnplugWithEdits);
            if (!out.hung)
                check(out, "after replug", false, 0, true);
        }
        if (out.hung || !pendingBefore)
            return;
        // The user's own edits and choices may replace pending edits: a new edit, a restored
        // file, the Default button (which asks).
        if (kind == StepKind::EditKey || kind == StepKind::EditMacros ||
            kind == StepKind::Restore || kind == StepKind::Default)
            return;
        if (m_prompter.declined() != declinedBefore)
            return;
        const std::string lost = lostEdits(*pendingBefore);
        if (!lost.empty())
            violation(out, what.str() + ": an edit was lost without the user's answer: " + lost);
    }

    // Ends the program with edits pending, as the user's Exit (which asks), a signal or /Kill
    // (from another thread), or the desktop session's end do, then starts it again on the same
    // keyboard and folders. False when something hung.
    bool exitAndStartAgain(Outcome& out, std::ostringstream& what,
                           const std::optional<PendingEdits>& pending)
    {
        const uint32_t how = pick(3);
        if (how == 0) {
            what << " by the user's Exit";
            m_window->onCommand(control::Close);
            if (!WaitFor([&] { return m_window->exitDone() || m_window->idle(); })) {
                hang(out, "the user's Exit did not end");
                return false;
            }
            if (!m_window->exitDone())
                return true; // cancelled, or the Apply before it failed: the window stays
        } else if (how == 1) {
            what << " by a signal";
            auto asked = std::async(std::launch::async, [this] {
                return m_window->requestExit(std::chrono::milliseconds(StepLimitMs));
            });
            if (!WaitFor([&] {
                    return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                }) ||
                !asked.get()) {
                hang(out, "the exit asked from another thread did not run");
                return false;
            }
        } else {
            what << " by the session's end";
            m_window->onCommand(command::Exit);
        }
        const fs::path recovery = m_context->user.recoveryFile();
        if (how != 0 && pending) {
            // The exit that does not ask keeps the edits in the recovery file.
            ProfileImage kept;
            if (!LoadProfileFile(recovery, kept))
                violation(out, what.str() + ": the exit did not keep the unapplied edits");
            else if (const std::string lost = lostEdits(*pending, &kept); !lost.empty())
                violation(out, what.str() + ": the recovery file lacks edits: " + lost);
        }
        m_window.reset();
        if (!openWindow(out)) {
            out.hung = true;
            return false;
        }
        std::error_code ec;
        if (fs::exists(recovery, ec))
            violation(out, what.str() + ": the recovery file was left after its offer");
        return true;
    }

    // --- Edits not yet applied ------------------------------------------------------------

    // What the image's edits would make the keyboard hold, where it does not hold it yet.
    struct PendingEdits {
        std::array<ProfileKeyTable, 3> wanted{};
        std::vector<std::pair<size_t, size_t>>
            pendingSlots;    // (profile, slot) not yet on the keyboard
        bool macros = false; // the macros differ from the keyboard's
        MacroList shownMacros;
    };

    ProfileKeyTable keyboardTable(size_t p)
    {
        const std::vector<uint8_t> bytes =
            m_keyboard.emulator().readArea(sim::Area::KeyTables, p * KeyTableStride, KeyTableSize);
        ProfileKeyTable table{};
        std::copy_n(bytes.begin(), table.size(), table.begin());
        return table;
    }
    ProfileKeyTable defaultTable()
    {
        const std::vector<uint8_t> bytes =
            m_keyboard.emulator().readArea(sim::Area::DefaultKeyTable);
        ProfileKeyTable table{};
        std::copy_n(bytes.begin(), table.size(), table.begin());
        return table;
    }

    // Nothing when the flag is clear.
    std::optional<PendingEdits> pendingEdits()
    {
        if (!m_window->profiles()->modified())
            return std::nullopt;
        ProfileImage shown;
        {
            std::lock_guard<ImageLock> lock(m_context->imageLock);
            shown = m_window->profiles()->image();
        }
        CommittedImage committed;
        FillCommittedImage(shown, committed);
        PendingEdits pending;
        const ProfileKeyTable defaults = defaultTable();
        for (size_t p = 0; p < 3; ++p) {
            const ProfileKeyTable held = keyboardTable(p);
            pending.wanted[p] = EncodeCommittedTable(defaults, held, committed, p);
            for (size_t slot = 0; slot < KeySlotCount; ++slot)
                if (!std::equal(pending.wanted[p].begin() + static_cast<std::ptrdiff_t>(slot * 3),
                                pending.wanted[p].begin() +
                                    static_cast<std::ptrdiff_t>(slot * 3 + 3),
                                held.begin() + static_cast<std::ptrdiff_t>(slot * 3)))
                    pending.pendingSlots.emplace_back(p, slot);
        }
        pending.shownMacros = committed.macros;
        pending.macros =
            !sameMacros(m_keyboard.emulator().readArea(sim::Area::MacroArea), committed.macros);
        return pending;
    }

    // The pending edits neither the keyboard nor `image` (the window's image when null) holds:
    // empty when none is lost.
    std::string lostEdits(const PendingEdits& pending, const ProfileImage* image = nullptr)
    {
        ProfileImage shown;
        if (image) {
            shown = *image;
        } else {
            std::lock_guard<ImageLock> lock(m_context->imageLock);
            shown = m_window->profiles()->image();
        }
        CommittedImage committed;
        FillCommittedImage(shown, committed);
        const ProfileKeyTable defaults = defaultTable();
        std::ostringstream lost;
        for (const auto& [p, slot] : pending.pendingSlots) {
            const ProfileKeyTable held = keyboardTable(p);
            const ProfileKeyTable now = EncodeCommittedTable(defaults, held, committed, p);
            const auto at = static_cast<std::ptrdiff_t>(slot * 3);
            const auto wanted = pending.wanted[p].begin() + at;
            if (std::equal(wanted, wanted + 3, held.begin() + at) ||
                std::equal(wanted, wanted + 3, now.begin() + at))
                continue;
            lost << "profile " << p << " slot " << slot << "; ";
            break;
        }
        if (pending.macros &&
            !sameMacros(m_keyboard.emulator().readArea(sim::Area::MacroArea),
                        pending.shownMacros) &&
            PackMacroArea(committed.macros, false) != PackMacroArea(pending.shownMacros, false))
            lost << "the macros; ";
        return lost.str();
    }

    // A change through the panel's controls, as the user makes it: the window sends it through
    // its write queue, which nobody waits for.
    void changeLighting(std::ostringstream& what)
    {
        // The controls are the shown window's: the user opens it first.
        if (!m_window->controlsBuilt())
            m_window->onCommand(command::Open);
        if (!m_window->controlsBuilt()) {
            what << " (the window did not open)";
            return;
        }
        switch (pick(3)) {
        case 0: {
            const int id = pick(2) == 0 ? panel::BrightnessSlider : panel::SpeedSlider;
            auto* slider = qobject_cast<CBitmapSlider*>(m_window->panelControl(id));
            const int position = static_cast<int>(pick(6));
            what << (id == panel::BrightnessSlider ? " brightness" : " speed") << " slider "
                 << position;
            if (slider)
                emit slider->positionMoved(id, position);
            break;
        }
        case 1: {
            const size_t k = pick(static_cast<uint32_t>(ReportRateControls.size()));
            what << " report rate button " << k;
            m_window->button(ReportRateControls[k])->click();
            break;
        }
        default: {
            auto* list = qobject_cast<QComboBox*>(m_window->panelControl(panel::EffectList));
            if (!list || list->count() == 0) {
                what << " (no effect list)";
                break;
            }
            const int position = static_cast<int>(pick(static_cast<uint32_t>(list->count())));
            what << " effect " << list->itemData(position).toInt();
            list->setCurrentIndex(position);
            emit list->activated(position);
            break;
        }
        }
    }

    // Lets the panel's queued input run and the write queue send it; a failure it reports is
    // told by the window, which then reads the record again.
    bool settleLighting(Outcome& out, size_t messagesBefore)
    {
        QCoreApplication::processEvents();
        const bool settled = WaitFor(
            [&] {
                m_window->lighting()->drainDeviceWrites();
                return m_prompter.messageCount() > messagesBefore || lightingDifference().empty() ||
                       !m_keyboard.emulator().plugged();
            },
            5000);
        // The window's read of the record after a failure, and what it queues.
        WaitFor([] { return false; }, 50);
        m_window->lighting()->drainDeviceWrites();
        if (!settled && m_prompter.messageCount() == messagesBefore && !waitIdle(out))
            return false;
        return true;
    }

    // Where the keyboard's lighting record of the current profile differs from the program's.
    std::string lightingDifference()
    {
        const ConfigMirror& mirror = *m_window->mirror();
        const size_t profile = static_cast<size_t>(std::clamp(mirror.currentProfile.load(), 0, 2));
        LightingRecord shown{};
        {
            std::lock_guard<std::mutex> lock(m_window->mirror()->mutex);
            shown = mirror.lightingRecords[profile];
        }
        const std::vector<uint8_t> held = m_keyboard.emulator().readArea(
            sim::Area::SettingsMemory, profile * LightingRecordSize, LightingRecordSize);
        for (size_t i = 0; i < LightingRecordSize && i < held.size(); ++i) {
            if (held[i] != shown[i]) {
                std::ostringstream diff;
                diff << "profile " << profile << " byte " << i << " holds " << int(held[i])
                     << ", the program " << int(shown[i]);
                return diff.str();
            }
        }
        return {};
    }

    void replug(Outcome& out, bool unplugFirst)
    {
        if (unplugFirst)
            m_keyboard.unplug();
        if (!WaitFor([&] { return m_window->mirror()->deviceCount.load() == 0; })) {
            hang(out, "the window did not see the keyboard leave");
            return;
        }
        const size_t messagesBefore = m_prompter.messageCount();
        if (m_arrivalFaults && pick(6) == 0)
            log("arrival with fault " + armFault());
        m_keyboard.plug();
        // Arrived and reloaded, or gone again through a fault while it arrived.
        // The presence events still queued (a fault may have unplugged the keyboard again
        // while it arrived) are handled before the next step.
        if (!WaitFor([&] {
                return m_window->presence()->waitIdle(std::chrono::milliseconds(0)) &&
                       m_window->idle() &&
                       (m_window->mirror()->deviceCount.load() == 1 ||
                        !m_keyboard.emulator().plugged());
            })) {
            hang(out, "the arrival reload did not end");
            return;
        }
        m_keyboard.emulator().setFaults({});
        for (const std::string& m : m_prompter.messagesFrom(messagesBefore))
            log("  told: " + m);
        if (!m_keyboard.emulator().plugged()) {
            // A fault took the keyboard away again while it arrived.
            replug(out, false);
        }
    }

    bool waitIdle(Outcome& out)
    {
        if (!WaitFor([&] { return m_window->idle(); })) {
            hang(out, "the window stayed busy");
            return false;
        }
        return true;
    }

    void hang(Outcome& out, const std::string& what)
    {
        out.hung = true;
        violation(out, "hang: " + what);
    }

    void violation(Outcome& out, const std::string& what)
    {
        std::ostringstream line;
        line << "VIOLATION seed " << m_seed << " step " << m_step << ": " << what;
        out.violations.push_back(line.str());
        std::printf("%s\n", line.str().c_str());
        if (!m_verbose) {
            for (const std::string& l : m_log)
                std::printf("    %s\n", l.c_str());
        }
        m_log.clear();
        std::fflush(stdout);
    }

    // A profile file with a few random assignments and macros, as a user might restore.
    void writeRandomProfile(const fs::path& file)
    {
        ProfileImage image;
        CreateDefaultImage(image);
        const auto& keys = KeyButtons();
        for (int i = 0; i < 12; ++i) {
            const size_t profile = pick(3);
            const uint16_t entry =
                ButtonEntryCode(keys[pick(static_cast<uint32_t>(keys.size()))].scanCode);
            image.body.group(profile)[entry] = {kind::Media, 0, pick(18), 0, 0};
        }
        const size_t macros = pick(4);
        for (size_t m = 0; m < macros; ++m) {
            MacroRecord record;
            record.id = static_cast<uint16_t>(m + 1);
            record.setName(u"soak");
            record.cycleCount = 1;
            const size_t events = 1 + pick(6);
            record.setEventCount(events);
            for (size_t e = 0; e < events; ++e)
                record.events[e] = {pick(6) == 0 ? 45000u : pick(300) * 10,
                                    static_cast<uint16_t>(0x10 + pick(0x30)),
                                    static_cast<uint16_t>(e % 2)};
            image.macros.push_back(record);
        }
        WriteProfileFile(file, image);
    }

    // --- The invariant --------------------------------------------------------------------

    // Whether the keyboard's area holds the macros shown. An unnamed macro is read back with
    // a numbered name the keyboard does not hold, so names count where the keyboard has one.
    static bool sameMacros(const std::vector<uint8_t>& held, const MacroList& shown)
    {
        const size_t length = held.size() >= 4 ? static_cast<size_t>(held[2] | held[3] << 8) : 0;
        if (length > held.size())
            return false;
        const std::span<const uint8_t> area(held.data(), length);
        MacroList read;
        if (!MacroAreaIsCanonical(area) || UnpackMacroArea(area, read) != MacroAreaResult::Ok ||
            read.size() != shown.size())
            return false;
        const bool names = held[macro_area_at::NamesFlag] != 0;
        for (size_t i = 0; i < read.size(); ++i) {
            if (PackMacroArea({read[i]}, false) != PackMacroArea({shown[i]}, false))
                return false;
            const size_t block = held[macro_area_at::Offsets + 2 * i] |
                                 held[macro_area_at::Offsets + 2 * i + 1] << 8;
            if (names && held[block + 3] != 0 && read[i].nameView() != shown[i].nameView())
                return false;
        }
        return true;
    }

    // The length word of the keyboard's macro area.
    int areaLength()
    {
        const std::vector<uint8_t> header =
            m_keyboard.emulator().readArea(sim::Area::MacroArea, 0, macro_area::HeaderSize);
        return header.size() < 4 ? -1 : header[2] | header[3] << 8;
    }

    // Where the keyboard differs from the image the program shows: empty when it holds it.
    std::string keyboardDifference()
    {
        ProfileImage shown;
        {
            std::lock_guard<ImageLock> lock(m_context->imageLock);
            shown = m_window->profiles()->image();
        }
        CommittedImage committed;
        FillCommittedImage(shown, committed);
        sim::Emulator& kb = m_keyboard.emulator();
        const std::vector<uint8_t> defaultsBytes = kb.readArea(sim::Area::DefaultKeyTable);
        ProfileKeyTable defaults{};
        std::copy_n(defaultsBytes.begin(), defaults.size(), defaults.begin());
        std::ostringstream diff;
        for (size_t p = 0; p < 3; ++p) {
            const std::vector<uint8_t> bytes =
                kb.readArea(sim::Area::KeyTables, p * KeyTableStride, KeyTableSize);
            ProfileKeyTable held{};
            std::copy_n(bytes.begin(), held.size(), held.begin());
            const ProfileKeyTable wanted = EncodeCommittedTable(defaults, held, committed, p);
            for (size_t slot = 0; slot < KeySlotCount; ++slot) {
                if (std::equal(wanted.begin() + static_cast<std::ptrdiff_t>(slot * 3),
                               wanted.begin() + static_cast<std::ptrdiff_t>(slot * 3 + 3),
                               held.begin() + static_cast<std::ptrdiff_t>(slot * 3)))
                    continue;
                diff << "profile " << p << " slot " << slot << " holds " << std::hex
                     << int(held[slot * 3]) << " " << int(held[slot * 3 + 1]) << " "
                     << int(held[slot * 3 + 2]) << ", shown " << int(wanted[slot * 3]) << " "
                     << int(wanted[slot * 3 + 1]) << " " << int(wanted[slot * 3 + 2]) << std::dec
                     << "; ";
                break;
            }
        }
        const auto area =
            PackForCapacity(committed.macros, m_window->mirror()->macroCapacity.load());
        if (!area) {
            diff << "the macros shown do not fit the keyboard; ";
        } else {
            const std::vector<uint8_t> held = kb.readArea(sim::Area::MacroArea);
            // An area without its magic holds no macros, as the snapshot reads it.
            const bool noArea =
                held.size() < 2 || (held[macro_area::MagicOffset] |
                                    (held[macro_area::MagicOffset + 1] << 8)) != macro_area::Magic;
            const bool same =
                noArea ? committed.macros.empty() : sameMacros(held, committed.macros);
            if (!same) {
                const auto at =
                    std::mismatch(held.begin(), held.end(), area->bytes.begin(), area->bytes.end());
                diff << "the macro area differs from byte " << (at.first - held.begin()) << " of "
                     << area->bytes.size() << (area->namesDropped ? " (no names)" : "")
                     << (noArea ? ", the keyboard's has no magic" : "") << " ("
                     << committed.macros.size() << " macros shown); ";
            }
        }
        return diff.str();
    }

    void check(Outcome& out, const std::string& what, bool wrote, size_t told, bool reloaded)
    {
        const bool modified = m_window->profiles()->modified();
        const std::string diff = keyboardDifference();
        // After a snapshot that failed the user was told that the screen does not show the
        // keyboard, and Apply asks before it writes it.
        const bool trusted = m_window->profiles()->imageTrusted();
        if (!modified && trusted && !diff.empty())
            violation(out, what + ": the flag is clear but the keyboard differs: " + diff);
        if (wrote && !diff.empty() && told == 0)
            violation(out, what + ": the write failed and nobody was told: " + diff);
        // An arrival during the step whose snapshot failed shows the last good snapshot with
        // the flag clear; the user was told that it is not what the keyboard holds.
        if (wrote && !diff.empty() && !modified && trusted)
            violation(out, what + ": the write failed and the flag was cleared");
        const ConfigMirror& mirror = *m_window->mirror();
        const int known = mirror.activeProfileCache.load();
        const int held =
            m_keyboard.emulator().readArea(sim::Area::SettingsBlock)[settings_block::ActiveProfile];
        if (known >= 0 && known != held)
            violation(out, what + ": the program takes profile " + std::to_string(known) +
                               " as active, the keyboard " + std::to_string(held));
        // Edits stay with the profile they were made in when the keyboard moves to another
        // one, and Apply writes them there; the window then says so in its title. A reload
        // with nothing kept shows the keyboard's profile.
        // Controls made at any time show the flag: Apply is offered exactly while edits wait.
        if (const CPngButton* apply = m_window->button(control::Apply);
            apply && !WaitFor([&] { return apply->isEnabled() == modified; }, 2000))
            violation(out, what + ": Apply is " + (apply->isEnabled() ? "offered" : "not offered") +
                               " while the flag is " + (modified ? "set" : "clear"));
        const int shown = mirror.currentProfile.load();
        if (known >= 0 && shown != known) {
            const std::string note =
                FormatText(m_window->texts().text("MAIN_EDITING_OTHER_PROFILE"),
                           {std::to_string(shown + 1), std::to_string(known + 1)});
            if (reloaded && !modified)
                violation(out, what + ": after the reload the key view shows profile " +
                                   std::to_string(shown) +
                                   " without edits while the keyboard is on profile " +
                                   std::to_string(known));
            else if (!m_window->windowTitle().toStdString().ends_with(note))
                violation(out, what + ": the key view shows the edits of profile " +
                                   std::to_string(shown) + " while the keyboard is on profile " +
                                   std::to_string(known) + " and the title does not say so");
        }
    }

    // After a write that did not leave the keyboard holding what is shown: the keyboard holds
    // what it held before the step, or the user was told which macros and keys now differ.
    void checkNoMix(Outcome& out, const std::string& what, const std::vector<uint8_t>& tables,
                    const std::vector<uint8_t>& area, size_t messagesBefore)
    {
        if (keyboardDifference().empty())
            return; // the new configuration
        sim::Emulator& kb = m_keyboard.emulator();
        if (kb.readArea(sim::Area::KeyTables) == tables &&
            kb.readArea(sim::Area::MacroArea) == area)
            return; // the old configuration
        const WriteResult last = m_window->profiles()->lastWrite();
        bool named = false;
        for (const std::string& m : m_prompter.messagesFrom(messagesBefore))
            named = named || m.find("back failed too") != std::string::npos;
        if (!last.restoreFailed || !named)
            violation(out, what + ": the failed write left the keyboard with a mix of the old and "
                                  "the new configuration, and the user was not told which keys");
    }

    uint64_t m_seed;
    std::mt19937_64 m_rng;
    SoakPrompter m_prompter;
    bool m_arrivalFaults;
    bool m_verbose;
    NoUrls m_urls;
    fs::path m_folder;
    sim::InProcessKeyboard m_keyboard;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<COrvaneDlg> m_window;
    std::vector<fs::path> m_backups;
    std::vector<std::string> m_log;
    bool m_macroEdit = false;
    bool m_menuDone = false;
    int m_step = 0;
};

TEST(SessionSoak, SeededSessionsKeepTheKeyboardAndTheWindowInStep)
{
    const long seconds = EnvNumber("HX1_SOAK_SECONDS", 0);
    const long sessions = EnvNumber("HX1_SOAK_SESSIONS", seconds > 0 ? 1000000 : 60);
    const long steps = EnvNumber("HX1_SOAK_STEPS", 30);
    const uint64_t firstSeed = static_cast<uint64_t>(EnvNumber("HX1_SOAK_SEED", 1));
    const bool verbose = EnvNumber("HX1_SOAK_VERBOSE", 0) != 0;
    const bool arrivalFaults = EnvNumber("HX1_SOAK_NO_ARRIVAL_FAULTS", 0) == 0;

    QElapsedTimer clock;
    clock.start();
    long sequences = 0;
    long stepsRun = 0;
    std::vector<std::string> violations;
    for (long s = 0; s < sessions; ++s) {
        if (seconds > 0 && clock.elapsed() >= seconds * 1000)
            break;
        Session session(firstSeed + static_cast<uint64_t>(s), arrivalFaults, verbose);
        const Outcome out = session.run(static_cast<int>(steps));
        ++sequences;
        stepsRun += out.steps;
        violations.insert(violations.end(), out.violations.begin(), out.violations.end());
        if (out.hung) {
            // The window's worker may be stuck: it cannot be joined, so the run ends here.
            std::printf("soak: sequences %ld, steps %ld, violations %zu (stopped by a hang)\n",
                        sequences, stepsRun, violations.size());
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
    std::printf("soak: sequences %ld, steps %ld, violations %zu, %.1f s\n", sequences, stepsRun,
                violations.size(), static_cast<double>(clock.elapsed()) / 1000.0);
    EXPECT_TRUE(violations.empty())
        << violations.size()
        << " violations; the first: " << (violations.empty() ? "" : violations.front());
}

} // namespace
} // namespace hx1::ui
