// The key catalogue and the constant lists that go with it: one row per entry code 0..255,
// the Windows virtual-key table, the consumer list behind the usage bytes 0xC0..0xDF and the
// media list of assignable consumer keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "keyboard/key_codes.h"

namespace hx1 {

/// List position of a key outside the key list.
inline constexpr uint16_t NotInKeyList = 0xFFFF;

/// Usage bytes 0xC0 + i stand for the i-th entry of the consumer list.
inline constexpr uint8_t ConsumerUsageBase = 0xC0;
/// The consumer list has room for 32 entries; entries from this count on are 0.
inline constexpr size_t ConsumerListSize = 18;

struct KeyCatalogueRow {
    KeyCode code = 0;          // the key code whose fold indexes this row; 0 for unused rows
    uint8_t virtualKey = 0;    // Windows virtual-key code
    uint8_t altVirtualKey = 0; // keypad keys: the virtual key with Num Lock off; else virtualKey
    uint16_t listPosition = NotInKeyList;
    uint8_t usage = 0;        // usage byte of the keyboard's records; 0x00 or 0xFF: none
    std::string_view nameKey; // language key of the display name; empty when the row has none
};

inline constexpr size_t KeyCatalogueSize = 256;

/// The row of an entry code below 256; an all-zero row for entry codes without a key.
const KeyCatalogueRow& CatalogueRow(uint16_t entry);

/// The rows that name a key, in the order the catalogue lists them.
std::span<const KeyCatalogueRow> CatalogueKeys();

/// The entry code the virtual-key table gives for a Windows virtual key (0 for none).
uint16_t VirtualKeyEntry(uint8_t virtualKey);

/// The consumer usages behind usage bytes 0xC0.. in list order.
const std::array<uint16_t, ConsumerListSize>& ConsumerList();

} // namespace hx1
