// The main window over the in-process keyboard, as the Qt tests and measurements set it up:
// folders of its own, the application context, and the wait for the keyboard's arrival.
// Header-only, like qt_application.h; its includers define HX1_PROGRAM_DIR and link the window.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/qt_application.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::test {

/// A new scratch folder under /tmp named after `tag` (empty path when none can be made).
inline std::filesystem::path MakeScratchFolder(const std::string& tag)
{
    std::string name = "/tmp/hx1-" + tag + "-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        return {};
    return name;
}

/// The context of a window whose user folders lie in `folder`, with named events of its own
/// (`eventPrefix` and the process id), opened once already, so that the arrival does not.
inline std::unique_ptr<ui::AppContext> MakeWindowContext(const std::filesystem::path& folder,
                                                         const std::string& eventPrefix)
{
    auto context =
        std::make_unique<ui::AppContext>(ProgramPaths::ForExecutableFolder(HX1_PROGRAM_DIR),
                                         UserPaths::ForFolders(folder / "data", folder / "config"));
    context->sharedEventPrefix = eventPrefix + "_" + std::to_string(::getpid()) + "_";
    context->autoOpenDone = true;
    // The tests click and read the controls of a window that stays in the tray.
    context->controlsAtStart = true;
    return context;
}

/// Runs events until the window is ready, counts the keyboard and has done the arrival's
/// reload and the work it queued.
inline bool WaitForArrival(ui::COrvaneDlg& window, int limitMs = 20000)
{
    return RunEventsUntil(
        [&] {
            return window.windowReady() && window.mirror()->deviceCount.load() == 1 &&
                   window.idle();
        },
        limitMs);
}

} // namespace hx1::test
