/*
 * Holds the shared pieces of the configuration text model. These include lighting records
 * converted to and from their text fields, deep copies of ConfigText, starting an empty image, and
 * deciding which key entries the text can name exactly. ConfigNames builds name tables from the
 * language texts, keeping a name only when it is unique so every name reads back to one value. The
 * remaining functions format and parse key codes, colours and byte strings in hex, and compute the
 * content checksum used by file patches.
 */
#include "config_text/config_model.h"

#include <cstdio>

#include "keyboard/key_catalogue.h"
#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "lighting/key_button_map.h"
#include "lighting/lighting_model.h"

namespace hx1 {

namespace {

// Names starting with "0x" are refused because that form is read as a hex key code.
bool UsableName(const std::string& name)
{
    return !name.empty() && name != MissingText && name.rfind("0x", 0) != 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts "0x" followed by one to four hex digits in either case; for example, "0x1A" gives 26 and
// "0x" alone is refused.
std::optional<uint32_t> ParseHexNumber(std::string_view text)
{
    if (text.size() < 3 || text.size() > 6 || text.substr(0, 2) != "0x")
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text.substr(2)) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
}

} // namespace

LightingText LightingFromRecord(const LightingRecord& r)
{
    LightingText l;
    l.effect = r[lighting_field::Effect];
    l.brightness = r[lighting_field::Brightness];
    l.speed = r[lighting_field::Speed];
    l.direction = r[lighting_field::Direction];
    l.random = r[lighting_field::RandomColour] != 0;
    // LightingIntoRecord writes the colour's low byte back to the first colour byte.
    l.colour = ColourFromRgb(r[lighting_field::EffectColour], r[lighting_field::EffectColour + 1],
                             r[lighting_field::EffectColour + 2]);
    l.reportRate = r[lighting_field::ReportRate];
    return l;
}

void LightingIntoRecord(const LightingText& l, LightingRecord& r)
{
    r[lighting_field::Effect] = static_cast<uint8_t>(l.effect);
    r[lighting_field::Brightness] = static_cast<uint8_t>(l.brightness);
    r[lighting_field::Speed] = static_cast<uint8_t>(l.speed);
    r[lighting_field::Direction] = static_cast<uint8_t>(l.direction);
    // The keyboard's reset stores 1 for "many colours"; any other non-zero byte reads alike.
    if ((r[lighting_field::RandomColour] != 0) != l.random)
        r[lighting_field::RandomColour] = l.random ? 1 : 0;
    r[lighting_field::EffectColour] = static_cast<uint8_t>(l.colour & 0xFF);
    r[lighting_field::EffectColour + 1] = static_cast<uint8_t>((l.colour >> 8) & 0xFF);
    r[lighting_field::EffectColour + 2] = static_cast<uint8_t>((l.colour >> 16) & 0xFF);
    r[lighting_field::ReportRate] = static_cast<uint8_t>(l.reportRate);
}

ConfigText::ConfigText() = default;

// The image is deep-copied, so copies never share one ProfileImage.
ConfigText::ConfigText(const ConfigText& other)
    : image(std::make_unique<ProfileImage>(*other.image)), hasKeys(other.hasKeys),
      keyboardRecords(other.keyboardRecords), gKeyIds(other.gKeyIds),
      activeProfile(other.activeProfile), lighting(other.lighting), colours(other.colours),
      filePatch(other.filePatch), canonical(other.canonical)
{
}

// Copies first and then moves the copy in, so a failed copy leaves this object unchanged.
ConfigText& ConfigText::operator=(const ConfigText& other)
{
    if (this != &other) {
        ConfigText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Empties the image and writes a header for zero macros and zero string bytes, the KH block, and G
// key ids for each flagged profile; callers fill in entries afterwards.
void StartConfigImage(ConfigText& config)
{
    ReleaseImage(*config.image);
    ProfileBody& body = config.image->body;
    BuildProfileHeader(body, 0, 0, 0);
    WriteKhBlock(body);
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        if (config.gKeyIds[p])
            SetGKeyIds(body.group(p));
    }
}

// Only G key entries of flagged profiles expect a nonzero id. The first GKeyRecordsPerPage entries
// from GKeyFirstEntry take page A ids and the next as many take page B ids, so an entry two past
// page A's last gets GKeyIdPageB + 2.
uint16_t ExpectedKeyId(const ConfigText& config, size_t profile, size_t entry)
{
    if (profile >= ImageProfileCount || !config.gKeyIds[profile] || entry < GKeyFirstEntry ||
        entry >= GKeyFirstEntry + 2 * GKeyRecordsPerPage)
        return 0;
    const size_t i = entry - GKeyFirstEntry;
    return static_cast<uint16_t>(i < GKeyRecordsPerPage ? GKeyIdPageA + i
                                                        : GKeyIdPageB + (i - GKeyRecordsPerPage));
}

// The record is returned only when rebuilding the entry from it gives back exactly the stored
// entry, so the text can carry just the record.
std::optional<std::array<uint8_t, 3>> KeptDisabledRecord(const ConfigText& config, size_t profile,
                                                         size_t entry)
{
    const KeyEntry& e = config.image->body.group(profile)[entry];
    if (e.kind != kind::Disabled || !HasKeptRecord(e))
        return std::nullopt;
    const KeyAssignment record = KeptRecord(e);
    KeyEntry built{kind::Disabled, ExpectedKeyId(config, profile, entry), 0, 0, 0};
    KeepRecord(built, record);
    if (built != e)
        return std::nullopt;
    return record;
}

// An entry is named when the text's fields can state everything it holds. Nonzero value2 or
// value3, or a kind past Function, makes it unnamed.
bool EntryIsNamed(const ConfigText& config, size_t profile, size_t entry)
{
    if (KeptDisabledRecord(config, profile, entry))
        return true;
    const KeyEntry& e = config.image->body.group(profile)[entry];
    if (e.value2 != 0 || e.value3 != 0 || e.kind > kind::Function)
        return false;
    const uint16_t keyId = ExpectedKeyId(config, profile, entry);
    switch (e.kind) {
    case kind::Default:
    case kind::Disabled:
    case kind::StopMacro:
        return e.keyId == keyId && e.value == 0;
    case kind::KeyOrMouse:
        return e.keyId == keyId && e.value <= 0xFFFF;
    case kind::Program:
    case kind::TextBlock: {
        // The value is the string's place in a file; the writer sets it.
        const StringSlot& slot = config.image->strings[RecordIndex(profile, entry)];
        return e.keyId == keyId && slot.length > 0;
    }
    case kind::Macro:
        // For a macro, keyId is its cycle count and value is its id, not a G key id.
        return e.keyId >= 1 && e.keyId <= 255 && e.value >= 1 && e.value <= MacroMaxId;
    case kind::Media:
        return e.keyId == keyId && e.value < MediaListSize;
    case kind::Function:
        return e.keyId == keyId && e.value < 11;
    }
    return false;
}

// Entry names are built first, because colour slot names below are looked up through entryName.
ConfigNames::ConfigNames(const Texts& texts) : m_texts(texts)
{
    std::unordered_map<std::string, int> uses;
    std::array<std::string, KeyEntriesPerGroup> candidates;
    for (size_t e = 0; e < KeyEntriesPerGroup; ++e) {
        const auto entry = static_cast<uint16_t>(e);
        candidates[e] = EntryName(texts, entry);
        // A key the language file does not name is written by its code.
        if (candidates[e] == UnknownKeyName(texts, EntryToKeyCode(entry)))
            candidates[e].clear();
        if (UsableName(candidates[e]))
            ++uses[candidates[e]];
    }
    for (size_t e = 0; e < KeyEntriesPerGroup; ++e) {
        const std::string& name = candidates[e];
        const KeyCode code = EntryToKeyCode(static_cast<uint16_t>(e));
        // Only names used by exactly one entry enter the reverse maps; every other entry is
        // written as its hex code.
        if (UsableName(name) && uses[name] == 1) {
            m_entryNames[e] = name;
            m_entryByName.emplace(name, static_cast<uint16_t>(e));
            m_codeNames.emplace(code, name);
            m_codeByName.emplace(name, code);
        } else {
            m_entryNames[e] = KeyCodeText(code);
        }
    }
    std::unordered_map<std::string, int> mediaUses;
    for (const MediaKey& media : MediaList()) {
        m_mediaNames.push_back(KeyName(texts, media.nameCode));
        ++mediaUses[m_mediaNames.back()];
    }
    for (std::string& name : m_mediaNames) {
        // Duplicate or unusable media names are cleared, so those entries have no name.
        if (mediaUses[name] != 1 || !UsableName(name))
            name.clear();
    }
    std::unordered_map<std::string, int> effectUses;
    for (int code = 1; code <= 255; ++code) {
        std::string name = EffectName(texts, code);
        // An effect name that is just its number adds nothing and is skipped.
        if (UsableName(name) && name != std::to_string(code)) {
            m_effectNames[code] = name;
            ++effectUses[name];
        }
    }
    // Colour slots are named by the key button that shows them.
    std::unordered_map<std::string, int> slotUses;
    for (int slot : ColourFileSlots()) {
        std::string name;
        if (slot == GKeySlot)
            name = "G keys";
        else if (slot == FnSlot)
            name = "Fn";
        else if (const KeyButton* button = FindKeyButtonBySlot(slot))
            name = entryName(ButtonEntryCode(button->scanCode));
        if (name.empty())
            name = "slot " + std::to_string(slot);
        m_slotNames[slot] = name;
        ++slotUses[name];
    }
    for (auto& [slot, name] : m_slotNames) {
        // Slot names that collide fall back to "slot N".
        if (slotUses[name] != 1)
            name = "slot " + std::to_string(slot);
        m_slotByName.emplace(name, slot);
    }
    // The colour defaults are what an empty colour file parses to.
    m_colourDefaults = ParseColourFileText("");
    // Effect names used by more than one code are dropped, so each kept name maps to one code.
    for (auto it = m_effectNames.begin(); it != m_effectNames.end();) {
        if (effectUses[it->second] != 1) {
            it = m_effectNames.erase(it);
        } else {
            m_effectByName.emplace(it->second, it->first);
            ++it;
        }
    }
}

std::string ConfigNames::entryName(uint16_t entry) const
{
    // An entry beyond the table is written as its key code.
    return entry < m_entryNames.size() ? m_entryNames[entry] : KeyCodeText(EntryToKeyCode(entry));
}

std::optional<uint16_t> ConfigNames::entryFromName(std::string_view name) const
{
    if (auto it = m_entryByName.find(std::string(name)); it != m_entryByName.end())
        return it->second;
    const auto code = ParseHexNumber(name);
    if (!code || *code > 0xFFFF)
        return std::nullopt;
    const uint16_t entry = KeyCodeToEntry(static_cast<KeyCode>(*code));
    // Only the code that folds to the entry and back names it, so that one key has one name.
    if (entry >= KeyEntriesPerGroup || EntryToKeyCode(entry) != *code)
        return std::nullopt;
    return entry;
}

std::string ConfigNames::codeName(KeyCode code) const
{
    const auto it = m_codeNames.find(code);
    return it == m_codeNames.end() ? std::string() : it->second;
}

std::optional<KeyCode> ConfigNames::codeFromName(std::string_view name) const
{
    // Unlike entryFromName, any hex code up to 0xFFFF is accepted here, without a round-trip
    // check.
    if (auto it = m_codeByName.find(std::string(name)); it != m_codeByName.end())
        return it->second;
    const auto code = ParseHexNumber(name);
    if (!code || *code > 0xFFFF)
        return std::nullopt;
    return static_cast<KeyCode>(*code);
}

std::string ConfigNames::mediaName(uint32_t index) const
{
    return index < m_mediaNames.size() ? m_mediaNames[index] : std::string();
}

std::optional<uint32_t> ConfigNames::mediaFromName(std::string_view name) const
{
    for (size_t i = 0; i < m_mediaNames.size(); ++i) {
        // Cleared names are skipped, so an empty name never matches.
        if (!m_mediaNames[i].empty() && m_mediaNames[i] == name)
            return static_cast<uint32_t>(i);
    }
    return std::nullopt;
}

std::string ConfigNames::effectName(int code) const
{
    const auto it = m_effectNames.find(code);
    return it == m_effectNames.end() ? std::string() : it->second;
}

std::optional<int> ConfigNames::effectFromName(std::string_view name) const
{
    const auto it = m_effectByName.find(std::string(name));
    if (it == m_effectByName.end())
        return std::nullopt;
    return it->second;
}

std::string ConfigNames::functionText(uint32_t index) const
{
    // Indices start at 0 but the text keys start at 1; for example, index 0 reads
    // "FUNC_KEY_DESC1".
    return m_texts.text("FUNC_KEY_DESC" + std::to_string(index + 1));
}

std::string ConfigNames::slotName(int slot) const
{
    const auto it = m_slotNames.find(slot);
    return it == m_slotNames.end() ? "slot " + std::to_string(slot) : it->second;
}

std::optional<int> ConfigNames::slotFromName(std::string_view name) const
{
    const auto it = m_slotByName.find(std::string(name));
    if (it == m_slotByName.end())
        return std::nullopt;
    return it->second;
}

std::string KeyCodeText(KeyCode code)
{
    char buffer[16];
    // Gives at least three upper-case digits, so 0x1A becomes "0x01A", which ParseHexNumber reads
    // back.
    std::snprintf(buffer, sizeof buffer, "0x%03X", static_cast<unsigned>(code));
    return buffer;
}

std::string ColourHex(uint32_t colour)
{
    char buffer[8];
    // Prints the low byte first; for example, 0x332211 gives "112233".
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return buffer;
}

std::optional<uint32_t> ColourFromHex(std::string_view text)
{
    // An optional leading '#' is allowed. The first digit pair becomes the first argument of
    // ColourFromRgb, so "112233" passes 0x11, 0x22 and 0x33.
    if (!text.empty() && text[0] == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    uint32_t rgb = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        rgb = rgb * 16 + static_cast<uint32_t>(d);
    }
    return ColourFromRgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                         static_cast<uint8_t>(rgb));
}

std::string BytesHex(std::span<const uint8_t> bytes)
{
    // Writes lower-case pairs separated by single spaces; for example, bytes 0x0A and 0xFF give
    // "0a ff".
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::optional<std::vector<uint8_t>> BytesFromHex(std::string_view text)
{
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        // Whitespace is ignored anywhere, even between the two digits of one byte.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    // An odd number of digits is refused, while empty text gives an empty vector.
    if (high >= 0)
        return std::nullopt;
    return out;
}

uint32_t ContentChecksum(std::span<const uint8_t> bytes)
{
    // This is 32-bit FNV-1a; empty input returns the offset basis itself.
    uint32_t hash = 2166136261u;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace hx1
