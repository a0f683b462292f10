/*
 * Adds automatic switching to the window's menus and runs its two commands. The object registers
 * itself as the tray menus' extension for its whole lifetime. In the tray menu it adds the on/off
 * switch and the dialog item; in the other menu it adds only the dialog item. The dialog is made
 * on first use as a child of the window. A failed toggle is reported through the prompter.
 */
#include "ui/app/auto_switching_menu.h"

#include <cstdlib>

#include "lang/texts.h"
#include "shell/prompter.h"
#include "ui/app/auto_switching.h"
#include "ui/app/auto_switching_dlg.h"
#include "ui/main/orvane_dlg.h"
#include "ui/widgets/bc_menu.h"

namespace hx1::ui {

AutoSwitchingMenu::AutoSwitchingMenu(COrvaneDlg& window, AutoSwitching& switching,
                                     QString skinFolder)
    : m_window(window), m_switching(switching), m_skinFolder(std::move(skinFolder))
{
    m_window.trayMenus().setMenuExtension(this);
}

AutoSwitchingMenu::~AutoSwitchingMenu()
{
    // Unregistering first means the menus never call back into an object that is being destroyed.
    m_window.trayMenus().setMenuExtension(nullptr);
    // The window owns the dialog and may already have deleted it; the QPointer is then null and
    // this delete does nothing.
    delete m_dialog.data();
}

void AutoSwitchingMenu::appendItems(BCMenu& menu, bool tray)
{
    if (tray) {
        // Above Open, About and Exit, as a group of its own.
        menu.insertItem(0, autoswitch_command::Toggle, QString());
        menu.insertItem(1, autoswitch_command::Dialog, QString());
        // Index 2 is the first of the menu's own items once the two above are in, so the separator
        // sets them apart.
        menu.insertSeparator(menu.itemAt(2));
    } else {
        menu.appendSeparator();
        menu.appendItem(autoswitch_command::Dialog, QString());
    }
    refreshItems(menu);
}

void AutoSwitchingMenu::refreshItems(BCMenu& menu)
{
    const Texts& texts = m_window.texts();
    menu.setItemText(autoswitch_command::Dialog,
                     QString::fromStdString(texts.text(autoswitch_keys::MenuItem)));
    menu.setItemText(autoswitch_command::Toggle,
                     QString::fromStdString(texts.text(autoswitch_keys::TrayToggle)));
    menu.checkItem(autoswitch_command::Toggle, m_switching.enabled());
    // A switch shows its empty box while off, unlike the menus' other items.
    if (QAction* toggle = menu.itemByCommand(autoswitch_command::Toggle))
        toggle->setCheckable(true);
}

bool AutoSwitchingMenu::runCommand(int id)
{
    if (id == autoswitch_command::Dialog) {
        openDialog();
        return true;
    }
    if (id == autoswitch_command::Toggle) {
        toggle();
        return true;
    }
    return false;
}

void AutoSwitchingMenu::openDialog()
{
    if (!m_dialog) {
        m_dialog = new CAutoSwitchDlg(m_skinFolder, m_window.texts(),
                                      m_window.trayMenus().prompter(), m_switching, &m_window);
    }
    // Only a hidden dialog is initialised again, so an open one keeps its edits and is just
    // raised. If the skin cannot be loaded, the program ends.
    if (!m_dialog->isVisible() && !m_dialog->initialise())
        std::exit(SkinFailureExitCode); // as for every skinned window
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void AutoSwitchingMenu::toggle()
{
    QString error;
    // setEnabled fills `error` only when it fails; that reason goes into the message's %s.
    if (!m_switching.setEnabled(!m_switching.enabled(), &error))
        m_window.trayMenus().prompter().message(FormatText(
            m_window.texts().text(autoswitch_keys::ToggleFailed), {error.toStdString()}));
}

} // namespace hx1::ui
