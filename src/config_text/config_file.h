// A profile file as configuration text and back, byte for byte: whatever of a valid file the
// text's fields do not give back travels in its [file] table as a patch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config_text/config_model.h"

namespace hx1 {

/// The configuration of a profile file's bytes (keys and macros; no lighting). nullopt with
/// the reason in `error` when the bytes are not a valid profile file.
std::optional<ConfigText> ConfigFromProfileBytes(std::span<const uint8_t> bytes,
                                                 std::string* error);

/// The profile file of a configuration. A [file] patch made for other content (the text was
/// edited since it was exported) is left out with a sentence in `warning`. nullopt with the
/// reason in `error` when the result would not be a valid profile file.
std::optional<std::vector<uint8_t>>
ProfileBytesFromConfig(const ConfigText& config, std::string* warning, std::string* error);

/// The file the named content gives, without the patch.
std::optional<std::vector<uint8_t>> CanonicalProfileBytes(const ConfigText& config);

} // namespace hx1
