// The main window's private messages (from the session's threads, other instances and the
// tray icon) through one dispatch function, and the commands that send intents.
#include <QTimer>

#include "ui/main/orvane_dlg.h"
#include "ui/main/tray_menus.h"

namespace hx1::ui {

void COrvaneDlg::postMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    postToWindow([this, message, wParam, lParam] { dispatchMessage(message, wParam, lParam); });
}

qintptr COrvaneDlg::sendMessage(uint32_t message, uint32_t wParam, qintptr lParam)
{
    qintptr result = 0;
    m_channel->runOnWindow([&] { result = dispatchMessage(message, wParam, lParam); });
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

void COrvaneDlg::openOnArrival()
{
    dispatchMessage(window_message::Open, window_tag::Open, 0);
}

void COrvaneDlg::markProfileDialogRow(int row)
{
    if (m_profileDlg->isOpen())
        m_profileDlg->markRow(row);
}

bool COrvaneDlg::profileDialogOpen() const
{
    return m_profileDlg && m_profileDlg->isOpen();
}

bool COrvaneDlg::profileDialogModified() const
{
    return m_profileDlg && m_profileDlg->isModified();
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

} // namespace hx1::ui
