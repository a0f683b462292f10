// The configuration text as the TOML parser may see it, and back. toml++ 3.3 reaches a branch it
// marks unreachable (undefined behaviour) when it asks whether some non-ASCII characters are
// whitespace: the gaps of its generated table (U+00A1 to U+0499, U+2E6E to U+3267 and U+FBC6 to
// U+FEFE but for a few). It asks outside strings and in more places than a reader can tell apart,
// so such characters never reach it: each is carried in the private-use plane 15 (U+F0000 added)
// and given back in every text read from the parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config_text/config_text.h"

namespace hx1 {

/// The text as the parser may see it; a problem when it holds a plane-15 character the shield
/// itself would need.
std::optional<std::string> ShieldText(std::string_view text, ConfigProblem* problem);

/// A text read from the parser with the shielded characters given back.
std::string Unshield(std::string_view text);

} // namespace hx1
