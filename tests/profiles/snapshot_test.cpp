/*
 * Builds snapshot profile files from three key tables, the default table and a packed macro area,
 * then reads the bytes back to check them. SetUp starts all three profiles from the built-in
 * defaults and changes only profile 1's A key. The tests check the size, the header fields and the
 * decoded key entries, the macro records placed after the body, and how an area with its first
 * byte zeroed, an empty area, or a block offset outside the area is handled.
 */
#include <gtest/gtest.h>

#include "keyboard/key_record.h"
#include "macro/macro_area.h"
#include "profiles/profile_file.h"
#include "profiles/profile_files.h"

namespace hx1 {
namespace {

using testing::Bytes;
using testing::Peek;

// Walks the defaults three bytes per slot and decodes each triple, returning the first slot whose
// key matches; KeySlotCount means no slot matched, which SetUp asserts against.
size_t SlotOfKey(const KeyTable& defaults, KeyCode code)
{
    for (size_t s = 0; s < KeySlotCount; ++s) {
        if (DecodeToKey(defaults[3 * s], defaults[3 * s + 1], defaults[3 * s + 2]) == code) {
            return s;
        }
    }
    return KeySlotCount;
}

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = BuiltInDefaultMatrix();
        // All three profiles start equal to the defaults, so the one slot changed below is the
        // only difference between them.
        tables = {defaults, defaults, defaults};
        const size_t a = SlotOfKey(defaults, 0x01E);
        ASSERT_LT(a, KeySlotCount);
        // Profile 1's A key sends Left Shift.
        tables[1][3 * a] = 0x02;
        tables[1][3 * a + 1] = 0x01;
        tables[1][3 * a + 2] = 0x02;
    }
    KeyTable defaults;
    std::array<KeyTable, 3> tables;
};

TEST_F(Snapshot, FileCarriesDecodedGroupsAndTheAreasMacros)
{
    MacroList macros(2);
    macros[0].setName(u"one");
    macros[1].setEventCount(1);
    macros[1].events[0] = {100, 0x02A, 0};
    const Bytes area = *PackMacroArea(macros, true);
    const auto file = BuildSnapshotFile(tables, defaults, area);
    ASSERT_TRUE(file);
    // The body is 32832 bytes and each macro adds a 16512-byte record, so two macros give 32832 +
    // 33024 = 65856.
    ASSERT_EQ(file->size(), 32832u + 2 * 16512);
    EXPECT_EQ(CheckProfileBytes(*file), ProfileFileCheck::Valid);
    // With two macros in the area, the 16-bit field at offset 14 holds 2; it holds 0 when the area
    // yields none (see the next test).
    EXPECT_EQ(Peek<uint16_t>(*file, 14), 2);
    EXPECT_EQ(Peek<uint32_t>(*file, 16), 0u);
    EXPECT_EQ((*file)[30], 0);

    ProfileBody body;
    std::memcpy(&body, file->data(), sizeof body);
    EXPECT_EQ(body.entries[RecordIndex(1, 0x1E)], (KeyEntry{kind::KeyOrMouse, 0, 0x02A, 0, 0}));
    // Profile 0's A key was left at its default and decodes to an empty entry, while profile 1's
    // changed key gives a full entry.
    EXPECT_EQ(body.entries[RecordIndex(0, 0x1E)], KeyEntry{});
    EXPECT_EQ(body.entries[RecordIndex(2, 256 + 9)].keyId, 0x1301);
    // Only three tables are passed, so the fourth group of 512 entries stays empty.
    for (size_t i = 3 * 512; i < 4 * 512; ++i) {
        ASSERT_EQ(body.entries[i], KeyEntry{}) << i;
    }
    MacroRecord second;
    // The second record starts one record past the body.
    std::memcpy(&second, file->data() + 32832 + 16512, sizeof second);
    // Record ids count from 1, so the second block is 2.
    EXPECT_EQ(second.id, 2);
    // A block without a name is named after its number, even in an area with names.
    EXPECT_EQ(second.nameView(), u"MACRO_NEW_PREFIX2");
    EXPECT_EQ(second.events[0], (MacroEvent{100, 0x02A, 0}));
}

TEST_F(Snapshot, AreaWithoutMagicGivesNoMacros)
{
    Bytes area = *PackMacroArea(MacroList(3), false);
    area[0] = 0;
    // A zeroed first byte and an empty area both give a body-only file with a count of 0 that
    // still passes the check.
    for (const Bytes& a : {area, Bytes{}}) {
        const auto file = BuildSnapshotFile(tables, defaults, a);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), 32832u);
        EXPECT_EQ(Peek<uint16_t>(*file, 14), 0);
        EXPECT_EQ(CheckProfileBytes(*file), ProfileFileCheck::Valid);
    }
}

TEST_F(Snapshot, AreaPointingOutsideItselfIsRefused)
{
    Bytes area = *PackMacroArea(MacroList(1), false);
    area[16] = 0xF0; // the first block's offset
    // The build returns no file instead of reading past the area.
    EXPECT_FALSE(BuildSnapshotFile(tables, defaults, area));
}

} // namespace
} // namespace hx1
