// The hand-offs between the window and the keyboard session: the window draws while device
// work holds the image's lock, the session's threads never wait for the window thread, a
// silent keyboard's refused writes are re-read off the window thread, and the URL opener's
// late failure report never reaches a window that is gone.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lighting/key_button_map.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/session_results.h"
#include "support/window_rig.h"
#include "ui/main/qt_prompter.h"
#include "ui/widgets/bitmap_slider.h"
#include "window_fixture.h"

namespace hx1::ui {
namespace {

// The application object is main_window_test.cpp's: one per test program.

bool WaitFor(const std::function<bool()>& done, int limitMs = 20000)
{
    return test::RunEventsUntil(done, limitMs);
}

class HandOffTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWindow(
            {.folderTag = "ui-hand-off", .eventPrefix = "Hx1HandOffTest", .recordPrompts = true}));
    }
};

// Device work holding the image's lock (an Apply writing and reading back): a G-key page
// switch and a redraw of the keys run from the key view's copy, without waiting for it.
TEST_F(HandOffTest, TheKeysAreDrawnWhileDeviceWorkHoldsTheImagesLock)
{
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    bool releasedByBound = false;
    // The worker holds the lock until the test lets go, or until a bound that only a window
    // waiting for the lock would reach.
    m_window->session()->post([&] {
        std::lock_guard<ImageLock> image(m_context->imageLock);
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        if (!cv.wait_for(lock, std::chrono::seconds(15), [&] { return release; }))
            releasedByBound = true;
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
    }
    ASSERT_TRUE(WaitFor([&] { return m_window->isBusy(); }));
    m_window->relabelGKeys(1);
    m_window->markAssignedKeys();
    m_window->refreshGKeyMarks();
    bool drawnWhileHeld = false;
    {
        std::lock_guard<std::mutex> lock(m);
        drawnWhileHeld = !releasedByBound;
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(drawnWhileHeld);
    EXPECT_EQ(m_window->button(GKeyControls[0])->text(), "B1");
    EXPECT_TRUE(WaitFor([&] { return m_window->idle(); }));
}

// What device work makes the window do (leave the lighting view for a profile button, the
// lighting reset of Default, closing the child dialogs when the keyboard comes back) reaches
// it as events: the session's threads finish their work while the window thread runs nothing,
// and the window catches up once it does.
TEST_F(HandOffTest, TheSessionsThreadsNeverWaitForTheWindowThread)
{
    session::Session& session = *m_window->session();
    test::SessionResults results(session);
    // Sends an intent and waits for its result with the window thread standing still.
    auto runWithoutTheWindow = [&](session::Intent intent) {
        const uint64_t id = session.send(std::move(intent));
        return id != 0 && results.waitDone(id) && results.succeeded(id);
    };
    auto lightingViewOn = [&] {
        session::Intent on = session::MakeIntent(session::Intent::Kind::Lighting);
        on.lighting = session::MakeChange(session::LightingChange::Kind::LightingView, 1);
        return runWithoutTheWindow(on) && WaitFor([&] {
                   return m_window->idle() &&
                          !m_window->panelControl(panel::EffectList)->isHidden();
               });
    };
    QWidget* effects = m_window->panelControl(panel::EffectList);
    ASSERT_TRUE(effects);
    const int active = m_window->mirror()->activeProfileCache.load();
    ASSERT_GE(active, 0);

    struct Row {
        const char* name;
        std::function<bool()> withoutTheWindow;
        std::function<bool()> afterwards;
    };
    const Row rows[] = {
        {"a profile button leaves the lighting view",
         [&] {
             return lightingViewOn() && runWithoutTheWindow(session::MakeIntent(
                                            session::Intent::Kind::PressProfile, (active + 1) % 3));
         },
         [&] { return !m_window->mirror()->lightingView.load() && effects->isHidden(); }},
        {"Default resets the lighting in the lighting view",
         [&] {
             if (!lightingViewOn())
                 return false;
             m_prompter.answerNext(true);
             return runWithoutTheWindow(session::MakeIntent(session::Intent::Kind::Default));
         },
         [&] { return m_window->mirror()->lightingView.load() && !effects->isHidden(); }},
        {"the keyboard leaves and comes back",
         [&] {
             m_keyboard.unplug();
             const bool closed =
                 results.waitForEvents(session::SessionEvent::Kind::CloseChildren, 1);
             m_keyboard.plug();
             return closed;
         },
         [&] { return m_window->mirror()->deviceCount.load() == 1; }},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(row.withoutTheWindow()) << row.name;
        EXPECT_TRUE(WaitFor([&] { return m_window->idle() && row.afterwards(); })) << row.name;
    }
}

// A slider dragged over a keyboard that went silent: each refused write is told, and the
// re-read of what the keyboard holds runs on the worker, never on the window thread (where
// it would first wait out every change still queued).
TEST_F(HandOffTest, ASilentKeyboardsRefusedWritesAreReReadOffTheWindowThread)
{
    sim::Faults faults;
    faults.loseAnswers = 1000000;
    m_keyboard.emulator().setFaults(faults);
    auto* slider = qobject_cast<CBitmapSlider*>(m_window->panelControl(panel::BrightnessSlider));
    ASSERT_TRUE(slider);
    for (int position : {0, 1, 2, 3, 4, 5, 0, 1})
        emit slider->positionMoved(panel::BrightnessSlider, position);
    ASSERT_TRUE(WaitFor([&] { return !m_prompter.messages().empty(); }, 30000));
    // Whatever the window thread was handed after the box, it ran; a re-read there would
    // have drained the queue first.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    ASSERT_TRUE(WaitFor([&] { return ran; }, 30000));
    EXPECT_FALSE(m_window->lighting()->drainDeviceWrites(std::chrono::milliseconds(0)));
    m_keyboard.emulator().setFaults({});
}

// A failing "xdg-open" answers after the window that asked is gone: nobody is told.
TEST(DesktopUrlOpenerTest, ALateFailureReachesOnlyAContextThatLives)
{
    const std::filesystem::path folder = test::MakeScratchFolder("ui-opener");
    ASSERT_FALSE(folder.empty());
    {
        std::ofstream script(folder / "xdg-open");
        script << "#!/bin/sh\nexit 3\n";
    }
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);

    struct Row {
        bool contextAlive;
        int expectedCalls;
    };
    for (const Row& row : {Row{true, 1}, Row{false, 0}}) {
        int calls = 0;
        auto context = std::make_unique<QObject>();
        DesktopUrlOpener opener(context.get(), [&](const std::string&) { ++calls; });
        ASSERT_TRUE(opener.openUrl("https://halvora.example/"));
        if (!row.contextAlive)
            context.reset();
        // The process ends, reports, and is deleted.
        ASSERT_TRUE(WaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }));
        EXPECT_EQ(calls, row.expectedCalls) << row.contextAlive;
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace hx1::ui
