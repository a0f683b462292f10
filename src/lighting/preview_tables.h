// The fixed tables of the on-screen effect preview: the colour wheel, the level curves, the
// key grid and the key orders. Keys are named by their preview index: 0..103 are the rows of
// KeyButtons(), 104 is the Fn button.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hx1 {

/// A colour inside the program: red in the low byte, then green, then blue.
using Colour = uint32_t;

constexpr Colour MakeColour(int red, int green, int blue)
{
    return static_cast<Colour>(red) | static_cast<Colour>(green) << 8 |
           static_cast<Colour>(blue) << 16;
}
constexpr int RedOf(Colour c)
{
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(Colour c)
{
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(Colour c)
{
    return static_cast<int>((c >> 16) & 0xFF);
}

/// Each component times level / 255, truncated.
constexpr Colour ScaleColour(Colour c, int level)
{
    return MakeColour(RedOf(c) * level / 255, GreenOf(c) * level / 255, BlueOf(c) * level / 255);
}

inline constexpr int PreviewKeyCount = 105;
inline constexpr int FnPreviewIndex = 104;

inline constexpr int WheelSize = 192;
inline constexpr int Wheel256Size = 256;
/// Six ramps of 32 steps: red->yellow->green->cyan->blue->magenta->red.
const std::array<Colour, WheelSize>& ColourWheel();
/// The wheel extended to 256 entries; entries 192..255 repeat 0..63.
const std::array<Colour, Wheel256Size>& ColourWheel256();

const std::array<int, 128>& BreathLevels();
const std::array<int, 96>& TriangleLevels();
const std::array<int, 128>& PulseLevels();

inline constexpr int GridRows = 6;
inline constexpr int GridColumns = 23;
inline constexpr int NoKey = -1;
/// The preview index of each cell, NoKey for an empty cell; a wide key fills two cells.
const std::array<std::array<int, GridColumns>, GridRows>& KeyGrid();

/// The 104 key buttons in spiral order, from Pause round the edge inwards.
const std::array<int, 104>& SpiralOrder();
/// A fixed shuffle of the 104 key buttons: position k holds row (37k + 11) mod 104.
const std::array<int, 104>& ShuffledOrder();
inline constexpr int RingCount = 12;
/// Twelve rings of key buttons around the O key; ring 0 is O itself.
const std::array<std::vector<int>, RingCount>& KeyRings();

/// The preview index of a key by the label used in the key button map ("Fn" for Fn), or -1.
int PreviewIndexOf(const char* label);

} // namespace hx1
