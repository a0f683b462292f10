// The built program as a user runs it, under the offscreen platform against the emulator: it
// starts hidden, hands over to a running instance, and ends on Exit, "/Kill" and the ending
// signals in every state, through its exit sequence, without waiting for a silent keyboard or
// an open message box. The program reports what the tests wait for on its error output
// (HX1_REPORT_READY): "tray-ready", and "window-shown CLASS" for every window it shows.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/single_instance.h"
#include "spawned_program.h"

namespace {

namespace fs = std::filesystem;
using namespace hx1::testing;

// Generous bounds for a loaded 2-core machine; the program itself ends within about a second.
constexpr int StartLimitMs = 60000;
constexpr int EndLimitMs = 20000;
constexpr int ToolLimitMs = 30000;
constexpr const char* Watchdog = "the end took too long";

class ProgramExitTest : public ::testing::Test {
public:
    void SetUp() override
    {
        char name[] = "/tmp/hx1-app-exit-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
        const fs::path built(HX1_PROGRAM_DIR);
        ASSERT_TRUE(fs::exists(built / "halvora-hx1"));
        fs::create_directories(m_folder / "bin");
        for (const char* file : {"halvora-hx1", "libVelhub.so", "hx1ctl", "hx1-simctl"})
            fs::copy_file(built / file, m_folder / "bin" / file);
        for (const char* folder : {"Skins", "Icons"})
            if (fs::exists(built / folder))
                fs::copy(built / folder, m_folder / "bin" / folder, fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(built))
            if (entry.path().extension() == ".ini")
                fs::copy_file(entry.path(), m_folder / "bin" / entry.path().filename());
        fs::create_directories(m_folder / "runtime");
        fs::permissions(m_folder / "runtime", fs::perms::owner_all);
    }
    void TearDown() override
    {
        for (Child& c : m_running)
            if (c.pid > 0)
                Finish(c, 0);
        fs::remove_all(m_folder);
    }

    fs::path program() const { return m_folder / "bin" / "halvora-hx1"; }
    fs::path tool(const char* name) const { return m_folder / "bin" / name; }
    fs::path runtime() const { return m_folder / "runtime"; }
    fs::path instanceSocket() const { return runtime() / "QX52T71C.sock"; }
    fs::path simSocket() const { return runtime() / "halvora-hx1-sim.sock"; }

    std::vector<std::string> environment() const
    {
        const std::string f = m_folder.string();
        return {"QT_QPA_PLATFORM=offscreen",
                "HX1_REPORT_READY=1",
                "VELHUB_DEVICE=sim:" + f + "/keyboard.bin",
                "HOME=" + f,
                "XDG_DATA_HOME=" + f + "/data",
                "XDG_CONFIG_HOME=" + f + "/config",
                "XDG_RUNTIME_DIR=" + f + "/runtime",
                "PATH=/usr/bin:/bin"};
    }

    // Starts the program and waits until it is in the tray.
    Child& start(const std::vector<std::string>& arguments = {},
                 std::vector<std::string> env = {})
    {
        if (env.empty())
            env = environment();
        m_running.push_back(Spawn(program(), arguments, env));
        Child& child = m_running.back();
        EXPECT_GT(child.pid, 0);
        EXPECT_TRUE(ReadErrorUntil(child, "tray-ready", StartLimitMs)) << child.errorOutput;
        return child;
    }

    RunResult simctl(const std::vector<std::string>& arguments)
    {
        return RunProgram(tool("hx1-simctl"), environment(), ToolLimitMs, arguments);
    }
    RunResult kill() { return RunProgram(program(), environment(), ToolLimitMs, {"/Kill"}); }

    // The program ended by itself, through its exit sequence (socket gone), not by the
    // watchdog.
    void expectCleanEnd(Child& child, const std::string& how)
    {
        const RunResult end = Finish(child, EndLimitMs);
        EXPECT_TRUE(end.finished) << how << "\n" << end.errorOutput;
        EXPECT_EQ(end.exitCode, 0) << how << "\n" << end.errorOutput;
        EXPECT_EQ(end.errorOutput.find(Watchdog), std::string::npos) << how << "\n"
                                                                      << end.errorOutput;
        EXPECT_FALSE(fs::exists(instanceSocket())) << how;
        EXPECT_FALSE(fs::exists(simSocket())) << how;
        child.pid = -1;
    }

    // The keyboard goes silent and comes back: the program's arrival reads go unanswered.
    void silence()
    {
        EXPECT_EQ(simctl({"fault", "lose", "100000"}).exitCode, 0);
        EXPECT_EQ(simctl({"unplug"}).exitCode, 0);
        EXPECT_EQ(simctl({"plug"}).exitCode, 0);
    }

    fs::path m_folder;
    std::list<Child> m_running;
};

// The window is never mapped while the program starts, with or without "/Start"; it appears
// only through Open (here: a second start).
TEST_F(ProgramExitTest, StartsHiddenAndShowsOnlyThroughOpen)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/Start"}, std::vector<std::string>{}}) {
        const std::string row = arguments.empty() ? "plain" : arguments[0];
        Child& first = start(arguments);
        EXPECT_EQ(first.errorOutput.find("window-shown"), std::string::npos)
            << row << "\n"
            << first.errorOutput;
        if (!arguments.empty()) {
            const RunResult second = RunProgram(program(), environment(), ToolLimitMs);
            EXPECT_EQ(second.exitCode, 0) << second.errorOutput;
        }
        // Without "/Start" the keyboard's first arrival opens it; with it, the second start.
        EXPECT_TRUE(ReadErrorUntil(first, "window-shown hx1::ui::COrvaneDlg", StartLimitMs))
            << row << "\n"
            << first.errorOutput;
        EXPECT_EQ(kill().exitCode, 0) << row;
        expectCleanEnd(first, row);
    }
}

// A second start while the first is still starting: its OPEN waits for the first one's window
// and for the keyboard's first presence event, so the window opens instead of a false "no
// keyboard" box.
TEST_F(ProgramExitTest, OpenDuringTheFirstStartUpWaitsForTheKeyboard)
{
    m_running.push_back(Spawn(program(), {"/Start"}, environment()));
    Child& first = m_running.back();
    ASSERT_GT(first.pid, 0);
    // The first holds the lock (it takes it before anything else starts up).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartLimitMs);
    while (!hx1::InstanceRunning(hx1::InstancePlaces::InFolder(runtime())) &&
           std::chrono::steady_clock::now() < deadline)
        ReadErrorUntil(first, "never printed", 5);
    const RunResult second = RunProgram(program(), environment(), ToolLimitMs);
    EXPECT_EQ(second.exitCode, 0) << second.errorOutput;
    EXPECT_TRUE(ReadErrorUntil(first, "window-shown hx1::ui::COrvaneDlg", StartLimitMs))
        << first.errorOutput;
    EXPECT_EQ(first.errorOutput.find("window-shown QMessageBox"), std::string::npos)
        << first.errorOutput;
    EXPECT_EQ(kill().exitCode, 0);
    expectCleanEnd(first, "opened during start-up");
}

// "/Kill" ends the program in every state, and returns 0 only once it has ended.
TEST_F(ProgramExitTest, KillEndsTheProgramInEveryState)
{
    struct Row {
        const char* state;
        std::function<void(ProgramExitTest&, Child&)> reach;
    };
    const Row rows[] = {
        {"quiet in the tray", [](ProgramExitTest&, Child&) {}},
        // The arrival's reads go unanswered; the presence worker waits for the keyboard.
        {"silent keyboard, reading", [](ProgramExitTest& t, Child&) { t.silence(); }},
        // ... and then asks from its worker thread with "MAIN_DEFAULT_MATRIX_PROMPT".
        {"silent keyboard, the worker's box open",
         [](ProgramExitTest& t, Child& c) {
             t.silence();
             EXPECT_TRUE(ReadErrorUntil(c, "window-shown QMessageBox", StartLimitMs))
                 << c.errorOutput;
         }},
        // A second start's OPEN without a keyboard: "MAIN_NO_DEVICE_PROMPT" stays open.
        {"OPEN's box open",
         [](ProgramExitTest& t, Child& c) {
             EXPECT_EQ(t.simctl({"unplug"}).exitCode, 0);
             const RunResult second = RunProgram(t.program(), t.environment(), ToolLimitMs);
             EXPECT_EQ(second.exitCode, 0) << second.errorOutput;
             EXPECT_TRUE(ReadErrorUntil(c, "window-shown QMessageBox", StartLimitMs))
                 << c.errorOutput;
         }},
    };
    for (const Row& row : rows) {
        fs::remove(m_folder / "keyboard.bin");
        Child& child = start({"/Start"});
        row.reach(*this, child);
        const RunResult killed = kill();
        EXPECT_EQ(killed.exitCode, 0) << row.state << "\n" << killed.errorOutput;
        // "/Kill" returned after the instance's process had ended.
        siginfo_t info{};
        EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid), &info,
                           WEXITED | WNOHANG | WNOWAIT),
                  0);
        EXPECT_EQ(info.si_pid, child.pid) << row.state;
        expectCleanEnd(child, row.state);
    }
}

// SIGTERM (logout, `kill`, the service manager), SIGINT and SIGHUP run the exit sequence:
// the socket files go, nothing is left for the next start; also with a silent keyboard.
TEST_F(ProgramExitTest, EndingSignalsRunTheExitSequence)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const bool silent : {false, true}) {
            const std::string row = std::string(strsignal(signal)) + (silent ? ", silent" : "");
            Child& child = start({"/Start"});
            if (silent)
                silence();
            ASSERT_TRUE(fs::exists(instanceSocket())) << row;
            ::kill(child.pid, signal);
            expectCleanEnd(child, row);
            // The next start is a first instance again.
            Child& next = start({"/Start"});
            EXPECT_EQ(kill().exitCode, 0) << row;
            expectCleanEnd(next, row + ", next start");
        }
    }
}

// "/Kill" says so and fails when the instance does not run its exit (here it is stopped);
// once it runs again, "/Kill" ends it.
TEST_F(ProgramExitTest, KillFailsWhenTheInstanceDoesNotExit)
{
    Child& child = start({"/Start"});
    ::kill(child.pid, SIGSTOP);
    const RunResult refused = kill();
    ::kill(child.pid, SIGCONT);
    EXPECT_NE(refused.exitCode, 0) << refused.errorOutput;
    EXPECT_NE(refused.errorOutput.find("/Kill"), std::string::npos) << refused.errorOutput;
    EXPECT_EQ(kill().exitCode, 0);
    expectCleanEnd(child, "after SIGCONT");
}

// Many starts at once: exactly one instance stays; every other start hands over and ends.
TEST_F(ProgramExitTest, FiftyStartsAtOnceLeaveOneInstance)
{
    constexpr int Starts = 50;
    std::vector<Child> children;
    for (int i = 0; i < Starts; ++i)
        children.push_back(Spawn(program(), {"/Start"}, environment()));
    // Wait until all but one have ended; the one left is the instance.
    int ended = 0;
    std::vector<bool> done(Starts, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartLimitMs * 2);
    while (ended < Starts - 1 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < Starts; ++i) {
            if (done[static_cast<size_t>(i)])
                continue;
            Child& c = children[static_cast<size_t>(i)];
            ReadErrorUntil(c, std::string(), 20);
            if (c.errorPipe < 0) {
                const RunResult r = Finish(c, 0);
                EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
                EXPECT_EQ(r.errorOutput.find("tray-ready"), std::string::npos) << r.errorOutput;
                done[static_cast<size_t>(i)] = true;
                ++ended;
            }
        }
    }
    EXPECT_EQ(ended, Starts - 1);
    int left = -1;
    for (int i = 0; i < Starts; ++i)
        if (!done[static_cast<size_t>(i)])
            left = i;
    ASSERT_GE(left, 0);
    Child& instance = children[static_cast<size_t>(left)];
    EXPECT_TRUE(ReadErrorUntil(instance, "tray-ready", StartLimitMs)) << instance.errorOutput;
    EXPECT_EQ(kill().exitCode, 0);
    expectCleanEnd(instance, "the one instance");
    for (int i = 0; i < Starts; ++i)
        if (!done[static_cast<size_t>(i)] && i != left)
            Finish(children[static_cast<size_t>(i)], 0);
}

// A program killed outright (kill -9) leaves its socket files and semaphores; the next start
// still becomes the instance, every time.
TEST_F(ProgramExitTest, RestartAfterKillNineWorksEveryTime)
{
    constexpr int Rounds = 20;
    int started = 0;
    for (int i = 0; i < Rounds; ++i) {
        m_running.push_back(Spawn(program(), {"/Start"}, environment()));
        Child& child = m_running.back();
        if (ReadErrorUntil(child, "tray-ready", StartLimitMs))
            ++started;
        else
            ADD_FAILURE() << "round " << i << "\n" << child.errorOutput;
        ::kill(child.pid, SIGKILL);
        Finish(child, EndLimitMs);
        child.pid = -1;
    }
    EXPECT_EQ(started, Rounds);
}

// "/Update" opens the update dialog of the running instance, or starts the program with it.
TEST_F(ProgramExitTest, UpdateReachesTheRunningProgramOrStartsIt)
{
    Child& first = start({"/Start"});
    const RunResult update = RunProgram(program(), environment(), ToolLimitMs, {"/Update"});
    EXPECT_EQ(update.exitCode, 0) << update.errorOutput;
    EXPECT_TRUE(ReadErrorUntil(first, "window-shown hx1::ui::COrvane_DlgUpdate", StartLimitMs))
        << first.errorOutput;
    EXPECT_EQ(kill().exitCode, 0);
    expectCleanEnd(first, "update delivered");

    Child& alone = start({"/Update", "/Start"});
    EXPECT_TRUE(ReadErrorUntil(alone, "window-shown hx1::ui::COrvane_DlgUpdate", StartLimitMs))
        << alone.errorOutput;
    EXPECT_EQ(kill().exitCode, 0);
    expectCleanEnd(alone, "started with /Update");
}

// hx1ctl beside the running program: it uses the program's keyboard (the same emulator, not a
// second one on the memory file), and after its change the program reloads the keyboard.
TEST_F(ProgramExitTest, Hx1ctlSharesTheKeyboardAndTheProgramReloads)
{
    std::vector<std::string> env = environment();
    const fs::path trace = m_folder / "program.trace";
    env.push_back("VELHUB_TRACE=" + trace.string());
    Child& program = start({"/Start"}, env);
    // The arrival's reload is over once a second start's OPEN is answered.
    ASSERT_EQ(RunProgram(this->program(), environment(), ToolLimitMs).exitCode, 0);
    ASSERT_TRUE(ReadErrorUntil(program, "window-shown hx1::ui::COrvaneDlg", StartLimitMs));

    const auto sentByProgram = [&] {
        std::ifstream in(trace);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(" OUT ") != std::string::npos ? 1 : 0;
        return n;
    };
    const RunResult before = simctl({"state"});
    const RunResult changed = RunProgram(tool("hx1ctl"), environment(), ToolLimitMs,
                                         {"profile", "2"});
    EXPECT_EQ(changed.exitCode, 0) << changed.errorOutput;
    EXPECT_EQ(changed.errorOutput.find("not attached"), std::string::npos) << changed.errorOutput;
    // The program's own emulator took hx1ctl's reports.
    const RunResult after = simctl({"state"});
    EXPECT_NE(before.output, after.output);
    const RunResult shown = RunProgram(tool("hx1ctl"), environment(), ToolLimitMs, {"profile"});
    EXPECT_NE(shown.output.find('2'), std::string::npos) << shown.output;

    // The program reloads: it sends reports of its own after hx1ctl has ended.
    const int sent = sentByProgram();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartLimitMs);
    int now = sent;
    const RunResult again = RunProgram(tool("hx1ctl"), environment(), ToolLimitMs,
                                       {"profile", "1"});
    EXPECT_EQ(again.exitCode, 0) << again.errorOutput;
    while ((now = sentByProgram()) == sent && std::chrono::steady_clock::now() < deadline)
        ReadErrorUntil(program, "never printed", 50);
    EXPECT_GT(now, sent);
    EXPECT_EQ(kill().exitCode, 0);
    expectCleanEnd(program, "with hx1ctl");
}

} // namespace
