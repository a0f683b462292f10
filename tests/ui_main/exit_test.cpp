// The main window's Exit, asked from another thread as the ending signals and other
// processes' KILL ask it, in the states where something waits: a message box open on the window
// thread, a worker's question open while the keyboard is silent, Apply talking to a silent
// keyboard. Each time Exit runs at once, the pending questions get their default answers and
// every worker ends without waiting the keyboard out. Real message boxes (offscreen).
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/window_rig.h"
#include "ui/main/qt_prompter.h"
#include "window_fixture.h"

namespace hx1::ui {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_exit"));

// Generous: the keyboard's own waits are a second per attempt; the exit must not wait for them.
constexpr int LimitMs = 20000;

bool WaitFor(const std::function<bool()>& done, int limitMs = LimitMs)
{
    return test::RunEventsUntil(done, limitMs);
}

bool MessageBoxShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

// Silences the keyboard: its answers are lost from now on.
void Silence(sim::InProcessKeyboard& keyboard)
{
    sim::Faults faults = keyboard.emulator().faults();
    faults.loseAnswers = 1000000;
    keyboard.emulator().setFaults(faults);
}

class ExitTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWindow(
            {.folderTag = "ui-exit", .eventPrefix = "Hx1ExitTest", .arrivalLimitMs = LimitMs}));
    }

    // Asks for Exit from another thread, as soon as `when` holds, while the window thread runs
    // its events (a modal box's loop included); `action` is what the window thread does
    // meanwhile. True when Exit ran and the window's threads then ended, each within the bound.
    bool exitFromAnotherThread(const std::function<bool()>& when,
                               const std::function<void()>& action = {})
    {
        std::future<bool> asked;
        // A timer, so that it also fires inside a modal box's own loop.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!asked.valid() && when())
                asked = std::async(std::launch::async, [this] {
                    return m_window->requestExit(std::chrono::seconds(10));
                });
        });
        poll.start();
        if (action)
            action();
        const bool answered = WaitFor([&] {
            return asked.valid() &&
                   asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        poll.stop();
        if (!answered || !asked.get() || !m_window->exitDone() || !m_window->exited())
            return false;
        // The window's destruction joins its worker and the presence handler: woken, not
        // waited out (a hang here fails the test at its time limit).
        m_window.reset();
        return true;
    }
};

TEST_F(ExitTest, WhileOpensNoKeyboardBoxIsOpen)
{
    ASSERT_TRUE(unplugKeyboard(LimitMs));
    // Open blocks in its box until the exit closes it.
    EXPECT_TRUE(
        exitFromAnotherThread(MessageBoxShown, [this] { m_window->onCommand(command::Open); }));
    EXPECT_FALSE(MessageBoxShown());
}

TEST_F(ExitTest, WhileTheSilentKeyboardsArrivalAsksFromTheWorker)
{
    Silence(m_keyboard);
    m_keyboard.unplug();
    m_keyboard.plug();
    // The factory key table cannot be read: the presence worker asks through a message box.
    EXPECT_TRUE(exitFromAnotherThread(MessageBoxShown));
    EXPECT_FALSE(MessageBoxShown());
}

TEST_F(ExitTest, WhileTheSilentKeyboardsArrivalReads)
{
    Silence(m_keyboard);
    const unsigned seen = m_keyboard.emulator().reportsSeen();
    m_keyboard.unplug();
    m_keyboard.plug();
    EXPECT_TRUE(exitFromAnotherThread([&] { return m_keyboard.emulator().reportsSeen() > seen; }));
    EXPECT_FALSE(MessageBoxShown());
}

TEST_F(ExitTest, WhileApplyTalksToASilentKeyboard)
{
    Silence(m_keyboard);
    m_window->profiles()->setModified(true);
    const unsigned seen = m_keyboard.emulator().reportsSeen();
    m_window->apply();
    ASSERT_TRUE(m_window->isBusy());
    EXPECT_TRUE(exitFromAnotherThread([&] { return m_keyboard.emulator().reportsSeen() > seen; }));
    EXPECT_FALSE(MessageBoxShown());
}

// Questions asked once the program ends get their default answers without a box; a worker's
// question pending at that moment gets it too.
TEST(QtPrompterShutDown, AnswersPendingAndLaterQuestionsWithTheirDefaults)
{
    QtPrompter prompter;
    // Shut down from inside the box's own loop, as the window's Exit does.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (MessageBoxShown())
            prompter.shutDown();
    });
    poll.start();
    auto pending =
        std::async(std::launch::async, [&] { return prompter.askYesNo("Overwrite?", true); });
    ASSERT_TRUE(WaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    poll.stop();
    EXPECT_FALSE(pending.get());
    EXPECT_TRUE(prompter.isShutDown());
    EXPECT_TRUE(WaitFor([] { return !MessageBoxShown(); }));

    struct Row {
        bool defaultNo;
        bool answer;
    };
    for (const Row& row : {Row{true, false}, Row{false, true}}) {
        EXPECT_EQ(prompter.askYesNo("Go on?", row.defaultNo), row.answer);
        auto fromWorker = std::async(std::launch::async,
                                     [&] { return prompter.askYesNo("Go on?", row.defaultNo); });
        ASSERT_EQ(fromWorker.wait_for(std::chrono::milliseconds(LimitMs)),
                  std::future_status::ready);
        EXPECT_EQ(fromWorker.get(), row.answer);
    }
    prompter.message("Done.");
    EXPECT_FALSE(MessageBoxShown());
}

} // namespace
} // namespace hx1::ui
