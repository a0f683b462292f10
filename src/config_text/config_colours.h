// The ten named colour sets of each profile as the configuration text holds them: the
// current set, and each set's name, paint tool, base and paint colours and key colours, read
// from and written to the profile's user colour file.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lighting/colour_sets.h"

namespace hx1 {

struct ColourSetText {
    std::string name = "0";
    int tool = 0;
    Colour base = 0;
    Colour paint = 0;
    /// Every slot the colour files hold, with its colour and base flag.
    std::map<int, KeyColourEntry> keys;

    bool operator==(const ColourSetText& other) const;
};

struct ProfileColours {
    int current = 0;
    std::array<ColourSetText, ColourSetCount> sets;

    bool operator==(const ProfileColours&) const = default;
};

/// The slots a colour file holds: the key buttons', Fn's and the G keys'.
const std::vector<int>& ColourFileSlots();

/// A colour file's text read as the program reads it (missing values take the program's
/// defaults).
ProfileColours ParseColourFileText(std::string_view text);

/// `text` with every value of `colours` that differs from what it holds written into it;
/// every other line is kept. nullopt when a set name cannot be stored in the file.
std::optional<std::string> EditColourFileText(std::string_view text, const ProfileColours& colours);

/// What a profile's colours look like in a change list: one line per field that differs.
std::vector<std::string> DescribeColourChanges(const ProfileColours& before,
                                               const ProfileColours& after,
                                               const std::string& prefix);

/// "FF0000" or "FF0000 base", and back.
std::string KeyColourText(const KeyColourEntry& entry);
std::optional<KeyColourEntry> KeyColourFromText(std::string_view text);

} // namespace hx1
