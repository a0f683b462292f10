// The main window as the program starts it with automatic switching beside it, for the tests
// of what switching and its D-Bus interface do with the real window.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "support/window_rig.h"
#include "ui/app/auto_switching.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::test {

/// Makes `window` on `library`, initialised and with its keyboard arrived, then `switching`
/// for it, started: its watcher or its D-Bus interface on the session bus. A failure is fatal;
/// call it inside ASSERT_NO_FATAL_FAILURE.
inline void OpenWindowWithSwitching(ui::AppContext& context, const VendorEntryTable& library,
                                    std::unique_ptr<ui::COrvaneDlg>& window,
                                    std::unique_ptr<ui::AutoSwitching>& switching)
{
    window = std::make_unique<ui::COrvaneDlg>(context, library);
    ASSERT_TRUE(window->initialise());
    ASSERT_TRUE(WaitForArrival(*window));
    switching = std::make_unique<ui::AutoSwitching>(*window, context.program, context.user);
    switching->start();
}

} // namespace hx1::test
