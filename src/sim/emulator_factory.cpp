// Factory contents of the keyboard's key matrix.
#include <algorithm>

#include "keyboard/key_record.h"
#include "sim/emulator.h"

namespace hx1::sim {

namespace {

// The record of every key button of the key picture, in the picture's order: modifiers as
// 02 01 bit, every other key as 02 02 usage.
constexpr uint8_t K = 0x02; // keyboard-page usage
constexpr uint8_t M = 0x01; // modifier bit
constexpr uint8_t PictureKeys[][2] = {
    {K, 0x3A}, {K, 0x3B}, {K, 0x3C}, {K, 0x3D}, {K, 0x3E}, {K, 0x3F}, // F1-F6
    {K, 0x29},                                                        // Esc
    {K, 0x40}, {K, 0x41}, {K, 0x42}, {K, 0x43}, {K, 0x44}, {K, 0x45}, // F7-F12
    {K, 0x35},                                                        // grave
    {K, 0x1E}, {K, 0x1F}, {K, 0x20}, {K, 0x21}, {K, 0x22}, {K, 0x23}, // 1-6
    {K, 0x24}, {K, 0x25}, {K, 0x26}, {K, 0x27},                       // 7-0
    {K, 0x2D}, {K, 0x2E}, {K, 0x31}, {K, 0x2A},                       // - = \ Backspace
    {K, 0x14}, {K, 0x1A}, {K, 0x08}, {K, 0x15}, {K, 0x17},            // Q W E R T
    {K, 0x1C}, {K, 0x18}, {K, 0x0C}, {K, 0x12}, {K, 0x13},            // Y U I O P
    {K, 0x2F}, {K, 0x30}, {K, 0x2B},                                  // [ ] Tab
    {K, 0x04}, {K, 0x16}, {K, 0x07}, {K, 0x09}, {K, 0x0A},            // A S D F G
    {K, 0x0B}, {K, 0x0D}, {K, 0x0E}, {K, 0x0F},                       // H J K L
    {K, 0x33}, {K, 0x34}, {K, 0x39}, {K, 0x28},                       // ; ' Caps Enter
    {K, 0x1D}, {K, 0x1B}, {K, 0x06}, {K, 0x19}, {K, 0x05},            // Z X C V B
    {K, 0x11}, {K, 0x10}, {K, 0x36}, {K, 0x37}, {K, 0x38},            // N M , . /
    {M, 0x20}, {M, 0x02}, {M, 0x01}, {M, 0x08}, {M, 0x04}, // RShift LShift LCtrl LWin LAlt
    {M, 0x40}, {M, 0x80}, {K, 0x65}, {M, 0x10}, {K, 0x2C}, // RAlt RWin App RCtrl Space
    {K, 0x46}, {K, 0x47}, {K, 0x48},                       // PrtSc Scroll Pause
    {K, 0x49}, {K, 0x4A}, {K, 0x4B}, {K, 0x4C}, {K, 0x4D}, {K, 0x4E}, // Ins Home PgUp Del End PgDn
    {K, 0x50}, {K, 0x51}, {K, 0x4F}, {K, 0x52},                       // Left Down Right Up
    {K, 0x53}, {K, 0x54}, {K, 0x55}, {K, 0x56},                       // NumLock / * -
    {K, 0x5F}, {K, 0x60}, {K, 0x61}, {K, 0x57},                       // Num 7 8 9 +
    {K, 0x5C}, {K, 0x5D}, {K, 0x5E},                                  // Num 4 5 6
    {K, 0x59}, {K, 0x5A}, {K, 0x5B}, {K, 0x58},                       // Num 1 2 3 Enter
    {K, 0x63}, {K, 0x62},                                             // Num . 0
};

constexpr uint8_t GKeyKind = 0x06;
constexpr uint8_t GKeyMarker = 0xA2;
constexpr uint8_t GKeyCount = 18;

} // namespace

KeyTable FactoryKeyMatrix()
{
    // The configurator's built-in default matrix, slot for slot; its empty slots hold 00 00 00.
    KeyTable table = BuiltInDefaultMatrix();
    std::array<bool, KeySlotCount> used{};
    for (size_t s = 0; s < KeySlotCount; ++s) {
        const auto at = table.begin() + static_cast<ptrdiff_t>(s * KeyRecordSize);
        used[s] = std::any_of(at, at + KeyRecordSize, [](uint8_t b) { return b != 0; });
    }
    auto present = [&](const uint8_t rec[3]) {
        for (size_t s = 0; s < KeySlotCount; ++s)
            if (used[s] && std::equal(rec, rec + KeyRecordSize,
                                      table.begin() + static_cast<ptrdiff_t>(s * KeyRecordSize)))
                return true;
        return false;
    };

    // What still needs a slot: the G keys the window can click (G1-G5 and G9, the macro
    // button's key, on both pages) and the picture keys the built-in matrix does not hold;
    // they go to slots the configurator may re-assign. G6-G8 cannot be clicked, so they take
    // what is left, the fixed slots first; the 126 slots cannot hold all of them.
    auto isGKeyOnScreen = [](uint8_t n) {
        uint8_t onPage = static_cast<uint8_t>((n - 1) % 9 + 1);
        return onPage <= 5 || onPage == 9;
    };
    std::vector<KeyAssignment> wanted;
    std::vector<KeyAssignment> spare;
    for (uint8_t n = 1; n <= GKeyCount; ++n)
        (isGKeyOnScreen(n) ? wanted : spare).push_back({GKeyKind, GKeyMarker, n});
    for (const auto& key : PictureKeys) {
        const uint8_t rec[3] = {0x02, key[0], key[1]};
        if (!present(rec))
            wanted.push_back({rec[0], rec[1], rec[2]});
    }

    auto isFixed = [](size_t s) {
        return std::find(std::begin(FixedSlots), std::end(FixedSlots), s) != std::end(FixedSlots);
    };
    std::vector<size_t> freeSlots;
    for (size_t s = 0; s < KeySlotCount; ++s)
        if (!used[s] && !isFixed(s))
            freeSlots.push_back(s);
    std::vector<size_t> lastSlots;
    for (size_t s : FixedSlots)
        if (!used[s])
            lastSlots.push_back(s);

    auto place = [&](const KeyAssignment& record, size_t slot) {
        std::copy(record.begin(), record.end(),
                  table.begin() + static_cast<ptrdiff_t>(slot * KeyRecordSize));
    };
    size_t next = 0;
    for (const auto& record : wanted) {
        if (next < freeSlots.size())
            place(record, freeSlots[next++]);
    }
    // Whatever regular slots are left, then the fixed ones, take the G keys off screen.
    for (size_t i = next; i < freeSlots.size(); ++i)
        lastSlots.insert(lastSlots.begin() + static_cast<ptrdiff_t>(i - next), freeSlots[i]);
    for (size_t i = 0; i < spare.size() && i < lastSlots.size(); ++i)
        place(spare[i], lastSlots[i]);
    return table;
}

} // namespace hx1::sim
