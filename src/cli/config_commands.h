// The configuration-text commands of hx1ctl: export, import, check, diff and apply.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config_text/config_keyboard.h"

namespace hx1 {
class Texts;
}

namespace hx1::cli {

class DeviceSession;

/// What a configuration command needs of the tool.
struct ConfigCommandContext {
    const std::vector<std::string>& args;
    std::ostream& out;
    std::ostream& err;
    const Texts& texts;
    /// Opens the keyboard and reads what its arrival reads; null after printing why, with the
    /// exit code in the argument.
    std::function<std::unique_ptr<DeviceSession>(int*)> openKeyboard;
    /// The user's colour files and the factory one.
    ColourFilePaths colourPaths;
};

/// `export [--from FILE.orv] [OUT]`
int CmdExport(ConfigCommandContext& c);
/// `import TEXT --to FILE.orv`
int CmdImport(ConfigCommandContext& c);
/// `check TEXT`
int CmdCheck(ConfigCommandContext& c);
/// `diff TEXT`: exit 0 when nothing would change, 1 when something would.
int CmdDiff(ConfigCommandContext& c);
/// `apply TEXT [--dry-run]`
int CmdApply(ConfigCommandContext& c);

/// Whether `apply` with these arguments writes the keyboard (not with --dry-run).
bool ApplyWrites(const std::vector<std::string>& args);

} // namespace hx1::cli
