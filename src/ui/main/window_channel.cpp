// The window thread's one channel: the session's events, and the hand-over of work between the
// window and the session's threads.
#include "ui/main/window_channel.h"

#include <QThread>
#include <QTimer>

#include <future>

#include "ui/main/key_view.h"
#include "ui/main/lighting_panel_view.h"
#include "ui/main/main_skin_tables.h"
#include "ui/main/orvane_dlg.h"
#include "ui/main/tray_menus.h"

namespace hx1::ui {

using namespace main_skin;

namespace {

// Gives the focus to the next control of `from`'s window that takes it, for no keyboard reason.
void FocusNextQuietly(QWidget& from)
{
    for (QWidget* w = from.nextInFocusChain(); w != nullptr && w != &from;
         w = w->nextInFocusChain()) {
        if (w->window() == from.window() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisible()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace

WindowChannel::WindowChannel(MainWindowFrame& frame, ChannelDialog& dialog)
    : QObject(frame.frameWidget()), m_frame(frame), m_dialog(dialog)
{
}

void WindowChannel::sessionEvent(const session::SessionEvent& event)
{
    // The one way session threads reach the window: a queued call, rendered in order.
    QMetaObject::invokeMethod(
        this, [this, event] { onSessionEvent(event); }, Qt::QueuedConnection);
}

void WindowChannel::onSessionEvent(const session::SessionEvent& event)
{
    using Kind = session::SessionEvent::Kind;
    if (m_frame.closing())
        return;
    session::Session& session = *m_frame.session();
    switch (event.kind) {
    case Kind::Busy:
        // The session reports busy and idle in order; a Busy(0) the window's own newer
        // request overtook is stale: the session is busy again.
        if (event.value != 0)
            setBusy(true);
        else if (!session.state().busy && m_busy) {
            setBusy(false);
            m_frame.lightingPanel().refresh();
            m_frame.keyView().markAssignedKeys();
            // Keys painted while the work ran show their colours now.
            if (session.mirror().lightingView.load() &&
                m_frame.lightingPanel().selectedEffectCode() == UserColours)
                m_frame.keyView().paintAllKeys();
        }
        break;
    case Kind::Modified:
        if (CPngButton* b = m_frame.button(control::Apply)) {
            // Qt hands a disabled control's focus on as a Tab move, which rings the next
            // control; after a click the focus moves on as quietly as the click took it.
            if (event.value == 0 && b->hasFocus() && !b->keyboardFocusShown())
                FocusNextQuietly(*b);
            b->setEnabled(event.value != 0);
        }
        break;
    case Kind::Keys:
        m_frame.keyView().showKeys(event.keys);
        break;
    case Kind::Lighting:
        m_frame.lightingPanel().show(event.lighting);
        break;
    case Kind::ProfileMenu:
        if (event.menu)
            m_dialog.trayMenus().showProfileMenuModel(*event.menu);
        break;
    case Kind::EditedProfile:
        m_frame.keyView().showEditedProfile(event.value);
        break;
    case Kind::ActiveProfile:
        m_frame.keyView().showKeyboardProfile(event.value);
        break;
    case Kind::GKeyPage:
        m_frame.keyView().relabelGKeys(event.value);
        break;
    case Kind::Failure:
        tellFailure(event.text);
        break;
    case Kind::TrayIcon:
        m_dialog.trayMenus().showTrayIcon(event.value);
        break;
    case Kind::ShowWindow:
        m_dialog.openOnArrival();
        break;
    case Kind::HideWindow:
        m_frame.frameWidget()->hide();
        break;
    case Kind::IntentDone:
        if (const auto it = m_intentResults.find(event.intent); it != m_intentResults.end()) {
            const auto done = std::move(it->second);
            m_intentResults.erase(it);
            done(event.value != 0);
        }
        break;
    case Kind::CloseChildren:
        // The key settings dialog works on its own copy of the macros and the key's record: it
        // stays open, so that a macro being recorded or edited survives the keyboard's absence.
        m_dialog.closeChildDialogs(true);
        break;
    case Kind::ProfileDialogRow:
        m_dialog.markProfileDialogRow(event.value);
        break;
    case Kind::LeaveLightingView:
        m_frame.lightingPanel().showLightingViewLeft();
        break;
    case Kind::LightingReset:
        m_frame.lightingPanel().showLightingReset();
        break;
    case Kind::Presence:
        // A keyboard arrived and is still there: an arrival rendered late, after the keyboard
        // left again, closes nothing.
        if (event.value > 0 && session.mirror().deviceCount.load() > 0)
            m_dialog.closeNoKeyboardBox();
        break;
    }
}

void WindowChannel::postToWindow(std::function<void()> work)
{
    if (m_frame.closing())
        return;
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void WindowChannel::runOnWindow(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    if (m_frame.closing())
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        this,
        [work, done] {
            work();
            done->set_value();
        },
        Qt::QueuedConnection);
    // A window on its way out never runs the call; the waiter must not hang on it.
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (m_frame.closing())
            return;
    }
}

void WindowChannel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    m_dialog.busyShown(busy);
    // The busy picture appears 100 ms after the start and goes 100 ms after the end.
    LightingPanelView* panel = &m_frame.lightingPanel();
    ++m_busyPictureChanges;
    QTimer::singleShot(100, panel, [this, panel, busy] {
        --m_busyPictureChanges;
        panel->showBusyPicture(busy);
    });
}

void WindowChannel::startDeviceWork(std::function<void()> work)
{
    if (QThread::currentThread() != thread()) {
        postToWindow(
            [this, work = std::move(work)]() mutable { startDeviceWork(std::move(work)); });
        return;
    }
    session::Session* session = m_frame.session();
    if (m_frame.closing() || !session)
        return;
    // The window is busy from now until the session is idle again; work asked for meanwhile
    // waits its turn instead of being dropped.
    if (session->post(std::move(work)))
        setBusy(true);
}

bool WindowChannel::sendIntent(session::Intent intent)
{
    session::Session* session = m_frame.session();
    if (m_frame.closing() || !session || session->send(std::move(intent)) == 0)
        return false;
    setBusy(true);
    return true;
}

bool WindowChannel::sendIntent(session::Intent intent, std::function<void(bool ok)> done)
{
    session::Session* session = m_frame.session();
    if (m_frame.closing() || !session)
        return false;
    const uint64_t id = session->send(std::move(intent));
    if (id == 0)
        return false;
    // The result is rendered on this thread, after this call: the map holds it by then.
    m_intentResults[id] = std::move(done);
    setBusy(true);
    return true;
}

bool WindowChannel::idle() const
{
    const session::Session* session = m_frame.session();
    return !m_busy && session && !session->state().busy;
}

void WindowChannel::tellFailure(const std::string& text)
{
    // One box at a time: a burst of the same failure (a slider dragged while the keyboard
    // is pulled, every paint rewriting the colour file) is told once. The session re-reads
    // what the keyboard holds on its worker, never inside this box's loop.
    if (m_frame.closing() || (m_failureShown && text == m_failureShownText))
        return;
    const bool nested = m_failureShown;
    m_failureShown = true;
    m_failureShownText = text;
    m_frame.prompter().message(text);
    if (!nested) {
        m_failureShown = false;
        m_failureShownText.clear();
    }
}

} // namespace hx1::ui
