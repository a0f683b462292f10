// The window thread's one channel: the session's events, the private messages, and the
// hand-over of work between the window and the session's threads.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "assign/assignment.h"
#include "device/report.h"
#include "keyboard/key_record.h"
#include "lighting/key_button_map.h"
#include "lighting/report_rate.h"
#include "shell/colour.h"
#include "shell/companion.h"
#include "shell/single_instance.h"
#include "skin/skin_layout.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/main/about_dlg.h"
#include "ui/main/qt_prompter.h"
#include "ui/skin/placement.h"
#include "velhub/hidraw_nodes.h"

#include "ui/main/main_skin_tables.h"

namespace hx1::ui {

using namespace main_skin;

void COrvaneDlg::sessionEvent(const session::SessionEvent& event)
{
    // The one way session threads reach the window: a queued call, rendered in order.
    QMetaObject::invokeMethod(
        this, [this, event] { onSessionEvent(event); }, Qt::QueuedConnection);
}

void COrvaneDlg::onSessionEvent(const session::SessionEvent& event)
{
    using Kind = session::SessionEvent::Kind;
    if (m_closing)
        return;
    switch (event.kind) {
    case Kind::Busy:
        // The session reports busy and idle in order; a Busy(0) the window's own newer
        // request overtook is stale: the session is busy again.
        if (event.value != 0)
            setBusy(true);
        else if (!m_session->state().busy && m_busy) {
            setBusy(false);
            m_panelView->refresh();
            m_keyView->markAssignedKeys();
            // Keys painted while the work ran show their colours now.
            if (mirror()->lightingView.load() && m_panelView->selectedEffectCode() == UserColours)
                m_keyView->paintAllKeys();
        }
        break;
    case Kind::Modified:
        if (CPngButton* b = button(control::Apply))
            b->setEnabled(event.value != 0);
        break;
    case Kind::Keys:
        m_keyView->showKeys(event.keys);
        break;
    case Kind::Lighting:
        m_panelView->show(event.lighting);
        break;
    case Kind::ProfileMenu:
        if (event.menu)
            m_trayMenus->showProfileMenuModel(*event.menu);
        break;
    case Kind::EditedProfile:
        m_editedProfile = event.value;
        m_keyView->showEditedProfile(event.value);
        showProfiles();
        break;
    case Kind::ActiveProfile:
        m_keyboardProfile = event.value;
        showProfiles();
        break;
    case Kind::GKeyPage:
        m_keyView->relabelGKeys(event.value);
        break;
    case Kind::Failure:
        tellFailure(event.text);
        break;
    case Kind::TrayIcon:
        m_trayMenus->showTrayIcon(event.value);
        // The keyboard's icon is shown once a keyboard has arrived.
        if (event.value != tray_icon::NoKeyboard)
            closeNoKeyboardBox();
        break;
    case Kind::ShowWindow:
        dispatchMessage(window_message::Open, window_tag::Open, 0);
        break;
    case Kind::HideWindow:
        hide();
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
        closeChildDialogs(true);
        break;
    case Kind::ProfileDialogRow:
        if (m_profileDlg->isOpen())
            m_profileDlg->markRow(event.value);
        break;
    case Kind::LeaveLightingView:
        m_panelView->showLightingViewLeft();
        break;
    case Kind::LightingReset:
        m_panelView->showLightingReset();
        break;
    case Kind::Presence:
        break;
    }
}

void COrvaneDlg::postToWindow(std::function<void()> work)
{
    if (m_closing)
        return;
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void COrvaneDlg::runOnWindow(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    if (m_closing)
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
        if (m_closing)
            return;
    }
}

void COrvaneDlg::postMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    postToWindow([this, message, wParam, lParam] { dispatchMessage(message, wParam, lParam); });
}

qintptr COrvaneDlg::sendMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    qintptr result = 0;
    runOnWindow([&] { result = dispatchMessage(message, wParam, lParam); });
    return result;
}

qintptr COrvaneDlg::dispatchMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    switch (message) {
    case window_message::Open:
        if (wParam != window_tag::Open)
            return 0;
        onCommand(command::Open);
        return 1;
    case window_message::Kill:
        if (wParam != window_tag::Kill)
            return 0;
        onCommand(command::Exit);
        return 1;
    case CommandMessage:
        // Another process's command runs after this call returns: the firmware update dialog
        // is modal, and the sender must not wait for the user.
        if (wParam != static_cast<uint32_t>(command::FirmwareUpdate))
            return 0;
        QTimer::singleShot(0, this, [this] {
            if (!m_closing)
                onCommand(command::FirmwareUpdate);
        });
        return 1;
    case window_message::Init:
        if (wParam != window_tag::Init)
            return 0;
        m_trayMenus->buildTray();
        // The menu may read the keyboard: it is built on the worker.
        startDeviceWork([this] { profiles()->BuildProfileMenu(true); });
        m_windowReady = true;
        m_session->setViewReady();
        hide();
        releaseHiddenPictures();
        // Neither a tray icon nor a keyboard's arrival would ever show the window: say so.
        if (!m_trayMenus->trayAvailable() && m_session->startDeviceCount() == 0 &&
            mirror()->deviceCount.load() == 0)
            m_prompter->message(m_texts->text("MAIN_NO_TRAY_PROMPT"));
        return 1;
    case window_message::Lang:
        if (wParam != window_tag::Lang)
            return 0;
        applyLanguage(lParam < 0 || lParam > 3 ? 0 : static_cast<int>(lParam));
        return 1;
    case window_message::Reload:
        if (wParam != window_tag::Prof)
            return 0;
        sendIntent(session::MakeIntent(session::Intent::Kind::Reload));
        return 1;
    case window_message::CloseChildren:
        closeChildDialogs();
        return 1;
    case window_message::LedChanged:
        if (wParam != window_tag::Led)
            return 0;
        m_keyView->refreshGKeyMarks();
        return 1;
    case tray::CallbackMessage:
        if (wParam != tray::IconId)
            return 0;
        if (lParam == tray::LeftDoubleClick) {
            // The tray menu's default command: the profile menu, not the window.
            onCommand(command::ProfileMenu);
            return 1;
        }
        if (lParam == tray::RightButtonUp && m_trayMenus->popupTrayMenu())
            return 1;
        return 0;
    default:
        return 0;
    }
}

bool COrvaneDlg::profileDialogOpen() const
{
    return m_profileDlg && m_profileDlg->isOpen();
}

bool COrvaneDlg::profileDialogModified() const
{
    return m_profileDlg && m_profileDlg->isModified();
}

void COrvaneDlg::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
    // The busy picture appears 100 ms after the start and goes 100 ms after the end.
    QTimer::singleShot(100, m_panelView, [this, busy] { m_panelView->showBusyPicture(busy); });
}

void COrvaneDlg::startDeviceWork(std::function<void()> work)
{
    if (QThread::currentThread() != thread()) {
        postToWindow(
            [this, work = std::move(work)]() mutable { startDeviceWork(std::move(work)); });
        return;
    }
    if (m_closing || !m_session)
        return;
    // The window is busy from now until the session is idle again; work asked for meanwhile
    // waits its turn instead of being dropped.
    if (m_session->post(std::move(work)))
        setBusy(true);
}

bool COrvaneDlg::sendIntent(session::Intent intent)
{
    if (m_closing || !m_session || m_session->send(std::move(intent)) == 0)
        return false;
    setBusy(true);
    return true;
}

bool COrvaneDlg::sendIntent(session::Intent intent, std::function<void(bool ok)> done)
{
    if (m_closing || !m_session)
        return false;
    const uint64_t id = m_session->send(std::move(intent));
    if (id == 0)
        return false;
    // The result is rendered on this thread, after this call: the map holds it by then.
    m_intentResults[id] = std::move(done);
    setBusy(true);
    return true;
}

void COrvaneDlg::showProfiles()
{
    // The keyboard's own profile when no switch was reported yet (its arrival).
    const int keyboard = m_keyboardProfile >= 0
                             ? m_keyboardProfile
                             : (mirror() ? mirror()->activeProfileCache.load() : -1);
    const bool apart = m_editedProfile >= 0 && keyboard >= 0 && keyboard != m_editedProfile;
    // The title is the language's caption otherwise, as applyLanguage set it.
    if (!apart && !m_profileNoteShown)
        return;
    m_profileNoteShown = apart;
    const std::string note =
        apart ? FormatText(m_texts->text("MAIN_EDITING_OTHER_PROFILE"),
                           {std::to_string(m_editedProfile + 1), std::to_string(keyboard + 1)})
              : std::string();
    const QString caption = Q(m_texts->text("MAIN_CAPTION"));
    setWindowTitle(apart ? caption + " - " + Q(note) : caption);
    for (int i = 0; i < 3; ++i)
        if (CPngButton* b = button(control::Profile1 + i))
            b->setToolTip(apart && i == m_editedProfile ? Q(note) : QString());
}

bool COrvaneDlg::idle() const
{
    return !m_busy && m_session && !m_session->state().busy;
}

void COrvaneDlg::apply()
{
    sendIntent(session::MakeIntent(session::Intent::Kind::Apply));
}

void COrvaneDlg::restoreFrom(const std::string& path)
{
    session::Intent intent = session::MakeIntent(session::Intent::Kind::Restore);
    intent.path = path;
    sendIntent(std::move(intent));
}

bool COrvaneDlg::backupTo(const std::string& path)
{
    // Only while no device work runs: the worker holds the image's lock across its writes.
    if (profiles()->Backup(path))
        return true;
    m_prompter->message(FormatText(m_texts->text("WRITE_FAILED_BACKUP"), {FormatArg(path)}));
    return false;
}

void COrvaneDlg::tellFailure(const std::string& text)
{
    // One box at a time: a burst of the same failure (a slider dragged while the keyboard
    // is pulled, every paint rewriting the colour file) is told once. The session re-reads
    // what the keyboard holds on its worker, never inside this box's loop.
    if (m_closing || (m_failureShown && text == m_failureShownText))
        return;
    const bool nested = m_failureShown;
    m_failureShown = true;
    m_failureShownText = text;
    m_prompter->message(text);
    if (!nested) {
        m_failureShown = false;
        m_failureShownText.clear();
    }
}

} // namespace hx1::ui
