// The window over the session's intents that other clients send and the window's own dialogs
// send: a switch by automatic switching or D-Bus while edits are unapplied, the firmware
// updater's backup during device work, and the profile dialog's Apply over a keyboard that
// refuses it. Real worker, in-process keyboard with injected faults, offscreen window.
#include "ui/main/orvane_dlg.h"

#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "device/memory_map.h"
#include "profiles/profile_file.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/session_results.h"
#include "support/window_rig.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/widgets/bitmap_slider.h"
#include "ui/widgets/report_ctrl.h"
#include "window_fixture.h"

namespace hx1::ui {
namespace {

// The application object is main_window_test.cpp's: one per test program.

bool WaitFor(const std::function<bool()>& done, int limitMs = 30000)
{
    return test::RunEventsUntil(done, limitMs);
}

class SessionIntentsTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWindow(
            {.folderTag = "ui-intents", .eventPrefix = "Hx1IntentsTest", .recordPrompts = true}));
        ASSERT_EQ(KeyboardActive(), 0);
    }
    bool Idle() { return IdleAndRendered(); }
    bool ProfileChecked(int index)
    {
        return m_window->button(control::Profile1 + index)->isCheckedState();
    }
};

// Automatic switching or D-Bus moves the keyboard while the window holds edits: nothing asks,
// the edits stay with the profile they were made in, and the window says that it edits one
// profile while the keyboard is on another, until they agree again.
TEST_F(SessionIntentsTest, ASwitchFromElsewhereKeepsTheEditsAndSaysWhichProfileIsEdited)
{
    const std::vector<uint8_t> table0 = KeyboardTable(0);
    const std::vector<uint8_t> table1 = KeyboardTable(1);
    const QString caption = m_window->windowTitle();
    DisableKeyAThroughTheWindow();
    ASSERT_NE(
        m_window->session()->send(session::MakeIntent(session::Intent::Kind::SetActiveProfile, 1)),
        0u);
    ASSERT_TRUE(Idle());
    const QString note = "editing profile 1, keyboard on profile 2";
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_TRUE(m_prompter.questions().empty());
    EXPECT_TRUE(m_window->profiles()->modified());
    EXPECT_TRUE(ProfileChecked(0));
    EXPECT_FALSE(ProfileChecked(1));
    EXPECT_TRUE(m_window->windowTitle().contains(note)) << m_window->windowTitle().toStdString();
    EXPECT_EQ(m_window->button(control::Profile1)->toolTip(), note);

    // Apply writes the edits where they were made; the keyboard stays where it was sent.
    m_window->onCommand(control::Apply);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(m_window->profiles()->modified());
    EXPECT_NE(KeyboardTable(0), table0);
    EXPECT_EQ(KeyboardTable(1), table1);
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_TRUE(m_window->windowTitle().contains(note));

    // The profile button of the keyboard's profile brings them together again.
    m_window->onCommand(control::Profile1 + 1);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(ProfileChecked(1));
    EXPECT_EQ(m_window->windowTitle(), caption);
    EXPECT_TRUE(m_window->button(control::Profile1)->toolTip().isEmpty());
}

// The updater's Backup while device work holds the image: the click returns at once (no loop
// runs inside it until the work ends), and the updater tells the outcome once the worker wrote
// the file after that work.
TEST_F(SessionIntentsTest, TheUpdatersBackupDuringDeviceWorkReturnsAtOnceAndTellsLater)
{
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    m_window->session()->post([&] {
        std::lock_guard<ImageLock> image(m_context->imageLock);
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
    }
    const std::filesystem::path backup = m_folder / "before-update.orv";
    bool heldAfterClick = false;
    size_t toldAfterClick = 99;
    QTimer::singleShot(0, m_window.get(), [&] {
        COrvane_DlgUpdate* dialog = m_window->updateDialog();
        ASSERT_TRUE(dialog);
        dialog->setBackupChooser([&](const QString&) { return QString::fromStdString(backup); });
        dialog->button(update_control::Backup)->click();
        {
            std::lock_guard<std::mutex> lock(m);
            heldAfterClick = !release;
            release = true;
        }
        cv.notify_all();
        toldAfterClick = m_prompter.messages().size();
        dialog->button(update_control::Cancel)->click();
    });
    m_window->onCommand(command::FirmwareUpdate);
    EXPECT_TRUE(heldAfterClick);
    EXPECT_EQ(toldAfterClick, 0u);
    ASSERT_TRUE(WaitFor([&] { return m_window->idle() && !m_prompter.messages().empty(); }));
    EXPECT_EQ(m_prompter.messages(), std::vector<std::string>{"备份成功!"});
    EXPECT_GT(ValidateProfileFile(backup, m_prompter, m_window->texts()), 0);
}

// The profile dialog's Apply with edits the keyboard refuses: one failure, one box (the
// write's), nothing switched, the edits kept.
TEST_F(SessionIntentsTest, TheProfileDialogsFailedApplyIsToldOnce)
{
    DisableKeyAThroughTheWindow();
    COrvane_DlgProfile* dialog = m_window->profileDialog();
    ASSERT_TRUE(dialog);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        dialog->listControl()->setItemState(2, CReportCtrl::StateChecked,
                                            CReportCtrl::StateChecked);
        m_prompter.answerNext(true); // apply the edits first
        sim::Faults faults;
        faults.failStatus = 1000;
        m_keyboard.emulator().setFaults(faults);
        dialog->button(profile_dlg::Apply)->click();
        EXPECT_TRUE(Idle());
        m_keyboard.emulator().setFaults({});
        dialog->onCancel();
    });
    m_window->button(control::Profiles)->click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(KeyboardActive(), 0);
    EXPECT_TRUE(m_window->profiles()->modified());
    ASSERT_EQ(m_prompter.questions().size(), 1u);
    ASSERT_EQ(m_prompter.messages().size(), 1u) << ::testing::PrintToString(m_prompter.messages());
    EXPECT_NE(m_prompter.messages()[0], m_window->texts().text("PROFILE_SWITCH_NOT_APPLIED"));
}

// A switch made elsewhere while the profile dialog is open marks its row once the window
// renders it; the worker's switch finishes with the window thread standing still.
TEST_F(SessionIntentsTest, ASwitchWhileTheProfileDialogIsOpenMarksItsRowWithoutWaiting)
{
    test::SessionResults results(*m_window->session());
    COrvane_DlgProfile* dialog = m_window->profileDialog();
    ASSERT_TRUE(dialog);
    bool switched = false;
    bool marked = false;
    QTimer::singleShot(0, [&] {
        const uint64_t id =
            m_window->session()->send(session::MakeIntent(session::Intent::Kind::SwitchProfile, 1));
        switched = results.waitDone(id) && results.succeeded(id);
        marked = WaitFor(
            [&] { return dialog->listControl()->findFirstItem(CReportCtrl::StateChecked) == 1; });
        dialog->onCancel();
    });
    m_window->button(control::Profiles)->click();
    EXPECT_TRUE(switched);
    EXPECT_TRUE(marked);
    EXPECT_EQ(KeyboardActive(), 1);
}

// Device work another client sent (not yet known to the window) changes the lighting on the
// worker: a refresh of the panel meanwhile draws the session's last copy, not the model the
// worker is rewriting; the copy after that work shows the change.
TEST_F(SessionIntentsTest, ThePanelDrawsTheSessionsCopyWhileAnotherClientsWorkRuns)
{
    auto* slider = qobject_cast<CBitmapSlider*>(m_window->panelControl(panel::BrightnessSlider));
    ASSERT_TRUE(slider);
    const int before = slider->position();
    const int other = (before + 3) % 6;
    std::mutex m;
    std::condition_variable cv;
    bool changed = false;
    bool release = false;
    // Posted to the session directly, as automatic switching and D-Bus send theirs: the
    // window hears of it only through events, which this thread does not run yet.
    m_window->session()->post([&] {
        m_window->lighting()->setBrightness(other);
        std::unique_lock<std::mutex> lock(m);
        changed = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return changed; }));
    }
    ASSERT_FALSE(m_window->isBusy());
    m_window->refreshLightingPanel();
    const int during = slider->position();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(during, before);
    // The session's events after that work bring the change.
    EXPECT_TRUE(WaitFor([&] { return slider->position() == other; }));
    EXPECT_TRUE(Idle());
}

} // namespace
} // namespace hx1::ui
