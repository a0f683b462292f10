// Automatic switching in the window's menus: in the tray menu an item that turns it on and off
// (checked while on, in step with "hx1ctl rules on|off") and one that opens the "Automatic
// switching" dialog, which menu 144 also offers.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/app/auto_switching_dlg.h"
#include "ui/main/menu_extension.h"

namespace hx1::ui {

class AutoSwitching;
class COrvaneDlg;

namespace autoswitch_command {
inline constexpr int Dialog = 32792;
inline constexpr int Toggle = 32793;
} // namespace autoswitch_command

class AutoSwitchingMenu : public QObject, public MenuExtension {
    Q_OBJECT
public:
    /// Adds the items to `window`'s menus until destroyed; `skinFolder` holds the dialog's
    /// layout files.
    AutoSwitchingMenu(COrvaneDlg& window, AutoSwitching& switching, QString skinFolder);
    ~AutoSwitchingMenu() override;

    void appendItems(BCMenu& menu, bool tray) override;
    void refreshItems(BCMenu& menu) override;
    bool runCommand(int id) override;

    /// Shows the dialog (made on first use, raised when open).
    void openDialog();
    /// Turns automatic switching on or off; a failure is told to the user.
    void toggle();
    /// The dialog while it exists.
    CAutoSwitchDlg* dialog() const { return m_dialog; }

private:
    COrvaneDlg& m_window;
    AutoSwitching& m_switching;
    const QString m_skinFolder;
    QPointer<CAutoSwitchDlg> m_dialog;
};

} // namespace hx1::ui
