// TrayMenus: the tray icon and its menu, the profile menu and menu 144 of the main window.
#pragma once

#include <QObject>
#include <QPoint>
#include <QSystemTrayIcon>

#include "session/session.h"
#include "ui/main/menu_extension.h"
#include "ui/main/window_frame.h"
#include "ui/widgets/bc_menu.h"

namespace hx1::ui {

class TrayMenus : public QObject {
public:
    explicit TrayMenus(MainWindowFrame& frame);

    /// The tray icon with its menu; without a tray the program runs on without one.
    void buildTray();
    /// The exit: the icon leaves the tray.
    void removeTray();
    bool trayAvailable() const { return m_tray != nullptr; }
    int trayIconId() const { return m_trayIconId; }
    /// The tray icon of `id` (tray_<id>.png).
    void showTrayIcon(int id);
    /// The tray icon's menu at the cursor; false without a tray.
    bool popupTrayMenu();

    BCMenu* profileMenu() const { return m_profileMenu; }
    /// The profile menu and the profile button's caption, as the session built them.
    void showProfileMenuModel(const session::ProfileMenuView& menu);
    /// The profile-file button's caption and tooltip from the last profile menu.
    void showProfileCaption();
    void showProfileMenu(const QPoint& at);
    /// Menu 144 below its button: restore, backup, the configuration as text.
    void showMenu144();
    /// Backup (32777): a profile file or, by the file type chosen, the whole configuration as
    /// text.
    void backup();

    /// Items of another part of the program in the tray menu and menu 144 (null: none). The
    /// extension outlives its use here or is set back to null first.
    void setMenuExtension(MenuExtension* extension);
    /// The window's message boxes, for what the extension's items open.
    Prompter& prompter() { return m_frame.prompter(); }

private:
    void setTrayIcon();

    MainWindowFrame& m_frame;
    QSystemTrayIcon* m_tray = nullptr;
    BCMenu* m_trayMenu = nullptr;
    BCMenu* m_profileMenu = nullptr;
    QString m_caption;
    QString m_captionTip;
    MenuExtension* m_menuExtension = nullptr;
    int m_trayIconId = 0;
};

} // namespace hx1::ui
