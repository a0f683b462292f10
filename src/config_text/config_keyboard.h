// What the keyboard holds, as the configuration text sees it: its three key tables, its macro
// area, its three lighting records and its active profile, read in one go.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config_text/config_model.h"
#include "profiles/profile_file.h"

namespace hx1 {

class DeviceLink;
struct ConfigMirror;

/// Where a profile's colour sets live: "UserDengColor_" + profile + ".userd" under
/// `userPrefix`, and the factory file (number 3) under `templatePrefix`.
struct ColourFilePaths {
    std::filesystem::path userPrefix;
    std::filesystem::path templatePrefix;
};

struct KeyboardConfig {
    std::array<ProfileKeyTable, 3> tables{};
    ProfileKeyTable defaults{};
    bool defaultsRead = false;
    std::vector<uint8_t> macroArea; // its total length; empty when it holds no macros
    std::array<LightingRecord, 3> lighting{};
    SettingsBlock settings{};
    int activeProfile = 0;
    size_t macroCapacity = 0;
    /// The colour files beside the keyboard, when known: each profile's text (the factory
    /// file's when the profile has none yet).
    std::optional<ColourFilePaths> colourPaths;
    std::array<std::string, 3> colourTexts;
};

/// Reads the three profiles' colour files into `out` (a missing one reads as the factory
/// file). False with the file in `error` when one exists but cannot be read.
bool ReadColourFiles(const ColourFilePaths& paths, KeyboardConfig& out, std::string* error);

/// The factory colour file's sets: the defaults a text leaves out.
ProfileColours FactoryColours(const ColourFilePaths& paths);

/// Reads the tables, the macro area, the settings block and the lighting records. The mirror
/// already holds the default key table and the macro capacity (read on arrival). Returns 1,
/// or the device result of the first failed read with the part in `error`.
int ReadKeyboardConfig(DeviceLink& link, const ConfigMirror& mirror, KeyboardConfig& out,
                       std::string* error);

/// The configuration the keyboard holds. Records the program has no name for stay as their
/// bytes. nullopt when the macro area points outside itself.
std::optional<ConfigText> ConfigFromKeyboard(const KeyboardConfig& keyboard);

/// The entry code of each key slot of a default table (the key its default record sends);
/// -1 for slots whose default record names no key.
std::array<int, 126> SlotEntries(const ProfileKeyTable& defaults);

} // namespace hx1
