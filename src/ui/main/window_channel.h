// WindowChannel: the window thread's one channel to the keyboard session. It hears the
// session's events on any session thread and renders them on the window thread in the order
// sent, sends the window's intents and device work, hands work back to the window thread, and
// keeps the window's busy state.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "session/session.h"
#include "ui/main/window_frame.h"

namespace hx1::ui {

class TrayMenus;

/// What rendering an event asks of the dialog itself. Window thread.
class ChannelDialog {
public:
    virtual ~ChannelDialog() = default;
    virtual TrayMenus& trayMenus() = 0;
    /// Closes the child dialogs; with `keepKeySettings` the key settings dialog stays open.
    virtual void closeChildDialogs(bool keepKeySettings) = 0;
    /// A keyboard arrived: the box that says none is connected closes.
    virtual void closeNoKeyboardBox() = 0;
    /// The keyboard's first arrival opens the window.
    virtual void openOnArrival() = 0;
    /// The open profile dialog checks `row` (-1 none).
    virtual void markProfileDialogRow(int row) = 0;
    /// The window became busy or idle.
    virtual void busyShown(bool busy) = 0;
};

class WindowChannel : public QObject, public session::SessionListener {
public:
    WindowChannel(MainWindowFrame& frame, ChannelDialog& dialog);

    /// The session's one channel: any session thread; posts the event to the window thread.
    void sessionEvent(const session::SessionEvent& event) override;

    /// Queues an intent; false when the session no longer takes any.
    bool sendIntent(session::Intent intent);
    /// Queues an intent whose result `done` hears on the window thread (not when the window
    /// closes first).
    bool sendIntent(session::Intent intent, std::function<void(bool ok)> done);
    /// Queues device work on the session's worker; the window is busy until the session is
    /// idle. Work is never dropped, except when the window closes. Any thread.
    void startDeviceWork(std::function<void()> work);
    /// Runs `work` later on the window thread, unless the window is closing by then.
    void postToWindow(std::function<void()> work);
    /// Runs `work` on the window thread and waits for it (directly when already there);
    /// gives up when the window is closing.
    void runOnWindow(const std::function<void()>& work);

    /// The window shows device work (from a sent intent until the session's idle event).
    bool isBusy() const { return m_busy; }
    /// No device work running or waiting, and the busy state ended.
    bool idle() const;
    /// The busy picture shows the busy state: no appearing or going of it is still delayed.
    bool busyPictureSettled() const { return m_busyPictureChanges == 0; }

private:
    /// Window thread: renders one event of the session.
    void onSessionEvent(const session::SessionEvent& event);
    /// Window thread: a failure the session tells; one box at a time, a burst told once.
    void tellFailure(const std::string& text);
    void setBusy(bool busy);

    MainWindowFrame& m_frame;
    ChannelDialog& m_dialog;
    bool m_busy = false;
    int m_busyPictureChanges = 0; // delayed shows and hides of the busy picture not yet done
    std::map<uint64_t, std::function<void(bool)>> m_intentResults;
    bool m_failureShown = false;
    std::string m_failureShownText;
};

} // namespace hx1::ui
