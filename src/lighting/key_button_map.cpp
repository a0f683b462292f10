/*
 * Holds the fixed table of the 104 ordinary key buttons and answers lookups over it by control id,
 * colour slot, entry code or row index, each a linear scan that returns the first match. Scan
 * codes are folded into entry codes by ButtonEntryCode, which both the skin key name and the
 * entry-code lookup use, so the two agree. G-key and Fn buttons are not in the table: GKeyIndex
 * and KeySlotOf handle them through their own constants, so KeySlotOf answers for every button
 * that carries a colour.
 */
#include "lighting/key_button_map.h"

#include <cstdio>

namespace hx1 {

namespace {

// clang-format off
constexpr std::array<KeyButton, KeyButtonCount> kKeyButtons = {{
    {1010, "F1", 2, 0x03B},
    {1011, "F2", 3, 0x03C},
    {1012, "F3", 4, 0x03D},
    {1013, "F4", 5, 0x03E},
    {1014, "F5", 6, 0x03F},
    {1015, "F6", 7, 0x040},
    {1022, "Esc", 0, 0x001},
    {1023, "F7", 8, 0x041},
    {1024, "F8", 9, 0x042},
    {1025, "F9", 10, 0x043},
    {1026, "F10", 11, 0x044},
    {1027, "F11", 12, 0x057},
    {1028, "F12", 13, 0x058},
    {1029, "Grave", 21, 0x029},
    {1030, "1", 22, 0x002},
    {1031, "2", 23, 0x003},
    {1032, "3", 24, 0x004},
    {1033, "4", 25, 0x005},
    {1034, "5", 26, 0x006},
    {1035, "6", 27, 0x007},
    {1036, "7", 28, 0x008},
    {1037, "8", 29, 0x009},
    {1038, "9", 30, 0x00A},
    {1039, "0", 31, 0x00B},
    {1040, "Minus", 32, 0x00C},
    {1041, "Equals", 33, 0x00D},
    {1042, "Backslash", 55, 0x02B},
    {1043, "Backspace", 34, 0x00E},
    {1044, "Q", 43, 0x010},
    {1045, "W", 44, 0x011},
    {1046, "E", 45, 0x012},
    {1047, "R", 46, 0x013},
    {1048, "T", 47, 0x014},
    {1049, "Y", 48, 0x015},
    {1050, "U", 49, 0x016},
    {1051, "I", 50, 0x017},
    {1052, "O", 51, 0x018},
    {1053, "P", 52, 0x019},
    {1054, "Left bracket", 53, 0x01A},
    {1055, "Right bracket", 54, 0x01B},
    {1056, "Tab", 42, 0x00F},
    {1058, "A", 64, 0x01E},
    {1059, "S", 65, 0x01F},
    {1060, "D", 66, 0x020},
    {1061, "F", 67, 0x021},
    {1062, "G", 68, 0x022},
    {1063, "H", 69, 0x023},
    {1064, "J", 70, 0x024},
    {1065, "K", 71, 0x025},
    {1066, "L", 72, 0x026},
    {1067, "Semicolon", 73, 0x027},
    {1068, "Quote", 74, 0x028},
    {1069, "Caps Lock", 63, 0x03A},
    {1070, "Enter", 76, 0x01C},
    {1071, "Z", 86, 0x02C},
    {1072, "X", 87, 0x02D},
    {1073, "C", 88, 0x02E},
    {1074, "V", 89, 0x02F},
    {1075, "B", 90, 0x030},
    {1076, "N", 91, 0x031},
    {1077, "M", 92, 0x032},
    {1078, "Comma", 93, 0x033},
    {1079, "Period", 94, 0x034},
    {1080, "Slash", 95, 0x035},
    {1081, "Right Shift", 97, 0x036},
    {1082, "Left Shift", 84, 0x02A},
    {1083, "Left Ctrl", 105, 0x01D},
    {1084, "Left Win", 106, 0x15B},
    {1085, "Left Alt", 107, 0x038},
    {1086, "Right Alt", 115, 0x138},
    {1087, "Right Win", 112, 0x15C},
    {1088, "App", 117, 0x15D},
    {1089, "Right Ctrl", 118, 0x11D},
    {1090, "Space", 111, 0x039},
    {1091, "Print Screen", 14, 0x137},
    {1092, "Scroll Lock", 15, 0x046},
    {1093, "Pause", 16, 0x045},
    {1094, "Insert", 35, 0x152},
    {1095, "Home", 36, 0x147},
    {1096, "Page Up", 37, 0x149},
    {1097, "Delete", 56, 0x153},
    {1098, "End", 57, 0x14F},
    {1099, "Page Down", 58, 0x151},
    {1100, "Left", 119, 0x14B},
    {1101, "Down", 120, 0x150},
    {1102, "Right", 121, 0x14D},
    {1103, "Up", 99, 0x148},
    {1104, "Num Lock", 38, 0x145},
    {1105, "Num /", 39, 0x135},
    {1106, "Num *", 40, 0x037},
    {1107, "Num -", 41, 0x04A},
    {1108, "Num 7", 59, 0x047},
    {1109, "Num 8", 60, 0x048},
    {1110, "Num 9", 61, 0x049},
    {1111, "Num +", 62, 0x04E},
    {1112, "Num 4", 80, 0x04B},
    {1113, "Num 5", 81, 0x04C},
    {1114, "Num 6", 82, 0x04D},
    {1115, "Num 1", 101, 0x04F},
    {1116, "Num 2", 102, 0x050},
    {1117, "Num 3", 103, 0x051},
    {1118, "Num Enter", 104, 0x11C},
    {1119, "Num .", 124, 0x053},
    {1120, "Num 0", 123, 0x052},
}};
// clang-format on

} // namespace

// The reference is to the one static table, so it stays valid for the whole program.
const std::array<KeyButton, KeyButtonCount>& KeyButtons()
{
    return kKeyButtons;
}

// Worked folds: 0x03B stays 0x03B; 0x137 (Print Screen) becomes 0x80 + 0x37 = 0xB7; 0x15B becomes
// 0xDB. Every scan code in the table folds below 0x100, which keeps them apart from the G keys'
// entry codes 0x100..0x111.
uint16_t ButtonEntryCode(uint16_t scanCode)
{
    if (scanCode < 0x100) {
        return scanCode;
    }
    if (scanCode < 0x200) {
        return static_cast<uint16_t>(0x80 + (scanCode & 0xFF));
    }
    return static_cast<uint16_t>(scanCode - 0x100);
}

std::string KeySkinKey(const KeyButton& button)
{
    // "KEY_" plus at most four hex digits and the terminator fit in 16 bytes; %03X pads short
    // codes, so 0x01 gives "KEY_001".
    char text[16];
    std::snprintf(text, sizeof text, "KEY_%03X",
                  static_cast<unsigned>(ButtonEntryCode(button.scanCode)));
    return text;
}

// The pointer aims into the static table and never dangles; G-key, Fn and all other controls give
// nullptr.
const KeyButton* FindKeyButtonByControl(int controlId)
{
    for (const KeyButton& button : kKeyButtons) {
        if (button.controlId == controlId) {
            return &button;
        }
    }
    return nullptr;
}

// The table has no row with slot 116 or 125, so the Fn and G-key slots give nullptr here.
const KeyButton* FindKeyButtonBySlot(int slot)
{
    for (const KeyButton& button : kKeyButtons) {
        if (button.slot == slot) {
            return &button;
        }
    }
    return nullptr;
}

// G-key entry codes are not in the table and give nullptr.
const KeyButton* FindKeyButtonByEntryCode(uint16_t entryCode)
{
    for (const KeyButton& button : kKeyButtons) {
        if (ButtonEntryCode(button.scanCode) == entryCode) {
            return &button;
        }
    }
    return nullptr;
}

// The table is in control-id order, so 1010 gives 0 and 1022 (Esc) gives 6.
int KeyButtonIndex(int controlId)
{
    for (int i = 0; i < KeyButtonCount; ++i) {
        if (kKeyButtons[i].controlId == controlId) {
            return i;
        }
    }
    return -1;
}

// Positions follow GKeyControls: 1000 gives 0, 1140 gives 5, any other control -1.
int GKeyIndex(int controlId)
{
    for (int j = 0; j < GKeysPerPage; ++j) {
        if (GKeyControls[j] == controlId) {
            return j;
        }
    }
    return -1;
}

bool IsGKeyEnabled(int controlId)
{
    const int index = GKeyIndex(controlId);
    // Only indices 0..4 (controls 1000..1004) count; 1140 gives index 5 and a non-G control -1,
    // both false.
    return index >= 0 && index < 5;
}

uint16_t GKeyEntryCode(int index, bool pageB)
{
    // The index is not range-checked; index 8 on page B gives 0x100 + 8 + 9 = 0x111.
    return static_cast<uint16_t>(0x100 + index + (pageB ? GKeysPerPage : 0));
}

std::optional<int> KeySlotOf(int controlId)
{
    // The ordinary table is tried first, then the G keys, then Fn: 1010 gives 2, 1141 gives 125,
    // 1174 gives 116.
    if (const KeyButton* button = FindKeyButtonByControl(controlId)) {
        return button->slot;
    }
    if (GKeyIndex(controlId) >= 0) {
        return GKeySlot;
    }
    if (controlId == FnControl) {
        return FnSlot;
    }
    return std::nullopt;
}

} // namespace hx1
