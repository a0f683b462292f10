// The keyboard's macro area: every macro of the list packed into one block of device memory,
// with or without names, and the way back into macro records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "macro/macro_record.h"

namespace hx1 {

class Prompter;
class Texts;

inline constexpr uint16_t MacroAreaMagic = 0x55AA;
inline constexpr size_t MacroAreaHeaderSize = 16;
inline constexpr size_t MacroBlockHeaderSize = 4;
inline constexpr size_t MacroAreaEventSize = 4;
// The area's length and its block offsets are 16-bit words.
inline constexpr size_t MacroAreaMaxSize = 0xFFFF;

namespace macro_area_at {
inline constexpr size_t Magic = 0;
inline constexpr size_t TotalLength = 2;
inline constexpr size_t Count = 4;
inline constexpr size_t NamesFlag = 6;
inline constexpr size_t Offsets = 16;
} // namespace macro_area_at

struct MacroAreaSize {
    size_t withoutNames = 0;
    size_t withNames = 0;
};

/// Sizes of the area for the list: 16 + 2 x count + sum of (4 + 4 x events), plus the name
/// characters x 2 for the form with names.
MacroAreaSize MacroAreaSizes(const MacroList& macros);

/// The packed area. nullopt when its length would not fit the area's 16-bit words.
std::optional<std::vector<uint8_t>> PackMacroArea(const MacroList& macros, bool withNames);

/// The 4-byte area event of one macro event (word: delay/10 in bits 0-11, kind in 12-14,
/// bit 15 on press; then two value bytes).
std::array<uint8_t, 4> PackMacroEvent(const MacroEvent& event);
MacroEvent UnpackMacroEvent(const uint8_t* bytes);

enum class MacroAreaResult {
    Ok,            // the macros were unpacked
    NoMagic,       // the area does not start with 0x55AA: it holds no macros
    TooShort,      // fewer bytes than the 16-byte header
    LengthOutside, // the header's total length is below the header or beyond the bytes given
    TableOutside,  // the offset table does not fit in the total length
    BlockOutside,  // a block's offset, events or name reach beyond the total length
};

/// Unpacks an area read from the keyboard into records (ids 1..count in area order, marks 0).
/// At most 100 macros are taken and at most 2000 events of each; everything the header and
/// the blocks point at must lie inside the area's total length, which must lie inside
/// `area`. On any result but Ok, `out` is left empty.
MacroAreaResult UnpackMacroArea(std::span<const uint8_t> area, MacroList& out);

/// True when `area` (exactly its total length) is laid out as PackMacroArea lays out what
/// UnpackMacroArea reads from it: at most 100 blocks of at most 2000 events, following one
/// another from the end of the offset table to the end of the area without gap or overlap,
/// names only when the flag says so, and every event packing back to its bytes. A write cut
/// short leaves the new header over the old blocks, which this finds; the names are not
/// compared, as an unnamed macro is read back with a numbered name.
bool MacroAreaIsCanonical(std::span<const uint8_t> area);

/// The area ready to be written, after the size check against the keyboard's capacity.
struct PreparedMacroArea {
    std::vector<uint8_t> bytes;
    bool namesDropped = false; // the names did not fit: the area goes without them
};

/// The size check alone, with no message: nullopt when even the area without names exceeds
/// `capacity`; otherwise the area with names when they fit, else without.
std::optional<PreparedMacroArea> PackForCapacity(const MacroList& macros, size_t capacity);

/// The size check before a write: when even the area without names exceeds `capacity`,
/// shows "EXTRA_MACRO_TOO_LONG" and returns nullopt (nothing may be written). Otherwise
/// packs with names when they fit, else without.
std::optional<PreparedMacroArea> PrepareMacroArea(const MacroList& macros, size_t capacity,
                                                  Prompter& prompter, const Texts& texts);

/// Shows "EXTRA_PROFILE_SPACE_TIGHT" when the prepared area went without names; to be
/// called after the area has been written.
void ReportDroppedNames(const PreparedMacroArea& area, Prompter& prompter, const Texts& texts);

} // namespace hx1
