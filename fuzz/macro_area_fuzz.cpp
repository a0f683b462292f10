// Macro areas are read back from the keyboard's memory: unpacking must never follow an
// offset, count or length outside the area, and a refused area gives no macros.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "macro/macro_area.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hx1::MacroList macros;
    const hx1::MacroAreaResult result =
        hx1::UnpackMacroArea(std::span<const uint8_t>(data, size), macros);
    if (result != hx1::MacroAreaResult::Ok && !macros.empty()) {
        std::abort();
    }
    if (macros.size() > hx1::MacroMaxCount) {
        std::abort();
    }
    if (result == hx1::MacroAreaResult::Ok) {
        // What was taken packs again without names into an area that unpacks to as many.
        const auto again = hx1::PackMacroArea(macros, false);
        hx1::MacroList back;
        if (again && (hx1::UnpackMacroArea(*again, back) != hx1::MacroAreaResult::Ok ||
                      back.size() != macros.size())) {
            std::abort();
        }
    }
    return 0;
}
