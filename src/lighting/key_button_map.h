// The key buttons of the keyboard picture: which button stands for which key slot, scan code
// and entry code, plus the G-key and Fn buttons that sit beside the 104 ordinary keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hx1 {

/// One ordinary key button: its control id, the key it shows, its slot in the key colour
/// table (0..125) and its set-1 scan code (0x100 added for keys sent with the E0 prefix).
struct KeyButton {
    int controlId;
    const char* label;
    int slot;
    uint16_t scanCode;
};

inline constexpr int KeyButtonCount = 104;
inline constexpr int ColourSlotCount = 126; // slots of a key colour table row

/// The 104 ordinary key buttons, in control-id order.
const std::array<KeyButton, KeyButtonCount>& KeyButtons();

/// The fold of a scan code into an entry code: below 0x100 unchanged, 0x100..0x1FF become
/// 0x80 plus the low byte, 0x200 and above lose 0x100.
uint16_t ButtonEntryCode(uint16_t scanCode);
/// The skin layout key of a button, "KEY_%03X" of its entry code ("KEY_0B7" for Print Screen).
std::string KeySkinKey(const KeyButton& button);

/// Lookups scan the table from its first row to its last and return the first match.
const KeyButton* FindKeyButtonByControl(int controlId);
const KeyButton* FindKeyButtonBySlot(int slot);
const KeyButton* FindKeyButtonByEntryCode(uint16_t entryCode);
/// The row index 0..103 of a control id in KeyButtons(), or -1.
int KeyButtonIndex(int controlId);

/// G keys G1..G9: controls 1000..1004 and 1140..1143; G6..G9 (1140..1143) stay disabled.
inline constexpr std::array<int, 9> GKeyControls = {1000, 1001, 1002, 1003, 1004,
                                                    1140, 1141, 1142, 1143};
inline constexpr int GKeySlot = 125; // all nine G keys share one colour slot
inline constexpr int FnControl = 1174;
inline constexpr int FnSlot = 116;
inline constexpr int GKeysPerPage = 9;

/// The G-key index 0..8 of a control, or -1 when the control is not a G-key button.
int GKeyIndex(int controlId);
/// G6..G9 are disabled in the window and never take clicks.
bool IsGKeyEnabled(int controlId);
/// The entry code of G key j (0..8): 0x100 + j on page A, 0x100 + j + 9 on page B.
uint16_t GKeyEntryCode(int index, bool pageB);

/// The colour slot of any key button: the table's slot for ordinary keys, 125 for the nine
/// G keys, 116 for Fn; nothing for every other control.
std::optional<int> KeySlotOf(int controlId);

} // namespace hx1
