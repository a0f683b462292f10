// Key codes of the keys the program sees on Linux: X11 and Wayland report the evdev input
// event code (the native scan code minus 8), which this table turns into set-1 key codes.
#include <cstdint>

#include "keyboard/key_codes.h"

namespace hx1 {
namespace {

struct LinuxKey {
    uint16_t linuxCode;
    KeyCode code;
};

// Linux input event code -> key code, in Linux code order; the comment names the evdev key.
constexpr LinuxKey LinuxKeys[] = {
    {1, 0x001},     // KEY_ESC
    {2, 0x002},     // KEY_1
    {3, 0x003},     // KEY_2
    {4, 0x004},     // KEY_3
    {5, 0x005},     // KEY_4
    {6, 0x006},     // KEY_5
    {7, 0x007},     // KEY_6
    {8, 0x008},     // KEY_7
    {9, 0x009},     // KEY_8
    {10, 0x00A},    // KEY_9
    {11, 0x00B},    // KEY_0
    {12, 0x00C},    // KEY_MINUS
    {13, 0x00D},    // KEY_EQUAL
    {14, 0x00E},    // KEY_BACKSPACE
    {15, 0x00F},    // KEY_TAB
    {16, 0x010},    // KEY_Q
    {17, 0x011},    // KEY_W
    {18, 0x012},    // KEY_E
    {19, 0x013},    // KEY_R
    {20, 0x014},    // KEY_T
    {21, 0x015},    // KEY_Y
    {22, 0x016},    // KEY_U
    {23, 0x017},    // KEY_I
    {24, 0x018},    // KEY_O
    {25, 0x019},    // KEY_P
    {26, 0x01A},    // KEY_LEFTBRACE
    {27, 0x01B},    // KEY_RIGHTBRACE
    {28, 0x01C},    // KEY_ENTER
    {29, 0x01D},    // KEY_LEFTCTRL
    {30, 0x01E},    // KEY_A
    {31, 0x01F},    // KEY_S
    {32, 0x020},    // KEY_D
    {33, 0x021},    // KEY_F
    {34, 0x022},    // KEY_G
    {35, 0x023},    // KEY_H
    {36, 0x024},    // KEY_J
    {37, 0x025},    // KEY_K
    {38, 0x026},    // KEY_L
    {39, 0x027},    // KEY_SEMICOLON
    {40, 0x028},    // KEY_APOSTROPHE
    {41, 0x029},    // KEY_GRAVE
    {42, 0x02A},    // KEY_LEFTSHIFT
    {43, 0x02B},    // KEY_BACKSLASH
    {44, 0x02C},    // KEY_Z
    {45, 0x02D},    // KEY_X
    {46, 0x02E},    // KEY_C
    {47, 0x02F},    // KEY_V
    {48, 0x030},    // KEY_B
    {49, 0x031},    // KEY_N
    {50, 0x032},    // KEY_M
    {51, 0x033},    // KEY_COMMA
    {52, 0x034},    // KEY_DOT
    {53, 0x035},    // KEY_SLASH
    {54, 0x036},    // KEY_RIGHTSHIFT
    {55, 0x037},    // KEY_KPASTERISK
    {56, 0x038},    // KEY_LEFTALT
    {57, 0x039},    // KEY_SPACE
    {58, 0x03A},    // KEY_CAPSLOCK
    {59, 0x03B},    // KEY_F1
    {60, 0x03C},    // KEY_F2
    {61, 0x03D},    // KEY_F3
    {62, 0x03E},    // KEY_F4
    {63, 0x03F},    // KEY_F5
    {64, 0x040},    // KEY_F6
    {65, 0x041},    // KEY_F7
    {66, 0x042},    // KEY_F8
    {67, 0x043},    // KEY_F9
    {68, 0x044},    // KEY_F10
    {69, 0x145},    // KEY_NUMLOCK
    {70, 0x046},    // KEY_SCROLLLOCK
    {71, 0x047},    // KEY_KP7
    {72, 0x048},    // KEY_KP8
    {73, 0x049},    // KEY_KP9
    {74, 0x04A},    // KEY_KPMINUS
    {75, 0x04B},    // KEY_KP4
    {76, 0x04C},    // KEY_KP5
    {77, 0x04D},    // KEY_KP6
    {78, 0x04E},    // KEY_KPPLUS
    {79, 0x04F},    // KEY_KP1
    {80, 0x050},    // KEY_KP2
    {81, 0x051},    // KEY_KP3
    {82, 0x052},    // KEY_KP0
    {83, 0x053},    // KEY_KPDOT
    {86, 0x056},    // KEY_102ND (K45)
    {87, 0x057},    // KEY_F11
    {88, 0x058},    // KEY_F12
    {89, 0x073},    // KEY_RO (K56)
    {92, 0x079},    // KEY_HENKAN (CHG)
    {93, 0x070},    // KEY_KATAKANAHIRAGANA (ROMA)
    {94, 0x07B},    // KEY_MUHENKAN (N-CHG)
    {96, 0x11C},    // KEY_KPENTER
    {97, 0x11D},    // KEY_RIGHTCTRL
    {98, 0x135},    // KEY_KPSLASH
    {99, 0x137},    // KEY_SYSRQ (Print Screen)
    {100, 0x138},   // KEY_RIGHTALT
    {102, 0x147},   // KEY_HOME
    {103, 0x148},   // KEY_UP
    {104, 0x149},   // KEY_PAGEUP
    {105, 0x14B},   // KEY_LEFT
    {106, 0x14D},   // KEY_RIGHT
    {107, 0x14F},   // KEY_END
    {108, 0x150},   // KEY_DOWN
    {109, 0x151},   // KEY_PAGEDOWN
    {110, 0x152},   // KEY_INSERT
    {111, 0x153},   // KEY_DELETE
    {113, 0x120},   // KEY_MUTE
    {114, 0x12E},   // KEY_VOLUMEDOWN
    {115, 0x130},   // KEY_VOLUMEUP
    {116, 0x15E},   // KEY_POWER
    {119, 0x045},   // KEY_PAUSE
    {121, 0x07E},   // KEY_KPCOMMA (K107)
    {122, 0x072},   // KEY_HANGEUL (KR)
    {123, 0x071},   // KEY_HANJA (KL)
    {124, 0x07D},   // KEY_YEN (K14)
    {125, 0x15B},   // KEY_LEFTMETA
    {126, 0x15C},   // KEY_RIGHTMETA
    {127, 0x15D},   // KEY_COMPOSE (App)
    {128, 0x168},   // KEY_STOP (WWW Stop)
    {133, 0x176},   // KEY_COPY
    {135, 0x178},   // KEY_PASTE
    {137, 0x177},   // KEY_CUT
    {140, 0x121},   // KEY_CALC
    {142, 0x15F},   // KEY_SLEEP
    {143, 0x163},   // KEY_WAKEUP
    {155, 0x16C},   // KEY_MAIL
    {156, 0x166},   // KEY_BOOKMARKS (WWW Favorite)
    {157, 0x16B},   // KEY_COMPUTER (My PC)
    {158, 0x16A},   // KEY_BACK (WWW Back)
    {159, 0x169},   // KEY_FORWARD (WWW Forward)
    {163, 0x119},   // KEY_NEXTSONG
    {164, 0x122},   // KEY_PLAYPAUSE
    {165, 0x110},   // KEY_PREVIOUSSONG
    {166, 0x124},   // KEY_STOPCD (Stop Play)
    {172, 0x132},   // KEY_HOMEPAGE (WWW Home)
    {173, 0x167},   // KEY_REFRESH (WWW Refresh)
    {183, 0x064},   // KEY_F13
    {217, 0x165},   // KEY_SEARCH (WWW Search)
    {226, 0x16D},   // KEY_MEDIA (Media Player)
    {0x110, 0x171}, // BTN_LEFT
    {0x111, 0x172}, // BTN_RIGHT
    {0x112, 0x173}, // BTN_MIDDLE
    {0x18D, 0x17E}, // KEY_CALENDAR
    {0x19B, 0x146}, // KEY_BREAK
    {0x1A2, 0x175}, // KEY_ZOOMIN
    {0x1A3, 0x174}, // KEY_ZOOMOUT
    {0x1A5, 0x17B}, // KEY_WORDPROCESSOR
    {0x1A7, 0x17C}, // KEY_SPREADSHEET
    {0x1A9, 0x17D}, // KEY_PRESENTATION
};

} // namespace

KeyCode KeyFromLinuxCode(uint16_t linuxCode)
{
    for (const LinuxKey& key : LinuxKeys) {
        if (key.linuxCode == linuxCode) {
            return key.code;
        }
    }
    return 0;
}

} // namespace hx1
