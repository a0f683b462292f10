// The configuration text: TOML written by the program and read back, with every problem of a
// text the user wrote named by its line and column.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_text/config_model.h"

namespace hx1 {

/// The text of a configuration. Defaults are left out: a key with its default function, a
/// lighting field with its reset value, a macro's single cycle, the ids of macros numbered
/// 1, 2, 3... in order. Keys are named as `hx1ctl show` names them.
std::string WriteConfigText(const ConfigText& config, const ConfigNames& names);

/// One problem of a text, at a 1-based line and column (0 when the text as a whole is meant).
struct ConfigProblem {
    int line = 0;
    int column = 0;
    std::string message;
};

/// "line 3, column 5: message".
std::string DescribeProblem(const ConfigProblem& problem);

struct ConfigReadResult {
    std::optional<ConfigText> config; // only when there is no error
    std::vector<ConfigProblem> errors;
    std::vector<ConfigProblem> warnings;
};

/// Reads a text: every error is collected, not only the first (a text that is not TOML at all
/// stops at its first syntax error). Comments and order do not matter.
ConfigReadResult ReadConfigText(std::string_view text, const ConfigNames& names);

/// The canonical form of a macro as the reader builds it: the name cut to 249 characters, at
/// most 2000 events, delays held to 40000 ms, directions press or release, everything else
/// zero.
/// `macro` must be all zeros (a new record) except, possibly, the events themselves.
void FillCanonicalMacro(MacroRecord& macro, uint16_t id, std::u16string_view name, uint8_t cycles,
                        const MacroEvent* events, size_t count);

/// Ids as the reader gives them: ids 1..100 that no earlier macro uses are kept, every other
/// (0 for "none given") becomes the lowest id that is free once the kept ones are taken.
std::vector<uint16_t> EffectiveMacroIds(const std::vector<uint16_t>& given);

} // namespace hx1
