// The tray icon, its menu, the profile menu and menu 144.
#include "ui/main/tray_menus.h"

#include <QCursor>
#include <QDialog>
#include <QFileDialog>

#include "config_text/config_window.h"
#include "ui/main/main_skin_tables.h"
#include "ui/main/profile_file_button.h"

namespace hx1::ui {

using namespace main_skin;

// The frame's widget is the parent, so Qt deletes this object with the window. The frame reference
// must stay valid for this object's whole life.
TrayMenus::TrayMenus(MainWindowFrame& frame) : QObject(frame.frameWidget()), m_frame(frame) {}

void TrayMenus::showProfileMenuModel(const session::ProfileMenuView& menu)
{
    // The menu and its connection are created only on the first model. Later calls only rebuild
    // the items, so commandChosen stays connected exactly once.
    if (!m_profileMenu) {
        m_profileMenu = new BCMenu(m_frame.frameWidget());
        connect(m_profileMenu, &BCMenu::commandChosen, this, [this](int id) {
            // Only commands from DefaultItem to LastItem switch profiles; any other id is ignored.
            if (id < profile_menu::DefaultItem || id > profile_menu::LastItem)
                return;
            session::Intent intent = session::MakeIntent(session::Intent::Kind::SwitchProfile);
            // The intent carries the offset from FirstProfileItem, so the item at FirstProfileItem
            // asks for profile value 0.
            intent.value = id - profile_menu::FirstProfileItem;
            m_frame.sendIntent(std::move(intent));
        });
    }
    // The whole list is rebuilt from the model each time; an item whose command is 0 becomes a
    // separator.
    m_profileMenu->removeAll();
    for (const auto& item : menu.items) {
        if (item.command == 0)
            m_profileMenu->appendSeparator();
        else
            m_profileMenu->appendItem(item.command, Q(item.text));
    }
    // The check mark is placed by position in the list, which counts separators too, not by
    // command id.
    m_profileMenu->checkItemAt(menu.checkedPosition, true);
    // Caption and tooltip are stored so that showProfileCaption can reapply them later without a
    // new model.
    m_caption = Q(menu.caption);
    m_captionTip = Q(menu.tooltip);
    showProfileCaption();
}

void TrayMenus::showProfileCaption()
{
    // Nothing happens if the Profiles button is missing or is not a CProfileFileButton.
    if (CProfileFileButton* b =
            qobject_cast<CProfileFileButton*>(m_frame.button(control::Profiles))) {
        b->setCaption(m_caption);
        b->setToolTip(m_captionTip);
    }
}

void TrayMenus::showProfileMenu(const QPoint& at)
{
    // Before the first profile menu model arrives there is no menu, so the call does nothing.
    if (m_profileMenu)
        m_profileMenu->popup(at);
}

void TrayMenus::showMenu144()
{
    // The menu lives only for this call. The track() call below returns the chosen command, and
    // the branches treat 0 as nothing chosen.
    BCMenu menu(m_frame.frameWidget());
    // The configuration as text sits beside backup and restore; its logic is the core's.
    constexpr int exportText = 32790, importText = 32791;
    // Items keep the order of Menu144Texts. The two text items follow directly after Backup.
    for (const MenuText& item : Menu144Texts) {
        menu.appendItem(item.command, Q(Menu144Text(item.command, m_frame.languageTexts())));
        if (item.command == command::Backup) {
            menu.appendItem(exportText,
                            Q(m_frame.languageTexts().text(config_text_keys::ExportItem)));
            menu.appendItem(importText,
                            Q(m_frame.languageTexts().text(config_text_keys::ImportItem)));
        }
    }
    // The extension's items come after the built-in ones and are refreshed on every opening.
    if (m_menuExtension) {
        m_menuExtension->appendItems(menu, false);
        m_menuExtension->refreshItems(menu);
    }
    CPngButton* b = m_frame.button(control::Menu);
    // The menu opens under the button's bottom-left corner, or at the cursor when there is no Menu
    // button.
    const int chosen = menu.track(b ? b->mapToGlobal(QPoint(0, b->height())) : QCursor::pos());
    const QString filter = "Profile files (*.orv);;All files (*)";
    const QString textFilter = "Configuration texts (*.toml);;All files (*)";
    // The colour file prefixes are gathered before the branches and copied into the device-work
    // lambdas. Those lambdas run after this function has returned.
    const ColourFilePaths colourFiles{m_frame.context().user.userColourPrefix(),
                                      m_frame.context().program.colourTemplatePrefix()};
    // The extension gets the first chance at any chosen command. A command it handles goes nowhere
    // else.
    if (m_menuExtension && chosen != 0 && m_menuExtension->runCommand(chosen)) {
        return;
    } else if (chosen == exportText) {
        const QString path =
            QFileDialog::getSaveFileName(m_frame.frameWidget(), QString(), "hx1.toml", textFilter);
        if (!path.isEmpty())
            m_frame.startDeviceWork([this, path = path.toStdString(), colourFiles] {
                ExportConfigTextToFile(m_frame.session()->link(), m_frame.session()->mirror(),
                                       m_frame.languageTexts(), m_frame.prompter(), path,
                                       &colourFiles);
            });
    } else if (chosen == importText) {
        const QString path =
            QFileDialog::getOpenFileName(m_frame.frameWidget(), QString(), QString(), textFilter);
        if (path.isEmpty())
            return;
        // The reload after the import would drop edits not yet applied.
        if (m_frame.session()->profiles().modified()) {
            m_frame.prompter().message(m_frame.languageTexts().text(config_text_keys::Unapplied));
            return;
        }
        m_frame.startDeviceWork([this, path = path.toStdString(), colourFiles] {
            // The reload is asked for only when the import reports success.
            if (ImportConfigTextFile(m_frame.session()->link(), m_frame.session()->mirror(),
                                     m_frame.languageTexts(), m_frame.prompter(), path,
                                     &colourFiles))
                m_frame.sendIntent(session::MakeIntent(session::Intent::Kind::Reload));
        });
    } else if (chosen == command::Restore) {
        // Restore picks a profile file; the session reads the path from the intent.
        const QString path =
            QFileDialog::getOpenFileName(m_frame.frameWidget(), QString(), QString(), filter);
        if (!path.isEmpty()) {
            session::Intent intent = session::MakeIntent(session::Intent::Kind::Restore);
            intent.path = path.toStdString();
            m_frame.sendIntent(std::move(intent));
        }
    } else if (chosen == command::Backup) {
        backup();
    } else if (chosen != 0) {
        // Every other chosen command goes to the frame's own command handling.
        m_frame.onCommand(chosen);
    }
}

void TrayMenus::backup()
{
    // Each file type says what it holds: a profile file has no lighting, the text from the
    // keyboard has no launch-program or text-block keys (the keyboard stores neither).
    const QString profileFilter = QStringLiteral(
        "Profile file: keys of all three profiles and macros, as the window shows them (*.orv)");
    const QString textFilter =
        QStringLiteral("Whole configuration as text: keys, macros, lighting, painted keys, colour "
                       "sets and report rate, as the keyboard holds them (*.toml)");
    QFileDialog dialog(m_frame.frameWidget(), QString(), QString(),
                       profileFilter + ";;" + textFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("orv");
    // The default suffix follows the chosen type. With the text type selected, a typed name "mine"
    // is saved as "mine.toml"; otherwise it becomes "mine.orv".
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, textFilter](const QString& chosen) {
                         dialog.setDefaultSuffix(chosen == textFilter ? "toml" : "orv");
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string path = dialog.selectedFiles().first().toStdString();
    // The text export is chosen either by its filter or by a ".toml" name typed while the profile
    // type was selected.
    if (dialog.selectedNameFilter() == textFilter ||
        dialog.selectedFiles().first().endsWith(".toml", Qt::CaseInsensitive)) {
        const ColourFilePaths colourFiles{m_frame.context().user.userColourPrefix(),
                                          m_frame.context().program.colourTemplatePrefix()};
        m_frame.startDeviceWork([this, path, colourFiles] {
            ExportConfigTextToFile(m_frame.session()->link(), m_frame.session()->mirror(),
                                   m_frame.languageTexts(), m_frame.prompter(), path, &colourFiles);
        });
        return;
    }
    // Queued after any device work: the window never waits for the image's lock.
    session::Intent intent = session::MakeIntent(session::Intent::Kind::Backup);
    intent.path = path;
    m_frame.sendIntent(std::move(intent));
}

void TrayMenus::buildTray()
{
    // A second call does nothing once the icon exists.
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return; // without a tray the program runs on; a second start opens the window
    m_tray = new QSystemTrayIcon(m_frame.frameWidget());
    // An id given to showTrayIcon before the tray was built is kept; NoKeyboard is used only when
    // none was given.
    if (m_trayIconId == 0)
        m_trayIconId = tray_icon::NoKeyboard;
    setTrayIcon();
    // The tooltip text is cut to at most 127 characters.
    m_tray->setToolTip(Q(m_frame.languageTexts().text("KEYBOARD_TRAY_DESC")).left(127));
    m_trayMenu = new BCMenu(m_frame.frameWidget());
    // Each item starts with its text key as its text; aboutToShow below replaces these with the
    // current language texts on every opening.
    m_trayMenu->appendItem(command::Open, "MENU_11");
    m_trayMenu->appendItem(command::About, "MENU_22");
    m_trayMenu->appendItem(command::Exit, "MENU_33");
    // The Open item is made the menu's default action.
    m_trayMenu->setDefaultAction(m_trayMenu->itemByCommand(command::Open));
    if (m_menuExtension)
        m_menuExtension->appendItems(*m_trayMenu, true);
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        m_trayMenu->setItemText(command::Open, Q(m_frame.languageTexts().text("MENU_11")));
        m_trayMenu->setItemText(command::About, Q(m_frame.languageTexts().text("MENU_22")));
        m_trayMenu->setItemText(command::Exit, Q(m_frame.languageTexts().text("MENU_33")));
        if (m_menuExtension)
            m_menuExtension->refreshItems(*m_trayMenu);
        // The window is activated each time the tray menu is about to show.
        m_frame.frameWidget()->activateWindow();
    });
    // The tray's Exit is the user's own, which asks about unapplied edits.
    connect(m_trayMenu, &BCMenu::commandChosen, this, [this](int id) {
        // Other commands go first to the extension and then, if it does not handle them, to the
        // frame.
        if (id == command::Exit)
            m_frame.askExit();
        else if (!m_menuExtension || !m_menuExtension->runCommand(id))
            m_frame.onCommand(id);
    });
    m_tray->setContextMenu(m_trayMenu);
    // Only a double-click is handled; other activations leave the context menu to Qt.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            // The tray menu's default command: the profile menu, not the window.
            m_frame.onCommand(command::ProfileMenu);
    });
    m_tray->show();
}

void TrayMenus::setTrayIcon()
{
    // The icon path is built as programFolder/Icons/tray_<id>.png, so id 3 loads
    // "Icons/tray_3.png".
    m_tray->setIcon(PngIcon(Q((m_frame.context().program.programFolder() / "Icons" /
                               ("tray_" + std::to_string(m_trayIconId) + ".png"))
                                  .string())));
}

void TrayMenus::showTrayIcon(int id)
{
    // An unchanged id does not reload the picture. Without a tray the id is only stored, and
    // buildTray uses it later.
    if (id == m_trayIconId)
        return;
    m_trayIconId = id;
    if (m_tray)
        setTrayIcon();
}

bool TrayMenus::popupTrayMenu()
{
    if (!m_trayMenu)
        return false;
    m_frame.frameWidget()->activateWindow();
    // The window is activated before the menu pops up at the cursor.
    m_trayMenu->popup(QCursor::pos());
    return true;
}

void TrayMenus::removeTray()
{
    if (!m_tray)
        return;
    m_tray->hide();
    // Only the icon is deleted here; the tray menu belongs to the frame's widget.
    delete m_tray;
    m_tray = nullptr;
}

void TrayMenus::setMenuExtension(MenuExtension* extension)
{
    // The tray is built at INIT; an extension set later adds its items to the built menu.
    if (m_menuExtension == nullptr && extension != nullptr && m_trayMenu != nullptr)
        extension->appendItems(*m_trayMenu, true);
    m_menuExtension = extension;
}

} // namespace hx1::ui
