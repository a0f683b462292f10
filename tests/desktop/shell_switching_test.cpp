// Automatic switching under real KWin and GNOME Shell, headless: the desktop's own code (the
// shipped KWin script, the shipped shell extension) reports the focused window to the
// program's D-Bus interface on a private bus, and the keyboard follows the rules.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <poll.h>

#include "app/spawned_program.h"
#include "core_application.h"
#include "decision_log.h"
#include "desktop/dbus_service.h"
#include "desktop/kwin_script.h"
#include "focus/auto_switcher.h"
#include "focus/profile_manager_target.h"
#include "gnome_session.h"
#include "kwin_session.h"
#include "manager_keyboard.h"
#include "profiles/manager_rig.h"

namespace hx1 {
namespace {

using namespace std::chrono_literals;
using Outcome = focus::SwitchDecision::Outcome;

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new test::CoreApplication);

constexpr const char* OwnAppId = "example.halvora.hx1";

// The program's side: the D-Bus interface served on a thread of its own, as the window
// thread serves it, feeding the switcher over the profile manager and the in-process keyboard.
class ProgramSide {
public:
    ProgramSide(const std::string& busAddress, const QString& backend)
    {
        rig.start();
        rig.WriteKeyboardActive(0);
        focus::RuleSet set;
        set.rules = {*focus::ParseRule("profile=2; app=game", nullptr),
                     *focus::ParseRule("profile=3; title=notes", nullptr),
                     *focus::ParseRule(std::string("profile=1; app=") + OwnAppId, nullptr)};
        switcher.setRules(set);
        switcher.setObserver([this](const focus::SwitchDecision& d) { log.add(d); });
        keyboard.service = &service;
        service.setFocusBackend(backend);
        connection = QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                                   QStringLiteral("program"));
        service.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &service, [this] { registered = service.registerOn(connection, &error); },
            Qt::BlockingQueuedConnection);
    }
    ~ProgramSide()
    {
        QMetaObject::invokeMethod(
            &service, [this] { service.unregister(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    }
    static focus::AutoSwitcher::Options Options()
    {
        focus::AutoSwitcher::Options o;
        o.ownAppId = OwnAppId;
        return o;
    }

    bool registered = false;
    QString error;
    // Before the switcher, whose thread writes to it until the switcher is gone.
    test::DecisionLog log;
    test::ManagerRig<ProfileWindow> rig;
    focus::ProfileManagerTarget target{rig.manager};
    focus::AutoSwitcher switcher{target, Options()};
    test::ManagerKeyboard keyboard{rig.manager};
    desktop::DbusService service{
        keyboard, [this](const focus::FocusedWindow& w) { switcher.focusChanged(w); }};
    QDBusConnection connection{QString()};

private:
    QThread m_thread;
};

// Moves the focus to `appId` and waits for the switcher's decision on it; its index, or -1.
long FocusAndWait(test::ShellSession& desktop, ProgramSide& program, const std::string& appId)
{
    const size_t from = program.log.size();
    // From the request, so that the desktop's own part is counted too.
    const auto requestedAt = std::chrono::steady_clock::now();
    if (!desktop.focus({appId}))
        return -1;
    const long index = program.log.waitForWindow(appId, from);
    if (index >= 0) {
        std::printf("focus request on %s to the keyboard's switch: %lld ms (debounce 150 ms "
                    "included)\n",
                    appId.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               program.log.at(index).at - requestedAt)
                                               .count()));
    }
    return index;
}

// Two applications' windows and one of the program's own: each application's window moves
// the keyboard by the rules, the program's own does not, ten focus changes in one go switch
// it at most once, and a title change of the focused window counts.
void FollowTheFocus(test::ShellSession& desktop, ProgramSide& program)
{
    test::DecisionLog& log = program.log;
    // A new window takes the focus.
    desktop.openWindow("game", "Level 4");
    const long game = log.waitForWindow("game", 0);
    ASSERT_GE(game, 0) << "the desktop did not report the first window";
    EXPECT_EQ(log.at(game).decision.outcome, Outcome::Switched);
    EXPECT_EQ(program.rig.KeyboardActive(), 1);
    // The desktop tells the window's process, so executable rules work here.
    EXPECT_NE(log.at(game).decision.window.executable.find("gjs"), std::string::npos)
        << log.at(game).decision.window.executable;

    desktop.openWindow("editor", "notes.md");
    const long editor = log.waitForWindow("editor", game + 1);
    ASSERT_GE(editor, 0);
    EXPECT_EQ(log.at(editor).decision.outcome, Outcome::Switched);
    EXPECT_EQ(program.rig.KeyboardActive(), 2);

    desktop.openWindow(OwnAppId, "Halvora HX-1");
    const long own = log.waitForWindow(OwnAppId, editor + 1);
    ASSERT_GE(own, 0);
    EXPECT_EQ(log.at(own).decision.outcome, Outcome::OwnWindow);
    EXPECT_EQ(program.rig.KeyboardActive(), 2) << "the program's own window matches rule 3 but "
                                                  "must not switch";

    ASSERT_GE(FocusAndWait(desktop, program, "game"), 0);
    EXPECT_EQ(program.rig.KeyboardActive(), 1);
    ASSERT_GE(FocusAndWait(desktop, program, "editor"), 0);
    EXPECT_EQ(program.rig.KeyboardActive(), 2);

    // Alt+Tab held down: ten activations at once, the game last.
    ASSERT_TRUE(program.switcher.waitIdle(10s));
    const size_t before = log.size();
    std::vector<std::string> burst;
    for (int i = 0; i < 10; ++i)
        burst.push_back(i % 2 == 0 ? "editor" : "game");
    ASSERT_TRUE(desktop.focus(burst));
    ASSERT_GE(log.waitForWindow("game", before), 0);
    ASSERT_TRUE(program.switcher.waitIdle(10s));
    EXPECT_LE(log.switchesSince(before), 1u);
    EXPECT_EQ(program.rig.KeyboardActive(), 1);

    // The focused window's new title counts as the focus does: no rule matches the mail
    // window until its title names the notes.
    const size_t mail = desktop.openWindow("mail", "Inbox", "notes.md - Mail");
    const long inbox = log.waitForWindow("mail", log.size());
    ASSERT_GE(inbox, 0);
    EXPECT_EQ(log.at(inbox).decision.outcome, Outcome::Keep);
    ASSERT_TRUE(program.switcher.waitIdle(10s));
    ASSERT_TRUE(desktop.retitle(mail));
    // A desktop may tell the same title twice; the decision on the new one counts.
    long retitled = inbox;
    do
        retitled = log.waitForWindow("mail", static_cast<size_t>(retitled) + 1);
    while (retitled >= 0 && log.at(retitled).decision.window.title != "notes.md - Mail");
    ASSERT_GE(retitled, 0) << "the new title was not reported";
    EXPECT_EQ(log.at(retitled).decision.outcome, Outcome::Switched);
    EXPECT_EQ(program.rig.KeyboardActive(), 2);
}

TEST(KWinSwitching, TheKeyboardFollowsTheActiveWindowButNotTheProgramsOwn)
{
    test::KWinSession kwin;
    if (!kwin.skipReason.empty())
        GTEST_SKIP() << kwin.skipReason;
    ASSERT_EQ(kwin.failure, "");
    ProgramSide program(kwin.busAddress(), QStringLiteral("kwin"));
    ASSERT_TRUE(program.registered) << program.error.toStdString();
    const QString plugin = QString::fromLatin1(desktop::KWinScript::PluginName);
    {
        // The script as the program folder ships it, loaded as the program loads it.
        desktop::KWinScript script(program.connection);
        QString error;
        ASSERT_TRUE(script.load(QStringLiteral(HX1_PROGRAM_DIR "/KWin/hx1-autoswitch.js"), &error))
            << error.toStdString();
        EXPECT_TRUE(kwin.scriptLoaded(plugin));
        FollowTheFocus(kwin, program);
    }
    EXPECT_FALSE(kwin.scriptLoaded(plugin)) << "the program's end leaves its script in KWin";
}

TEST(GnomeShellSwitching, TheKeyboardFollowsTheFocusedWindowButNotTheProgramsOwn)
{
    test::GnomeSession gnome;
    if (!gnome.skipReason.empty())
        GTEST_SKIP() << gnome.skipReason;
    ASSERT_EQ(gnome.failure, "");
    ProgramSide program(gnome.busAddress(), QStringLiteral("gnome"));
    ASSERT_TRUE(program.registered) << program.error.toStdString();
    // Installed but not enabled, as right after the package: the program tells the user.
    EXPECT_EQ(desktop::CheckGnomeExtension(program.connection),
              desktop::GnomeExtensionState::Disabled);
    ASSERT_EQ(gnome.enableExtension(test::GnomeSession::ShippedUuid), 0);
    ASSERT_EQ(desktop::CheckGnomeExtension(program.connection),
              desktop::GnomeExtensionState::Enabled)
        << gnome.eval("JSON.stringify(imports.ui.main.extensionManager.lookup('" +
                      std::string(test::GnomeSession::ShippedUuid) + "').error)");
    FollowTheFocus(gnome, program);
}

// halvora-hx1 itself on the desktop, as a user starts it there: its simulated keyboard in a
// file, its rules in the session's data folder, its decisions told on its error output.
class RunningProgram {
public:
    RunningProgram(test::ShellSession& desktop, const std::string& currentDesktop)
    {
        const std::filesystem::path data = desktop.folder / "data" / "Halvora HX-1";
        std::filesystem::create_directories(data);
        std::ofstream(data / "mrkb.ini") << "[AUTOSWITCH]\nRule1=profile=2; app=game\n"
                                            "Rule2=profile=3; title=notes\n"
                                            "Rule3=profile=1; app="
                                         << OwnAppId << "\n";
        std::vector<std::string> env = desktop.environment();
        for (std::string e : {"WAYLAND_DISPLAY=" + std::string(test::ShellSession::Display),
                              "XDG_CURRENT_DESKTOP=" + currentDesktop,
                              "VELHUB_DEVICE=sim:" + (desktop.folder / "keyboard.bin").string(),
                              std::string("QT_QPA_PLATFORM=offscreen"),
                              std::string("HX1_FOCUS_LOG=1"), std::string("PATH=/usr/bin:/bin")})
            env.push_back(std::move(e));
        m_child = testing::Spawn(std::filesystem::path(HX1_PROGRAM_DIR) / "halvora-hx1", {}, env);
    }
    ~RunningProgram()
    {
        if (m_child.pid > 0)
            end();
    }
    bool started() const { return m_child.pid > 0; }
    /// Waits until `text` has been written `count` times to the error output.
    bool waitFor(const std::string& text, size_t count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (Count(m_child.errorOutput, text) < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_child.errorPipe < 0)
                return false;
            pollfd p{m_child.errorPipe, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_child.errorPipe, buffer, sizeof buffer);
            if (n > 0) {
                m_child.errorOutput.append(buffer, static_cast<size_t>(n));
            } else {
                ::close(m_child.errorPipe);
                m_child.errorPipe = -1;
            }
        }
        return true;
    }
    /// Ends the program as the session's end does (SIGTERM); whether it exited.
    bool end()
    {
        ::kill(m_child.pid, SIGTERM);
        const testing::RunResult result = testing::Finish(m_child, 20000);
        m_child.pid = -1;
        return result.finished;
    }
    const std::string& errorOutput() const { return m_child.errorOutput; }

private:
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    testing::Child m_child;
};

// The program's rules over the desktop's windows: each application's window switches the
// keyboard, the program's own does not.
void ProgramFollowsTheFocus(test::ShellSession& desktop, RunningProgram& program)
{
    desktop.openWindow("game", "Level 5");
    ASSERT_TRUE(program.waitFor("autoswitch: keyboard on profile 2\n")) << program.errorOutput();
    desktop.openWindow("editor", "notes.md");
    ASSERT_TRUE(program.waitFor("autoswitch: keyboard on profile 3\n")) << program.errorOutput();
    desktop.openWindow(OwnAppId, "Halvora HX-1");
    ASSERT_TRUE(program.waitFor(std::string("autoswitch: ") + OwnAppId + ": own window\n"))
        << program.errorOutput();
    ASSERT_TRUE(desktop.focus({"game"}));
    ASSERT_TRUE(program.waitFor("autoswitch: keyboard on profile 2\n", 2)) << program.errorOutput();
    EXPECT_EQ(program.errorOutput().find("profile 1\n"), std::string::npos)
        << program.errorOutput();
}

TEST(KWinSwitching, TheProgramLoadsItsScriptAndUnloadsItAtItsEnd)
{
    test::KWinSession kwin;
    if (!kwin.skipReason.empty())
        GTEST_SKIP() << kwin.skipReason;
    ASSERT_EQ(kwin.failure, "");
    RunningProgram program(kwin, "KDE");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(test::WaitForName(kwin.control(), QString::fromLatin1(desktop::DbusName), 30s))
        << program.errorOutput();
    ProgramFollowsTheFocus(kwin, program);
    const QString plugin = QString::fromLatin1(desktop::KWinScript::PluginName);
    EXPECT_TRUE(kwin.scriptLoaded(plugin));
    EXPECT_TRUE(program.end());
    EXPECT_FALSE(kwin.scriptLoaded(plugin)) << "the program's end leaves its script in KWin";
    EXPECT_EQ(program.errorOutput().find("does not work"), std::string::npos)
        << program.errorOutput();
}

// The program as an autostart entry that runs before KWin: it loads its script when KWin
// comes, and again when KWin restarts, whose scripts end with it.
TEST(KWinSwitching, TheProgramStartedBeforeKWinLoadsItsScriptWhenKWinComesAndAfterARestart)
{
    test::KWinSession kwin(test::KWinSession::Start::Later);
    if (!kwin.skipReason.empty())
        GTEST_SKIP() << kwin.skipReason;
    ASSERT_EQ(kwin.failure, "");
    RunningProgram program(kwin, "KDE");
    ASSERT_TRUE(program.started());
    const std::string absent = "autoswitch: not watching: KWin is not running";
    ASSERT_TRUE(program.waitFor(absent)) << program.errorOutput();
    ASSERT_TRUE(kwin.start()) << kwin.failure;
    ASSERT_TRUE(program.waitFor("autoswitch: watching\n")) << program.errorOutput();
    const QString plugin = QString::fromLatin1(desktop::KWinScript::PluginName);
    EXPECT_TRUE(kwin.scriptLoaded(plugin));
    ProgramFollowsTheFocus(kwin, program);

    kwin.end();
    ASSERT_TRUE(program.waitFor(absent, 2)) << program.errorOutput();
    ASSERT_TRUE(kwin.start()) << kwin.failure;
    ASSERT_TRUE(program.waitFor("autoswitch: watching\n", 2)) << program.errorOutput();
    EXPECT_TRUE(kwin.scriptLoaded(plugin));
    // The keyboard is on profile 2 from the game window before the restart.
    kwin.openWindow("editor", "notes.md");
    ASSERT_TRUE(program.waitFor("autoswitch: keyboard on profile 3\n", 2)) << program.errorOutput();
    kwin.openWindow("game", "Level 6");
    ASSERT_TRUE(program.waitFor("autoswitch: keyboard on profile 2\n", 3)) << program.errorOutput();
    EXPECT_TRUE(program.end());
    EXPECT_EQ(program.errorOutput().find("does not work"), std::string::npos)
        << program.errorOutput();
}

TEST(GnomeShellSwitching, TheProgramAsksForTheExtensionAndFollowsTheFocusOnceEnabled)
{
    test::GnomeSession gnome;
    if (!gnome.skipReason.empty())
        GTEST_SKIP() << gnome.skipReason;
    ASSERT_EQ(gnome.failure, "");
    RunningProgram program(gnome, "GNOME");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor(std::string("needs the shell extension ") +
                                test::GnomeSession::ShippedUuid + ", which is turned off."))
        << program.errorOutput();
    ASSERT_EQ(gnome.enableExtension(test::GnomeSession::ShippedUuid), 0);
    // The shell tells the change, and the program's status follows it.
    ASSERT_TRUE(program.waitFor("autoswitch: watching\n")) << program.errorOutput();
    ProgramFollowsTheFocus(gnome, program);
    EXPECT_TRUE(program.end());
}

// The program as an autostart entry that runs before GNOME Shell, in a session after the one
// in which the user turned the extension on: it says nothing against the extension, watches
// once the shell has started it, and follows the focus.
TEST(GnomeShellSwitching, TheProgramStartedBeforeTheShellWatchesOnceTheShellRunsTheExtension)
{
    test::GnomeSession gnome(test::GnomeSession::Start::Later, test::GnomeSession::Shipped::On);
    if (!gnome.skipReason.empty())
        GTEST_SKIP() << gnome.skipReason;
    ASSERT_EQ(gnome.failure, "");
    RunningProgram program(gnome, "GNOME");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("autoswitch: not watching: GNOME Shell is not running"))
        << program.errorOutput();
    ASSERT_TRUE(gnome.start()) << gnome.failure;
    ASSERT_TRUE(program.waitFor("autoswitch: watching\n")) << program.errorOutput();
    ProgramFollowsTheFocus(gnome, program);
    EXPECT_TRUE(program.end());
    EXPECT_EQ(program.errorOutput().find("needs the shell extension"), std::string::npos)
        << program.errorOutput();
}

} // namespace
} // namespace hx1
