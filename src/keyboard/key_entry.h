// The per-key assignment record of the profile image, 16 bytes, little-endian in files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hx1 {

struct KeyEntry {
    uint16_t kind = 0;  // assignment kind 0..8; 0 = default function
    uint16_t keyId = 0; // set only on the G-key records
    uint32_t value = 0; // kinds 3 and 6: offset of the string in a packed string area
    uint32_t value2 = 0;
    uint32_t value3 = 0;

    bool operator==(const KeyEntry&) const = default;
};
static_assert(sizeof(KeyEntry) == 16);

inline constexpr int KeyEntryGroups = 4;
inline constexpr int KeyEntriesPerGroup = 512;
inline constexpr int KeyEntryCount = KeyEntryGroups * KeyEntriesPerGroup; // 2048

/// Records 256..273 of a group are the G keys: 256 + i page A, 265 + i page B (i = 0..8).
inline constexpr size_t GKeyFirstEntry = 256;
inline constexpr size_t GKeyRecordsPerPage = 9;

/// Assignment kinds of a key.
namespace kind {
inline constexpr uint16_t Default = 0;
inline constexpr uint16_t Disabled = 1;
inline constexpr uint16_t KeyOrMouse = 2;
inline constexpr uint16_t Program = 3;
inline constexpr uint16_t Macro = 4;
inline constexpr uint16_t StopMacro = 5;
inline constexpr uint16_t TextBlock = 6;
inline constexpr uint16_t Media = 7;
inline constexpr uint16_t Function = 8;
} // namespace kind

} // namespace hx1
