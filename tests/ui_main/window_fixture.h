// The main window the window tests start from: a factory in-process keyboard, folders of the
// case's own, the window initialised and in the tray once the keyboard has arrived, and gone
// after the case; with what the cases ask of the keyboard and of the window.
#pragma once

#include <QLabel>
#include <QMetaObject>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/main_window_port.h"
#include "device/memory_map.h"
#include "sim/in_process.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::test {

/// The profile the keyboard has active (0..2).
inline int KeyboardActive(sim::InProcessKeyboard& keyboard)
{
    return keyboard.emulator().readArea(sim::Area::SettingsBlock)[settings_block::ActiveProfile];
}

/// The keyboard's key table of profile `p`.
inline std::vector<uint8_t> KeyboardTable(sim::InProcessKeyboard& keyboard, int p)
{
    return keyboard.emulator().readArea(sim::Area::KeyTables,
                                        static_cast<size_t>(p) * KeyTableStride, KeyTableSize);
}

/// What the key settings dialog's OK does for key A: disabled, in the group the window hands
/// it; the window then holds an unapplied edit.
inline void DisableKeyAThroughTheWindow(ui::COrvaneDlg& window)
{
    window.setKeySettingsRunner([](const ui::KeySettingsRequest& request) {
        std::lock_guard<ImageLock> lock(*request.imageLock);
        request.image->body.group(request.profile)[request.entryCode] = {kind::Disabled, 0, 0, 0,
                                                                         0};
        return true;
    });
    ASSERT_EQ(window.openKeySettings(1058), 1); // key A's button
    ASSERT_TRUE(window.profiles()->modified());
}

/// No device work, and the busy picture beside Apply shows that: whole-window pictures taken
/// from now on stay the same until new work starts.
inline bool WindowSettled(ui::COrvaneDlg& window)
{
    const QLabel* busy = window.busyPicture();
    return window.idle() && !window.isBusy() && window.busyPictureSettled() &&
           (busy == nullptr || !busy->isVisible());
}

class WindowFixture : public ::testing::Test {
protected:
    struct Setup {
        std::string folderTag;   // names the scratch folder
        std::string eventPrefix; // names the window's named events
        int arrivalLimitMs = 20000;
        bool recordPrompts = false;     // m_prompter answers instead of message boxes
        UrlOpener* urlOpener = nullptr; // null: the desktop's
        bool controlsAtStart = true;    // false: made at the first show, as the program does
    };

    /// Makes the folders and the window and waits for the keyboard's arrival; false, with the
    /// failure told, when any of it fails.
    [[nodiscard]] bool openWindow(const Setup& setup)
    {
        m_folder = MakeScratchFolder(setup.folderTag);
        if (m_folder.empty()) {
            ADD_FAILURE() << "no scratch folder";
            return false;
        }
        m_context = MakeWindowContext(m_folder, setup.eventPrefix);
        if (setup.recordPrompts)
            m_context->prompter = &m_prompter;
        if (setup.urlOpener != nullptr)
            m_context->urlOpener = setup.urlOpener;
        m_context->controlsAtStart = setup.controlsAtStart;
        m_window = std::make_unique<ui::COrvaneDlg>(*m_context, m_keyboard.library());
        if (!m_window->initialise()) {
            ADD_FAILURE() << "the window did not initialise";
            return false;
        }
        if (!WaitForArrival(*m_window, setup.arrivalLimitMs)) {
            ADD_FAILURE() << "the keyboard did not arrive within " << setup.arrivalLimitMs << " ms";
            return false;
        }
        return true;
    }
    /// Pulls the keyboard out and waits until the window has taken the departure in: no
    /// keyboard counted and the tray showing none. Events of the keyboard's time still queued
    /// for the window (a tray icon closes the no-keyboard box) are handled by then.
    [[nodiscard]] bool unplugKeyboard(int limitMs)
    {
        m_keyboard.unplug();
        return RunEventsUntil(
            [&] {
                return m_window->mirror()->deviceCount.load() == 0 &&
                       m_window->trayMenus().trayIconId() == tray_icon::NoKeyboard;
            },
            limitMs);
    }
    void TearDown() override
    {
        m_window.reset();
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    /// No device work, and every event the session sent before is rendered: they are queued
    /// calls, so a call queued after them runs after them.
    [[nodiscard]] bool IdleAndRendered(int limitMs = 30000)
    {
        if (!RunEventsUntil([&] { return m_window->idle(); }, limitMs))
            return false;
        bool rendered = false;
        QMetaObject::invokeMethod(
            m_window.get(), [&] { rendered = true; }, Qt::QueuedConnection);
        return RunEventsUntil([&] { return rendered; }, limitMs) && m_window->idle();
    }

    int KeyboardActive() { return test::KeyboardActive(m_keyboard); }
    std::vector<uint8_t> KeyboardTable(int p) { return test::KeyboardTable(m_keyboard, p); }
    void DisableKeyAThroughTheWindow() { test::DisableKeyAThroughTheWindow(*m_window); }

    std::filesystem::path m_folder;
    sim::InProcessKeyboard m_keyboard;
    RecordingPrompter m_prompter;
    std::unique_ptr<ui::AppContext> m_context;
    std::unique_ptr<ui::COrvaneDlg> m_window;
};

} // namespace hx1::test
