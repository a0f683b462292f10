// Edits not yet applied against everything that would replace or end them: a reload after a
// real hx1ctl changed the keyboard, the keyboard's return after an unplug, the user's Exit, the
// exits that do not ask and the next start. The real window, worker and emulator, headless;
// hx1ctl runs as a process of its own on the window's simulated keyboard and reaches the
// window through its instance socket, as beside the program.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "app/spawned_program.h"
#include "device/memory_map.h"
#include "keyboard/key_record.h"
#include "profiles/profile_file.h"
#include "shell/single_instance.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/keyset/key_settings_dialog.h"
#include "window_fixture.h"

namespace hx1::ui {
namespace {

namespace fs = std::filesystem;

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_pending"));

// Generous: the machine is shared, and a failed write retries before it is told.
constexpr int LimitMs = 60000;

bool WaitFor(const std::function<bool()>& done, int limitMs = LimitMs)
{
    return test::RunEventsUntil(done, limitMs);
}

constexpr uint16_t EntryA = 0x1E;

// Each case starts from a factory keyboard in folders of its own (`start`), so that a table of
// cases can run one after another in one test.
class PendingEditsTest : public ::testing::Test {
protected:
    void TearDown() override { finish(); }

    void start()
    {
        m_folder = test::MakeScratchFolder("ui-pending");
        ASSERT_FALSE(m_folder.empty());
        m_runtime = m_folder / "run";
        fs::create_directories(m_runtime);
        ::chmod(m_runtime.c_str(), 0700);
        sim::InProcessKeyboard::Options options;
        options.memoryFile = m_folder / "keyboard.bin";
        options.controlSocket = (m_runtime / "halvora-hx1-sim.sock").string();
        m_keyboard = std::make_unique<sim::InProcessKeyboard>(options);
        ASSERT_TRUE(m_keyboard->controlSocketOpen());
        m_factory = KeyboardTables();
        m_prompter = std::make_unique<test::RecordingPrompter>();
    }
    void finish()
    {
        closeWindow();
        m_keyboard.reset();
        if (!m_folder.empty())
            fs::remove_all(m_folder);
        m_folder.clear();
    }
    // The keyboard refuses every key-table write from now on (status 0xFF).
    void RefuseKeyTableWrites()
    {
        sim::Faults faults;
        faults.rules = *sim::ParseFaultRules("status-ff@8", nullptr);
        m_keyboard->emulator().setFaults(faults);
    }

    // A window on the keyboard, as the program starts it: its instance socket takes PROF.
    // `realBoxes`: its own message boxes instead of the recording prompter.
    void openWindow(bool realBoxes = false)
    {
        m_context = test::MakeWindowContext(m_folder, "Hx1PendingTest");
        m_context->prompter = realBoxes ? nullptr : m_prompter.get();
        m_context->runtimeFolder = m_runtime;
        m_window = std::make_unique<COrvaneDlg>(*m_context, m_keyboard->library());
        ASSERT_TRUE(m_window->initialise());
        m_instance = SingleInstance::TryClaim(InstancePlaces::InFolder(m_runtime));
        ASSERT_TRUE(m_instance);
        COrvaneDlg* window = m_window.get();
        ASSERT_TRUE(m_instance->listen([window](uint32_t message, uint32_t tag) -> uint32_t {
            if (message != window_message::Reload || tag != window_tag::Prof)
                return 0;
            return static_cast<uint32_t>(window->sendMessage(message, tag));
        }));
        ASSERT_TRUE(test::WaitForArrival(*m_window, LimitMs));
        ASSERT_TRUE(Idle());
    }
    void closeWindow()
    {
        if (m_instance)
            m_instance->shutdown();
        m_instance.reset();
        m_window.reset();
    }

    bool Idle()
    {
        return WaitFor([&] { return m_window->idle(); });
    }

    std::vector<uint8_t> KeyboardTables()
    {
        return m_keyboard->emulator().readArea(sim::Area::KeyTables, 0, 3 * KeyTableStride);
    }
    std::vector<uint8_t> KeyboardTable(int p) { return test::KeyboardTable(*m_keyboard, p); }
    std::vector<uint8_t> FactoryTable(int p) const
    {
        const auto begin = m_factory.begin() + p * static_cast<long>(KeyTableStride);
        return {begin, begin + static_cast<long>(KeyTableSize)};
    }
    int KeyboardActive() { return test::KeyboardActive(*m_keyboard); }
    void DisableKeyAThroughTheWindow() { test::DisableKeyAThroughTheWindow(*m_window); }
    bool ImageHoldsTheEdit(int profile = 0)
    {
        std::lock_guard<ImageLock> lock(m_context->imageLock);
        return m_window->profiles()
                   ->image()
                   .body.group(static_cast<size_t>(profile))[EntryA]
                   .kind == kind::Disabled;
    }
    size_t QuestionsAsked(const std::string& key) const
    {
        size_t n = 0;
        for (const auto& q : m_prompter->questions())
            n += q.text == m_window->texts().text(key) ? 1 : 0;
        return n;
    }

    // Runs hx1ctl beside the window while the window thread goes on with its events; its exit
    // code, or -1 when it did not end within the bound.
    int RunHx1ctl(const std::vector<std::string>& arguments, std::string* errors)
    {
        const std::vector<std::string> environment = {
            "XDG_RUNTIME_DIR=" + m_runtime.string(),
            "VELHUB_DEVICE=sim:" + (m_folder / "keyboard.bin").string(),
            "XDG_DATA_HOME=" + (m_folder / "data").string(),
            "XDG_CONFIG_HOME=" + (m_folder / "config").string(),
            "HOME=" + m_folder.string(),
            "PATH=/usr/bin:/bin"};
        testing::Child child =
            testing::Spawn(fs::path(HX1_PROGRAM_DIR) / "hx1ctl", arguments, environment);
        if (child.pid <= 0)
            return -1;
        int status = 0;
        const bool ended =
            WaitFor([&] { return ::waitpid(child.pid, &status, WNOHANG) == child.pid; });
        if (!ended) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
        }
        char buffer[512];
        for (ssize_t n; (n = ::read(child.errorPipe, buffer, sizeof buffer)) > 0;)
            errors->append(buffer, static_cast<size_t>(n));
        ::close(child.errorPipe);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path m_folder;
    fs::path m_runtime;
    std::unique_ptr<sim::InProcessKeyboard> m_keyboard;
    std::vector<uint8_t> m_factory;
    std::unique_ptr<test::RecordingPrompter> m_prompter;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<COrvaneDlg> m_window;
    std::unique_ptr<SingleInstance> m_instance;
};

// --- A reload never drops the edits without the user's answer ------------------------------

TEST_F(PendingEditsTest, AReloadAsksBeforeItReplacesUnappliedEdits)
{
    enum class Trigger { Hx1ctlProfile, Replug };
    struct Row {
        const char* name;
        Trigger trigger;
        bool yes;
        bool refuseWrites; // the keyboard refuses the Apply the answer asks for
    };
    const Row rows[] = {
        {"hx1ctl profile 3, apply first", Trigger::Hx1ctlProfile, true, false},
        {"hx1ctl profile 3, discard", Trigger::Hx1ctlProfile, false, false},
        {"hx1ctl profile 3, apply refused", Trigger::Hx1ctlProfile, true, true},
        {"return after unplug, apply first", Trigger::Replug, true, false},
        {"return after unplug, discard", Trigger::Replug, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        openWindow();
        ASSERT_EQ(KeyboardActive(), 0);
        DisableKeyAThroughTheWindow();

        // The question waits until hx1ctl has ended: were hx1ctl kept waiting for the answer,
        // the bound would run out first.
        std::mutex m;
        std::condition_variable cv;
        bool outsideDone = false;
        std::atomic<bool> waitedOut{false};
        m_prompter->setOnShow([&](const std::string& text) {
            if (text != m_window->texts().text("PROFILE_RELOAD_PROMPT"))
                return;
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(40), [&] { return outsideDone; }))
                waitedOut = true;
            if (row.refuseWrites)
                RefuseKeyTableWrites();
        });
        m_prompter->answerNext(row.yes);

        int expectedActive = 0;
        if (row.trigger == Trigger::Hx1ctlProfile) {
            std::string errors;
            EXPECT_EQ(RunHx1ctl({"profile", "3"}, &errors), 0) << errors;
            EXPECT_EQ(errors.find("not told"), std::string::npos) << errors;
            expectedActive = 2;
        } else {
            m_keyboard->unplug();
            ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 0; }));
            // Absent, the keyboard takes nothing away: the edit and the flag stay.
            EXPECT_TRUE(m_window->profiles()->modified());
            EXPECT_TRUE(ImageHoldsTheEdit());
            m_keyboard->plug();
        }
        {
            std::lock_guard<std::mutex> lock(m);
            outsideDone = true;
        }
        cv.notify_all();
        ASSERT_TRUE(m_prompter->waitForQuestions(1, std::chrono::milliseconds(LimitMs)));
        ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 1; }));
        ASSERT_TRUE(Idle());
        m_keyboard->emulator().setFaults({});
        m_prompter->setOnShow({});

        EXPECT_FALSE(waitedOut.load());
        EXPECT_EQ(QuestionsAsked("PROFILE_RELOAD_PROMPT"), 1u);
        EXPECT_EQ(m_prompter->questions().size(), 1u);
        EXPECT_EQ(KeyboardActive(), expectedActive);
        // The window shows the profile the keyboard has active, whatever the answer.
        EXPECT_EQ(m_window->mirror()->currentProfile.load(), expectedActive);
        const bool applied = row.yes && !row.refuseWrites;
        // The edit went to the profile it was made in, and nowhere else.
        EXPECT_EQ(KeyboardTable(0) != FactoryTable(0), applied);
        EXPECT_EQ(KeyboardTable(1), FactoryTable(1));
        EXPECT_EQ(KeyboardTable(2), FactoryTable(2));
        if (row.refuseWrites) {
            // Told once, and kept with the flag for the next Apply.
            EXPECT_EQ(m_prompter->messages().size(), 1u);
            EXPECT_TRUE(m_window->profiles()->modified());
            EXPECT_TRUE(ImageHoldsTheEdit());
        } else {
            EXPECT_TRUE(m_prompter->messages().empty());
            EXPECT_FALSE(m_window->profiles()->modified());
            EXPECT_EQ(ImageHoldsTheEdit(), row.yes);
        }
        finish();
    }
}

// --- The user's Exit asks; the others keep the edits for the next start --------------------

TEST_F(PendingEditsTest, TheUsersExitAsksAboutUnappliedEdits)
{
    enum Answer { ApplyAndExit = 0, ExitWithoutApplying = 1, Cancel = 2, NoQuestion = -1 };
    struct Row {
        const char* name;
        int command; // the Close button, or menu 144's Exit
        bool edit;
        int answer;
        bool refuseWrites;
        bool exits;
        bool keyboardHoldsEdit;
    };
    const Row rows[] = {
        {"nothing pending", control::Close, false, NoQuestion, false, true, false},
        {"apply and exit", control::Close, true, ApplyAndExit, false, true, true},
        {"apply refused", control::Close, true, ApplyAndExit, true, false, false},
        {"exit without applying", command::ExitFromMenu, true, ExitWithoutApplying, false, true,
         false},
        {"cancel", command::ExitFromMenu, true, Cancel, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        openWindow();
        if (row.edit)
            DisableKeyAThroughTheWindow();
        if (row.answer != NoQuestion)
            m_prompter->chooseNext(row.answer);
        if (row.refuseWrites)
            RefuseKeyTableWrites();

        m_window->onCommand(row.command);
        if (row.exits)
            ASSERT_TRUE(WaitFor([&] { return m_window->exitDone(); }));
        else
            ASSERT_TRUE(Idle());
        m_keyboard->emulator().setFaults({});

        EXPECT_EQ(QuestionsAsked("EXIT_UNAPPLIED_PROMPT"), row.answer == NoQuestion ? 0u : 1u);
        EXPECT_EQ(m_window->exitDone(), row.exits);
        EXPECT_EQ(KeyboardTable(0) != FactoryTable(0), row.keyboardHoldsEdit);
        // Only an exit that did not ask keeps the edits in a file.
        EXPECT_FALSE(fs::exists(m_context->user.recoveryFile()));
        if (!row.exits) {
            EXPECT_TRUE(m_window->profiles()->modified());
            EXPECT_TRUE(ImageHoldsTheEdit());
            EXPECT_EQ(m_prompter->messages().size(), row.refuseWrites ? 1u : 0u);
        }
        finish();
    }
}

TEST_F(PendingEditsTest, ExitsThatDoNotAskKeepTheEditsForTheNextStart)
{
    enum class Exit { FromAnotherThread, SessionEnd };
    struct Row {
        const char* name;
        Exit exit;
        bool yesAtNextStart;
    };
    const Row rows[] = {
        {"signal or /Kill, then apply", Exit::FromAnotherThread, true},
        {"desktop session's end, then discard", Exit::SessionEnd, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        openWindow();
        DisableKeyAThroughTheWindow();
        const fs::path recovery = m_context->user.recoveryFile();

        if (row.exit == Exit::FromAnotherThread) {
            // As SIGTERM and /Kill ask it: from another thread, and waited for.
            auto asked = std::async(std::launch::async, [&] {
                return m_window->requestExit(std::chrono::seconds(30));
            });
            ASSERT_TRUE(WaitFor([&] {
                return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }));
            EXPECT_TRUE(asked.get());
        } else {
            m_window->onCommand(command::Exit);
        }
        EXPECT_TRUE(m_window->exitDone());
        EXPECT_TRUE(m_prompter->questions().empty());
        EXPECT_EQ(KeyboardTable(0), FactoryTable(0));
        ProfileImage kept;
        ASSERT_TRUE(LoadProfileFile(recovery, kept));
        EXPECT_EQ(kept.body.group(0)[EntryA].kind, kind::Disabled);

        // The next start offers the kept edits once the keyboard is read.
        closeWindow();
        m_prompter = std::make_unique<test::RecordingPrompter>();
        m_prompter->answerNext(row.yesAtNextStart);
        openWindow();
        ASSERT_TRUE(m_prompter->waitForQuestions(1, std::chrono::milliseconds(LimitMs)));
        ASSERT_TRUE(Idle());
        EXPECT_EQ(QuestionsAsked("RECOVERY_PROMPT"), 1u);
        EXPECT_FALSE(fs::exists(recovery));
        EXPECT_EQ(KeyboardTable(0) != FactoryTable(0), row.yesAtNextStart);
        EXPECT_EQ(ImageHoldsTheEdit(), row.yesAtNextStart);
        EXPECT_FALSE(m_window->profiles()->modified());
        EXPECT_TRUE(m_prompter->messages().empty());
        finish();
    }
}

// SIGTERM while the returning keyboard's question is on screen: the box closes with its
// default (No), which must not discard what the exit keeps.
TEST_F(PendingEditsTest, AnExitWhileTheReloadAsksKeepsTheEdits)
{
    start();
    openWindow(true);
    DisableKeyAThroughTheWindow();
    m_keyboard->unplug();
    ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 0; }));
    m_keyboard->plug();
    const auto boxShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    };
    // A timer, so that it also fires inside the box's own loop.
    std::future<bool> asked;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!asked.valid() && boxShown())
            asked = std::async(std::launch::async,
                               [&] { return m_window->requestExit(std::chrono::seconds(30)); });
    });
    poll.start();
    ASSERT_TRUE(WaitFor([&] {
        return asked.valid() &&
               asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    poll.stop();
    EXPECT_TRUE(asked.get());
    closeWindow();
    EXPECT_EQ(KeyboardTable(0), FactoryTable(0));
    ProfileImage kept;
    ASSERT_TRUE(LoadProfileFile(m_context->user.recoveryFile(), kept));
    EXPECT_EQ(kept.body.group(0)[EntryA].kind, kind::Disabled);
}

TEST_F(PendingEditsTest, AnUnreadableRecoveryFileIsToldAndSetAside)
{
    start();
    UserPaths user = UserPaths::ForFolders(m_folder / "data", m_folder / "config");
    ASSERT_NE(user.ensureProfileStore(), UserPaths::StoreState::Failed);
    // A valid file cut short, as a full disk leaves one.
    ProfileImage image;
    CreateDefaultImage(image);
    ASSERT_TRUE(WriteProfileFile(user.recoveryFile(), image));
    fs::resize_file(user.recoveryFile(), 1000);

    openWindow();
    ASSERT_TRUE(m_prompter->waitForMessages(1, std::chrono::milliseconds(LimitMs)));
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(m_prompter->questions().empty());
    ASSERT_EQ(m_prompter->messages().size(), 1u);
    EXPECT_NE(m_prompter->messages()[0].find(user.unreadableRecoveryFile().string()),
              std::string::npos)
        << m_prompter->messages()[0];
    EXPECT_FALSE(fs::exists(user.recoveryFile()));
    EXPECT_EQ(fs::file_size(user.unreadableRecoveryFile()), 1000u);
    EXPECT_FALSE(m_window->profiles()->modified());

    // The window works on: an edit applies as ever.
    DisableKeyAThroughTheWindow();
    m_window->onCommand(control::Apply);
    ASSERT_TRUE(Idle());
    EXPECT_NE(KeyboardTable(0), FactoryTable(0));
}

// --- A macro being recorded when the keyboard leaves -----------------------------------------

TEST_F(PendingEditsTest, AMacroBeingRecordedSurvivesAnUnplugInItsDialog)
{
    start();
    openWindow();
    m_window->onCommand(command::Open);
    size_t macrosBefore = 0;
    {
        std::lock_guard<ImageLock> lock(m_context->imageLock);
        macrosBefore = m_window->profiles()->image().macros.size();
    }
    bool openWhileAway = false;
    bool recordingWhileAway = false;
    bool backAgain = false;
    QTimer::singleShot(0, [&] {
        Orvane_DlgComposite* dialog = Orvane_DlgComposite::openDialog();
        if (!dialog)
            return;
        KeySettingsSession& session = dialog->session();
        if (!session.editor().addMacro() || !session.recorder().start())
            return;
        session.onKey({30, true, false}); // A
        m_keyboard->unplug();
        if (!WaitFor([&] { return m_window->mirror()->deviceCount.load() == 0; }))
            return;
        openWhileAway = Orvane_DlgComposite::openDialog() == dialog && dialog->isVisible();
        recordingWhileAway = session.recorder().recording();
        session.onKey({30, false, false});
        m_keyboard->plug();
        backAgain = WaitFor([&] { return m_window->mirror()->deviceCount.load() == 1; }) &&
                    Orvane_DlgComposite::openDialog() == dialog;
        if (Orvane_DlgComposite::openDialog() == dialog)
            dialog->onOk();
    });
    m_window->onCommand(control::Macro);
    ASSERT_TRUE(Idle());

    EXPECT_TRUE(openWhileAway);
    EXPECT_TRUE(recordingWhileAway);
    EXPECT_TRUE(backAgain);
    EXPECT_TRUE(m_window->profiles()->modified());
    std::lock_guard<ImageLock> lock(m_context->imageLock);
    const MacroList& macros = m_window->profiles()->image().macros;
    ASSERT_EQ(macros.size(), macrosBefore + 1);
    EXPECT_EQ(macros.back().eventCount(), 2u);
}

} // namespace
} // namespace hx1::ui
