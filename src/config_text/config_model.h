// The whole configuration as one value: what a configuration text holds, what a profile file
// and the keyboard hold, and the names the text gives to keys, macros and effects.
//
// The keys and macros are a profile image, so a profile file goes in and comes out unchanged;
// a record the text cannot name is kept as its bytes. The keyboard side adds the lighting of
// each profile (with its report rate), the active profile and the key records of the
// keyboard's own tables that decode to no assignment.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config_text/config_colours.h"
#include "device/memory_map.h"
#include "keyboard/key_codes.h"
#include "profiles/profile_image.h"

namespace hx1 {

class Texts;

/// The version the writer writes and the only one the reader takes.
inline constexpr int ConfigTextFormat = 1;

/// The lighting fields a text names; every other byte of the record is left as the keyboard
/// holds it. Defaults are those of the lighting reset.
struct LightingText {
    int effect = 1;
    int brightness = 4;
    int speed = 2;
    int direction = 0; // the record's byte: 0xFF the first picture (left), else the second
    bool random = true;
    uint32_t colour = 0xFFFFFF; // red in the low byte, as everywhere in the program
    int reportRate = 0;

    bool operator==(const LightingText&) const = default;
};

/// Reads the named fields from a 42-byte lighting record, and writes them into one.
LightingText LightingFromRecord(const LightingRecord& record);
void LightingIntoRecord(const LightingText& lighting, LightingRecord& record);

/// The bytes of a profile file that its named content does not give back (a header flag,
/// a string area packed another way, bytes after the end, fields outside their ranges): a
/// patch over the file the named content makes, valid only for that content.
struct FilePatchRun {
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
};
struct FilePatch {
    uint32_t base = 0; // checksum of the bytes the named content gives
    uint32_t size = 0; // the file's length
    std::vector<FilePatchRun> runs;
};

struct ConfigText {
    /// Keys of the three profiles, macros and strings. Always allocated.
    std::unique_ptr<ProfileImage> image = std::make_unique<ProfileImage>();
    /// Whether the text gives the keys and macros (a text without any keys table or macro
    /// leaves them alone on the keyboard).
    bool hasKeys = false;
    /// Records of the keyboard's tables the program has no name for, by profile and entry
    /// code; the image holds such keys as disabled.
    std::array<std::map<uint16_t, std::array<uint8_t, 3>>, 3> keyboardRecords;
    /// Profiles whose G-key records carry their key ids (the files the program builds from
    /// the keyboard carry them in all three groups, a new default image only in the first).
    std::array<bool, 3> gKeyIds{true, true, true};
    /// 0..2 when the text names the active profile.
    std::optional<int> activeProfile;
    /// Each profile's lighting when the text gives it.
    std::array<std::optional<LightingText>, 3> lighting;
    /// Each profile's colour sets when the text gives them.
    std::array<std::optional<ProfileColours>, 3> colours;
    /// Bytes of the profile file that the rest does not give back.
    std::optional<FilePatch> filePatch;
    /// Whether the image is already as the text reader builds it (it came from a text).
    bool canonical = false;

    ConfigText();
    ConfigText(const ConfigText& other);
    ConfigText& operator=(const ConfigText& other);
    ConfigText(ConfigText&&) noexcept = default;
    ConfigText& operator=(ConfigText&&) noexcept = default;
};

/// An empty image as the text reader starts it: header and "KH" block, no macros, no strings,
/// G-key ids in every profile.
void StartConfigImage(ConfigText& config);

/// The key id a key record of profile p carries when nothing else is stored in it.
uint16_t ExpectedKeyId(const ConfigText& config, size_t profile, size_t entry);

/// The keyboard record a key record carries as a disabled key that keeps the bytes the
/// program cannot name, when it carries nothing else: what the text writes as
/// `{ raw = "03 96 01" }` and reads back into the same record.
std::optional<std::array<uint8_t, 3>> KeptDisabledRecord(const ConfigText& config, size_t profile,
                                                         size_t entry);

/// Whether the text can name a key record (the reader builds it back from the name): kinds
/// 0..8 with their value in range and nothing in the unused words, or a disabled key that
/// keeps a keyboard record (`KeptDisabledRecord`). Kinds 3 and 6 need their string.
bool EntryIsNamed(const ConfigText& config, size_t profile, size_t entry);

/// Names of keys, effects and macros as the program shows them, both ways.
class ConfigNames {
public:
    explicit ConfigNames(const Texts& texts);

    /// The name of a record's key in a keys table: its display name, "G1".."G9" and
    /// "G1 (page B)".., or its key code as "0x03B" when the name is not unique.
    std::string entryName(uint16_t entry) const;
    /// The entry code of a table key: a name, or a key code in hex ("0x03B").
    std::optional<uint16_t> entryFromName(std::string_view name) const;

    /// The name of a key code (key assignments, macro events); empty when it has no unique
    /// name (the text then gives the number).
    std::string codeName(KeyCode code) const;
    std::optional<KeyCode> codeFromName(std::string_view name) const;

    /// Media keys by media-list index.
    std::string mediaName(uint32_t index) const;
    std::optional<uint32_t> mediaFromName(std::string_view name) const;

    /// Effects by code ("MODE" section); empty when the code has no unique name.
    std::string effectName(int code) const;
    std::optional<int> effectFromName(std::string_view name) const;

    /// The display text of a special function 0..10.
    std::string functionText(uint32_t index) const;

    /// Colour-file slots by the key of the built-in default matrix, or "slot 17".
    std::string slotName(int slot) const;
    std::optional<int> slotFromName(std::string_view name) const;

    /// The colour sets a profile has before the user changes them (the factory colour
    /// file); fields equal to them are left out of a text.
    void setColourDefaults(ProfileColours defaults) { m_colourDefaults = std::move(defaults); }
    const ProfileColours& colourDefaults() const { return m_colourDefaults; }

    const Texts& texts() const { return m_texts; }

private:
    const Texts& m_texts;
    std::array<std::string, KeyEntriesPerGroup> m_entryNames;
    std::unordered_map<std::string, uint16_t> m_entryByName;
    std::unordered_map<KeyCode, std::string> m_codeNames;
    std::unordered_map<std::string, KeyCode> m_codeByName;
    std::vector<std::string> m_mediaNames;
    std::map<int, std::string> m_effectNames;
    std::unordered_map<std::string, int> m_effectByName;
    std::map<int, std::string> m_slotNames;
    std::unordered_map<std::string, int> m_slotByName;
    ProfileColours m_colourDefaults;
};

/// "0x03B": a key code as the text writes it.
std::string KeyCodeText(KeyCode code);
/// "FF8000" (red, green, blue) of a colour kept with red in the low byte, and back.
std::string ColourHex(uint32_t colour);
std::optional<uint32_t> ColourFromHex(std::string_view text);
/// "04 06 00" and back.
std::string BytesHex(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> BytesFromHex(std::string_view text);

/// FNV-1a over bytes: the checksum a file patch is tied to.
uint32_t ContentChecksum(std::span<const uint8_t> bytes);

} // namespace hx1
