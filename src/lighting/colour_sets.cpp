/*
 * Keeps the per-key colours of the lighting profiles consistent across the shared ConfigMirror
 * table, the per-profile user colour files "<prefix><n>.userd" and the device. ColourSets holds
 * the chosen set's tool, base colour, paint colour and a per-control, per-profile base flag.
 * Loading a set parses its file section into the table and flags. Each change writes entries back
 * through the TextFileWriter, whose pending text is read first so that queued edits are not lost,
 * and sends colours to the device either directly or posted on m_queue. KeyColourTable guards the
 * mirror bytes with the mirror's mutex. Free functions parse and format "r,g,b[,flag]" entries,
 * summarise sets for the command line, and seed missing user files from the factory template.
 */
#include "lighting/colour_sets.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <system_error>

#include "device/commands.h"
#include "device/memory_map.h"
#include "lighting/key_button_map.h"
#include "shell/atomic_file.h"
#include "shell/ini_file.h"

namespace hx1 {

namespace {

using namespace colour_file;

/// Reads up to `count` comma-separated decimal numbers the way "%d,%d,..." scans them: the
/// scan stops at the first field that is not a number; fields not reached keep their values.
template <size_t N> void ScanNumbers(const std::string& text, std::array<long, N>& values)
{
    // Example with N=3 and defaults {0,0,0}: "10, 20,x" gives 10, skips the space after the comma,
    // gives 20, then stops at 'x', leaving {10,20,0}. Space before a comma stops the scan: "10
    // ,20" reads only 10.
    size_t pos = 0;
    for (size_t i = 0; i < N; ++i) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        bool negative = false;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
            negative = text[pos] == '-';
            ++pos;
        }
        const size_t digitsStart = pos;
        long value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Held well inside long; anything this large is clamped by the caller anyway.
            value = std::min(value * 10 + (text[pos] - '0'), 1000000L);
            ++pos;
        }
        if (pos == digitsStart) {
            return;
        }
        // The sign is applied after the cap, so values stay within ±1000000 and cannot overflow.
        values[i] = negative ? -value : value;
        // No comma is required after the last field, so trailing text such as "1,2,3,1x" is
        // ignored.
        if (i + 1 < N) {
            if (pos >= text.size() || text[pos] != ',') {
                return;
            }
            ++pos;
        }
    }
}

// Out-of-range fields are clamped rather than wrapped: -5 becomes 0 and 300 becomes 255.
uint8_t ColourByte(long value)
{
    return static_cast<uint8_t>(std::clamp(value, 0L, 255L));
}

} // namespace

// The number is appended to the last path component, not added as a folder: prefix "/p/colour"
// with 2 gives "/p/colour2.userd".
std::filesystem::path ColourFilePath(const std::filesystem::path& prefix, int number)
{
    std::filesystem::path path = prefix;
    path += std::to_string(number) + ".userd";
    return path;
}

KeyColourEntry ParseKeyColourEntry(const std::string& text)
{
    // Missing fields keep these defaults: "0,128" gives colour (0,128,0) with the flag still set,
    // and an empty text gives red with the flag set.
    std::array<long, 4> values{255, 0, 0, 1};
    ScanNumbers(text, values);
    return KeyColourEntry{
        ColourFromRgb(ColourByte(values[0]), ColourByte(values[1]), ColourByte(values[2])),
        values[3] != 0};
}

std::string FormatKeyColourEntry(Colour colour, bool baseFlag)
{
    // Any true flag is written as ",1", the form ParseKeyColourEntry reads back.
    return FormatColourTriple(colour) + (baseFlag ? ",1" : ",0");
}

Colour ParseColourTriple(const std::string& text)
{
    std::array<long, 3> values{0, 0, 0};
    ScanNumbers(text, values);
    return ColourFromRgb(ColourByte(values[0]), ColourByte(values[1]), ColourByte(values[2]));
}

std::string FormatColourTriple(Colour colour)
{
    return std::to_string(ColourRed(colour)) + "," + std::to_string(ColourGreen(colour)) + "," +
           std::to_string(ColourBlue(colour));
}

// --- KeyColourTable ---------------------------------------------------------------------

namespace {
bool InTable(int profile, int slot)
{
    // Keeps at() and set() inside the mirror: at() answers 0 and set() does nothing for a bad
    // profile or slot.
    return profile >= 0 && profile < ProfileCount && slot >= 0 && slot < ColourSlotCount;
}
size_t TableIndex(int profile, int slot)
{
    // Each profile owns ColourRowSize bytes and each slot three bytes in red, green, blue order;
    // slot 2 of profile 1 starts at ColourRowSize + 6.
    return static_cast<size_t>(profile) * ColourRowSize + static_cast<size_t>(slot) * 3;
}
} // namespace

Colour KeyColourTable::at(int profile, int slot) const
{
    if (!InTable(profile, slot)) {
        return 0;
    }
    // The lock is taken only after the bounds check, and the same mirror mutex guards all three
    // byte accesses so a colour is never read half-written.
    std::lock_guard<std::mutex> lock(m_mirror.mutex);
    const size_t i = TableIndex(profile, slot);
    return ColourFromRgb(m_mirror.keyColours[i], m_mirror.keyColours[i + 1],
                         m_mirror.keyColours[i + 2]);
}

void KeyColourTable::set(int profile, int slot, Colour colour)
{
    if (!InTable(profile, slot)) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mirror.mutex);
    const size_t i = TableIndex(profile, slot);
    m_mirror.keyColours[i] = ColourRed(colour);
    m_mirror.keyColours[i + 1] = ColourGreen(colour);
    m_mirror.keyColours[i + 2] = ColourBlue(colour);
}

std::array<uint8_t, ColourRowSize> KeyColourTable::row(int profile) const
{
    // A bad profile gives an all-zero row without locking.
    std::array<uint8_t, ColourRowSize> bytes{};
    if (profile < 0 || profile >= ProfileCount) {
        return bytes;
    }
    std::lock_guard<std::mutex> lock(m_mirror.mutex);
    std::copy_n(m_mirror.keyColours.begin() + static_cast<long>(TableIndex(profile, 0)),
                ColourRowSize, bytes.begin());
    return bytes;
}

// --- ColourSets ---------------------------------------------------------------------------

std::vector<int> ColourKeyControls()
{
    // The order is key buttons, then G keys, then Fn. Several controls may map to one slot, so
    // callers that need slots remove duplicates.
    std::vector<int> controls;
    controls.reserve(KeyButtonCount + GKeyControls.size() + 1);
    for (const KeyButton& button : KeyButtons()) {
        controls.push_back(button.controlId);
    }
    controls.insert(controls.end(), GKeyControls.begin(), GKeyControls.end());
    controls.push_back(FnControl);
    return controls;
}

namespace {
/// The slots the colour files hold: those of the key buttons, Fn and the G keys, in the
/// order of the buttons, each once.
const std::vector<int>& FileSlots()
{
    // Built once on first use. Controls without a slot are skipped, and a slot shared by several
    // controls is kept only at its first appearance.
    static const std::vector<int> slots = [] {
        std::vector<int> result;
        std::set<int> seen;
        for (int control : ColourKeyControls()) {
            if (auto slot = KeySlotOf(control); slot && seen.insert(*slot).second) {
                result.push_back(*slot);
            }
        }
        return result;
    }();
    return slots;
}
} // namespace

// A null writer selects the object's own writer; every set name starts as DefaultSetName until
// fillColourSetList reads the file.
ColourSets::ColourSets(DeviceLink& link, ConfigMirror& mirror, std::filesystem::path userPrefix,
                       std::filesystem::path templatePrefix, TextFileWriter* writer)
    : m_link(link), m_mirror(mirror), m_table(mirror), m_userPrefix(std::move(userPrefix)),
      m_templatePrefix(std::move(templatePrefix)), m_writer(writer ? writer : &m_ownWriter),
      m_setNames(ColourSetCount, std::string(DefaultSetName))
{
    // Every colour control gets a flag entry with all flags false, so m_flags holds the same set
    // of controls for the object's whole life.
    for (int control : ColourKeyControls()) {
        m_flags[control] = {false, false, false};
    }
}

int ColourSets::currentProfile() const
{
    // The shared profile number is clamped, so an out-of-range value still names a file and a
    // table row.
    return std::clamp(m_mirror.currentProfile.load(), 0, MaxProfileIndex);
}

std::filesystem::path ColourSets::currentFile() const
{
    return ColourFilePath(m_userPrefix, currentProfile());
}

void ColourSets::setFlagForSlot(int profile, int slot, bool flag)
{
    // Sets the flag on every control that maps to the slot, since one slot may serve several
    // controls.
    for (auto& [control, flags] : m_flags) {
        if (KeySlotOf(control) == slot) {
            flags[static_cast<size_t>(profile)] = flag;
        }
    }
}

PaintResult ColourSets::paintKey(int controlId, bool effectIsCode20)
{
    PaintResult result;
    // Painting only applies under effect code 20; otherwise the result is returned as constructed.
    if (!effectIsCode20) {
        return result;
    }
    const std::optional<int> slot = KeySlotOf(controlId);
    if (!slot) {
        return result;
    }
    // Tool 0 paints the paint colour and clears the base flag; tool 1 paints the base colour and
    // sets it. Any other tool value, for example from a hand-edited file, paints nothing.
    if (m_paintTool == 0) {
        result.colour = m_paintColour;
        result.baseFlag = false;
    } else if (m_paintTool == 1) {
        result.colour = m_baseColour;
        result.baseFlag = true;
    } else {
        return result;
    }
    const int profile = currentProfile();
    result.painted = true;
    result.slot = *slot;
    m_flags[controlId][static_cast<size_t>(profile)] = result.baseFlag;

    const std::array<uint8_t, 3> rgb = {ColourRed(result.colour), ColourGreen(result.colour),
                                        ColourBlue(result.colour)};
    DeviceLink& link = m_link;
    // The link is captured by reference and everything else by value, so the lambda can run later
    // from the queue. The sequence lock keeps begin, write and end together. EndSession runs even
    // after a failure, and the first error wins over the close result.
    const auto send = [&link, rgb, slot = *slot, profile] {
        auto sequence = link.lockSequence();
        int rc = BeginSession(link);
        if (rc == result::Success) {
            rc = WriteKeyColours(link, rgb.data(), rgb.size(), slot, profile);
        }
        const int closed = EndSession(link);
        return rc == result::Success ? closed : rc;
    };
    // When queued, deviceResult is Success as soon as the send is posted; the device's own answer
    // is not reported here.
    if (m_queue) {
        m_queue->post(send, profile);
        result.deviceResult = result::Success;
    } else {
        result.deviceResult = send();
    }
    // The table and the file are updated whatever the device answered.
    m_table.set(profile, *slot, result.colour);
    result.fileWritten = writeEntries(
        SetSection(m_colourSet),
        {{std::to_string(*slot), FormatKeyColourEntry(result.colour, result.baseFlag)}});
    return result;
}

std::optional<std::string> ColourSets::fileText() const
{
    const std::filesystem::path path = currentFile();
    // A text still waiting in the writer is the file's real content; reading the disk instead
    // would drop that edit at the next write.
    if (auto waiting = m_writer->pending(path))
        return waiting;
    std::error_code ec;
    // A missing file reads as empty, so the first write creates it. An unreadable file gives
    // nullopt, which stops writeEntries rather than replacing the file with only the new entries.
    if (!std::filesystem::exists(path, ec) && !ec)
        return std::string();
    const auto bytes = ReadWholeFile(path, MaxIniFileSize);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool ColourSets::writeEntries(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& entries) const
{
    const std::optional<std::string> text = fileText();
    if (!text)
        return false;
    // An edit the INI editor refuses leaves the file untouched and reports false.
    std::optional<std::string> edited = EditIniEntries(*text, section, entries);
    if (!edited)
        return false;
    return m_writer->write(currentFile(), std::move(*edited));
}

int ColourSets::loadColourSet(bool sendRow)
{
    const std::string text = fileText().value_or(std::string());
    const std::optional<std::string_view> value = FindIniValue(text, PresentSection, PresentKey);
    // A missing or empty value selects set 0.
    const int stored = value && !value->empty() ? ParseProfileInt(*value) : 0;
    // A hand-edited file may name a set that does not exist; the list only has ten.
    m_colourSet = (stored >= 0 && stored < ColourSetCount) ? stored : 0;
    return loadSet(sendRow);
}

int ColourSets::loadSet(bool sendRow)
{
    // One read and one pass over the file for the whole set.
    const std::string text = fileText().value_or(std::string());
    // The map holds views into `text`, which stays alive for the whole function.
    const std::map<std::string, std::string_view> values =
        IniSectionValues(text, SetSection(m_colourSet));
    const auto read = [&values](const std::string& key, std::string_view fallback) {
        const auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    };
    // A missing tool key gives tool 0; missing colour keys give DefaultColourTriple.
    const std::string_view tool = read(ToolKey, "");
    m_paintTool = tool.empty() ? 0 : ParseProfileInt(tool);
    m_baseColour = ParseColourTriple(std::string(read(BaseColourKey, DefaultColourTriple)));
    m_paintColour = ParseColourTriple(std::string(read(PaintColourKey, DefaultColourTriple)));
    // Records the base colour as it was at load; recomputeBaseFlags compares against this value,
    // and chooseBaseColour does not change it.
    m_flagBaseColour = m_baseColour;

    const int profile = currentProfile();
    // Only the file's slots are loaded; a slot without an entry takes DefaultKeyEntry.
    for (int slot : FileSlots()) {
        const KeyColourEntry entry =
            ParseKeyColourEntry(std::string(read(std::to_string(slot), DefaultKeyEntry)));
        m_table.set(profile, slot, entry.colour);
        setFlagForSlot(profile, slot, entry.baseFlag);
    }
    // With sendRow false, only the table and flags change and the device is not touched.
    return sendRow ? sendColourRow() : result::Success;
}

int ColourSets::sendColourRow()
{
    const int profile = currentProfile();
    const std::array<uint8_t, ColourRowSize> row = m_table.row(profile);
    DeviceLink& link = m_link;
    const auto send = [&link, row, profile] {
        // Chunk k covers bytes k*chunkBytes onward and starts at slot k*ColourRowChunkSlots, so
        // the chunks cover the row in order.
        constexpr size_t chunkBytes = ColourRowChunkSlots * 3;
        auto sequence = link.lockSequence();
        int rc = BeginSession(link);
        // Writing stops at the first failing chunk; EndSession still runs, and its result counts
        // only when every write succeeded.
        for (int chunk = 0; chunk < ColourRowChunks && rc == result::Success; ++chunk) {
            rc = WriteKeyColours(link, row.data() + static_cast<size_t>(chunk) * chunkBytes,
                                 chunkBytes, chunk * ColourRowChunkSlots, profile);
        }
        const int closed = EndSession(link);
        if (rc == result::Success) {
            rc = closed;
        }
        // An acknowledged row is not yet a stored one: read it back.
        for (int chunk = 0; chunk < ColourRowChunks && rc == result::Success; ++chunk) {
            std::array<uint8_t, ReportDataSize> back{};
            rc =
                ReadKeyColours(link, back.data(), chunkBytes, chunk * ColourRowChunkSlots, profile);
            // Read-back runs only after a fully successful write and session close, and stops at
            // the first chunk whose bytes differ from those sent.
            if (rc == result::Success &&
                !std::equal(back.begin(), back.begin() + chunkBytes,
                            row.begin() +
                                static_cast<ptrdiff_t>(static_cast<size_t>(chunk) * chunkBytes))) {
                rc = result::Mismatch;
            }
        }
        return rc;
    };
    if (m_queue) {
        // The row as it is now holds every key painted before: it replaces their writes that
        // have not gone out yet.
        m_queue->post(send, profile, true);
        // Success here means only that the row was posted.
        return result::Success;
    }
    return send();
}

void ColourSets::fillColourSetList()
{
    const std::string text = fileText().value_or(std::string());
    const std::map<std::string, std::string_view> names = IniSectionValues(text, NamesSection);
    // All names are reset first, so a set without an entry under its decimal index shows
    // DefaultSetName.
    m_setNames.assign(ColourSetCount, std::string());
    for (int i = 0; i < ColourSetCount; ++i) {
        const auto it = names.find(std::to_string(i));
        m_setNames[static_cast<size_t>(i)] =
            it == names.end() ? std::string(DefaultSetName) : std::string(it->second);
    }
}

std::vector<std::pair<std::string, std::string>> ColourSets::setSettings() const
{
    // All three set settings are written together whenever any one of them changes.
    return {{ToolKey, std::to_string(m_paintTool)},
            {BaseColourKey, FormatColourTriple(m_baseColour)},
            {PaintColourKey, FormatColourTriple(m_paintColour)}};
}

void ColourSets::writeSetSettings() const
{
    writeEntries(SetSection(m_colourSet), setSettings());
}

std::optional<int> ColourSets::chooseBaseColour(Colour colour)
{
    // Choosing the current base colour writes and sends nothing and returns nullopt.
    if (colour == m_baseColour) {
        return std::nullopt;
    }
    m_baseColour = colour;

    // The set's settings and every recoloured key go to the file in one write.
    const int profile = currentProfile();
    // Only keys flagged as base-coloured in the current profile follow the new base colour. The
    // done set stops a slot shared by several controls from being written twice.
    std::vector<std::pair<std::string, std::string>> entries = setSettings();
    std::set<int> done;
    for (const auto& [control, flags] : m_flags) {
        if (!flags[static_cast<size_t>(profile)]) {
            continue;
        }
        const std::optional<int> slot = KeySlotOf(control);
        if (!slot || !done.insert(*slot).second) {
            continue;
        }
        m_table.set(profile, *slot, colour);
        entries.emplace_back(std::to_string(*slot), FormatKeyColourEntry(colour, true));
    }
    writeEntries(SetSection(m_colourSet), entries);
    // The result is the device result of sending the whole row, whether or not the file write
    // succeeded.
    return sendColourRow();
}

void ColourSets::choosePaintColour(Colour colour)
{
    // The new paint colour applies only to later paints; nothing is sent to the device.
    m_paintColour = colour;
    writeSetSettings();
}

bool ColourSets::chooseTool(int tool)
{
    // Only tools 0 and 1 are accepted, matching the two branches of paintKey.
    if (tool != 0 && tool != 1) {
        return false;
    }
    m_paintTool = tool;
    writeSetSettings();
    return true;
}

std::optional<int> ColourSets::chooseColourSet(int index)
{
    if (index < 0 || index >= ColourSetCount) {
        return std::nullopt;
    }
    m_colourSet = index;
    // The result of writing the present-set entry is ignored.
    writeEntries(PresentSection, {{PresentKey, std::to_string(index)}});
    // Loaded by the chosen index rather than re-read from the file, so that a file that
    // cannot be written still shows and sends the chosen set.
    return loadSet();
}

void ColourSets::renameColourSet(const std::string& name)
{
    // The index relies on m_colourSet being in range, which loadColourSet and chooseColourSet both
    // enforce.
    m_setNames[static_cast<size_t>(m_colourSet)] = name;
    writeEntries(NamesSection, {{std::to_string(m_colourSet), name}});
}

void ColourSets::recomputeBaseFlags()
{
    for (auto& [control, flags] : m_flags) {
        const std::optional<int> slot = KeySlotOf(control);
        if (!slot) {
            continue;
        }
        for (int p = 0; p < ProfileCount; ++p) {
            // A key counts as base-coloured in a profile when its table colour equals the base
            // colour recorded at the last load.
            flags[static_cast<size_t>(p)] = m_table.at(p, *slot) == m_flagBaseColour;
        }
    }
}

bool ColourSets::baseFlag(int controlId, int profile) const
{
    if (profile < 0 || profile >= ProfileCount) {
        return false;
    }
    // An unknown control, or a bad profile, reads as not base-coloured.
    const auto it = m_flags.find(controlId);
    return it != m_flags.end() && it->second[static_cast<size_t>(profile)];
}

std::vector<KeyOverlay> ColourSets::overlays() const
{
    std::vector<KeyOverlay> result;
    const int profile = currentProfile();
    for (int control : ColourKeyControls()) {
        const int slot = *KeySlotOf(control);
        result.push_back(KeyOverlay{control, slot, m_table.at(profile, slot)});
    }
    return result;
}

std::optional<Colour> ColourSets::overlayColour(int controlId) const
{
    const std::optional<int> slot = KeySlotOf(controlId);
    if (!slot) {
        return std::nullopt;
    }
    return m_table.at(currentProfile(), *slot);
}

bool ColourSets::restoreFactoryFile(int profile) const
{
    // If the template cannot be read, nothing is written and the result is false.
    const auto bytes =
        ReadWholeFile(ColourFilePath(m_templatePrefix, FactoryColourFileNumber), MaxIniFileSize);
    // Through the writer, so that an edit still waiting for it cannot land after the copy.
    return bytes && m_writer->write(ColourFilePath(m_userPrefix, profile),
                                    std::string(bytes->begin(), bytes->end()));
}

// --- Command-line support -------------------------------------------------------------------

ColourSetsSummary SummariseColourSets(const ColourSets& sets, int profile)
{
    ColourSetsSummary s;
    s.profile = profile;
    s.colourSet = sets.colourSet();
    s.names = sets.setNames();
    s.baseColour = sets.baseColour();
    s.paintColour = sets.paintColour();
    s.paintTool = sets.paintTool();
    return s;
}

std::string FormatColourSetsSummary(const ColourSetsSummary& s)
{
    // Profiles are shown counting from 1, and the current set is marked with "* ".
    std::string text = "colour sets of profile " + std::to_string(s.profile + 1) + ":\n";
    for (size_t i = 0; i < s.names.size(); ++i) {
        text += (static_cast<int>(i) == s.colourSet ? "* " : "  ") + std::to_string(i) + " " +
                s.names[i] + "\n";
    }
    text += "base colour: " + FormatColourTriple(s.baseColour) + "\n";
    text += "paint colour: " + FormatColourTriple(s.paintColour) + "\n";
    text += "tool: " + std::to_string(s.paintTool) + "\n";
    return text;
}

std::string ApplyColourSetLoad(ColourSets& sets, const std::string& value, int* deviceResult)
{
    // Only a single digit is accepted, so "10", " 3" and "" are refused with a message. An empty
    // return means the set was loaded.
    const bool digit = value.size() == 1 && value[0] >= '0' && value[0] <= '9';
    if (!digit) {
        return "colour set must be a number from 0 to 9, got \"" + value + "\"";
    }
    const std::optional<int> rc = sets.chooseColourSet(value[0] - '0');
    if (deviceResult != nullptr) {
        *deviceResult = rc.value_or(result::Success);
    }
    return {};
}

// --- Profile store seeding -----------------------------------------------------------------

int SeedUserColourFiles(const std::filesystem::path& templatePrefix,
                        const std::filesystem::path& userPrefix)
{
    // The template is read only when at least one user file is missing.
    std::error_code ec;
    std::vector<std::filesystem::path> missing;
    for (int p = 0; p < ProfileCount; ++p) {
        const std::filesystem::path file = ColourFilePath(userPrefix, p);
        // A file the user has, even an empty or odd one, holds the user's sets.
        if (!std::filesystem::exists(file, ec) && !ec) {
            missing.push_back(file);
        }
    }
    if (missing.empty()) {
        return 0;
    }
    const auto bytes =
        ReadWholeFile(ColourFilePath(templatePrefix, FactoryColourFileNumber), MaxIniFileSize);
    // An unreadable template seeds nothing and returns 0.
    if (!bytes) {
        return 0;
    }
    int written = 0;
    for (const std::filesystem::path& file : missing) {
        // Each file is written on its own, so one failure does not stop the others; the count
        // covers only successful writes.
        if (WriteFileAtomically(file, *bytes)) {
            ++written;
        }
    }
    return written;
}

bool EnsureProfileStoreWithColourFiles(const std::filesystem::path& profileStore,
                                       const std::filesystem::path& templatePrefix,
                                       const std::filesystem::path& userPrefix)
{
    std::error_code ec;
    // Errors from creating the folder are ignored; the second directory check decides the result.
    if (!std::filesystem::is_directory(profileStore, ec)) {
        std::filesystem::create_directories(profileStore, ec);
    }
    // Seeded whenever a file is missing, not only when the folder is new: whoever made the
    // folder first (the window, the profile store of the cache file) must not leave the user
    // without the factory sets.
    if (std::filesystem::is_directory(profileStore, ec)) {
        SeedUserColourFiles(templatePrefix, userPrefix);
        // The result is true once the folder exists, even if no file could be seeded.
        return true;
    }
    return false;
}

} // namespace hx1
