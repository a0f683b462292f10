// The outline of a skinned window, built from its mask picture: every pixel that is not pure
// white belongs to the window, and each horizontal run of such pixels is one rectangle one
// pixel high, rows from top to bottom and runs from left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "skin/skin_layout.h"

namespace hx1 {

namespace skin {
/// Runs are handed over for union with the region in batches of this many rectangles, so a
/// mask of any complexity costs a bounded number of region operations.
inline constexpr size_t MaskRegionBatch = 2000;
} // namespace skin

/// A mask pixel is a hole in the window when red, green and blue are all exactly 255.
inline bool IsMaskHole(uint8_t red, uint8_t green, uint8_t blue)
{
    return red == 255 && green == 255 && blue == 255;
}

/// Reads one pixel of the mask as (red, green, blue) packed 0xRRGGBB.
using MaskPixelReader = std::function<uint32_t(int x, int y)>;

/// The runs of window pixels of a `width` x `height` mask, in scan order. A mask that is white
/// everywhere (or has no pixels) gives no rectangles: the window shows nothing.
std::vector<SkinRect> MaskRuns(int width, int height, const MaskPixelReader& pixel);

/// The same area as `runs` (as MaskRuns gives them) in fewer rectangles: consecutive rows whose
/// runs are identical become one taller rectangle per run. The result keeps scan order and is
/// a valid banded region (rectangles of one top share their height), so a window outline of
/// straight sides and a few shaped rows is a handful of rectangles instead of one per row.
std::vector<SkinRect> MergeRowRuns(const std::vector<SkinRect>& runs);

/// Calls `unite` with the runs in consecutive batches of at most skin::MaskRegionBatch.
void ForEachMaskBatch(const std::vector<SkinRect>& runs,
                      const std::function<void(const SkinRect* first, size_t count)>& unite);

} // namespace hx1
