// The main window as a user without a mouse, or waiting for the keyboard, meets it: real
// message boxes (offscreen) and real key events on the real window, its worker and the
// in-process keyboard.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/window_rig.h"

namespace hx1::ui {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_keyboard_use"));

constexpr int LimitMs = 20000;

bool WaitFor(const std::function<bool()>& done, int limitMs = LimitMs)
{
    return test::RunEventsUntil(done, limitMs);
}

QMessageBox* ShownMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Runs `action` (which may open a modal box) while `step` is called every 10 ms on the window
// thread, inside the box's own loop too. A box still open after the bound is closed by the
// test, which the result tells (true: the test had to close it).
bool RunWithBoxes(const std::function<void()>& action, const std::function<void()>& step)
{
    bool closedByTest = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, step);
    poll.start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        if (QMessageBox* box = ShownMessageBox()) {
            closedByTest = true;
            box->done(QMessageBox::Ok);
        }
    });
    bound.start(LimitMs);
    action();
    poll.stop();
    return closedByTest;
}

class KeyboardUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::MakeScratchFolder("ui-keyboard-use");
        ASSERT_FALSE(m_folder.empty());
        m_context = test::MakeWindowContext(m_folder, "Hx1KeyboardUseTest");
        m_window = std::make_unique<COrvaneDlg>(*m_context, m_keyboard.library());
        ASSERT_TRUE(m_window->initialise());
        ASSERT_TRUE(test::WaitForArrival(*m_window, LimitMs));
    }
    void TearDown() override
    {
        m_window.reset();
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_folder;
    sim::InProcessKeyboard m_keyboard;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<COrvaneDlg> m_window;
};

// Open without a keyboard says so; the keyboard plugged in meanwhile closes the box, and the
// window the user asked for opens.
TEST_F(KeyboardUse, TheNoKeyboardBoxClosesWhenAKeyboardArrives)
{
    m_keyboard.unplug();
    ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 0; }));
    bool plugged = false;
    const bool closedByTest = RunWithBoxes([&] { m_window->onCommand(command::Open); },
                                           [&] {
                                               if (!plugged && ShownMessageBox()) {
                                                   plugged = true;
                                                   m_keyboard.plug();
                                               }
                                           });
    EXPECT_TRUE(plugged);
    EXPECT_FALSE(closedByTest);
    EXPECT_EQ(ShownMessageBox(), nullptr);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 1; }));
}

} // namespace
} // namespace hx1::ui
