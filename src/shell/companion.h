// Programs and pages the program hands to the desktop: the companion program, firmware
// updaters and the help page.
#pragma once

#include "shell/paths.h"

#include <filesystem>
#include <string>

namespace hx1 {

/// Opens a URL with the desktop (the GUI uses QDesktopServices; tests record the call).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    /// Returns true when the desktop accepted the URL.
    virtual bool openUrl(const std::string& url) = 0;
};

/// Starts `program` with no arguments, detached from this process: in its own session, stdin,
/// stdout and stderr on /dev/null, never waited for (no zombie is left behind). Only an
/// executable regular file is started. Returns true when the program was executed; false when
/// it is absent, not executable, or could not be started. Never blocks beyond the fork.
bool StartDetached(const std::filesystem::path& program);

/// Starts the companion program "Tolvexd" of the program folder, detached and hidden. Nothing
/// is reported when it is absent; the result is only for tests.
bool StartCompanion(const ProgramPaths& paths);

/// "file://" URL of "index.html" in the help folder (an absolute path, so the page opens
/// whatever the current folder is; characters outside the URL set are percent-encoded).
std::string HelpPageUrl(const ProgramPaths& paths);

/// Opens the help page through `opener`. A missing page is not reported.
void OpenHelp(const ProgramPaths& paths, UrlOpener& opener);

} // namespace hx1
