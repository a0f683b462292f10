// The tray icon, its menu, the profile menu and menu 144.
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
#include "config_text/config_window.h"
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

void COrvaneDlg::showProfileMenuModel(const session::ProfileMenuView& menu)
{
    if (!m_profileMenu) {
        m_profileMenu = new BCMenu(this);
        connect(m_profileMenu, &BCMenu::commandChosen, this, [this](int id) {
            if (id < profile_menu::DefaultItem || id > profile_menu::LastItem)
                return;
            session::Intent intent = session::MakeIntent(session::Intent::Kind::SwitchProfile);
            intent.value = id - profile_menu::FirstProfileItem;
            sendIntent(std::move(intent));
        });
    }
    m_profileMenu->removeAll();
    for (const auto& item : menu.items) {
        if (item.command == 0)
            m_profileMenu->appendSeparator();
        else
            m_profileMenu->appendItem(item.command, Q(item.text));
    }
    m_profileMenu->checkItemAt(menu.checkedPosition, true);
    if (CProfileFileButton* b = profileFileButton()) {
        b->setCaption(Q(menu.caption));
        b->setToolTip(Q(menu.tooltip));
    }
}

void COrvaneDlg::showProfileMenu(const QPoint& at)
{
    if (m_profileMenu)
        m_profileMenu->popup(at);
}

void COrvaneDlg::showMenu144()
{
    BCMenu menu(this);
    // The configuration as text sits beside backup and restore; its logic is the core's.
    constexpr int exportText = 32790, importText = 32791;
    for (const MenuText& item : Menu144Texts) {
        menu.appendItem(item.command, Q(Menu144Text(item.command, *m_texts)));
        if (item.command == command::Backup) {
            menu.appendItem(exportText, Q(m_texts->text(config_text_keys::ExportItem)));
            menu.appendItem(importText, Q(m_texts->text(config_text_keys::ImportItem)));
        }
    }
    CPngButton* b = button(control::Menu);
    const int chosen = menu.track(b ? b->mapToGlobal(QPoint(0, b->height())) : QCursor::pos());
    const QString filter = "Profile files (*.orv);;All files (*)";
    const QString textFilter = "Configuration texts (*.toml);;All files (*)";
    const ColourFilePaths colourFiles{m_context.user.userColourPrefix(),
                                      m_context.program.colourTemplatePrefix()};
    if (chosen == exportText) {
        const QString path = QFileDialog::getSaveFileName(this, QString(), "hx1.toml", textFilter);
        if (!path.isEmpty())
            startDeviceWork([this, path = path.toStdString(), colourFiles] {
                ExportConfigTextToFile(m_session->link(), *mirror(), *m_texts, *m_prompter, path,
                                       &colourFiles);
            });
    } else if (chosen == importText) {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), textFilter);
        if (path.isEmpty())
            return;
        // The reload after the import would drop edits not yet applied.
        if (profiles()->modified()) {
            m_prompter->message(m_texts->text(config_text_keys::Unapplied));
            return;
        }
        startDeviceWork([this, path = path.toStdString(), colourFiles] {
            if (ImportConfigTextFile(m_session->link(), *mirror(), *m_texts, *m_prompter, path,
                                     &colourFiles))
                sendIntent(session::MakeIntent(session::Intent::Kind::Reload));
        });
    } else if (chosen == command::Restore) {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), filter);
        if (!path.isEmpty())
            restoreFrom(path.toStdString());
    } else if (chosen == command::Backup) {
        QFileDialog dialog(this, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("orv");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            // Queued after any device work: the window never waits for the image's lock.
            session::Intent intent = session::MakeIntent(session::Intent::Kind::Backup);
            intent.path = dialog.selectedFiles().first().toStdString();
            sendIntent(std::move(intent));
        }
    } else if (chosen != 0) {
        onCommand(chosen);
    }
}

void COrvaneDlg::buildTray()
{
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return; // without a tray the program runs on; a second start opens the window
    m_tray = new QSystemTrayIcon(this);
    if (m_trayIconId == 0)
        m_trayIconId = tray_icon::NoKeyboard;
    m_tray->setIcon(QIcon(Q((m_context.program.programFolder() / "Icons" /
                             ("tray_" + std::to_string(m_trayIconId) + ".png"))
                                .string())));
    m_tray->setToolTip(Q(m_texts->text("KEYBOARD_TRAY_DESC")).left(127));
    m_trayMenu = new BCMenu(this);
    m_trayMenu->appendItem(command::Open, "MENU_11");
    m_trayMenu->appendItem(command::About, "MENU_22");
    m_trayMenu->appendItem(command::Exit, "MENU_33");
    m_trayMenu->setDefaultAction(m_trayMenu->itemByCommand(command::Open));
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        m_trayMenu->setItemText(command::Open, Q(m_texts->text("MENU_11")));
        m_trayMenu->setItemText(command::About, Q(m_texts->text("MENU_22")));
        m_trayMenu->setItemText(command::Exit, Q(m_texts->text("MENU_33")));
        activateWindow();
    });
    // The tray's Exit is the user's own, which asks about unapplied edits.
    connect(m_trayMenu, &BCMenu::commandChosen, this,
            [this](int id) { id == command::Exit ? askExit() : onCommand(id); });
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            dispatchMessage(tray::CallbackMessage, tray::IconId, tray::LeftDoubleClick);
    });
    m_tray->show();
}

} // namespace hx1::ui
