/*
 * Checks the built-in key matrix from FactoryKeyMatrix and what a default Emulator holds at start.
 * The matrix is a flat byte array of three-byte records, one per slot, and SlotOf cuts out whole
 * records. The matrix tests pin chosen slots, count G key records and decode slots against the
 * picture's key buttons. The contents test expects the default and per-profile key tables to equal
 * that same matrix and then checks the other areas.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "keyboard/key_record.h"
#include "lighting/key_button_map.h"
#include "sim/emulator.h"

using namespace hx1;
using namespace hx1::sim;

namespace {

using Record = std::array<uint8_t, 3>;

// Slot s covers bytes 3s to 3s + 2, so slot 8 is bytes 24, 25 and 26; s must stay below
// KeySlotCount because indexing is unchecked.
Record SlotOf(const std::array<uint8_t, KeyTableSize>& t, size_t s)
{
    return {t[s * 3], t[s * 3 + 1], t[s * 3 + 2]};
}

TEST(FactoryMatrix, KeepsTheBuiltInSlots)
{
    const auto m = FactoryKeyMatrix();
    const std::pair<size_t, Record> kept[] = {
        {0, {0x05, 0x00, 0x00}},  {5, {0x05, 0x00, 0x00}},  {8, {0x02, 0x02, 0x29}},
        {12, {0x02, 0x01, 0x02}}, {19, {0x02, 0x02, 0x04}}, {29, {0x02, 0x01, 0x04}},
        {35, {0x02, 0x02, 0x07}}, {45, {0x02, 0x01, 0x40}}, {53, {0x05, 0x02, 0x02}},
        {61, {0x02, 0x02, 0x65}}, {62, {0x02, 0x02, 0x48}},
    };
    for (const auto& [slot, record] : kept)
        EXPECT_EQ(SlotOf(m, slot), record) << "slot " << slot;
}

TEST(FactoryMatrix, HoldsEveryClickableGKeyOnce)
{
    const auto m = FactoryKeyMatrix();
    std::map<uint8_t, int> seen;
    for (size_t s = 0; s < KeySlotCount; ++s) {
        const Record r = SlotOf(m, s);
        // Records starting 0x06, 0xA2 are counted by their third byte as the G key number; each
        // listed number must occur exactly once, and the second loop allows any other number at
        // most once.
        if (r[0] == 0x06 && r[1] == 0xA2)
            ++seen[r[2]];
    }
    // G1-G5 and G9 (the macro button's key) of both pages; G6-G8 only where room is left.
    for (int n : {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 18})
        EXPECT_EQ(seen[static_cast<uint8_t>(n)], 1) << "G key " << n;
    for (const auto& [n, count] : seen)
        EXPECT_EQ(count, 1) << "G key " << int(n);
}

TEST(FactoryMatrix, EveryPictureKeyHasAReassignableSlot)
{
    const auto m = FactoryKeyMatrix();
    const std::set<size_t> fixedSlots = {23, 29, 35, 47, 53};
    std::set<hx1::KeyCode> reassignable;
    std::set<Record> records;
    for (size_t s = 0; s < KeySlotCount; ++s) {
        const Record r = SlotOf(m, s);
        // Only records starting 0x02 or 0x06 must be unique; others may repeat, like the 0x05
        // records in slots 0 and 5 of the first test.
        if (r[0] == 0x02 || r[0] == 0x06) {
            EXPECT_TRUE(records.insert(r).second) << "slot " << s << " repeats a key";
        }
        if (!fixedSlots.count(s))
            reassignable.insert(hx1::DecodeToKey(r[0], r[1], r[2]));
    }
    // Left Alt and D sit in fixed slots of the built-in matrix itself; every other key of the
    // picture must be one the configurator can re-assign.
    const std::set<hx1::KeyCode> builtInFixed = {0x038, 0x020};
    for (const hx1::KeyButton& button : hx1::KeyButtons()) {
        if (builtInFixed.count(button.scanCode))
            continue;
        EXPECT_TRUE(reassignable.count(button.scanCode))
            << button.label << " has no re-assignable slot";
    }
}

TEST(FactoryContents, TablesEffectsLightingAndEmptyMacroArea)
{
    Emulator e;
    const auto m = FactoryKeyMatrix();
    const std::vector<uint8_t> matrix(m.begin(), m.end());
    EXPECT_EQ(e.readArea(Area::DefaultKeyTable), matrix);
    for (size_t p = 0; p < ProfileCount; ++p)
        EXPECT_EQ(e.readArea(Area::KeyTables, p * KeyTableSize, KeyTableSize), matrix);

    const auto block = e.readArea(Area::SettingsBlock);
    ASSERT_EQ(block.size(), settings_block::Size);
    EXPECT_EQ(block[settings_block::MacroCapacity], 0x80);
    EXPECT_EQ(e.areaSize(Area::MacroArea), 16384u);
    EXPECT_EQ(block[settings_block::EffectCodes], 1);
    EXPECT_EQ(block[settings_block::EffectCodes + 18], 20) << "code 20 (per-key colours) is listed";
    EXPECT_EQ(block[settings_block::EffectCodes + 19], 0);

    const auto memory = e.readArea(Area::SettingsMemory);
    ASSERT_GE(memory.size(), 84u + 56u);
    for (size_t p = 0; p < ProfileCount; ++p) {
        // Lighting records lie back to back, with profile p's record starting at p *
        // LightingRecordSize.
        const uint8_t* r = memory.data() + p * LightingRecordSize;
        EXPECT_NE(r[lighting::Effect], 0);
        EXPECT_LE(r[lighting::Brightness], 5);
        EXPECT_LE(r[lighting::ReportRate], 3);
    }
    const auto header = e.readArea(Area::MacroArea, 0, 2);
    // The header is read little-endian; factory memory must not carry the macro area's magic
    // value.
    EXPECT_NE(header[0] | (header[1] << 8), macro_area::Magic);
    EXPECT_EQ(e.areaSize(Area::ColourMemory), 3u * 512u);
}

} // namespace
