// Colours inside the program are 24-bit numbers with red in the low byte, then green, then
// blue; on the wire and in files the order is red, green, blue.
#pragma once

#include <cstdint>

namespace hx1 {

using Colour = uint32_t;

constexpr Colour ColourFromRgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<Colour>(red) | (static_cast<Colour>(green) << 8) |
           (static_cast<Colour>(blue) << 16);
}
constexpr uint8_t ColourRed(Colour c)
{
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t ColourGreen(Colour c)
{
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t ColourBlue(Colour c)
{
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

} // namespace hx1
