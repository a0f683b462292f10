// Per-key colours of effect 20: the colour table of the three profiles, painting keys with the
// paint or base colour, the ten named colour sets of each profile's user colour file, and the
// transfers of a profile's colours to the keyboard.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/write_queue.h"
#include "lighting/key_button_map.h"
#include "shell/colour.h"
#include "shell/file_writer.h"

namespace hx1 {

/// The names of a user colour file ("UserDengColor_N.userd"): the current set, the sets'
/// names, and in each set's section "ModeK" the tool, base and paint colours and the keys.
namespace colour_file {
inline constexpr const char* PresentSection = "PRESENTMODE";
inline constexpr const char* PresentKey = "mode";
inline constexpr const char* NamesSection = "MODENAME";
inline constexpr const char* ToolKey = "tool";
inline constexpr const char* BaseColourKey = "jcolor";
inline constexpr const char* PaintColourKey = "color";
inline constexpr const char* DefaultSetName = "0";
inline constexpr const char* DefaultColourTriple = "0,0,0";
inline constexpr const char* DefaultKeyEntry = "255,0,0,1";
inline std::string SetSection(int set)
{
    return "Mode" + std::to_string(set);
}
} // namespace colour_file

class DeviceLink;
struct ConfigMirror;

inline constexpr int ColourSetCount = 10;
/// Bytes per profile row of the colour table (ColourSlotCount slots of three bytes).
inline constexpr size_t ColourRowSize = ColourSlotCount * 3; // 378
/// The row goes to the keyboard in seven writes of 18 key slots (54 bytes) each.
inline constexpr int ColourRowChunkSlots = 18;
inline constexpr int ColourRowChunks = 7;

/// Names of the user colour files: "UserDengColor_" + profile number + ".userd"; the factory
/// file in the skin folder carries the number 3.
inline constexpr int FactoryColourFileNumber = 3;
std::filesystem::path ColourFilePath(const std::filesystem::path& prefix, int number);

/// One entry of a colour file: "%d,%d,%d,%d" (red, green, blue, base flag). Missing fields
/// keep the defaults "255,0,0,1"; components outside 0..255 are held at the nearer end; any
/// non-zero flag reads as 1.
struct KeyColourEntry {
    Colour colour = ColourFromRgb(255, 0, 0);
    bool baseFlag = true;
};
KeyColourEntry ParseKeyColourEntry(const std::string& text);
std::string FormatKeyColourEntry(Colour colour, bool baseFlag);
/// "%d,%d,%d" of a colour; missing fields of a parsed value read as 0.
Colour ParseColourTriple(const std::string& text);
std::string FormatColourTriple(Colour colour);

/// `KeyColourTable`: 3 profiles x 126 slots x (red, green, blue), kept in
/// `ConfigMirror::keyColours` under the mirror's lock.
class KeyColourTable {
public:
    explicit KeyColourTable(ConfigMirror& mirror) : m_mirror(mirror) {}

    /// Black for a profile or slot out of range.
    Colour at(int profile, int slot) const;
    /// Ignored for a profile or slot out of range.
    void set(int profile, int slot, Colour colour);
    /// The 378 bytes of a profile's row, as sent to the keyboard.
    std::array<uint8_t, ColourRowSize> row(int profile) const;

private:
    ConfigMirror& m_mirror;
};

/// The colour of one key button for `paintAllKeys`.
struct KeyOverlay {
    int controlId = 0;
    int slot = 0;
    Colour colour = 0;
};

/// What `paintKey` did.
struct PaintResult {
    bool painted = false; // false: not effect 20, no slot, or a tool that paints nothing
    int slot = -1;
    Colour colour = 0;
    bool baseFlag = false;
    int deviceResult = 0; // result of WriteKeyColours (ignored by the window)
    bool fileWritten = false;
};

/// The colour sets and painting state. All device results are ignored as the window ignores
/// them: the table, the flags and the files keep the new colours; methods return the first
/// failing device result for callers that want to tell (the command-line tool).
///
/// Each user action (a paint, a base-colour change, a set choice, a rename, a tool or colour
/// choice) reads the file once and hands its whole edited text to the writer once, never
/// once per key; a file that cannot be written keeps its old content while the table and the
/// keyboard still change.
class ColourSets {
public:
    /// `userPrefix` is the profile store's "UserDengColor_", `templatePrefix` the skin
    /// folder's. Without a `writer` every edit is written at once; the writer must outlive
    /// the sets.
    ColourSets(DeviceLink& link, ConfigMirror& mirror, std::filesystem::path userPrefix,
               std::filesystem::path templatePrefix, TextFileWriter* writer = nullptr);

    /// With a queue the keyboard transfers are handed to it and not waited for: the results
    /// read as success (the window ignores them anyway). The queue must outlive the sets.
    void setWriteQueue(DeviceWriteQueue* queue) { m_queue = queue; }

    // Painting state.
    Colour baseColour() const { return m_baseColour; }
    Colour paintColour() const { return m_paintColour; }
    int paintTool() const { return m_paintTool; }
    int colourSet() const { return m_colourSet; }
    /// The ten names of list 1198 as filled by `fillColourSetList`.
    const std::vector<std::string>& setNames() const { return m_setNames; }

    /// The current profile's user colour file.
    std::filesystem::path currentFile() const;
    KeyColourTable& table() { return m_table; }
    const KeyColourTable& table() const { return m_table; }

    /// Paints one key button (an ordinary key, G1-G5 share slot 125, Fn 1174 has slot 116)
    /// with the paint colour (tool 0, flag 0) or the base colour (tool 1, flag 1): the
    /// button's flag, one 3-byte write of the key's slot, the table and the file entry. Does
    /// nothing unless effect 20 is selected.
    PaintResult paintKey(int controlId, bool effectIsCode20);

    /// Loads the current profile's current set into the table and the painting state and
    /// sends the row. Returns the device result of `sendColourRow`. With `sendRow` false
    /// (a tool that only shows the sets) nothing is sent and 1 is returned.
    int loadColourSet(bool sendRow = true);
    /// Sends the current profile's row: one session of seven 54-byte writes, stopping at the
    /// first failed one, then reads the row back. 1 when the keyboard holds it;
    /// `result::Mismatch` when the read-back differs; else the failed step's result.
    int sendColourRow();
    /// Reads the ten set names of the current profile's file ("MODENAME" 0..9, default "0").
    void fillColourSetList();

    /// Button 1162: a colour equal to the base colour changes nothing (returns nullopt).
    /// Otherwise the set's three settings are written, every flagged key of the current
    /// profile takes the new colour (table and file) and the row is sent; returns its result.
    std::optional<int> chooseBaseColour(Colour colour);
    /// Button 1160: the paint colour, stored with the set's settings. No key changes.
    void choosePaintColour(Colour colour);
    /// Pictures 1164 (tool 0) and 1165 (tool 1). Other values are refused (false).
    bool chooseTool(int tool);
    /// List 1198: stores the set index, loads the set and sends it. Indices outside 0..9
    /// are refused (nullopt, nothing changes).
    std::optional<int> chooseColourSet(int index);
    /// List 1198 edited: the name of the current set, kept in the list and the file.
    void renameColourSet(const std::string& name);

    /// For each profile and key button: the flag becomes true exactly when the key's colour
    /// equals the base colour remembered by the last `loadColourSet`.
    void recomputeBaseFlags();
    /// The base-colour flag of a key button in a profile; false for other controls.
    bool baseFlag(int controlId, int profile) const;

    /// Every key button (104 keys, nine G keys, Fn) with the colour of its slot in the
    /// current profile's row.
    std::vector<KeyOverlay> overlays() const;
    /// The overlay colour of one key button; nullopt for a control without a slot.
    std::optional<Colour> overlayColour(int controlId) const;

    /// Copies the factory file over profile's user colour file, byte for byte and
    /// atomically. False when the factory file cannot be read or the copy not written.
    bool restoreFactoryFile(int profile) const;

private:
    /// Loads `m_colourSet` of the current profile's file and sends the row when asked.
    int loadSet(bool sendRow = true);
    /// The current text of the current profile's file: what waits for the writer, else the
    /// file; nullopt when the file exists but cannot be read (it is then never rewritten).
    std::optional<std::string> fileText() const;
    /// Sets keys of one section of the current profile's file with one write.
    bool writeEntries(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& entries) const;
    std::vector<std::pair<std::string, std::string>> setSettings() const;
    void writeSetSettings() const;
    void setFlagForSlot(int profile, int slot, bool flag);
    int currentProfile() const;

    DeviceLink& m_link;
    ConfigMirror& m_mirror;
    KeyColourTable m_table;
    std::filesystem::path m_userPrefix;
    std::filesystem::path m_templatePrefix;
    ImmediateFileWriter m_ownWriter;
    TextFileWriter* m_writer = nullptr;
    DeviceWriteQueue* m_queue = nullptr;

    Colour m_baseColour = 0;
    Colour m_paintColour = 0;
    int m_paintTool = 0;
    int m_colourSet = 0;
    /// The base colour as last loaded: the colour that defines the flags on recomputing.
    Colour m_flagBaseColour = 0;
    std::vector<std::string> m_setNames;
    /// Base-colour flag per key button (control id) and profile.
    std::map<int, std::array<bool, 3>> m_flags;
};

// --- Support for the command-line tool ----------------------------------------------------

/// The colour sets of the current profile as the tool shows them.
struct ColourSetsSummary {
    int profile = 0;
    int colourSet = 0;
    std::vector<std::string> names;
    Colour baseColour = 0;
    Colour paintColour = 0;
    int paintTool = 0;
};
ColourSetsSummary SummariseColourSets(const ColourSets& sets, int profile);
/// A printable form: one line per set (the current one marked), then the colours and tool.
std::string FormatColourSetsSummary(const ColourSetsSummary& summary);
/// `colours load N`: N in 0..9 becomes the current set, is loaded and sent. Empty on success,
/// else an error sentence (nothing changed, nothing sent).
/// `deviceResult` (optional) receives the result of sending and reading back the set's row
/// (1 when the keyboard holds it).
std::string ApplyColourSetLoad(ColourSets& sets, const std::string& value,
                               int* deviceResult = nullptr);

/// Every key button that carries a colour: the 104 ordinary keys, G1-G9 and Fn.
std::vector<int> ColourKeyControls();

/// The seeding of the profile store: the factory colour file (`templatePrefix` + "3.userd")
/// copied byte for byte to those of the three user colour files that do not exist, each copy
/// atomic; existing files are never overwritten. Returns the number of files written.
int SeedUserColourFiles(const std::filesystem::path& templatePrefix,
                        const std::filesystem::path& userPrefix);

/// Makes sure the profile store folder exists and seeds the user colour files that are
/// missing. Returns true when the folder exists afterwards.
bool EnsureProfileStoreWithColourFiles(const std::filesystem::path& profileStore,
                                       const std::filesystem::path& templatePrefix,
                                       const std::filesystem::path& userPrefix);

} // namespace hx1
