// Items that another part of the program (automatic switching) adds to the tray menu and to
// menu 144, so that the window's menus need not know it.
#pragma once

namespace hx1::ui {

class BCMenu;

class MenuExtension {
public:
    virtual ~MenuExtension() = default;
    /// Appends the items to the tray menu (`tray`) or to menu 144.
    virtual void appendItems(BCMenu& menu, bool tray) = 0;
    /// Sets the items' texts and check marks; called before `menu` shows.
    virtual void refreshItems(BCMenu& menu) = 0;
    /// Runs a chosen command; false when it is none of the extension's.
    virtual bool runCommand(int id) = 0;
};

} // namespace hx1::ui
