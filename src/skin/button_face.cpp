/*
 * Pure calculations for skinned controls: which face a button shows, how an overlay colour blends
 * into a face at a given opacity, and the mapping between a slider's value and its thumb's pixel
 * position. SliderThumbLeft and SliderPositionAt invert each other up to rounding; both scale
 * across a travel of trackWidth - thumbWidth.
 */
#include "skin/button_face.h"

#include <algorithm>

namespace hx1 {

ButtonFace ChooseButtonFace(bool enabled, bool pressed, bool hovered, bool checked)
{
    if (!enabled)
        return ButtonFace::Disabled;
    if (pressed)
        return ButtonFace::Pressed;
    if (hovered)
        return ButtonFace::Hover;
    if (checked)
        return ButtonFace::Checked;
    return ButtonFace::Normal;
}

int ClampOpacity(int percent)
{
    return std::clamp(percent, 0, 100);
}

uint8_t BlendChannel(uint8_t base, uint8_t overlay, int opacity)
{
    const int p = ClampOpacity(opacity);
    // E.g. base 200, overlay 100, opacity 25: mixed = 200*75 + 100*25 = 17500, and (17500 + 50) /
    // 100 = 175; adding 50 rounds to nearest.
    const int mixed = int(base) * (100 - p) + int(overlay) * p;
    return uint8_t((mixed + 50) / 100);
}

uint32_t BlendOverlay(uint32_t base, uint32_t overlay, int opacity)
{
    return MakeColour(BlendChannel(ColourRed(base), ColourRed(overlay), opacity),
                      BlendChannel(ColourGreen(base), ColourGreen(overlay), opacity),
                      BlendChannel(ColourBlue(base), ColourBlue(overlay), opacity));
}

int SliderThumbLeft(const SliderGeometry& g, int position)
{
    const int span = g.maximum - g.minimum;
    const int travel = std::max(0, g.trackWidth - g.thumbWidth);
    // An empty or inverted range puts the thumb at the left edge.
    if (span <= 0)
        return 0;
    const int p = std::clamp(position, g.minimum, g.maximum) - g.minimum;
    // The 64-bit product keeps travel * p from overflowing. E.g. track 110, thumb 10, range 0..50,
    // position 25: 100 * 25 / 50 = 50.
    return int((long long)travel * p / span);
}

int SliderPositionAt(const SliderGeometry& g, int x)
{
    const int span = g.maximum - g.minimum;
    if (span <= 0)
        return g.minimum;
    const int travel = std::max(0, g.trackWidth - g.thumbWidth);
    // A thumb as wide as the track cannot move, so every x maps to the minimum.
    if (travel == 0)
        return g.minimum;
    // x is where the thumb's centre is wanted; round to the nearest step.
    const long long left = (long long)x - g.thumbWidth / 2;
    // Rounds left * span / travel to nearest. With the geometry above and x = 55: left = 50, step
    // = (5000 + 100) / 200 = 25.
    const long long step = (left * span * 2 + travel) / (2LL * travel);
    return int(std::clamp<long long>(step + g.minimum, g.minimum, g.maximum));
}

} // namespace hx1
