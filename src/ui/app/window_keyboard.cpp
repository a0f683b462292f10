#include "ui/app/window_keyboard.h"

#include <QMetaObject>

#include "device/memory_map.h"
#include "device/report.h"
#include "profiles/profile_manager.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

int WindowKeyboard::activeProfile()
{
    // The cache, never a read: the switcher must not reach the keyboard outside the worker.
    return m_window.mirror()->activeProfileCache.load();
}

bool WindowKeyboard::switchProfile(int index)
{
    // The focus moves on and comes back: the switcher never asks about unapplied edits.
    switchTo(
        index, [](bool, const std::string&) {}, false);
    return true;
}

int WindowKeyboard::activeProfile() const
{
    return m_window.mirror()->activeProfileCache.load();
}

bool WindowKeyboard::keyboardPresent() const
{
    return m_window.mirror()->activeProfileCache.load() >= 0;
}

bool WindowKeyboard::modified() const
{
    return m_window.profiles()->modified();
}

void WindowKeyboard::switchProfile(int index, Done done)
{
    switchTo(index, std::move(done), true);
}

void WindowKeyboard::switchTo(int index, Done done, bool settleEdits)
{
    COrvaneDlg* window = &m_window;
    std::shared_ptr<std::function<void(int)>> observer = m_switched;
    m_window.queueDeviceWork([window, observer, index, done, settleEdits] {
        ProfileManager& profiles = *window->profiles();
        const bool ok = profiles.SetActiveProfile(index) == result::Success;
        if (ok && !profiles.modified())
            profiles.FollowActiveProfile();
        if (ok)
            QMetaObject::invokeMethod(
                window,
                [observer, index] {
                    if (*observer)
                        (*observer)(index);
                },
                Qt::QueuedConnection);
        done(ok, ok ? std::string() : "the keyboard did not take the profile switch");
        // Told first, so that the caller (hx1ctl) does not wait for the user: the window
        // then asks whether its edits go to the keyboard before it shows the new profile.
        if (ok && settleEdits && profiles.modified())
            profiles.ReloadOnArrival();
    });
}

void WindowKeyboard::apply(Done done)
{
    COrvaneDlg* window = &m_window;
    m_window.queueDeviceWork([window, done] {
        const bool ok = window->profiles()->Apply();
        done(ok, ok ? std::string() : "the keyboard did not take the edits; they are kept");
    });
}

void WindowKeyboard::reload(Done done)
{
    COrvaneDlg* window = &m_window;
    m_window.queueDeviceWork([window, done] {
        ProfileManager& profiles = *window->profiles();
        if (profiles.modified()) {
            // The caller is not kept waiting for the user's answer to the reload's question.
            done(false, "the window holds edits not yet applied; it asks its user to apply or "
                        "discard them before it reads the keyboard again");
            profiles.ReloadOnArrival();
            return;
        }
        profiles.ReloadOnArrival();
        done(true, {});
    });
}

} // namespace hx1::ui
