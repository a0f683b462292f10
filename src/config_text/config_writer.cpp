/*
 * Turns a ConfigText into TOML text and leaves out every value equal to its default.
 * WriteConfigText writes the format and the active profile, then each profile's lighting, colours
 * and keys, then the macros, then a [file] section for the bytes the fields do not cover.
 * ViewMacros computes the effective macro ids once, and both the key assignments and the macro
 * tables use them, so a key's macro reference and the macro's table agree. Names come from
 * ConfigNames; where a name is empty, a number, KeyCodeText or hex is written instead.
 */
#include "config_text/config_text.h"

#include <algorithm>
#include <unordered_map>

#include "config_text/quoted_text.h"
#include "lighting/lighting_model.h"

namespace hx1 {

namespace {

// A TOML bare key may hold only ASCII letters, digits, '_' and '-'; an empty key must be quoted.
bool IsBareKey(std::string_view key)
{
    if (key.empty())
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

void AppendKey(std::string& out, std::string_view key)
{
    if (IsBareKey(key))
        out += key;
    else
        AppendQuotedText(out, key);
}

// A text survives the way through UTF-8 only when it holds no unpaired surrogate.
bool SurvivesUtf8(std::u16string_view text)
{
    // A round trip that changes the text shows it held something UTF-8 cannot carry.
    return Utf8ToUtf16(Utf16ToUtf8(text)) == text;
}

// A known name is written quoted; an unknown code is written in KeyCodeText's form.
void AppendCode(std::string& out, const ConfigNames& names, KeyCode code)
{
    const std::string name = names.codeName(code);
    if (name.empty())
        out += KeyCodeText(code);
    else
        AppendQuotedText(out, name);
}

// Built once per text by ViewMacros.
struct MacroView {
    std::vector<uint16_t> ids;                         // effective ids, list order
    // Holds only macros whose effective id equals their own id, so a key naming a renumbered id is
    // not resolved to that macro.
    std::unordered_map<uint16_t, size_t> byOriginalId; // id -> position, where kept
    // Counts each UTF-8 name; a name carried by two macros cannot identify one of them.
    std::unordered_map<std::string, int> nameUses;
};

MacroView ViewMacros(const MacroList& macros)
{
    MacroView view;
    std::vector<uint16_t> given;
    for (const MacroRecord& m : macros)
        given.push_back(m.id);
    view.ids = EffectiveMacroIds(given);
    for (size_t i = 0; i < macros.size(); ++i) {
        // With given ids 3, 3, the first keeps 3 and the second becomes 1, so only the first
        // enters byOriginalId.
        if (view.ids[i] == macros[i].id)
            view.byOriginalId.emplace(macros[i].id, i);
        if (macros[i].nameLength() > 0)
            ++view.nameUses[Utf16ToUtf8(macros[i].nameView())];
    }
    return view;
}

// A cycle count of 0 is treated as 1.
uint8_t CanonicalCycles(uint8_t cycles)
{
    return cycles == 0 ? 1 : cycles;
}

void AppendAssignment(std::string& out, const ConfigText& config, const ConfigNames& names,
                      const MacroView& view, size_t profile, uint16_t entry)
{
    const KeyEntry& e = config.image->body.group(profile)[entry];
    const auto keyboardRecord = config.keyboardRecords[profile].find(entry);
    // Records that the keyboard gave as raw bytes come first and are written as hex.
    if (keyboardRecord != config.keyboardRecords[profile].end()) {
        out += "{ raw = \"" + BytesHex(keyboardRecord->second) + "\" }";
        return;
    }
    if (const auto kept = KeptDisabledRecord(config, profile, entry)) {
        out += "{ raw = \"" + BytesHex(*kept) + "\" }";
        return;
    }
    // An entry that has no name is written as the hex of its whole KeyEntry bytes.
    if (!EntryIsNamed(config, profile, entry)) {
        out += "{ raw = \"" + BytesHex(std::span(reinterpret_cast<const uint8_t*>(&e), sizeof e)) +
               "\" }";
        return;
    }
    switch (e.kind) {
    case kind::Disabled:
        out += "\"disabled\"";
        return;
    case kind::StopMacro:
        out += "\"stop-macro\"";
        return;
    case kind::KeyOrMouse:
        out += "{ key = ";
        AppendCode(out, names, static_cast<KeyCode>(e.value));
        out += " }";
        return;
    case kind::Program:
    case kind::TextBlock:
        out += e.kind == kind::Program ? "{ program = " : "{ text = ";
        AppendQuotedText(out, Utf16ToUtf8(config.image->strings[RecordIndex(profile, entry)].text));
        out += " }";
        return;
    case kind::Macro: {
        // The entry's value is looked up as the macro id.
        const auto found = view.byOriginalId.find(static_cast<uint16_t>(e.value));
        uint8_t defaultCycles = 1;
        out += "{ macro = ";
        if (found != view.byOriginalId.end()) {
            const MacroRecord& macro = config.image->macros[found->second];
            const std::string name = Utf16ToUtf8(macro.nameView());
            // The key's cycles default to its macro's canonical cycles, or to 1 when the macro is
            // not found. A macro with cycleCount 0 and a key with keyId 1 therefore leaves cycles
            // out.
            defaultCycles = CanonicalCycles(macro.cycleCount);
            // A macro is named only when its name is non-empty, unique and survives UTF-8;
            // otherwise it is referenced by number.
            if (!name.empty() && view.nameUses.at(name) == 1 && SurvivesUtf8(macro.nameView()))
                AppendQuotedText(out, name);
            else
                out += std::to_string(e.value);
        } else {
            out += std::to_string(e.value);
        }
        if (e.keyId != defaultCycles)
            out += ", cycles = " + std::to_string(e.keyId);
        out += " }";
        return;
    }
    case kind::Media: {
        const std::string name = names.mediaName(e.value);
        out += "{ media = ";
        if (name.empty())
            out += std::to_string(e.value);
        else
            AppendQuotedText(out, name);
        out += " }";
        return;
    }
    case kind::Function:
        // Functions are 1-based in the text: value 0 is written as "function = 1".
        out += "{ function = " + std::to_string(e.value + 1) + " }";
        return;
    }
}

void AppendLighting(std::string& out, const LightingText& l, const ConfigNames& names)
{
    // A default-constructed LightingText supplies the reset values that are left out.
    const LightingText d;
    if (l.effect != d.effect) {
        const std::string name = names.effectName(l.effect);
        out += "effect = ";
        if (name.empty())
            out += std::to_string(l.effect);
        else
            AppendQuotedText(out, name);
        out += "\n";
    }
    if (l.brightness != d.brightness)
        out += "brightness = " + std::to_string(l.brightness) + "\n";
    if (l.speed != d.speed)
        out += "speed = " + std::to_string(l.speed) + "\n";
    if (l.direction != d.direction) {
        out += "direction = ";
        // Only the two known directions get words; any other value is written as a number.
        out += l.direction == DirectionFirst    ? "\"left\""
               : l.direction == DirectionSecond ? "\"right\""
                                                : std::to_string(l.direction);
        out += "\n";
    }
    if (l.random != d.random)
        out += std::string("random = ") + (l.random ? "true" : "false") + "\n";
    if (l.colour != d.colour)
        out += "colour = \"" + ColourHex(l.colour) + "\"\n";
    if (l.reportRate != d.reportRate)
        out += "report_rate = " + std::to_string(l.reportRate) + "\n";
}

void AppendColours(std::string& out, const std::string& profile, const ProfileColours& c,
                   const ConfigNames& names)
{
    // The comparison uses the defaults held in names, which are the factory colours when colour
    // paths were given.
    const ProfileColours& d = names.colourDefaults();
    out += "\n[" + profile + ".colours]\n";
    if (c.current != d.current)
        out += "set = " + std::to_string(c.current) + "\n";
    for (size_t set = 0; set < c.sets.size(); ++set) {
        const ColourSetText& x = c.sets[set];
        const ColourSetText& y = d.sets[set];
        // A set equal to its default gets no table at all.
        if (x == y)
            continue;
        const std::string head = profile + ".colours.sets." + std::to_string(set);
        out += "\n[" + head + "]\n";
        if (x.name != y.name) {
            out += "name = ";
            AppendQuotedText(out, x.name);
            out += "\n";
        }
        if (x.tool != y.tool)
            out += "tool = " + std::to_string(x.tool) + "\n";
        if (x.base != y.base)
            out += "base = \"" + ColourHex(x.base) + "\"\n";
        if (x.paint != y.paint)
            out += "paint = \"" + ColourHex(x.paint) + "\"\n";
        // Slot lines are gathered first, so the .keys header appears only when at least one slot
        // is missing from the default or differs from it in colour or base flag.
        std::string keys;
        for (const auto& [slot, entry] : x.keys) {
            const auto it = y.keys.find(slot);
            if (it != y.keys.end() && it->second.colour == entry.colour &&
                it->second.baseFlag == entry.baseFlag)
                continue;
            AppendKey(keys, names.slotName(slot));
            keys += " = \"" + KeyColourText(entry) + "\"\n";
        }
        if (!keys.empty())
            out += "\n[" + head + ".keys]\n" + keys;
    }
}

void AppendMacros(std::string& out, const ConfigText& config, const ConfigNames& names,
                  const MacroView& view)
{
    const MacroList& macros = config.image->macros;
    // The ids count as numbered only when they run 1, 2, 3... in list order, and then no id lines
    // are written. Ids 1, 2, 4 give every macro an id line.
    bool numbered = true;
    for (size_t i = 0; i < view.ids.size(); ++i)
        numbered = numbered && view.ids[i] == i + 1;
    for (size_t i = 0; i < macros.size(); ++i) {
        const MacroRecord& m = macros[i];
        out += "\n[[macro]]\n";
        if (!numbered)
            out += "id = " + std::to_string(view.ids[i]) + "\n";
        if (m.nameLength() > 0) {
            out += "name = ";
            AppendQuotedText(out, Utf16ToUtf8(m.nameView()));
            out += "\n";
        }
        // The raw cycleCount is written, and only when the canonical count is not 1.
        if (CanonicalCycles(m.cycleCount) != 1)
            out += "cycles = " + std::to_string(m.cycleCount) + "\n";
        const size_t count = m.eventCount();
        // A macro with no events gets no events array.
        if (count == 0)
            continue;
        out += "events = [\n";
        for (size_t k = 0; k < count; ++k) {
            const MacroEvent& event = m.events[k];
            out += event.direction == direction::Press ? "  \"press " : "  \"release ";
            const std::string name = names.codeName(event.keyCode);
            std::string word = name.empty() ? KeyCodeText(event.keyCode) : name;
            // The name sits inside a quoted event: only its quotes and backslashes need care.
            std::string escaped;
            for (char c : word) {
                if (c == '"' || c == '\\')
                    escaped += '\\';
                escaped += c;
            }
            // Delays are capped at MacroMaxDelayMs.
            out += escaped + " " + std::to_string(std::min(event.delay, MacroMaxDelayMs)) + "\",\n";
        }
        out += "]\n";
    }
}

} // namespace

std::string WriteConfigText(const ConfigText& config, const ConfigNames& names)
{
    std::string out;
    // Room is reserved up front, with an allowance for each macro's events.
    out.reserve(4096 + config.image->macros.size() * 64 * 32);
    out += "# Halvora HX-1 configuration. Fields left out keep their defaults;\n"
           "# see \"Configuration as text\" in the README for every field.\n";
    out += "format = " + std::to_string(ConfigTextFormat) + "\n";
    // The active profile is written 1-based: index 0 becomes 1.
    if (config.activeProfile)
        out += "active_profile = " + std::to_string(*config.activeProfile + 1) + "\n";
    const MacroView view = ViewMacros(config.image->macros);
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        const std::string profile = "profile." + std::to_string(p + 1);
        if (config.lighting[p]) {
            out += "\n[" + profile + ".lighting]\n";
            AppendLighting(out, *config.lighting[p], names);
        }
        if (config.colours[p])
            AppendColours(out, profile, *config.colours[p], names);
        // A text without keys gives lighting and colours only, and no macros follow.
        if (!config.hasKeys)
            continue;
        out += "\n[" + profile + ".keys]\n";
        for (uint16_t entry = 0; entry < KeyEntriesPerGroup; ++entry) {
            const KeyEntry& e = config.image->body.group(p)[entry];
            const bool raw = config.keyboardRecords[p].count(entry) != 0;
            // Default entries that have a name are skipped, unless a raw keyboard record exists
            // for them.
            if (!raw && e.kind == kind::Default && EntryIsNamed(config, p, entry))
                continue;
            AppendKey(out, names.entryName(entry));
            out += " = ";
            AppendAssignment(out, config, names, view, p, entry);
            out += "\n";
        }
    }
    if (config.hasKeys)
        AppendMacros(out, config, names, view);
    const bool allIds =
        std::all_of(config.gKeyIds.begin(), config.gKeyIds.end(), [](bool b) { return b; });
    // The [file] section appears only when a patch exists or some profile lacks its G-key ids.
    if (config.filePatch || !allIds) {
        out += "\n# Bytes of the profile file that the fields above do not give.\n[file]\n";
        // The profiles whose flag is set are listed 1-based: flags true, false, true give [1, 3].
        if (!allIds) {
            out += "g_key_ids = [";
            bool first = true;
            for (size_t p = 0; p < ImageProfileCount; ++p) {
                if (config.gKeyIds[p]) {
                    out += (first ? "" : ", ") + std::to_string(p + 1);
                    first = false;
                }
            }
            out += "]\n";
        }
        if (config.filePatch) {
            const FilePatch& patch = *config.filePatch;
            out += "base = " + std::to_string(patch.base) + "\n";
            out += "size = " + std::to_string(patch.size) + "\n";
            out += "patch = [\n";
            // Each run is written with its offset and its bytes as hex.
            for (const FilePatchRun& run : patch.runs)
                out += "  { at = " + std::to_string(run.offset) + ", bytes = \"" +
                       BytesHex(run.bytes) + "\" },\n";
            out += "]\n";
        }
    }
    return out;
}

} // namespace hx1
