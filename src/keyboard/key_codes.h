// Key codes, entry codes and the key catalogue's lookups.
//
// A key code (u16) names a physical key, a mouse action or a G key: the set-1 make code,
// plus 0x100 for E0 keys, mouse actions and consumer keys; G keys are 0x200..0x211. The
// entry code (0..511) is its fold, the index of per-key records and of the key catalogue.
#pragma once

#include <cstdint>
#include <string>

namespace hx1 {

class Texts;

using KeyCode = uint16_t;

/// The fold of a key code: below 0x100 unchanged; 0x100..0x1FF -> 0x80 + the low byte taken
/// as signed; 0x200 and above -> minus 0x100.
uint16_t KeyCodeToEntry(KeyCode code);
/// The reverse fold: below 0x80 unchanged; 0x80..0xFF plus 0x80; 256 and above plus 0x100.
KeyCode EntryToKeyCode(uint16_t entry);

/// A key's usage: page 0 = none, 1 = system control (0x81..0x83), 2 = mouse (usage byte
/// 0xF1..0xF8), 7 = keyboard page.
struct KeyUsageInfo {
    uint8_t page = 0;
    uint16_t usage = 0;
    bool operator==(const KeyUsageInfo&) const = default;
};

KeyUsageInfo KeyUsage(KeyCode code);
/// Page 7: usage byte; page 1: 0x81..0x83 only; page 12: consumer usage via the consumer
/// list. The first catalogue row (entry-code order) with the resulting usage byte; 0 if none.
KeyCode KeyFromUsage(uint8_t page, uint16_t usage);
/// The lowest set HID modifier bit wins; 0 when none is set.
KeyCode KeyFromModifierBits(uint8_t bits);
/// The translation of a Windows keyboard-hook event (virtual key, keystroke flags with the
/// scan code in bits 16..23 and the extended bit 24).
KeyCode KeyFromEvent(uint8_t virtualKey, uint32_t flags);

bool IsMediaKeyCode(KeyCode code);
bool IsPressOnlyKey(KeyCode code);

/// The display name from the language file, or "UNKNOWN_KEY" formatted with the code; at
/// most 259 characters.
std::string KeyName(const Texts& texts, KeyCode code);
/// "UNKNOWN_KEY" formatted with the code: the name `KeyName` gives a key the language file
/// does not name.
std::string UnknownKeyName(const Texts& texts, KeyCode code);
/// The name a key record (entry code 0..511) goes by wherever the program names keys in
/// words (reports, messages, configuration texts): "G1".."G9" and "G1 (page B)".."G9 (page
/// B)" for the G-key records, which both pages share the labels of, else `KeyName`.
std::string EntryName(const Texts& texts, uint16_t entry);

inline constexpr int KeyListSize = 111;
/// Position 0..110 in the key list, or 0x8000 and above for keys outside it.
uint16_t KeyListPosition(KeyCode code);
/// The first catalogue row carrying the position; 0 when none.
KeyCode KeyFromListPosition(int position);
/// The text of the row's name key; empty when the row has none.
std::string KeyListName(const Texts& texts, int position);

/// The label of G key `index` (0..8): "G1".."G9".
std::string GKeyLabel(int index);

/// The Linux input event code (evdev KEY_*/BTN_*) of a key as the program sees it, turned
/// into a key code; 0 for codes the catalogue does not know.
KeyCode KeyFromLinuxCode(uint16_t linuxCode);

} // namespace hx1
