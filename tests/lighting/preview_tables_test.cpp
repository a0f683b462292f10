/*
 * Checks the fixed preview tables: the colour wheel and its 256-entry copy, the breath, triangle
 * and pulse level curves, the key grid, and three key orders. Colours pack red in the low byte.
 * Key values index KeyButtons, and NoKey marks an empty grid cell.
 */
#include "lighting/key_button_map.h"
#include "lighting/preview_tables.h"

#include <gtest/gtest.h>

#include <map>

namespace hx1 {
namespace {

struct Rgb {
    int r, g, b;
};

TEST(ColourWheel, AnchorEntries)
{
    struct Case {
        int index;
        Rgb rgb;
    };
    // Anchor entries from the wheel; index 191 is pure red, which packs to 0x0000FF.
    for (const Case& c : {Case{0, {255, 1, 0}}, Case{31, {255, 255, 0}}, Case{63, {0, 255, 0}},
                          Case{191, {255, 0, 0}}, Case{32, {248, 255, 0}}, Case{95, {0, 255, 255}},
                          Case{127, {0, 0, 255}}, Case{159, {255, 0, 255}}}) {
        const Colour colour = ColourWheel()[c.index];
        EXPECT_EQ(RedOf(colour), c.rgb.r) << c.index;
        EXPECT_EQ(GreenOf(colour), c.rgb.g) << c.index;
        EXPECT_EQ(BlueOf(colour), c.rgb.b) << c.index;
    }
    // Red is the low byte.
    EXPECT_EQ(ColourWheel()[191], 0x0000FFu);
}

TEST(ColourWheel, TheLongCopyRepeatsTheStart)
{
    // Past index 191 the long copy starts again at 0, so entry 200 equals entry 8.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(ColourWheel256()[i], ColourWheel()[i < 192 ? i : i - 192]) << i;
    }
}

TEST(LevelTables, LengthsAndAnchors)
{
    // Breath rises from 3 to 255 over 64 steps and mirrors back down; triangle does the same over
    // 48 from 22.
    const auto& breath = BreathLevels();
    EXPECT_EQ(breath.size(), 128u);
    EXPECT_EQ(breath[0], 3);
    EXPECT_EQ(breath[63], 255);
    EXPECT_EQ(breath[64], 255);
    EXPECT_EQ(breath[127], 3);
    EXPECT_EQ(breath[15], 20);

    const auto& triangle = TriangleLevels();
    EXPECT_EQ(triangle.size(), 96u);
    EXPECT_EQ(triangle[0], 22);
    EXPECT_EQ(triangle[47], 255);
    EXPECT_EQ(triangle[48], 255);
    EXPECT_EQ(triangle[95], 22);

    // Pulse climbs to 255 at 16 and then falls by 7 per step. It reaches 20 at 64, 0 by 80, and
    // stays at 0.
    const auto& pulse = PulseLevels();
    EXPECT_EQ(pulse.size(), 128u);
    EXPECT_EQ(pulse[0], 0);
    EXPECT_EQ(pulse[16], 255);
    EXPECT_EQ(pulse[17], 248);
    EXPECT_EQ(pulse[18], 241);
    EXPECT_EQ(pulse[64], 20); // the last value taken from the breath curve
    EXPECT_EQ(pulse[65], 18);
    EXPECT_EQ(pulse[79], 1);
    EXPECT_EQ(pulse[80], 0);
    EXPECT_EQ(pulse[127], 0);
    for (size_t i = 17; i < pulse.size(); ++i) {
        EXPECT_LE(pulse[i], pulse[i - 1]) << i; // falls without a bump after the peak
    }
}

// Counts the grid cells per key: each wide key fills two cells, Right Win none, and every other
// key one, Fn included.
TEST(KeyGrid, HoldsEveryKeyOnceAndWideKeysTwice)
{
    std::map<int, int> count;
    for (const auto& row : KeyGrid()) {
        for (int key : row) {
            if (key != NoKey) {
                ++count[key];
            }
        }
    }
    const std::map<std::string, int> wide = {{"Backspace", 2},   {"Backslash", 2},
                                             {"Right Shift", 2}, {"Right Alt", 2},
                                             {"Right Ctrl", 2},  {"Num 0", 2}};
    for (int k = 0; k < KeyButtonCount; ++k) {
        const std::string label = KeyButtons()[k].label;
        int expected = 1;
        if (wide.count(label)) {
            expected = wide.at(label);
        } else if (label == "Right Win") {
            expected = 0; // the grid gives Right Win no cell
        }
        EXPECT_EQ(count[k], expected) << label;
    }
    EXPECT_EQ(count[FnPreviewIndex], 1);
    EXPECT_EQ(KeyGrid()[0][18], PreviewIndexOf("Pause"));
    EXPECT_EQ(KeyGrid()[5][0], PreviewIndexOf("Left Ctrl"));
    EXPECT_EQ(KeyGrid()[4][22], PreviewIndexOf("Num Enter"));
}

// Checks that an order holds 104 distinct, in-range buttons, each exactly once.
template <typename Order> void ExpectEachButtonOnce(const Order& order)
{
    std::map<int, int> count;
    for (int key : order) {
        ASSERT_GE(key, 0);
        ASSERT_LT(key, KeyButtonCount);
        ++count[key];
    }
    EXPECT_EQ(count.size(), 104u);
    for (const auto& [key, n] : count) {
        EXPECT_EQ(n, 1) << KeyButtons()[key].label;
    }
}

// The spiral's fixed points: it opens with Pause, Scroll Lock, Print Screen and F12, and Esc,
// Grave and Left Ctrl fall at 15, 16 and 20.
TEST(KeyOrders, SpiralStartsAtPauseAndHoldsEveryButtonOnce)
{
    ExpectEachButtonOnce(SpiralOrder());
    const char* start[] = {"Pause", "Scroll Lock", "Print Screen", "F12"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(SpiralOrder()[k], PreviewIndexOf(start[k]));
    }
    EXPECT_EQ(SpiralOrder()[15], PreviewIndexOf("Esc"));
    EXPECT_EQ(SpiralOrder()[16], PreviewIndexOf("Grave"));
    EXPECT_EQ(SpiralOrder()[20], PreviewIndexOf("Left Ctrl"));
}

TEST(KeyOrders, ShuffledHoldsEveryButtonOnceInAnotherOrder)
{
    ExpectEachButtonOnce(ShuffledOrder());
    int inPlace = 0;
    // Fewer than 5 of the 104 buttons may keep their own index.
    for (int k = 0; k < 104; ++k) {
        inPlace += ShuffledOrder()[k] == k ? 1 : 0;
    }
    EXPECT_LT(inPlace, 5);
}

TEST(KeyOrders, RingsHoldEveryButtonOnceAroundO)
{
    // The rings together hold every button once, growing out from O with 1, 6 and 10 keys; ring 11
    // holds Enter, Num + and Num -.
    std::vector<int> all;
    for (const auto& ring : KeyRings()) {
        EXPECT_FALSE(ring.empty());
        all.insert(all.end(), ring.begin(), ring.end());
    }
    ExpectEachButtonOnce(all);
    EXPECT_EQ(KeyRings()[0], std::vector<int>{PreviewIndexOf("O")});
    EXPECT_EQ(KeyRings()[1].size(), 6u);
    EXPECT_EQ(KeyRings()[2].size(), 10u);
    EXPECT_EQ(KeyRings()[11], (std::vector<int>{PreviewIndexOf("Enter"), PreviewIndexOf("Num +"),
                                                PreviewIndexOf("Num -")}));
}

} // namespace
} // namespace hx1
