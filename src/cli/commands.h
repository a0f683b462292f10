// The commands of hx1ctl. Each returns an exit code of `exit_code` and writes its errors as
// sentences to `err`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace hx1::cli {

/// Runs one command line (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// The usage text.
std::string UsageText();
/// The usage lines of one command (what "COMMAND --help" prints).
std::string CommandHelp(const std::string& command);

} // namespace hx1::cli
