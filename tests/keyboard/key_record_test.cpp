/*
 * Checks the three-byte key records of a keyboard table. DecodeToKey reads one record as a key
 * code. DecodeTable turns a whole table into a group of key entries by comparing each slot with
 * its default. EncodeTable writes a group back from the defaults, the keyboard's current table and
 * a macro-position lookup. A record the group cannot express is kept on its entry, so it encodes
 * back unchanged until the entry is reassigned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "keyboard/key_record.h"

namespace hx1 {
namespace {

struct DecodeCase {
    KeyAssignment record;
    KeyCode code;
};

TEST(DecodeToKey, FollowsTheRecordKind)
{
    // The first byte is the record kind. Mouse (1) uses 1 with a single button bit, or 5 with
    // wheel 1 or 0xFF. Keyboard (2) reads a usage when the second byte is 2, and modifier bits
    // when it is 1 or 0, lowest bit winning, so 0x20 gives Right Shift. Consumer (3) joins bytes
    // two and three, so 0x83, 0x01 is usage 0x183. Kind 4 with a nonzero third byte gives 0. Kind
    // 6 with 0xA2 maps 1..0x12 to 0x200..0x211. Kind 5 and unknown kinds give 0.
    const std::vector<DecodeCase> cases = {
        {{0x00, 0x00, 0x00}, 0},     {{0x01, 0x01, 0x01}, 0x171}, {{0x01, 0x01, 0x02}, 0x172},
        {{0x01, 0x01, 0x04}, 0x173}, {{0x01, 0x01, 0x03}, 0},     {{0x01, 0x05, 0x01}, 0x161},
        {{0x01, 0x05, 0xFF}, 0x162}, {{0x01, 0x05, 0x02}, 0},     {{0x01, 0x02, 0x01}, 0},
        {{0x02, 0x02, 0x04}, 0x01E}, {{0x02, 0x02, 0xE5}, 0x036}, {{0x02, 0x02, 0x00}, 0},
        {{0x02, 0x01, 0x02}, 0x02A}, {{0x02, 0x00, 0x20}, 0x036}, {{0x02, 0x01, 0x00}, 0},
        {{0x03, 0xE9, 0x00}, 0x130}, {{0x03, 0x83, 0x01}, 0x16D}, {{0x03, 0x00, 0x01}, 0},
        {{0x04, 0x81, 0x00}, 0x15E}, {{0x04, 0x83, 0x00}, 0x163}, {{0x04, 0x81, 0x01}, 0},
        {{0x05, 0x01, 0x00}, 0},     {{0x05, 0x00, 0x00}, 0},     {{0x06, 0xA2, 0x01}, 0x200},
        {{0x06, 0xA2, 0x12}, 0x211}, {{0x06, 0xA2, 0x00}, 0},     {{0x06, 0xA2, 0x13}, 0},
        {{0x06, 0xA1, 0x01}, 0},     {{0x07, 0x02, 0x04}, 0},     {{0xFF, 0x02, 0x04}, 0},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(DecodeToKey(c.record[0], c.record[1], c.record[2]), c.code)
            << std::hex << int(c.record[0]) << ' ' << int(c.record[1]) << ' ' << int(c.record[2]);
    }
}

// A table is a flat byte array with three consecutive bytes per slot, so slot 19 is bytes 57..59.
KeyAssignment Slot(const KeyTable& table, size_t slot)
{
    return {table[slot * 3], table[slot * 3 + 1], table[slot * 3 + 2]};
}

void SetSlot(KeyTable& table, size_t slot, KeyAssignment record)
{
    std::copy(record.begin(), record.end(), table.begin() + slot * 3);
}

// The key the slot's record names, or 0 when it names none.
KeyCode SlotKey(const KeyTable& table, size_t slot)
{
    const KeyAssignment r = Slot(table, slot);
    return DecodeToKey(r[0], r[1], r[2]);
}

TEST(BuiltInDefaultMatrix, SlotsCarryTheirKeys)
{
    const KeyTable& d = BuiltInDefaultMatrix();
    // Slots such as 0, 6, 23 and 47 name no key: their record is either all zero or of a kind that
    // never decodes to a key. Slot 0 and slot 53, for example, are kind-5 records.
    const std::vector<std::pair<size_t, KeyCode>> cases = {
        {0, 0},      {5, 0},  {6, 0},      {8, 0x001},  {12, 0x02A}, {13, 0x01D}, {19, 0x01E},
        {21, 0x15B}, {23, 0}, {29, 0x038}, {35, 0x020}, {38, 0x137}, {45, 0x138}, {46, 0x046},
        {47, 0},     {53, 0}, {61, 0x15D}, {62, 0x045}, {63, 0},     {125, 0},
    };
    for (const auto& [slot, code] : cases) {
        EXPECT_EQ(SlotKey(d, slot), code) << "slot " << slot;
    }
    EXPECT_EQ(Slot(d, 0), (KeyAssignment{0x05, 0x00, 0x00}));
    EXPECT_EQ(Slot(d, 53), (KeyAssignment{0x05, 0x02, 0x02}));
    EXPECT_EQ(Slot(d, 47), (KeyAssignment{0x00, 0x00, 0x00}));

    std::set<KeyCode> keys;
    size_t filled = 0;
    // Of all slots, 52 hold a nonzero record but only 45 name a key, and no key is named by two
    // slots.
    for (size_t slot = 0; slot < KeySlotCount; ++slot) {
        filled += Slot(d, slot) != KeyAssignment{0, 0, 0} ? 1 : 0;
        const KeyCode key = SlotKey(d, slot);
        if (key != 0) {
            EXPECT_TRUE(keys.insert(key).second) << "key in two slots: " << std::hex << key;
        }
    }
    EXPECT_EQ(filled, 52u);
    EXPECT_EQ(keys.size(), 45u);
}

// A group as decoding starts it: all zero but the key ids of the G-key records.
std::vector<KeyEntry> FreshGroup()
{
    // Entries 256..264 and 265..273 are two runs of nine G-key entries. Only their key ids are
    // nonzero: 0x0301 up for the first run and 0x1301 up for the second.
    std::vector<KeyEntry> group(KeyEntriesPerGroup);
    for (int i = 0; i < 9; ++i) {
        group[256 + i].keyId = static_cast<uint16_t>(0x0301 + i);
        group[265 + i].keyId = static_cast<uint16_t>(0x1301 + i);
    }
    return group;
}

std::vector<KeyEntry> Decode(const KeyTable& table, const KeyTable& defaults)
{
    // Start from garbage so that the decoder's clearing is checked too.
    std::vector<KeyEntry> group(KeyEntriesPerGroup, KeyEntry{7, 7, 7, 7, 7});
    DecodeTable(table, defaults, group.data());
    return group;
}

constexpr size_t SlotA = 19;      // default 02 02 04
constexpr uint16_t EntryA = 0x1E; // A's entry code

// Looks macros up by id in a list of ids, as the image's macro list does.
MacroPositionLookup MacroIds(std::vector<uint32_t> ids)
{
    // Returns the id's index in the list, or 0 when it is absent, so a missing id encodes like the
    // first one. With ids {1,2,3,4}, id 4 gives 3.
    return [ids = std::move(ids)](uint32_t id) -> uint8_t {
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? 0 : static_cast<uint8_t>(it - ids.begin());
    };
}

struct TableCase {
    const char* what;
    KeyAssignment record;
    KeyEntry entry;
    /// The entry would not encode back to the record, so it keeps the record itself.
    bool kept = false;
};

TEST(DecodeTable, SlotDifferingFromItsDefault)
{
    // Each record replaces slot A's default of 02 02 04 and decodes onto entry 0x1E. As an
    // example, 02 02 E5 decodes to Right Shift 0x036, which would encode as modifier record 02 01
    // 20, so the record is kept. A macro byte of 3 becomes value 4, one more than the byte.
    const std::vector<TableCase> cases = {
        {"modifier on a key", {0x02, 0x01, 0x02}, {kind::KeyOrMouse, 0, 0x02A}},
        {"no modifier bit", {0x02, 0x01, 0x00}, {kind::KeyOrMouse, 0, 0}, true},
        {"two modifier bits", {0x02, 0x01, 0x03}, {kind::KeyOrMouse, 0, 0x01D}, true},
        {"another key", {0x02, 0x02, 0x05}, {kind::KeyOrMouse, 0, 0x030}},
        {"modifier by its usage", {0x02, 0x02, 0xE5}, {kind::KeyOrMouse, 0, 0x036}, true},
        {"media usage on the keyboard page", {0x02, 0x02, 0xC0}, {kind::KeyOrMouse, 0, 0x130}},
        {"usage without a key", {0x02, 0x02, 0x00}, {kind::Disabled, 0, 0}, true},
        {"keyboard record of unknown form", {0x02, 0x03, 0x04}, {kind::Disabled, 0, 0}, true},
        {"wheel down", {0x01, 0x05, 0xFF}, {kind::KeyOrMouse, 0, 0x162}},
        {"wheel up", {0x01, 0x05, 0x01}, {kind::KeyOrMouse, 0, 0x161}},
        {"middle button", {0x01, 0x01, 0x04}, {kind::KeyOrMouse, 0, 0x173}},
        {"two buttons at once", {0x01, 0x01, 0x03}, {kind::Disabled, 0, 0}, true},
        {"unknown mouse record", {0x01, 0x07, 0x01}, {kind::Disabled, 0, 0}, true},
        {"macro 3", {0x05, 0x01, 0x03}, {kind::Macro, 0, 4}},
        {"macro 255", {0x05, 0x01, 0xFF}, {kind::Macro, 0, 256}},
        {"stop macro", {0x05, 0x02, 0x00}, {kind::StopMacro, 0, 0}},
        {"stop macro with a value byte", {0x05, 0x02, 0x07}, {kind::StopMacro, 0, 0}, true},
        {"function 7", {0x05, 0x05, 0x07}, {kind::Function, 0, 7}},
        {"unknown macro record", {0x05, 0x03, 0x00}, {kind::Disabled, 0, 0}, true},
        {"V+", {0x03, 0xE9, 0x00}, {kind::Media, 0, 6}},
        {"media player", {0x03, 0x83, 0x01}, {kind::Media, 0, 0}},
        {"consumer usage outside the media list", {0x03, 0x00, 0x01}, {kind::Disabled, 0, 0}, true},
        {"consumer usage 0x196", {0x03, 0x96, 0x01}, {kind::Disabled, 0, 0}, true},
        {"nothing", {0x00, 0x00, 0x00}, {kind::Disabled, 0, 0}},
        {"nothing with value bytes", {0x00, 0x01, 0x02}, {kind::Disabled, 0, 0}, true},
        {"system control", {0x04, 0x81, 0x00}, {kind::Disabled, 0, 0}, true},
        {"G key", {0x06, 0xA2, 0x01}, {kind::Disabled, 0, 0}, true},
        {"unknown record kind", {0x09, 0x01, 0x02}, {kind::Disabled, 0, 0}, true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        KeyTable table = BuiltInDefaultMatrix();
        SetSlot(table, SlotA, c.record);
        std::vector<KeyEntry> expected = FreshGroup();
        // Only entry A may differ from the fresh group.
        expected[EntryA] = c.entry;
        if (c.kept) {
            KeepRecord(expected[EntryA], c.record);
        }
        const std::vector<KeyEntry> group = Decode(table, BuiltInDefaultMatrix());
        EXPECT_EQ(group, expected);
        EXPECT_EQ(HasKeptRecord(group[EntryA]), c.kept);
        // Whatever the program can or cannot name, the record goes back as it was read (a
        // macro record only while the list has the macro it plays).
        if (c.entry.kind != kind::Macro || c.entry.value <= 4) {
            const KeyTable out =
                EncodeTable(BuiltInDefaultMatrix(), table, group.data(), MacroIds({1, 2, 3, 4}));
            EXPECT_EQ(Slot(out, SlotA), c.record);
        }
    }
}

TEST(KeptRecord, AnyAssignmentOfTheKeyDropsIt)
{
    // 0x196 is not in the media list, so entry A decodes to Disabled with the record kept. Each
    // edit below must then encode from the new entry, even when value2 and value3 are copied and
    // only the kind changes.
    KeyTable table = BuiltInDefaultMatrix();
    SetSlot(table, SlotA, {0x03, 0x96, 0x01});
    std::vector<KeyEntry> group = Decode(table, BuiltInDefaultMatrix());
    ASSERT_TRUE(HasKeptRecord(group[EntryA]));
    // The key settings dialog builds a new entry; a macro deletion changes only the kind.
    const std::vector<std::pair<const char*, KeyEntry>> edits = {
        {"assigned B", {kind::KeyOrMouse, 0, 0x030}},
        {"assigned disabled", {kind::Disabled, 0, 0}},
        {"kind changed in place",
         {kind::Default, 0, 0, group[EntryA].value2, group[EntryA].value3}},
    };
    // B's usage record, the empty record, and slot A's default for kind Default.
    const std::vector<KeyAssignment> expected = {
        {0x02, 0x02, 0x05}, {0x00, 0x00, 0x00}, {0x02, 0x02, 0x04}};
    for (size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(edits[i].first);
        std::vector<KeyEntry> edited = group;
        edited[EntryA] = edits[i].second;
        const KeyTable out =
            EncodeTable(BuiltInDefaultMatrix(), table, edited.data(), MacroIds({}));
        EXPECT_EQ(Slot(out, SlotA), expected[i]);
    }
}

TEST(DecodeTable, TableEqualToTheDefaultGivesDefaultFunctions)
{
    // When every slot equals its default, the group stays exactly as FreshGroup builds it.
    EXPECT_EQ(Decode(BuiltInDefaultMatrix(), BuiltInDefaultMatrix()), FreshGroup());
}

TEST(DecodeTable, SlotsWithoutAKeyAreIgnored)
{
    // The defaults of slots 0, 7 and 53 name no key, so changes there have no entry to land on and
    // the group stays fresh.
    KeyTable table = BuiltInDefaultMatrix();
    SetSlot(table, 0, {0x02, 0x02, 0x04});  // default 05 00 00
    SetSlot(table, 7, {0x05, 0x01, 0x00});  // default 00 00 00
    SetSlot(table, 53, {0x00, 0x00, 0x00}); // default 05 02 02
    EXPECT_EQ(Decode(table, BuiltInDefaultMatrix()), FreshGroup());
}

// The keyboard's current table: the default matrix with every fixed slot and slot A changed,
// so that a record taken from it is told apart from one taken from the defaults.
KeyTable CurrentTable()
{
    KeyTable current = BuiltInDefaultMatrix();
    for (size_t slot : FixedSlots) {
        // The third byte is the slot number, so each fixed slot's record is unique and easy to
        // trace.
        SetSlot(current, slot, {0x05, 0x05, static_cast<uint8_t>(slot)});
    }
    SetSlot(current, SlotA, {0x03, 0x8A, 0x01});
    return current;
}

struct EncodeCase {
    const char* what;
    KeyEntry entry;
    KeyAssignment record;
};

TEST(EncodeTable, RecordFollowsTheKind)
{
    // Default writes the slot's built-in record. Program writes the current table's record, the 03
    // 8A 01 set by CurrentTable. TextBlock, unknown kinds and media index 18 write zeros. Keys
    // without a keyboard usage, G keys and values beyond key codes write 02 02 00. Function writes
    // only the low byte, so 0x107 gives 07. Media 17 writes 03 8A 01.
    const std::vector<EncodeCase> cases = {
        {"default", {kind::Default, 0, 0}, {0x02, 0x02, 0x04}},
        {"disabled", {kind::Disabled, 0, 0}, {0x00, 0x00, 0x00}},
        {"text block", {kind::TextBlock, 0, 16}, {0x00, 0x00, 0x00}},
        {"launch program keeps the keyboard's record", {kind::Program, 0, 16}, {0x03, 0x8A, 0x01}},
        {"Left Ctrl", {kind::KeyOrMouse, 0, 0x01D}, {0x02, 0x01, 0x01}},
        {"Left Shift", {kind::KeyOrMouse, 0, 0x02A}, {0x02, 0x01, 0x02}},
        {"Left Alt", {kind::KeyOrMouse, 0, 0x038}, {0x02, 0x01, 0x04}},
        {"Left Win", {kind::KeyOrMouse, 0, 0x15B}, {0x02, 0x01, 0x08}},
        {"Right Ctrl", {kind::KeyOrMouse, 0, 0x11D}, {0x02, 0x01, 0x10}},
        {"Right Shift", {kind::KeyOrMouse, 0, 0x036}, {0x02, 0x01, 0x20}},
        {"Right Alt", {kind::KeyOrMouse, 0, 0x138}, {0x02, 0x01, 0x40}},
        {"Right Win", {kind::KeyOrMouse, 0, 0x15C}, {0x02, 0x01, 0x80}},
        {"Right Shift (E0)", {kind::KeyOrMouse, 0, 0x136}, {0x02, 0x02, 0xE5}},
        {"wheel up", {kind::KeyOrMouse, 0, 0x161}, {0x01, 0x05, 0x01}},
        {"wheel down", {kind::KeyOrMouse, 0, 0x162}, {0x01, 0x05, 0xFF}},
        {"left button", {kind::KeyOrMouse, 0, 0x171}, {0x01, 0x01, 0x01}},
        {"right button", {kind::KeyOrMouse, 0, 0x172}, {0x01, 0x01, 0x02}},
        {"middle button", {kind::KeyOrMouse, 0, 0x173}, {0x01, 0x01, 0x04}},
        {"B", {kind::KeyOrMouse, 0, 0x030}, {0x02, 0x02, 0x05}},
        {"media key code", {kind::KeyOrMouse, 0, 0x130}, {0x02, 0x02, 0xC0}},
        {"key without usage", {kind::KeyOrMouse, 0, 0x054}, {0x02, 0x02, 0x00}},
        {"system-control key", {kind::KeyOrMouse, 0, 0x15E}, {0x02, 0x02, 0x00}},
        {"G key", {kind::KeyOrMouse, 0, 0x200}, {0x02, 0x02, 0x00}},
        {"value beyond key codes", {kind::KeyOrMouse, 0, 0x1001E}, {0x02, 0x02, 0x00}},
        {"macro id 4", {kind::Macro, 1, 4}, {0x05, 0x01, 0x03}},
        {"macro id 2", {kind::Macro, 1, 2}, {0x05, 0x01, 0x01}},
        {"vanished macro", {kind::Macro, 1, 9}, {0x05, 0x01, 0x00}},
        {"stop macro", {kind::StopMacro, 0, 0}, {0x05, 0x02, 0x00}},
        {"V+", {kind::Media, 0, 6}, {0x03, 0xE9, 0x00}},
        {"media player", {kind::Media, 0, 0}, {0x03, 0x83, 0x01}},
        {"mail", {kind::Media, 0, 17}, {0x03, 0x8A, 0x01}},
        {"media index beyond the list", {kind::Media, 0, 18}, {0x00, 0x00, 0x00}},
        {"function", {kind::Function, 0, 0x107}, {0x05, 0x05, 0x07}},
        {"unknown kind", {9, 0, 1}, {0x00, 0x00, 0x00}},
    };
    const KeyTable current = CurrentTable();
    const auto macros = MacroIds({1, 2, 3, 4});
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<KeyEntry> group = FreshGroup();
        group[EntryA] = c.entry;
        const KeyTable out = EncodeTable(BuiltInDefaultMatrix(), current, group.data(), macros);
        // The expectation is the encoding of an untouched group with only slot A replaced, so no
        // other slot may change.
        KeyTable expected =
            EncodeTable(BuiltInDefaultMatrix(), current, FreshGroup().data(), macros);
        SetSlot(expected, SlotA, c.record);
        EXPECT_EQ(out, expected);
    }
}

TEST(EncodeTable, DefaultGroupGivesTheDefaultsExceptFixedSlots)
{
    const KeyTable current = CurrentTable();
    // The group decoded from the defaults alone holds no assignments besides the G-key ids.
    const KeyTable out =
        EncodeTable(BuiltInDefaultMatrix(), current,
                    Decode(BuiltInDefaultMatrix(), BuiltInDefaultMatrix()).data(), MacroIds({}));
    for (size_t slot = 0; slot < KeySlotCount; ++slot) {
        // Fixed slots whose default names a key carry the keyboard's record; 23, 47 and 53
        // name none and keep their default.
        const bool fromCurrent = slot == 29 || slot == 35;
        const KeyTable& source = fromCurrent ? current : BuiltInDefaultMatrix();
        EXPECT_EQ(Slot(out, slot), Slot(source, slot)) << "slot " << slot;
    }
}

TEST(EncodeTable, FixedSlotIgnoresItsEntry)
{
    std::vector<KeyEntry> group = FreshGroup();
    // The keys of fixed slots 29 and 35 are reassigned, yet both slots still carry the current
    // table's records.
    group[0x38] = {kind::KeyOrMouse, 0, 0x01E}; // Left Alt, slot 29
    group[0x20] = {kind::Disabled, 0, 0};       // D, slot 35
    const KeyTable current = CurrentTable();
    const KeyTable out = EncodeTable(BuiltInDefaultMatrix(), current, group.data(), MacroIds({}));
    EXPECT_EQ(Slot(out, 29), Slot(current, 29));
    EXPECT_EQ(Slot(out, 35), Slot(current, 35));
}

TEST(EncodeTable, MissingMacroLookupGivesTheFirstMacro)
{
    std::vector<KeyEntry> group = FreshGroup();
    group[EntryA] = {kind::Macro, 1, 3};
    // With an empty lookup the macro record gets position byte 0, the same as the first macro.
    const KeyTable out =
        EncodeTable(BuiltInDefaultMatrix(), CurrentTable(), group.data(), MacroPositionLookup{});
    EXPECT_EQ(Slot(out, SlotA), (KeyAssignment{0x05, 0x01, 0x00}));
}

TEST(KeyTableRoundTrip, DecodedRecordsEncodeBack)
{
    // Records the group can express. Decoding against the defaults and encoding with the table
    // itself as current must reproduce the table byte for byte.
    const std::vector<KeyAssignment> records = {
        {0x02, 0x01, 0x02}, {0x05, 0x01, 0x03}, {0x03, 0xE9, 0x00},
        {0x01, 0x05, 0xFF}, {0x01, 0x01, 0x02}, {0x02, 0x02, 0x2C},
        {0x05, 0x02, 0x00}, {0x05, 0x05, 0x0A}, {0x00, 0x00, 0x00},
    };
    const auto macros = MacroIds({1, 2, 3, 4});
    for (const KeyAssignment& record : records) {
        SCOPED_TRACE(testing::PrintToString(record));
        KeyTable table = BuiltInDefaultMatrix();
        SetSlot(table, SlotA, record);
        const std::vector<KeyEntry> group = Decode(table, BuiltInDefaultMatrix());
        const KeyTable out = EncodeTable(BuiltInDefaultMatrix(), table, group.data(), macros);
        EXPECT_EQ(out, table);
    }
}

TEST(KeyTableRoundTrip, GKeysUseTheirRecordsAndKeepTheirIds)
{
    KeyTable defaults = BuiltInDefaultMatrix();
    // The G-key defaults make the changed slots 6 and 7 decode onto G-key entries 256 (0x200) and
    // 273 (0x211), keeping each entry's key id.
    SetSlot(defaults, 6, {0x06, 0xA2, 0x01}); // G1 of page A
    SetSlot(defaults, 7, {0x06, 0xA2, 0x12}); // G9 of page B
    KeyTable table = defaults;
    SetSlot(table, 6, {0x05, 0x01, 0x00});
    SetSlot(table, 7, {0x03, 0xE2, 0x00});

    const std::vector<KeyEntry> group = Decode(table, defaults);
    std::vector<KeyEntry> expected = FreshGroup();
    // Macro byte 0 becomes value 1, and consumer usage 0xE2 sits at media index 7.
    expected[256] = {kind::Macro, 0x0301, 1};
    expected[273] = {kind::Media, 0x1309, 7};
    EXPECT_EQ(group, expected);

    // MacroIds({1}) maps id 1 back to byte 0, so the table returns unchanged.
    const KeyTable out = EncodeTable(defaults, table, group.data(), MacroIds({1}));
    EXPECT_EQ(out, table);
}

} // namespace
} // namespace hx1
