/*
 * Reads and writes each profile's user colour file as INI text. ParseColourFileText turns a file
 * into a ProfileColours, filling every missing value with the program's defaults.
 * EditColourFileText parses the same file, compares it with the wanted colours and rewrites only
 * the entries that differ, keeping every other line. DescribeColourChanges renders that same
 * comparison as change lines, and KeyColourText and KeyColourFromText convert one key entry to and
 * from text. Key colours are compared through SameEntry throughout, and ColourFileSlots fixes
 * which slots are read.
 */
#include "config_text/config_colours.h"

#include <set>

#include "config_text/config_model.h"
#include "config_text/quoted_text.h"
#include "lighting/key_button_map.h"
#include "shell/ini_file.h"

namespace hx1 {

namespace {

using namespace colour_file;

// Only the colour and the base flag decide whether two key entries are the same.
bool SameEntry(const KeyColourEntry& a, const KeyColourEntry& b)
{
    return a.colour == b.colour && a.baseFlag == b.baseFlag;
}

} // namespace

bool ColourSetText::operator==(const ColourSetText& other) const
{
    // Checking the map sizes first lets the loop look up only this side's slots: equal sizes and
    // every slot found mean both maps hold the same slots.
    if (name != other.name || tool != other.tool || base != other.base || paint != other.paint ||
        keys.size() != other.keys.size())
        return false;
    for (const auto& [slot, entry] : keys) {
        const auto it = other.keys.find(slot);
        if (it == other.keys.end() || !SameEntry(entry, it->second))
            return false;
    }
    return true;
}

const std::vector<int>& ColourFileSlots()
{
    // Computed once on the first call as a function-local static and shared afterwards; slots
    // follow the order of ColourKeyControls, each kept at its first occurrence, and controls
    // without a slot are skipped.
    static const std::vector<int> slots = [] {
        std::vector<int> result;
        std::set<int> seen;
        for (int control : ColourKeyControls()) {
            if (auto slot = KeySlotOf(control); slot && seen.insert(*slot).second)
                result.push_back(*slot);
        }
        return result;
    }();
    return slots;
}

ProfileColours ParseColourFileText(std::string_view text)
{
    ProfileColours colours;
    const auto present = FindIniValue(text, PresentSection, PresentKey);
    // A missing or empty value counts as 0; with the range check below, a stored 12 or -1 also
    // becomes 0.
    const int stored = present && !present->empty() ? ParseProfileInt(*present) : 0;
    // A hand-edited file may name a set that does not exist; the list only has ten.
    colours.current = stored >= 0 && stored < ColourSetCount ? stored : 0;
    const auto names = IniSectionValues(text, NamesSection);
    for (int set = 0; set < ColourSetCount; ++set) {
        ColourSetText& s = colours.sets[static_cast<size_t>(set)];
        if (auto it = names.find(std::to_string(set)); it != names.end())
            s.name = std::string(it->second);
        // Each value is looked up in the set's own section and falls back to the default text when
        // absent, so every field is filled even for a set the file never mentions.
        const auto values = IniSectionValues(text, SetSection(set));
        const auto read = [&values](const std::string& key, std::string_view fallback) {
            const auto it = values.find(key);
            return std::string(it == values.end() ? fallback : it->second);
        };
        const std::string tool = read(ToolKey, "");
        s.tool = tool.empty() ? 0 : ParseProfileInt(tool);
        s.base = ParseColourTriple(read(BaseColourKey, DefaultColourTriple));
        s.paint = ParseColourTriple(read(PaintColourKey, DefaultColourTriple));
        // Every slot of ColourFileSlots gets an entry, so keys always holds the full slot list and
        // any comparison against a parsed file sees every slot.
        for (int slot : ColourFileSlots())
            s.keys[slot] = ParseKeyColourEntry(read(std::to_string(slot), DefaultKeyEntry));
    }
    return colours;
}

std::optional<std::string> EditColourFileText(std::string_view text, const ProfileColours& want)
{
    // The existing text is parsed with the same defaults, so a value missing from the file but
    // equal to its default produces no edit.
    const ProfileColours have = ParseColourFileText(text);
    std::string out(text);
    const auto edit = [&out](const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
        // An empty entry list leaves the text untouched and counts as success, so a section
        // without changes is never rewritten.
        if (entries.empty())
            return true;
        auto edited = EditIniEntries(out, section, entries);
        if (!edited)
            return false;
        out = std::move(*edited);
        return true;
    };
    if (have.current != want.current &&
        !edit(PresentSection, {{PresentKey, std::to_string(want.current)}}))
        return std::nullopt;
    // Name changes of all sets are collected here and written to the names section in one edit,
    // after the set sections.
    std::vector<std::pair<std::string, std::string>> names;
    for (int set = 0; set < ColourSetCount; ++set) {
        const ColourSetText& a = have.sets[static_cast<size_t>(set)];
        const ColourSetText& b = want.sets[static_cast<size_t>(set)];
        if (a.name != b.name)
            names.emplace_back(std::to_string(set), b.name);
        std::vector<std::pair<std::string, std::string>> entries;
        if (a.tool != b.tool)
            entries.emplace_back(ToolKey, std::to_string(b.tool));
        if (a.base != b.base)
            entries.emplace_back(BaseColourKey, FormatColourTriple(b.base));
        if (a.paint != b.paint)
            entries.emplace_back(PaintColourKey, FormatColourTriple(b.paint));
        // Only the wanted slots are walked; a slot the current text has and the wanted colours
        // lack is left as it is.
        for (const auto& [slot, entry] : b.keys) {
            const auto it = a.keys.find(slot);
            if (it == a.keys.end() || !SameEntry(it->second, entry))
                entries.emplace_back(std::to_string(slot),
                                     FormatKeyColourEntry(entry.colour, entry.baseFlag));
        }
        if (!edit(SetSection(set), entries))
            return std::nullopt;
    }
    if (!edit(NamesSection, names))
        return std::nullopt;
    return out;
}

std::vector<std::string> DescribeColourChanges(const ProfileColours& a, const ProfileColours& b,
                                               const std::string& prefix)
{
    std::vector<std::string> lines;
    if (a.current != b.current)
        lines.push_back(prefix + "current colour set: " + std::to_string(a.current) + " → " +
                        std::to_string(b.current));
    for (int set = 0; set < ColourSetCount; ++set) {
        const ColourSetText& x = a.sets[static_cast<size_t>(set)];
        const ColourSetText& y = b.sets[static_cast<size_t>(set)];
        const std::string head = prefix + "colour set " + std::to_string(set) + " ";
        if (x.name != y.name)
            lines.push_back(head + "name: " + QuotedText(x.name) + " → " + QuotedText(y.name));
        if (x.tool != y.tool)
            lines.push_back(head + "tool: " + std::to_string(x.tool) + " → " +
                            std::to_string(y.tool));
        if (x.base != y.base)
            lines.push_back(head + "base colour: " + ColourHex(x.base) + " → " + ColourHex(y.base));
        if (x.paint != y.paint)
            lines.push_back(head + "paint colour: " + ColourHex(x.paint) + " → " +
                            ColourHex(y.paint));
        // Key colours are counted rather than listed: three changed slots in set 2 give a single
        // line for colour set 2 ending in "3 key colours".
        size_t keys = 0;
        for (const auto& [slot, entry] : y.keys) {
            const auto it = x.keys.find(slot);
            keys += it == x.keys.end() || !SameEntry(it->second, entry) ? 1 : 0;
        }
        if (keys > 0)
            lines.push_back(head + QuotedText(y.name) + ": " + std::to_string(keys) +
                            (keys == 1 ? " key colour" : " key colours"));
    }
    return lines;
}

std::string KeyColourText(const KeyColourEntry& entry)
{
    return ColourHex(entry.colour) + (entry.baseFlag ? " base" : "");
}

std::optional<KeyColourEntry> KeyColourFromText(std::string_view text)
{
    KeyColourEntry entry;
    entry.baseFlag = false;
    constexpr std::string_view base = " base";
    // The suffix is stripped only when something precedes it: "FF0000 base" sets the flag and
    // leaves "FF0000" for ColourFromHex, while "FF0000" alone keeps the flag false.
    if (text.size() > base.size() && text.substr(text.size() - base.size()) == base) {
        entry.baseFlag = true;
        text.remove_suffix(base.size());
    }
    // Any text ColourFromHex rejects makes the whole entry nullopt, including what is left after
    // the suffix is stripped.
    const auto colour = ColourFromHex(text);
    if (!colour)
        return std::nullopt;
    entry.colour = *colour;
    return entry;
}

} // namespace hx1
