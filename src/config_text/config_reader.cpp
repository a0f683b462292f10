/*
 * Turns a configuration text into a ConfigText, collecting each problem with its line and column
 * instead of stopping at the first. ReadConfigText shields the text, parses it as TOML and hands
 * the root table to a Reader. The Reader handles the file table first, then starts the image, then
 * reads the macros and then the profiles. Macros are read before any keys so that key assignments
 * can refer to them by name, and the Reader keeps its macro drafts, names and effective ids for
 * that lookup. The config is returned only when no error was recorded, and the errors are then put
 * in text order.
 */
#include "config_text/config_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <toml++/toml.h>

#include "config_text/shielded_text.h"
#include "keyboard/key_record.h"
#include "lighting/lighting_model.h"
#include "macro/macro_area.h"

namespace hx1 {

namespace {

// Words for a node's kind, used in "must be X, not Y" messages; every type not listed falls to "a
// date or time", the remaining TOML value kinds.
const char* TypeName(const toml::node& node)
{
    switch (node.type()) {
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a number with a fraction";
    case toml::node_type::boolean:
        return "true or false";
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    default:
        return "a date or time";
    }
}

// One [[macro]] table as written, kept until all macros are read so that ids can be settled and
// names looked up. The position is used to place the area-size warning. The name is held in UTF-16
// for the record and in UTF-8 as the key of the name lookup. An id of 0 means none was given.
struct MacroDraft {
    int line = 0;
    int column = 0;
    uint16_t id = 0;
    std::u16string name;
    std::string nameUtf8;
    uint8_t cycles = 1;
    std::vector<MacroEvent> events;
};

// Walks a parsed root table into m_config, writing errors and warnings into the caller's result.
// Call read once, then take once; take moves the config out.
class Reader {
public:
    Reader(const ConfigNames& names, ConfigReadResult& result) : m_names(names), m_result(result) {}

    void read(const toml::table& root);

private:
    // Problems are placed at the start of the node's source region, so a table's error points at
    // its first line.
    void error(const toml::source_region& where, std::string message)
    {
        m_result.errors.push_back({static_cast<int>(where.begin.line),
                                   static_cast<int>(where.begin.column), std::move(message)});
    }
    void warning(const toml::source_region& where, std::string message)
    {
        m_result.warnings.push_back({static_cast<int>(where.begin.line),
                                     static_cast<int>(where.begin.column), std::move(message)});
    }

    // An integer in [low, high] or an error naming the field.
    std::optional<int64_t> integer(const toml::node& node, std::string_view field, int64_t low,
                                   int64_t high)
    {
        // value_exact rejects a float even when it is whole, so 3.0 is reported as "a number with
        // a fraction".
        const auto value = node.value_exact<int64_t>();
        if (!value) {
            error(node.source(), std::string(field) + " must be an integer, not " + TypeName(node));
            return std::nullopt;
        }
        // Bounds are inclusive: with low 1 and high 3, 0 and 4 are errors and 1..3 pass.
        if (*value < low || *value > high) {
            error(node.source(), std::string(field) + " " + std::to_string(*value) +
                                     " is outside " + std::to_string(low) + ".." +
                                     std::to_string(high));
            return std::nullopt;
        }
        return value;
    }
    std::optional<std::string> string(const toml::node& node, std::string_view field)
    {
        // The string comes back with the shielding undone, so callers compare and store the text
        // as the user wrote it.
        if (const auto* s = node.as_string())
            return Unshield(s->get());
        error(node.source(), std::string(field) + " must be a string, not " + TypeName(node));
        return std::nullopt;
    }

    void readFile(const toml::table& file);
    void readMacros(const toml::array& list);
    std::optional<MacroEvent> readEvent(const toml::node& node);
    void readLighting(size_t profile, const toml::table& table);
    void readColours(size_t profile, const toml::table& table);
    void readColourSet(ColourSetText& set, const toml::table& table);
    void readKeys(size_t profile, const toml::table& table);
    void readAssignment(size_t profile, uint16_t entry, const std::string& keyName,
                        const toml::node& node);

    const ConfigNames& m_names;
    ConfigReadResult& m_result;
    ConfigText m_config;
    // Drafts in text order; m_macroIds and the image's macro list use the same index.
    std::vector<MacroDraft> m_macros;
    // A name maps to every draft carrying it, so a key assignment can tell an unknown name from an
    // ambiguous one.
    std::unordered_map<std::string, std::vector<size_t>> m_macrosByName;
    std::vector<uint16_t> m_macroIds;

public:
    // Leaves m_config moved-from; it is only called after read and only when there were no errors.
    ConfigText take() { return std::move(m_config); }
};

void Reader::read(const toml::table& root)
{
    const toml::node* format = root.get("format");
    if (!format) {
        m_result.errors.push_back({1, 1, "the field format = 1 is missing"});
    } else if (auto v = format->value_exact<int64_t>(); !v || *v != ConfigTextFormat) {
        error(format->source(), "format must be 1, the only version this program reads");
        return;
    }
    // Unknown top-level fields are errors, but reading continues past them.
    for (auto&& [key, node] : root) {
        const std::string_view k = key.str();
        if (k != "format" && k != "active_profile" && k != "profile" && k != "macro" && k != "file")
            error(key.source(), "unknown field '" + std::string(k) + "'");
    }
    // The file table is handled before the image is started and before any keys are read, wherever
    // it stands in the text.
    if (const toml::node* file = root.get("file")) {
        if (const auto* t = file->as_table())
            readFile(*t);
        else
            error(file->source(), std::string("file must be a table, not ") + TypeName(*file));
    }
    StartConfigImage(m_config);
    if (const toml::node* active = root.get("active_profile")) {
        // The text counts profiles from 1 and the config from 0: active_profile = 2 is stored as
        // 1.
        if (auto v = integer(*active, "active_profile", 1, 3))
            m_config.activeProfile = static_cast<int>(*v - 1);
    }
    if (const toml::node* macros = root.get("macro")) {
        // A macro array alone counts as giving the keys, so a text with macros but no keys table
        // still replaces the keys and macros on the keyboard.
        m_config.hasKeys = true;
        if (const auto* list = macros->as_array())
            readMacros(*list);
        else
            error(macros->source(),
                  std::string("macro must be an array of tables ([[macro]]), not ") +
                      TypeName(*macros));
    }
    const toml::node* profiles = root.get("profile");
    // A profile value that is not a table is reported once and then treated as absent.
    if (profiles && !profiles->is_table()) {
        error(profiles->source(),
              std::string("profile must be a table, not ") + TypeName(*profiles));
        profiles = nullptr;
    }
    if (!profiles)
        return;
    for (auto&& [key, node] : *profiles->as_table()) {
        const std::string_view k = key.str();
        if (k != "1" && k != "2" && k != "3") {
            error(key.source(), "profile '" + std::string(k) + "' is not 1, 2 or 3");
            continue;
        }
        // The key was checked to be exactly "1", "2" or "3", so its one digit gives the index: "3"
        // becomes 2.
        const size_t p = static_cast<size_t>(k[0] - '1');
        const auto* table = node.as_table();
        if (!table) {
            error(node.source(), "profile." + std::string(k) + " must be a table");
            continue;
        }
        for (auto&& [part, value] : *table) {
            const std::string_view name = part.str();
            const auto* partTable = value.as_table();
            // Each part is checked for its name first and then for being a table, so a wrong name
            // is not also reported as a wrong type.
            if (name != "keys" && name != "lighting" && name != "colours") {
                error(part.source(), "unknown field '" + std::string(name) + "' of profile " +
                                         std::string(k) + " (keys, lighting or colours)");
            } else if (!partTable) {
                error(value.source(), "profile." + std::string(k) + "." + std::string(name) +
                                          " must be a table, not " + TypeName(value));
            } else if (name == "keys") {
                m_config.hasKeys = true;
                // A keys table that is present but empty still sets hasKeys, so it empties the
                // keys rather than leaving them alone.
                readKeys(p, *partTable);
            } else if (name == "colours") {
                readColours(p, *partTable);
            } else {
                readLighting(p, *partTable);
            }
        }
    }
}

// Reads the file table: which profiles carry G-key ids, and the patch that gives back the bytes of
// a profile file that its named content does not.
void Reader::readFile(const toml::table& file)
{
    FilePatch patch;
    bool hasPatch = false;
    for (auto&& [key, node] : file) {
        const std::string_view k = key.str();
        if (k == "g_key_ids") {
            const auto* list = node.as_array();
            if (!list) {
                error(node.source(), "g_key_ids must be an array of profile numbers");
                continue;
            }
            // Giving g_key_ids clears all three first, so the list names exactly the profiles that
            // carry ids: [1, 3] leaves profile 2 without them.
            m_config.gKeyIds = {false, false, false};
            for (const toml::node& item : *list) {
                if (auto v = integer(item, "a profile number", 1, 3))
                    m_config.gKeyIds[static_cast<size_t>(*v - 1)] = true;
            }
        } else if (k == "base") {
            // Any of base, size or patch makes a patch, even when its values fail, so the config
            // carries a patch only when the text names one.
            hasPatch = true;
            if (auto v = integer(node, "base", 0, 0xFFFFFFFF))
                patch.base = static_cast<uint32_t>(*v);
        } else if (k == "size") {
            hasPatch = true;
            // The size runs from the bare body to the largest macro area plus 16 MiB of trailing
            // bytes.
            if (auto v = integer(node, "size", static_cast<int64_t>(ProfileBodySize),
                                 static_cast<int64_t>(ProfileFileLength(MacroMaxCount, 0) +
                                                      (uint64_t{1} << 24))))
                patch.size = static_cast<uint32_t>(*v);
        } else if (k == "patch") {
            hasPatch = true;
            const auto* list = node.as_array();
            if (!list) {
                error(node.source(), "patch must be an array of { at, bytes } tables");
                continue;
            }
            for (const toml::node& item : *list) {
                const auto* run = item.as_table();
                const toml::node* at = run ? run->get("at") : nullptr;
                const toml::node* bytes = run ? run->get("bytes") : nullptr;
                // A run must have exactly the two fields at and bytes; any extra field rejects the
                // whole entry.
                if (!at || !bytes || run->size() != 2) {
                    error(item.source(), "a patch entry is { at = OFFSET, bytes = \"..\" }");
                    continue;
                }
                const auto offset = integer(*at, "at", 0, 0xFFFFFFF);
                const auto hex = string(*bytes, "bytes");
                // BytesFromHex fails on anything but pairs of hex digits; a bytes value that is
                // not a string has already been reported by string.
                const auto data = hex ? BytesFromHex(*hex) : std::nullopt;
                if (hex && !data)
                    error(bytes->source(), "bytes must be pairs of hex digits");
                if (offset && data)
                    patch.runs.push_back({static_cast<uint32_t>(*offset), *data});
            }
        } else {
            error(key.source(),
                  "unknown field '" + std::string(k) + "' of file (g_key_ids, base, size, patch)");
        }
    }
    // Each run is checked against the file length: a run at 100 with 8 bytes needs a size of at
    // least 108. Only the first such run is reported.
    if (hasPatch) {
        for (const FilePatchRun& run : patch.runs) {
            if (uint64_t{run.offset} + run.bytes.size() > patch.size) {
                error(file.source(), "a patch reaches beyond the file's size");
                break;
            }
        }
        m_config.filePatch = std::move(patch);
    }
}

// Parses "press KEY DELAY" or "release KEY DELAY". The key is everything between the first and the
// last space, so a key name may hold spaces: "press Left Ctrl 20" gives the key "Left Ctrl" and
// the delay "20".
std::optional<MacroEvent> Reader::readEvent(const toml::node& node)
{
    const auto text = string(node, "an event");
    if (!text)
        return std::nullopt;
    const size_t first = text->find(' ');
    const size_t last = text->rfind(' ');
    // With a single space, as in "press 50", first equals last and there is no key part.
    if (first == std::string::npos || last == first) {
        error(node.source(),
              "an event is \"press KEY DELAY\" or \"release KEY DELAY\", not \"" + *text + "\"");
        return std::nullopt;
    }
    MacroEvent event;
    const std::string_view word(text->data(), first);
    if (word == "press") {
        event.direction = direction::Press;
    } else if (word == "release") {
        event.direction = direction::Release;
    } else {
        error(node.source(),
              "an event starts with press or release, not \"" + std::string(word) + "\"");
        return std::nullopt;
    }
    const std::string key = text->substr(first + 1, last - first - 1);
    const std::string delay = text->substr(last + 1);
    const auto code = m_names.codeFromName(key);
    if (!code) {
        error(node.source(), "unknown key name \"" + key + "\" in an event");
        return std::nullopt;
    }
    event.keyCode = *code;
    uint64_t ms = 0;
    // The whole delay must be digits: "20ms" stops early, and "-5" or a value too large for 64
    // bits fails in from_chars.
    const auto [end, ec] = std::from_chars(delay.data(), delay.data() + delay.size(), ms);
    if (ec != std::errc() || end != delay.data() + delay.size()) {
        error(node.source(), "the delay \"" + delay + "\" of an event is not a number of ms");
        return std::nullopt;
    }
    // A delay over the longest is refused rather than cut, so the text never loses a value
    // silently.
    if (ms > MacroMaxDelayMs) {
        error(node.source(), "the delay " + delay + " ms is over the longest, " +
                                 std::to_string(MacroMaxDelayMs) + " ms");
        return std::nullopt;
    }
    event.delay = static_cast<uint32_t>(ms);
    return event;
}

void Reader::readMacros(const toml::array& list)
{
    // Every table becomes a draft even when it has errors, so the duplicate-id check and the line
    // numbers of later macros stay correct.
    for (const toml::node& item : list) {
        const auto* table = item.as_table();
        if (!table) {
            error(item.source(), "each macro is a table ([[macro]])");
            continue;
        }
        MacroDraft draft;
        draft.line = static_cast<int>(item.source().begin.line);
        draft.column = static_cast<int>(item.source().begin.column);
        // The draft count is checked before the new draft is added, so the limit is reported at
        // the first macro past it.
        if (m_macros.size() == MacroMaxCount)
            error(item.source(), "more than " + std::to_string(MacroMaxCount) + " macros");
        for (auto&& [key, node] : *table) {
            const std::string_view k = key.str();
            if (k == "id") {
                if (auto v = integer(node, "id", 1, MacroMaxId)) {
                    draft.id = static_cast<uint16_t>(*v);
                    // A duplicate id is reported at the later macro and names the line of the
                    // earlier one.
                    for (const MacroDraft& other : m_macros) {
                        if (other.id == draft.id)
                            error(node.source(), "macro id " + std::to_string(*v) +
                                                     " is already used on line " +
                                                     std::to_string(other.line));
                    }
                }
            } else if (k == "name") {
                if (const auto s = string(node, "name")) {
                    draft.nameUtf8 = *s;
                    draft.name = Utf8ToUtf16(*s);
                    // The limit is counted in UTF-16 units, as the record stores the name.
                    if (draft.name.size() > MacroMaxNameChars)
                        error(node.source(), "a macro name has at most " +
                                                 std::to_string(MacroMaxNameChars) + " characters");
                    if (draft.name.find(u'\0') != std::u16string::npos)
                        error(node.source(), "a macro name cannot hold a NUL character");
                }
            } else if (k == "cycles") {
                if (auto v = integer(node, "cycles", 1, 255))
                    draft.cycles = static_cast<uint8_t>(*v);
            } else if (k == "events") {
                const auto* events = node.as_array();
                if (!events) {
                    error(node.source(),
                          std::string("events must be an array, not ") + TypeName(node));
                    continue;
                }
                // Too many events is an error, yet the events are still read so that their own
                // problems are reported as well.
                if (events->size() > MacroMaxEvents)
                    error(node.source(), "a macro holds at most " + std::to_string(MacroMaxEvents) +
                                             " events, not " + std::to_string(events->size()));
                for (const toml::node& e : *events) {
                    if (auto event = readEvent(e))
                        draft.events.push_back(*event);
                }
            } else {
                error(key.source(), "unknown field '" + std::string(k) +
                                        "' of a macro (id, name, cycles, events)");
            }
        }
        m_macros.push_back(std::move(draft));
    }
    std::vector<uint16_t> given;
    for (const MacroDraft& d : m_macros)
        given.push_back(d.id);
    // Drafts without an id, or with one already taken, get the lowest free ids (see
    // EffectiveMacroIds).
    m_macroIds = EffectiveMacroIds(given);
    MacroList& macros = m_config.image->macros;
    size_t areaSize = MacroAreaHeaderSize;
    bool tooLong = false;
    // Only the first MacroMaxCount drafts become records; a later one has already produced an
    // error, so no config is returned.
    macros.reserve(std::min(m_macros.size(), MacroMaxCount));
    for (size_t i = 0; i < m_macros.size() && i < MacroMaxCount; ++i) {
        const MacroDraft& d = m_macros[i];
        const size_t count = std::min(d.events.size(), MacroMaxEvents);
        FillCanonicalMacro(macros.emplace_back(), m_macroIds[i], d.name, d.cycles, d.events.data(),
                           count);
        // Unnamed macros are not entered in the name lookup, so they can only be assigned by id.
        if (!d.nameUtf8.empty())
            m_macrosByName[d.nameUtf8].push_back(i);
        // The running size of the keyboard's macro area: each macro adds two bytes, a block header
        // and the size of each event.
        areaSize += 2 + MacroBlockHeaderSize + MacroAreaEventSize * count;
        // The warning is given once, at the first macro that takes the area past its maximum; it
        // is not an error, so the config is still returned.
        if (!tooLong && areaSize > MacroAreaMaxSize) {
            tooLong = true;
            // A profile file holds them; only the keyboard cannot, and apply refuses them.
            m_result.warnings.push_back(
                {d.line, d.column,
                 "the macros up to this one do not fit in a keyboard's macro area (" +
                     std::to_string(areaSize) + " bytes of at most " +
                     std::to_string(MacroAreaMaxSize) + "); only a profile file can hold them"});
        }
    }
}

void Reader::readLighting(size_t profile, const toml::table& table)
{
    // Starts from the lighting-reset values, so a field the table leaves out takes its default,
    // not the keyboard's present value.
    LightingText l;
    for (auto&& [key, node] : table) {
        const std::string_view k = key.str();
        if (k == "effect") {
            // An effect can be a name from the effect list or a bare code 1..255; a name that is
            // not unique has no entry and must be given as its code.
            if (const auto* s = node.as_string()) {
                if (auto code = m_names.effectFromName(Unshield(s->get())))
                    l.effect = *code;
                else
                    error(node.source(), "unknown effect name \"" + Unshield(s->get()) + "\"");
            } else if (auto v = integer(node, "effect", 1, 255)) {
                l.effect = static_cast<int>(*v);
            }
        } else if (k == "brightness") {
            if (auto v = integer(node, "brightness", 0, SliderMax))
                l.brightness = static_cast<int>(*v);
        } else if (k == "speed") {
            if (auto v = integer(node, "speed", 0, SliderMax))
                l.speed = static_cast<int>(*v);
        } else if (k == "direction") {
            // "left" and "right" stand for the record's two direction values; any other byte can
            // be given as an integer and is kept as it is.
            if (const auto* s = node.as_string()) {
                if (Unshield(s->get()) == "left")
                    l.direction = DirectionFirst;
                else if (Unshield(s->get()) == "right")
                    l.direction = DirectionSecond;
                else
                    error(node.source(), "direction is \"left\" or \"right\"");
            } else if (auto v = integer(node, "direction", 0, 255)) {
                l.direction = static_cast<int>(*v);
            }
        } else if (k == "random") {
            if (auto v = node.value_exact<bool>())
                l.random = *v;
            else
                error(node.source(),
                      std::string("random must be true or false, not ") + TypeName(node));
        } else if (k == "colour") {
            if (const auto s = string(node, "colour")) {
                if (auto c = ColourFromHex(*s))
                    l.colour = *c;
                else
                    error(node.source(), "colour is \"RRGGBB\" in hex, not \"" + *s + "\"");
            }
        } else if (k == "report_rate") {
            if (auto v = integer(node, "report_rate", 0, 3))
                l.reportRate = static_cast<int>(*v);
        } else {
            error(key.source(), "unknown lighting field '" + std::string(k) +
                                    "' (effect, brightness, speed, direction, random, colour, "
                                    "report_rate)");
        }
    }
    // The profile's lighting is replaced as a whole, including its report rate.
    m_config.lighting[profile] = l;
}

void Reader::readColours(size_t profile, const toml::table& table)
{
    // Starts from the factory colour sets, matching the writer that leaves out fields equal to
    // them; a set the text does not name stays at its default.
    ProfileColours colours = m_names.colourDefaults();
    for (auto&& [key, node] : table) {
        const std::string_view k = key.str();
        if (k == "set") {
            if (auto v = integer(node, "set", 0, ColourSetCount - 1))
                colours.current = static_cast<int>(*v);
        } else if (k == "sets") {
            const auto* sets = node.as_table();
            if (!sets) {
                error(node.source(), "sets must be a table of colour sets 0 to 9");
                continue;
            }
            for (auto&& [number, set] : *sets) {
                const std::string_view n = number.str();
                const auto* setTable = set.as_table();
                // Only a single digit is a set number: "10" and "a" are rejected, as is a set that
                // is not a table.
                if (n.size() != 1 || n[0] < '0' || n[0] > '9' || !setTable) {
                    error(number.source(),
                          "colour set '" + std::string(n) + "' is not a table numbered 0 to 9");
                    continue;
                }
                readColourSet(colours.sets[static_cast<size_t>(n[0] - '0')], *setTable);
            }
        } else {
            error(key.source(), "unknown field '" + std::string(k) + "' of colours (set, sets)");
        }
    }
    m_config.colours[profile] = std::move(colours);
}

// Fills one colour set from its table; each field the table gives overwrites the matching default,
// and the others keep it.
void Reader::readColourSet(ColourSetText& set, const toml::table& table)
{
    // A colour that fails to parse is reported and leaves the target unchanged.
    const auto colour = [this](const toml::node& node, std::string_view field, Colour& into) {
        if (const auto s = string(node, field)) {
            if (auto c = ColourFromHex(*s))
                into = *c;
            else
                error(node.source(),
                      std::string(field) + " is \"RRGGBB\" in hex, not \"" + *s + "\"");
        }
    };
    for (auto&& [key, node] : table) {
        const std::string_view k = key.str();
        if (k == "name") {
            if (const auto s = string(node, "name")) {
                // The name is refused when it is empty or holds a line break, so it stays one
                // line.
                if (s->find_first_of("\r\n") != std::string::npos || s->empty())
                    error(node.source(), "a colour set's name is one line, not empty");
                else
                    set.name = *s;
            }
        } else if (k == "tool") {
            if (auto v = integer(node, "tool", 0, 1))
                set.tool = static_cast<int>(*v);
        } else if (k == "base") {
            colour(node, "base", set.base);
        } else if (k == "paint") {
            colour(node, "paint", set.paint);
        } else if (k == "keys") {
            const auto* keys = node.as_table();
            if (!keys) {
                error(node.source(), "keys must be a table of key colours");
                continue;
            }
            for (auto&& [name, value] : *keys) {
                // The slot is looked up by the key's name in the built-in default matrix, or in
                // the "slot N" form.
                const auto slot = m_names.slotFromName(Unshield(name.str()));
                // The value is read before the slot is checked, so an unknown key with a value
                // that is not a string gives both errors.
                const auto s = string(value, "a key colour");
                if (!slot) {
                    error(name.source(),
                          "no colour belongs to key \"" + Unshield(name.str()) + "\"");
                } else if (s) {
                    // KeyColourFromText takes "RRGGBB" or "RRGGBB base".
                    if (auto entry = KeyColourFromText(*s))
                        set.keys[*slot] = *entry;
                    else
                        error(value.source(),
                              "a key colour is \"RRGGBB\" or \"RRGGBB base\", not \"" + *s + "\"");
                }
            }
        } else {
            error(key.source(), "unknown field '" + std::string(k) +
                                    "' of a colour set (name, tool, base, paint, keys)");
        }
    }
}

void Reader::readKeys(size_t profile, const toml::table& table)
{
    // The table keeps its keys sorted; a duplicate is told at the later of the two lines.
    std::vector<std::pair<const toml::key*, const toml::node*>> inOrder;
    // Pointers into the table stay valid while the table lives, which covers the whole loop below.
    for (auto&& [key, node] : table)
        inOrder.emplace_back(&key, &node);
    std::sort(inOrder.begin(), inOrder.end(), [](const auto& a, const auto& b) {
        const auto& x = a.first->source().begin;
        const auto& y = b.first->source().begin;
        return x.line < y.line || (x.line == y.line && x.column < y.column);
    });
    std::unordered_map<uint16_t, int> lines;
    for (const auto& [keyPointer, nodePointer] : inOrder) {
        const toml::key& key = *keyPointer;
        const toml::node& node = *nodePointer;
        const std::string name = Unshield(key.str());
        // A name and a hex code can reach the same entry; "0x03B" is accepted as well as a display
        // name.
        const auto entry = m_names.entryFromName(name);
        if (!entry) {
            error(key.source(), "unknown key name \"" + name + "\"");
            continue;
        }
        const int line = static_cast<int>(key.source().begin.line);
        // Two spellings of one key, such as its name and its code, land on the same entry; the
        // first line wins and the later one is reported.
        if (const auto [it, added] = lines.emplace(*entry, line); !added) {
            error(key.source(), "key \"" + name + "\" of profile " + std::to_string(profile + 1) +
                                    " is already assigned on line " + std::to_string(it->second));
            continue;
        }
        readAssignment(profile, *entry, name, node);
    }
}

// Writes one key record of a profile from its assignment, which is either a word ("default",
// "disabled", "stop-macro") or a table with exactly one assignment field and, for macros only,
// cycles. On an error the record is left as the started image holds it.
void Reader::readAssignment(size_t profile, uint16_t entry, const std::string& keyName,
                            const toml::node& node)
{
    // A reference into the image, so each case below writes the profile's record in place.
    KeyEntry& e = m_config.image->body.group(profile)[entry];
    // Every kind except a macro carries the key id here; a macro uses that word for its cycle
    // count instead.
    const uint16_t keyId = ExpectedKeyId(m_config, profile, entry);
    if (const auto* s = node.as_string()) {
        if (Unshield(s->get()) == "disabled")
            e = KeyEntry{kind::Disabled, keyId, 0, 0, 0};
        else if (Unshield(s->get()) == "stop-macro")
            e = KeyEntry{kind::StopMacro, keyId, 0, 0, 0};
        else if (Unshield(s->get()) == "default")
            e = KeyEntry{kind::Default, keyId, 0, 0, 0};
        else
            error(node.source(), "unknown assignment \"" + Unshield(s->get()) + "\" of key \"" +
                                     keyName + "\" (default, disabled, stop-macro, or a table)");
        return;
    }
    const auto* table = node.as_table();
    if (!table) {
        error(node.source(), "the assignment of key \"" + keyName +
                                 "\" must be a string or a table, not " + TypeName(node));
        return;
    }
    static const std::array<std::string_view, 7> kinds = {"key",   "macro",    "program", "text",
                                                          "media", "function", "raw"};
    const toml::node* value = nullptr;
    std::string_view which;
    const toml::node* cycles = nullptr;
    // The loop stops at the first second assignment or unknown field, so later fields of that
    // table go unchecked.
    for (auto&& [k, v] : *table) {
        if (k.str() == "cycles") {
            cycles = &v;
        } else if (std::find(kinds.begin(), kinds.end(), k.str()) != kinds.end()) {
            if (value) {
                error(k.source(), "key \"" + keyName + "\" has two assignments (" +
                                      std::string(which) + " and " + std::string(k.str()) + ")");
                return;
            }
            value = &v;
            which = k.str();
        } else {
            error(k.source(), "unknown field '" + std::string(k.str()) + "' of key \"" + keyName +
                                  "\" (key, macro, cycles, program, text, media, function, raw)");
            return;
        }
    }
    if (!value) {
        error(node.source(), "key \"" + keyName + "\" has no assignment");
        return;
    }
    // cycles next to a key, text or other non-macro assignment is an error rather than being
    // ignored.
    if (cycles && which != "macro") {
        error(cycles->source(), "cycles belongs to a macro assignment");
        return;
    }
    if (which == "key") {
        if (const auto* s = value->as_string()) {
            if (auto code = m_names.codeFromName(Unshield(s->get())))
                e = KeyEntry{kind::KeyOrMouse, keyId, *code, 0, 0};
            else
                error(value->source(), "unknown key name \"" + Unshield(s->get()) + "\"");
        } else if (auto v = integer(*value, "key", 0, 0xFFFF)) {
            e = KeyEntry{kind::KeyOrMouse, keyId, static_cast<uint32_t>(*v), 0, 0};
        }
    } else if (which == "macro") {
        std::optional<uint16_t> id;
        uint8_t defaultCycles = 1;
        if (const auto* s = value->as_string()) {
            const auto found = m_macrosByName.find(Unshield(s->get()));
            if (found == m_macrosByName.end()) {
                error(value->source(), "unknown macro name \"" + Unshield(s->get()) + "\"");
            } else if (found->second.size() > 1) {
                error(value->source(), "several macros are named \"" + Unshield(s->get()) +
                                           "\"; give the macro's id instead");
            } else {
                id = m_macroIds[found->second[0]];
                // Without cycles, the assignment takes the macro's own count: { macro = "Copy" }
                // for a macro with cycles = 3 stores 3.
                defaultCycles = m_config.image->macros[found->second[0]].cycleCount;
            }
        } else if (auto v = integer(*value, "macro", 1, MacroMaxId)) {
            id = static_cast<uint16_t>(*v);
            if (const MacroRecord* m = FindMacro(m_config.image->macros, *id))
                defaultCycles = m->cycleCount;
            else
                warning(value->source(), "no macro has id " + std::to_string(*v) +
                                             "; the keyboard plays macro position 0 for it");
        }
        std::optional<int64_t> count = defaultCycles;
        if (cycles)
            count = integer(*cycles, "cycles", 1, 255);
        if (id && count)
            e = KeyEntry{kind::Macro, static_cast<uint16_t>(*count), *id, 0, 0};
    } else if (which == "program" || which == "text") {
        if (const auto s = string(*value, which)) {
            // The text is stored in UTF-16 in the image's string slot for this profile and entry.
            const std::u16string text = Utf8ToUtf16(*s);
            if (text.find(u'\0') != std::u16string::npos) {
                error(value->source(), std::string(which) + " cannot hold a NUL character");
                return;
            }
            e = KeyEntry{which == "program" ? kind::Program : kind::TextBlock, keyId, 0, 0, 0};
            // The record and its string are written together, so a kind 3 or 6 record always has
            // its string.
            SetStringSlot(*m_config.image, RecordIndex(profile, entry), text);
        }
    } else if (which == "media") {
        if (const auto* s = value->as_string()) {
            if (auto index = m_names.mediaFromName(Unshield(s->get())))
                e = KeyEntry{kind::Media, keyId, *index, 0, 0};
            else
                error(value->source(), "unknown media key \"" + Unshield(s->get()) + "\"");
        } else if (auto v = integer(*value, "media", 0, MediaListSize - 1)) {
            e = KeyEntry{kind::Media, keyId, static_cast<uint32_t>(*v), 0, 0};
        }
    } else if (which == "function") {
        // Functions are numbered from 1 in the text and from 0 in the record: function = 1 stores
        // 0.
        if (auto v = integer(*value, "function", 1, 11))
            e = KeyEntry{kind::Function, keyId, static_cast<uint32_t>(*v - 1), 0, 0};
    } else if (which == "raw") {
        const auto s = string(*value, "raw");
        const auto bytes = s ? BytesFromHex(*s) : std::nullopt;
        // Three bytes are a keyboard record and sizeof(KeyEntry) bytes are a whole profile file
        // record; any other length is refused.
        if (s && (!bytes || (bytes->size() != 3 && bytes->size() != sizeof(KeyEntry)))) {
            error(value->source(), "raw is the 3 bytes of a keyboard record or the 16 bytes of a "
                                   "profile file record, in hex");
        } else if (bytes && bytes->size() == 3) {
            // The keyboard's own record: the program holds such a key as disabled and keeps
            // its bytes, so a profile file carries them back to the keyboard.
            e = KeyEntry{kind::Disabled, keyId, 0, 0, 0};
            std::array<uint8_t, 3> record{};
            std::copy(bytes->begin(), bytes->end(), record.begin());
            KeepRecord(e, record);
            // The record is also kept by profile and entry, so writing to the keyboard sends the
            // bytes back unchanged.
            m_config.keyboardRecords[profile][entry] = record;
        } else if (bytes) {
            // A full record is copied byte for byte, fields out of range included, so a record the
            // text cannot name still survives.
            std::memcpy(&e, bytes->data(), sizeof e);
        }
    }
}

} // namespace

std::string DescribeProblem(const ConfigProblem& p)
{
    // Problems without a place, such as running out of memory, are shown as the bare message.
    if (p.line <= 0)
        return p.message;
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ": " +
           p.message;
}

// Builds a record the same way however it was read, so a macro always comes out the same for the
// same content. The event count is capped at MacroMaxEvents and each delay at MacroMaxDelayMs. A
// cycle count of 0 becomes 1.
void FillCanonicalMacro(MacroRecord& m, uint16_t id, std::u16string_view name, uint8_t cycles,
                        const MacroEvent* events, size_t count)
{
    m.id = id;
    m.setName(name);
    m.cycleCount = cycles == 0 ? 1 : cycles;
    count = std::min(count, MacroMaxEvents);
    m.setEventCount(count);
    for (size_t i = 0; i < count; ++i) {
        m.events[i].keyCode = events[i].keyCode;
        m.events[i].direction =
            events[i].direction == direction::Press ? direction::Press : direction::Release;
        m.events[i].delay = std::min(events[i].delay, MacroMaxDelayMs);
    }
}

// Settles one id for each macro, in order. A given id in range keeps it if no earlier macro took
// it. The rest get the lowest free ids in turn: given {3, 0, 3} the first pass keeps 3 and leaves
// {3, 0, 0}, and the second gives {3, 1, 2}.
std::vector<uint16_t> EffectiveMacroIds(const std::vector<uint16_t>& given)
{
    std::array<bool, MacroMaxId + 1> used{};
    std::vector<uint16_t> ids(given.size(), 0);
    for (size_t i = 0; i < given.size(); ++i) {
        const uint16_t id = given[i];
        // An id of 0 or out of range counts as not given.
        if (id >= 1 && id <= MacroMaxId && !used[id]) {
            used[id] = true;
            ids[i] = id;
        }
    }
    uint16_t next = 1;
    for (uint16_t& id : ids) {
        if (id != 0)
            continue;
        while (next <= MacroMaxId && used[next])
            ++next;
        if (next > MacroMaxId)
            break; // more than 100 macros: the rest stay without an id
        used[next] = true;
        id = next;
    }
    return ids;
}

// The result holds errors, warnings and, only when there is no error, the config.
ConfigReadResult ReadConfigText(std::string_view text, const ConfigNames& names)
{
    ConfigReadResult result;
    ConfigProblem unsupported;
    // Shielding happens before parsing; a text it cannot handle gives a single error and nothing
    // is parsed.
    const std::optional<std::string> shielded = ShieldText(text, &unsupported);
    if (!shielded) {
        result.errors.push_back(std::move(unsupported));
        return result;
    }
    toml::table root;
    try {
        root = toml::parse(*shielded);
    } catch (const toml::parse_error& e) {
        // Parse errors come back in shielded form, so their description is unshielded before it is
        // shown.
        result.errors.push_back({static_cast<int>(e.source().begin.line),
                                 static_cast<int>(e.source().begin.column),
                                 Unshield(e.description())});
        return result;
    } catch (const std::bad_alloc&) {
        result.errors.push_back({0, 0, "not enough memory to read the text"});
        return result;
    }
    Reader reader(names, result);
    reader.read(root);
    if (result.errors.empty()) {
        result.config = reader.take();
        // A config read from a text is marked as already canonical, since the reader built every
        // record itself.
        result.config->canonical = true;
    }
    // Stable sort by position: errors at the same place keep the order in which they were found,
    // and warnings are left in reading order.
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const ConfigProblem& a, const ConfigProblem& b) {
                         return a.line < b.line || (a.line == b.line && a.column < b.column);
                     });
    return result;
}

} // namespace hx1
