// What applying a configuration text to the keyboard would change, one readable line per
// change, and the writes that make the change: only what differs is written, each part read
// back and compared.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config_text/config_keyboard.h"
#include "config_text/config_model.h"

namespace hx1 {

class DeviceLink;
struct ConfigMirror;
class Texts;

struct LightingWrite {
    int profile = 0;
    size_t offset = 0; // from the record's start
    std::vector<uint8_t> bytes;
};

/// The part of the keyboard a change lies in, in the order they are written.
enum class ApplyPart { KeysAndMacros, Lighting, Colours, ActiveProfile };

struct ConfigChange {
    ApplyPart part = ApplyPart::KeysAndMacros;
    int profile = -1; // the lighting's profile
    std::string text; // "profile 2, key F5: macro "build" → media key Play"
};

struct ApplyPlan {
    std::vector<ConfigChange> changes;
    /// Why the text cannot be applied at all (nothing may be written).
    std::vector<std::string> errors;
    /// Parts of the text the keyboard does not store (launch-program keys).
    std::vector<std::string> notes;

    std::optional<std::vector<uint8_t>> macroArea; // when it differs
    bool namesDropped = false;
    std::vector<std::pair<int, ProfileKeyTable>> tables; // the tables that differ
    std::vector<LightingWrite> lighting;
    /// Colour files to write (profile, new text), each followed by the profile's current set
    /// sent to the keyboard.
    std::vector<std::pair<int, std::string>> colourFiles;
    bool colourRowsShown = false; // the keyboard offers user colours per key (effect 20)
    std::optional<int> activeProfile;

    bool empty() const
    {
        return !macroArea && tables.empty() && lighting.empty() && colourFiles.empty() &&
               !activeProfile;
    }
};

/// Compares the text's configuration with the keyboard's. Parts the text does not give (keys
/// and macros, a profile's lighting, the active profile) are left as the keyboard has them.
ApplyPlan PlanApply(const KeyboardConfig& keyboard, const ConfigText& target,
                    const ConfigNames& names);

/// What an apply did: the changes written, and the first failure.
struct ApplyOutcome {
    std::vector<std::string> written; // the lines of the plan that the keyboard now holds
    std::string failure;              // empty when every write read back equal
    bool ok() const { return failure.empty(); }
};

/// Writes the plan: keys and macros in one session (the macro area only when it differs, and
/// only the tables that differ), then each profile's changed lighting bytes, then the active
/// profile. Every part is read back; the first failure stops the rest.
ApplyOutcome ExecuteApply(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                          const ApplyPlan& plan,
                          const std::optional<ColourFilePaths>& colourPaths = std::nullopt);

} // namespace hx1
