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
                return IsMaskHole(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
            };
            while (x < width && isHole(x))
                ++x;
            if (x >= width)
                break;
            const int start = x;
            while (x < width && !isHole(x))
                ++x;
            runs.push_back({start, y, x - start, 1});
        }
    }
    return runs;
}

void ForEachMaskBatch(const std::vector<SkinRect>& runs,
                      const std::function<void(const SkinRect* first, size_t count)>& unite)
{
    for (size_t done = 0; done < runs.size(); done += skin::MaskRegionBatch)
        unite(runs.data() + done, std::min(skin::MaskRegionBatch, runs.size() - done));
}

} // namespace hx1
