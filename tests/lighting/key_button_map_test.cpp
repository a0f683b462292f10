/*
 * Checks the fixed table of keyboard buttons: 104 buttons with distinct controls, slots and entry
 * codes, none using FnSlot or GKeySlot. It also checks how scan codes fold into entry codes and
 * that lookups by control, slot and entry code all return the same table entry. G-keys share
 * GKeySlot and Fn has its own slot.
 */
#include "lighting/key_button_map.h"

#include <gtest/gtest.h>

#include <set>

namespace hx1 {
namespace {

TEST(KeyButtonMap, HoldsOneHundredAndFourDistinctButtonsAndSlots)
{
    std::set<int> controls;
    std::set<int> slots;
    std::set<uint16_t> entries;
    for (const KeyButton& button : KeyButtons()) {
        controls.insert(button.controlId);
        slots.insert(button.slot);
        entries.insert(ButtonEntryCode(button.scanCode));
        EXPECT_GE(button.slot, 0);
        EXPECT_LT(button.slot, ColourSlotCount);
        EXPECT_NE(button.slot, FnSlot) << button.label;
        EXPECT_NE(button.slot, GKeySlot) << button.label;
    }
    EXPECT_EQ(controls.size(), 104u);
    EXPECT_EQ(slots.size(), 104u);
    EXPECT_EQ(entries.size(), 104u);
    // The slots no button uses.
    for (int unused :
         {1, 17, 18, 19, 20, 75, 77, 78, 79, 83, 85, 96, 98, 100, 108, 109, 110, 113, 114, 122}) {
        EXPECT_EQ(slots.count(unused), 0u) << unused;
    }
}

TEST(KeyButtonMap, FoldsScanCodesIntoEntryCodes)
{
    struct Case {
        uint16_t scan;
        uint16_t entry;
    };
    // Codes below 0x100 pass through, 0x1xx codes become 0x80 plus the low byte (0x137 to 0xB7,
    // 0x15B to 0xDB), and 0x2xx codes drop to 0x1xx (0x211 to 0x111).
    for (const Case& c :
         {Case{0x01E, 0x01E}, Case{0x0FF, 0x0FF}, Case{0x137, 0x0B7}, Case{0x15B, 0x0DB},
          Case{0x100, 0x080}, Case{0x200, 0x100}, Case{0x211, 0x111}}) {
        EXPECT_EQ(ButtonEntryCode(c.scan), c.entry) << std::hex << c.scan;
    }
}

TEST(KeyButtonMap, LooksUpByControlSlotAndEntryCode)
{
    struct Case {
        int control;
        const char* label;
        int slot;
        uint16_t entry;
        const char* skinKey;
    };
    for (const Case& c :
         {Case{1091, "Print Screen", 14, 0xB7, "KEY_0B7"}, Case{1058, "A", 64, 0x1E, "KEY_01E"},
          Case{1022, "Esc", 0, 0x01, "KEY_001"}, Case{1118, "Num Enter", 104, 0x9C, "KEY_09C"},
          Case{1120, "Num 0", 123, 0x52, "KEY_052"}}) {
        const KeyButton* byControl = FindKeyButtonByControl(c.control);
        ASSERT_NE(byControl, nullptr) << c.control;
        EXPECT_STREQ(byControl->label, c.label);
        EXPECT_EQ(byControl->slot, c.slot);
        // Lookups by control, slot and entry code must return the same table pointer; the skin key
        // is "KEY_" plus the entry code in three hex digits.
        EXPECT_EQ(KeySkinKey(*byControl), c.skinKey);
        EXPECT_EQ(FindKeyButtonBySlot(c.slot), byControl);
        EXPECT_EQ(FindKeyButtonByEntryCode(c.entry), byControl);
        EXPECT_EQ(KeySlotOf(c.control), c.slot);
    }
    EXPECT_EQ(FindKeyButtonByControl(1057), nullptr);
    EXPECT_EQ(FindKeyButtonBySlot(1), nullptr);
    // Controls that have no button return -1 from the index lookup.
    EXPECT_EQ(KeyButtonIndex(1016), -1);
}

TEST(KeyButtonMap, GKeysShareOneSlotAndFnHasItsOwn)
{
    for (int j = 0; j < 9; ++j) {
        const int control = GKeyControls[j];
        EXPECT_EQ(GKeyIndex(control), j);
        EXPECT_EQ(KeySlotOf(control), GKeySlot);
        // Only the first five of the nine G-keys are enabled. Entry codes are 0x100 plus the
        // index, with 9 more for the true variant.
        EXPECT_EQ(IsGKeyEnabled(control), j < 5) << control;
        EXPECT_EQ(GKeyEntryCode(j, false), 0x100 + j);
        EXPECT_EQ(GKeyEntryCode(j, true), 0x100 + j + 9);
    }
    EXPECT_EQ(KeySlotOf(FnControl), FnSlot);
    // D1..D6 and any other control have no slot.
    for (int control : {1016, 1021, 1005, 1174 + 1, 0}) {
        EXPECT_FALSE(KeySlotOf(control).has_value()) << control;
    }
}

} // namespace
} // namespace hx1
