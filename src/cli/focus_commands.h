// hx1ctl's commands of automatic switching: "rules" edits the rules in the per-user settings
// file, "focus" shows what the focus watcher sees and which rule matches it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "focus/focus_watcher.h"

namespace hx1::cli {

/// "rules [add|remove|move|default|on|off|enable|disable ...]" on `settingsFile`.
int RunRulesCommand(const std::vector<std::string>& args, const std::filesystem::path& settingsFile,
                    std::ostream& out, std::ostream& err);

/// "focus [--watch]": the focused window as `watcher` reports it and the rule that matches;
/// with --watch every change until `keepWatching` returns false (checked after each change
/// and every few hundred milliseconds). A null watcher means none is available here.
int RunFocusCommand(const std::vector<std::string>& args, const std::filesystem::path& settingsFile,
                    std::unique_ptr<focus::FocusWatcher> watcher,
                    const std::function<bool()>& keepWatching, std::ostream& out,
                    std::ostream& err);

/// RunFocusCommand with the watcher this session offers; --watch ends on Ctrl+C or SIGTERM.
int RunFocusCommandHere(const std::vector<std::string>& args,
                        const std::filesystem::path& settingsFile, std::ostream& out,
                        std::ostream& err);

} // namespace hx1::cli
