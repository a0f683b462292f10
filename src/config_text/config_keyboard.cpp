/*
 * Reads what the keyboard holds and turns it into configuration text. ReadKeyboardConfig fills a
 * KeyboardConfig from the device and the mirror, and ReadColourFiles adds each profile's colour
 * file text. ConfigFromKeyboard builds a snapshot profile file from the tables and the macro area,
 * loads it and then restores what that load loses. This includes raw records the decoder cannot
 * name, macro cycle counts on macro keys, lighting, colours and the active profile.
 */
#include "config_text/config_keyboard.h"

#include "device/commands.h"
#include "device/report.h"
#include "device/transact.h"
#include "keyboard/key_record.h"
#include "shell/atomic_file.h"

namespace hx1 {

// Each slot is three bytes of the default table; a default record that decodes to key code 0 marks
// a slot with no key.
std::array<int, 126> SlotEntries(const ProfileKeyTable& defaults)
{
    std::array<int, 126> entries{};
    for (size_t slot = 0; slot < entries.size(); ++slot) {
        const uint8_t* d = defaults.data() + slot * 3;
        const KeyCode code = DecodeToKey(d[0], d[1], d[2]);
        entries[slot] = code == 0 ? -1 : KeyCodeToEntry(code);
    }
    return entries;
}

int ReadKeyboardConfig(DeviceLink& link, const ConfigMirror& mirror, KeyboardConfig& out,
                       std::string* error)
{
    // The device result is returned unchanged, so callers see the code of the read that failed.
    const auto fail = [&](int rc, const std::string& what) {
        if (error)
            *error = "Reading " + what + " failed: " + DescribeResult(rc) + ".";
        return rc;
    };
    // The default table and the macro capacity come from the mirror, not from the device.
    out.defaults = mirror.defaultKeyTableCopy();
    out.defaultsRead = mirror.defaultKeyTableRead.load();
    out.macroCapacity = mirror.macroCapacity.load();
    int rc = ReadSettingsBlock(link, out.settings.data());
    if (rc != result::Success)
        return fail(rc, "the settings block");
    out.activeProfile = out.settings[settings_block::ActiveProfile];
    for (int p = 0; p < 3; ++p) {
        rc = ReadKeyTable(link, out.tables[static_cast<size_t>(p)].data(), p);
        if (rc != result::Success)
            return fail(rc, "the key table of profile " + std::to_string(p + 1));
        // A whole report is read, and only the first LightingRecordSize bytes are kept.
        std::array<uint8_t, ReportDataSize> record{};
        rc = ReadMemory(link, record.data(), record.size(), lightingRecordAddress(p));
        if (rc != result::Success)
            return fail(rc, "the lighting of profile " + std::to_string(p + 1));
        std::copy(record.begin(), record.begin() + LightingRecordSize,
                  out.lighting[static_cast<size_t>(p)].begin());
    }
    // Only the header is read first; the full area is read only when the header's magic matches,
    // and otherwise the macro area stays empty.
    std::vector<uint8_t> head(macro_area::HeaderSize, 0);
    rc = ReadMacroArea(link, head.data(), head.size());
    if (rc != result::Success)
        return fail(rc, "the macro area");
    const auto word = [&](size_t at) {
        // Reads a 16-bit little-endian value; for example, bytes 0x34 and 0x12 give 0x1234.
        return static_cast<uint16_t>(head[at] | (head[at + 1] << 8));
    };
    out.macroArea.clear();
    if (word(macro_area::MagicOffset) == macro_area::Magic) {
        out.macroArea.assign(word(macro_area::TotalLengthOffset), 0);
        rc = ReadMacroArea(link, out.macroArea.data(), out.macroArea.size());
        if (rc != result::Success)
            return fail(rc, "the macro area");
    }
    return result::Success;
}

bool ReadColourFiles(const ColourFilePaths& paths, KeyboardConfig& out, std::string* error)
{
    const std::filesystem::path factory =
        ColourFilePath(paths.templatePrefix, FactoryColourFileNumber);
    for (int p = 0; p < 3; ++p) {
        std::filesystem::path path = ColourFilePath(paths.userPrefix, p);
        std::error_code ec;
        // A path that does not exist, or whose existence cannot be checked, falls back to the
        // factory file.
        if (!std::filesystem::exists(path, ec))
            path = factory;
        // Files are limited to 16 MiB (16 << 20 bytes).
        const auto bytes = ReadWholeFile(path, 16u << 20, error);
        // A factory file that cannot be read is not an error; its profile gets empty text.
        if (!bytes && path != factory) {
            if (error)
                *error = "Reading " + path.string() + " failed: " + *error;
            return false;
        }
        out.colourTexts[static_cast<size_t>(p)] =
            bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    out.colourPaths = paths;
    return true;
}

ProfileColours FactoryColours(const ColourFilePaths& paths)
{
    // An unreadable factory file parses as empty text.
    const auto bytes =
        ReadWholeFile(ColourFilePath(paths.templatePrefix, FactoryColourFileNumber), 16u << 20);
    return ParseColourFileText(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
}

std::optional<ConfigText> ConfigFromKeyboard(const KeyboardConfig& keyboard)
{
    const auto file = BuildSnapshotFile(keyboard.tables, keyboard.defaults, keyboard.macroArea);
    ConfigText config;
    if (!file || !LoadProfileBytes(*file, *config.image))
        return std::nullopt;
    config.hasKeys = true;
    const std::array<int, 126> entries = SlotEntries(keyboard.defaults);
    for (size_t p = 0; p < 3; ++p) {
        for (size_t slot = 0; slot < entries.size(); ++slot) {
            if (entries[slot] < 0)
                continue;
            const uint16_t entry = static_cast<uint16_t>(entries[slot]);
            const uint8_t* r = keyboard.tables[p].data() + slot * 3;
            const uint8_t* d = keyboard.defaults.data() + slot * 3;
            // A record equal to its slot's default, or all zero, needs no kept bytes.
            const bool isDefault = r[0] == d[0] && r[1] == d[1] && r[2] == d[2];
            const bool empty = r[0] == 0 && r[1] == 0 && r[2] == 0;
            // The decoder makes every record it does not know a disabled key; its bytes stay.
            if (!isDefault && !empty && config.image->body.group(p)[entry].kind == kind::Disabled)
                config.keyboardRecords[p][entry] = {r[0], r[1], r[2]};
        }
        // The keyboard's record plays a macro position and keeps no count of its own: the key
        // plays its macro's cycles.
        for (KeyEntry* e = config.image->body.group(p);
             e != config.image->body.group(p) + KeyEntriesPerGroup; ++e) {
            if (e->kind != kind::Macro)
                continue;
            const MacroRecord* macro = FindMacro(config.image->macros, e->value);
            // A macro that is missing or has a count of 0 plays once, which keeps the keyId in the
            // 1 to 255 range EntryIsNamed accepts.
            e->keyId = macro && macro->cycleCount != 0 ? macro->cycleCount : 1;
        }
        config.lighting[p] = LightingFromRecord(keyboard.lighting[p]);
    }
    // Colour texts are used only when the paths are known.
    if (keyboard.colourPaths) {
        for (size_t p = 0; p < 3; ++p)
            config.colours[p] = ParseColourFileText(keyboard.colourTexts[p]);
    }
    // An active profile outside 0 to MaxProfileIndex leaves the config's default value in place.
    if (keyboard.activeProfile >= 0 && keyboard.activeProfile <= MaxProfileIndex)
        config.activeProfile = keyboard.activeProfile;
    return config;
}

} // namespace hx1
