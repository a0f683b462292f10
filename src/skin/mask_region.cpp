/*
 * Turns a mask picture into window-outline rectangles in three stages. MaskRuns scans each row for
 * runs of non-white pixels; MergeRowRuns stacks identical runs of consecutive rows into taller
 * rectangles; ForEachMaskBatch passes the result to a caller's union function in fixed-size
 * slices. MergeRowRuns relies on MaskRuns' order: rows from top to bottom, runs from left to
 * right.
 */
#include "skin/mask_region.h"

#include <algorithm>

namespace hx1 {

std::vector<SkinRect> MaskRuns(int width, int height, const MaskPixelReader& pixel)
{
    std::vector<SkinRect> runs;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            auto isHole = [&](int px) {
                const uint32_t rgb = pixel(px, y);
                // The reader packs 0xRRGGBB, so red is taken from bits 16..23 and blue from the
                // low byte.
                return IsMaskHole(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
            };
            while (x < width && isHole(x))
                ++x;
            // A row that ends in holes adds nothing more.
            if (x >= width)
                break;
            const int start = x;
            while (x < width && !isHole(x))
                ++x;
            // Each run is a rectangle one pixel high, e.g. pixels 3..7 solid on row 2 give {3, 2,
            // 5, 1}.
            runs.push_back({start, y, x - start, 1});
        }
    }
    return runs;
}

std::vector<SkinRect> MergeRowRuns(const std::vector<SkinRect>& runs)
{
    std::vector<SkinRect> merged;
    merged.reserve(runs.size());
    size_t band = 0; // first rectangle of the last band in `merged`
    size_t i = 0;
    while (i < runs.size()) {
        size_t end = i;
        // Groups all runs of one row; a row with no runs is absent, so the next row does not
        // directly follow the band and starts a new one.
        while (end < runs.size() && runs[end].y == runs[i].y)
            ++end;
        const size_t count = end - i;
        // A row joins the last band only if it lies directly below it (band top plus current
        // height equals its y) and has the same number of runs, with equal x and width. E.g. a run
        // {x=2, w=5} on rows 0, 1 and 2 becomes one rectangle of height 3.
        const bool sameAsBand =
            band < merged.size() && merged.size() - band == count &&
            merged[band].y + merged[band].height == runs[i].y &&
            std::equal(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(end),
                       merged.begin() + std::ptrdiff_t(band),
                       [](const SkinRect& a, const SkinRect& b) {
                           return a.x == b.x && a.width == b.width;
                       });
        if (sameAsBand) {
            // All rectangles of the band grow together, so they keep a shared height.
            for (size_t k = band; k < merged.size(); ++k)
                ++merged[k].height;
        } else {
            band = merged.size();
            merged.insert(merged.end(), runs.begin() + std::ptrdiff_t(i),
                          runs.begin() + std::ptrdiff_t(end));
        }
        i = end;
    }
    return merged;
}

void ForEachMaskBatch(const std::vector<SkinRect>& runs,
                      const std::function<void(const SkinRect* first, size_t count)>& unite)
{
    // E.g. 4500 runs give batches of 2000, 2000 and 500; with no runs, unite is never called.
    for (size_t done = 0; done < runs.size(); done += skin::MaskRegionBatch)
        unite(runs.data() + done, std::min(skin::MaskRegionBatch, runs.size() - done));
}

} // namespace hx1
