// Decisions of the skinned image button and the bitmap slider that do not need a window:
// which face a button shows, how a colour overlay mixes with it, where a slider's thumb sits.
#pragma once

#include <cstdint>

#include "shell/colour.h"

namespace hx1 {

/// The five state surfaces of an image button, in the order the placement routine takes them.
enum class ButtonFace { Normal, Hover, Pressed, Disabled, Checked };

/// Precedence: disabled, pressed, hover, checked, normal.
ButtonFace ChooseButtonFace(bool enabled, bool pressed, bool hovered, bool checked);

/// Colours inside the program: 24-bit numbers with red in the low byte, then green, then blue.
inline constexpr uint32_t MakeColour(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

/// Opacity of a colour overlay in percent, held to 0..100.
int ClampOpacity(int percent);

/// One channel of a face pixel under an overlay of `opacity` percent (already clamped):
/// base + (overlay - base) * opacity / 100, rounded to nearest.
uint8_t BlendChannel(uint8_t base, uint8_t overlay, int opacity);

/// A face pixel (red-low colour) under the overlay colour at `opacity` percent (clamped).
uint32_t BlendOverlay(uint32_t base, uint32_t overlay, int opacity);

/// Bitmap slider geometry: the thumb's left edge travels from 0 to trackWidth - thumbWidth.
struct SliderGeometry {
    int trackWidth = 0;
    int thumbWidth = 0;
    int minimum = 0;
    int maximum = 0;
};

/// The position whose thumb centre is nearest to `x` (held to the range).
int SliderPositionAt(const SliderGeometry& geometry, int x);

/// Left edge of the thumb at `position` (held to the range).
int SliderThumbLeft(const SliderGeometry& geometry, int position);

} // namespace hx1
