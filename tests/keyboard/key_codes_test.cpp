/*
 * Checks the key-code layer against fixed tables of expected values. It covers how a key code
 * folds to a catalogue entry and back, what each catalogue row holds, and how keys are found from
 * usages, modifier bits, hook events, virtual keys, list positions and Linux evdev codes. Most
 * tests walk a vector of cases and print the failing input in hex. A few sweep every code, entry
 * or position, so that a property is shown across the whole table and not only at sample points.
 */
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <set>
#include <string>
#include <vector>

#include "keyboard/key_catalogue.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_record.h"
#include "support/fake_texts.h"

namespace hx1 {
namespace {

// One fold sample: a key code and the catalogue entry it must fold to and unfold from.
struct FoldCase {
    KeyCode code;
    uint16_t entry;
};

TEST(KeyCodeFold, FoldsAndUnfolds)
{
    // Codes below 0x100 keep their value. Codes 0x100..0x17F land on their low byte plus 0x80, so
    // 0x11D gives 0x9D and 0x17E gives 0xFE. Codes from 0x200 land from 256 up, so 0x211 gives
    // 273.
    const std::vector<FoldCase> cases = {
        {0x001, 0x001}, {0x07E, 0x07E}, {0x11D, 0x09D}, {0x137, 0x0B7}, {0x145, 0x0C5},
        {0x17E, 0x0FE}, {0x200, 256},   {0x208, 264},   {0x211, 273},
    };
    for (const FoldCase& c : cases) {
        // Each case is checked in both directions, so over these samples the fold and the unfold
        // invert each other.
        EXPECT_EQ(KeyCodeToEntry(c.code), c.entry) << std::hex << c.code;
        EXPECT_EQ(EntryToKeyCode(c.entry), c.code) << std::hex << c.entry;
    }
    // The low byte counts as signed: 0x180.. folds below 0x80.
    EXPECT_EQ(KeyCodeToEntry(0x180), 0x00);
    // 0x1FF has low byte 0xFF, read as -1, so it folds to 0x80 - 1 = 0x7F.
    EXPECT_EQ(KeyCodeToEntry(0x1FF), 0x7F);
}

// Sweeps every catalogue key: folding its code must reach the row that holds that very code, and
// unfolding the entry must give the code back. This also means no two catalogue keys fold onto the
// same entry.
TEST(KeyCodeFold, EveryCatalogueKeySitsOnTheRowOfItsFold)
{
    for (const KeyCatalogueRow& row : CatalogueKeys()) {
        const uint16_t entry = KeyCodeToEntry(row.code);
        EXPECT_EQ(CatalogueRow(entry).code, row.code) << std::hex << row.code;
        EXPECT_EQ(EntryToKeyCode(entry), row.code) << std::hex << row.code;
    }
}

// Expected contents of the row reached by folding code.
struct RowCase {
    KeyCode code;
    uint8_t virtualKey;
    uint8_t altVirtualKey;
    uint16_t listPosition;
    uint8_t usage;
    const char* nameKey;
};

TEST(KeyCatalogue, RowsMatchTheKeyTable)
{
    // In these samples only keypad keys have an alternate virtual key that differs from the
    // primary one, e.g. 0x047 pairs 0x67 with 0x24. Rows outside the key list carry NotInKeyList,
    // and row 0x064 has a virtual key but neither a name key nor a usage.
    const std::vector<RowCase> cases = {
        {0x01E, 0x41, 0x41, 0, 0x04, "IDS_KEYBOARD_A"},
        {0x032, 0x4D, 0x4D, 12, 0x10, "IDS_KEYBOARD_M"},
        {0x00B, 0x30, 0x30, 35, 0x27, "IDS_KEYBOARD_0"},
        {0x057, 0x7A, 0x7A, 62, 0x44, "IDS_KEYBOARD_F11"},
        {0x001, 0x1B, 0x1B, 37, 0x29, "IDS_KEYBOARD_ESC"},
        {0x029, 0xC0, 0xC0, 48, 0x35, "IDS_KEYBOARD_AID1"},
        {0x047, 0x67, 0x24, 91, 0x5F, "IDS_KEYBOARD_S_7"},
        {0x04C, 0x65, 0x0C, 89, 0x5D, "IDS_KEYBOARD_S_5"},
        {0x053, 0x6E, 0x2E, 95, 0x63, "IDS_KEYBOARD_S_DEL"},
        {0x054, 0x2C, 0x2C, NotInKeyList, 0x00, "IDS_KEYBOARD_SYSREQ"},
        {0x064, 0x7C, 0x7C, NotInKeyList, 0x00, ""},
        {0x070, 0xFF, 0xFF, NotInKeyList, 0x88, "IDS_KEYBOARD_ROMA"},
        {0x119, 0xB0, 0xB0, NotInKeyList, 0xD1, "MEDIA_Next_TRACK_5"},
        {0x11C, 0x0D, 0x0D, 84, 0x58, "IDS_KEYBOARD_S_ENTER"},
        {0x136, 0xA1, 0xA1, 103, 0xE5, "IDS_KEYBOARD_RSHIFT"},
        {0x137, 0x2C, 0x2C, 64, 0x46, "IDS_KEYBOARD_PRINT"},
        {0x146, 0x03, 0x03, 66, 0x48, "IDS_KEYBOARD_BREAK"},
        {0x15E, 0xFF, 0xFF, NotInKeyList, 0x81, "IDS_KEYBOARD_POWER"},
        {0x162, 0xD2, 0xD2, 110, 0xF5, "IDS_KEYBOARD_ROLL_DOWN"},
        {0x16D, 0xB5, 0xB5, NotInKeyList, 0xC2, "MEDIA_PALYER_1"},
        {0x173, 0x04, 0x04, 108, 0xF3, "IDS_KEYBOARD_MOU_MIDDLE"},
        {0x17C, 0x9D, 0x9D, NotInKeyList, 0xD5, "IDS_KEYBOARD_FUNC_EXCEL"},
        {0x17E, 0x9F, 0x9F, NotInKeyList, 0x00, "IDS_KEYBOARD_FUNC_CALENDAR"},
    };
    for (const RowCase& c : cases) {
        const KeyCatalogueRow& row = CatalogueRow(KeyCodeToEntry(c.code));
        // The name key labels any failure; for row 0x064 the trace text is empty.
        SCOPED_TRACE(c.nameKey);
        EXPECT_EQ(row.code, c.code);
        EXPECT_EQ(row.virtualKey, c.virtualKey);
        EXPECT_EQ(row.altVirtualKey, c.altVirtualKey);
        EXPECT_EQ(row.listPosition, c.listPosition);
        EXPECT_EQ(row.usage, c.usage);
        EXPECT_EQ(row.nameKey, c.nameKey);
    }
}

TEST(KeyCatalogue, UnusedRowsAreEmptyAndOutsideTheList)
{
    // Entries that hold no key read as an all-zero row with an empty name key, and the code they
    // unfold to has no list position.
    for (uint16_t entry : std::vector<uint16_t>{0x000, 0x055, 0x0A3, 0x0FF}) {
        const KeyCatalogueRow& row = CatalogueRow(entry);
        EXPECT_EQ(row.code, 0);
        EXPECT_EQ(row.usage, 0);
        EXPECT_TRUE(row.nameKey.empty());
        EXPECT_EQ(KeyListPosition(EntryToKeyCode(entry)), NotInKeyList);
    }
    // G-key codes from 0x200 have no list position either.
    EXPECT_EQ(KeyListPosition(0x200), NotInKeyList);
}

TEST(KeyCatalogue, ConsumerUsageBytesPointIntoTheConsumerList)
{
    // Rows carrying 0xC0..0xD1 name exactly the keys of the media list, and both lists agree
    // on the consumer usage.
    for (const MediaKey& media : MediaList()) {
        // The row is reached through the media key's name code. The two ASSERTs stop the test
        // before usage - ConsumerUsageBase could index outside ConsumerList.
        const uint8_t usage = CatalogueRow(KeyCodeToEntry(media.nameCode)).usage;
        ASSERT_GE(usage, ConsumerUsageBase);
        ASSERT_LT(usage, ConsumerUsageBase + ConsumerListSize);
        EXPECT_EQ(ConsumerList()[usage - ConsumerUsageBase], media.consumerUsage)
            << std::hex << media.nameCode;
    }
}

struct UsageCase {
    KeyCode code;
    KeyUsageInfo usage;
};

// The page comes from the row's usage byte: 0x81 and 0x83 give page 1, 0xF1 and 0xF5 give page 2,
// and other nonzero bytes give page 7, even 0xC0. A zero usage byte, an unused row or a G-key code
// gives {0, 0}.
TEST(KeyUsage, PageFollowsTheUsageByte)
{
    const std::vector<UsageCase> cases = {
        {0x01E, {7, 0x04}}, {0x036, {7, 0xE5}}, {0x130, {7, 0xC0}}, {0x15E, {1, 0x81}},
        {0x163, {1, 0x83}}, {0x171, {2, 0xF1}}, {0x162, {2, 0xF5}}, {0x054, {0, 0}},
        {0x064, {0, 0}},    {0x176, {0, 0}},    {0x200, {0, 0}},    {0x000, {0, 0}},
    };
    for (const UsageCase& c : cases) {
        EXPECT_EQ(KeyUsage(c.code), c.usage) << std::hex << c.code;
    }
}

struct FromUsageCase {
    uint8_t page;
    uint16_t usage;
    KeyCode code;
};

// Several rows can share a usage, so the lookup returns the match with the lowest entry. 0x036
// (entry 0x36) beats 0x136 (entry 0xB6), and Pause 0x045 beats Break 0x146 (entry 0xC6). Usages
// above a byte on page 7, usages no row carries, and pages 0 and 2 give 0. Page 2 gives 0 even
// though KeyUsage reports page 2 for the mouse rows. Page 12 takes wider consumer usages such as
// 0x0E9 or 0x22A.
TEST(KeyFromUsage, FirstRowInEntryOrderWins)
{
    const std::vector<FromUsageCase> cases = {
        {7, 0xE5, 0x036}, // 0x036 comes before 0x136
        {7, 0x48, 0x045}, // Pause before Break
        {7, 0x04, 0x01E},   {7, 0xE6, 0x138},   {7, 0xF1, 0x171},   {7, 0x00, 0},
        {7, 0x1E4, 0},      {7, 0x66, 0},       {12, 0x0E9, 0x130}, {12, 0x0B5, 0x119},
        {12, 0x183, 0x16D}, {12, 0x22A, 0x166}, {12, 0x100, 0},     {12, 0x000, 0},
        {1, 0x81, 0x15E},   {1, 0x83, 0x163},   {1, 0x84, 0},       {1, 0x04, 0},
        {2, 0xF1, 0},       {0, 0x04, 0},
    };
    for (const FromUsageCase& c : cases) {
        EXPECT_EQ(KeyFromUsage(c.page, c.usage), c.code)
            << "page " << int(c.page) << " usage " << std::hex << c.usage;
    }
}

TEST(KeyFromModifierBits, LowestBitWins)
{
    // Bits 0..7 stand for left Ctrl, Shift, Alt and Win, then right Ctrl, Shift, Alt and Win. With
    // several bits set, the lowest one decides: 0x06 gives left Shift (bit 1), 0xC0 gives right
    // Alt (bit 6), and 0xFF gives left Ctrl.
    const std::vector<std::pair<uint8_t, KeyCode>> cases = {
        {0x00, 0},     {0x01, 0x01D}, {0x02, 0x02A}, {0x04, 0x038}, {0x08, 0x15B}, {0x10, 0x11D},
        {0x20, 0x036}, {0x40, 0x138}, {0x80, 0x15C}, {0x06, 0x02A}, {0xC0, 0x138}, {0xFF, 0x01D},
    };
    for (const auto& [bits, code] : cases) {
        EXPECT_EQ(KeyFromModifierBits(bits), code) << std::hex << int(bits);
    }
}

// Packs a flags word with the scan code in bits 16..23, the extended flag in bit 24 and 1 in the
// low bits. For example, Flags(0x1D, true) is 0x011D0000 | 0x01000000 | 1 = 0x011D0001.
uint32_t Flags(uint8_t scan, bool extended)
{
    return (uint32_t{scan} << 16) | (extended ? (1u << 24) : 0u) | 1u;
}

struct EventCase {
    const char* what;
    uint8_t virtualKey;
    uint8_t scan;
    bool extended;
    KeyCode code;
};

TEST(KeyFromEvent, TranslatesHookEvents)
{
    // In these cases the scan code decides when its row agrees with the virtual key (primary or
    // alternate), when the virtual key is generic Shift, Ctrl or Alt, or when the virtual key is
    // 0xFF. The extended flag adds 0x100, so Enter's 0x1C becomes Num Enter 0x11C. Without a scan
    // code the virtual-key table decides. A scan code of another key yields to the virtual key, so
    // 0x41 with scan 0x30 still gives 0x01E.
    const std::vector<EventCase> cases = {
        {"Num 7, Num Lock off", 0x24, 0x47, false, 0x047},
        {"Num 7, Num Lock on", 0x67, 0x47, false, 0x047},
        {"Home on the navigation block", 0x24, 0x47, true, 0x147},
        {"right Shift under the generic virtual key", 0x10, 0x36, false, 0x036},
        {"right Shift", 0xA1, 0x36, false, 0x036},
        {"left Shift under the generic virtual key", 0x10, 0x2A, false, 0x02A},
        {"no virtual key keeps the scan code", 0xFF, 0x1D, true, 0x11D},
        {"no scan code takes the virtual-key table", 0x41, 0x00, false, 0x01E},
        {"no scan code, generic Shift", 0x10, 0x00, false, 0x02A},
        {"no scan code, Print Screen", 0x2C, 0x00, false, 0x137},
        {"no scan code, unknown virtual key", 0x07, 0x00, false, 0},
        {"scan code of another key", 0x41, 0x30, false, 0x01E},
        {"generic Ctrl, left", 0x11, 0x1D, false, 0x01D},
        {"generic Ctrl, right", 0x11, 0x1D, true, 0x11D},
        {"generic Alt, right", 0x12, 0x38, true, 0x138},
        {"Sys Req", 0x2C, 0x54, false, 0x054},
        {"Print Screen", 0x2C, 0x37, true, 0x137},
        {"Num Enter", 0x0D, 0x1C, true, 0x11C},
        {"Enter", 0x0D, 0x1C, false, 0x01C},
    };
    for (const EventCase& c : cases) {
        EXPECT_EQ(KeyFromEvent(c.virtualKey, Flags(c.scan, c.extended)), c.code) << c.what;
    }
}

TEST(VirtualKeyTable, ExceptionsAndFirstRows)
{
    // Generic Shift, Ctrl and Alt map to the left keys. 0x2C maps to Print Screen's entry 0xB7,
    // not Sys Req's 0x54. Excepted virtual keys without a key give 0. 0x24 gives 0xC7 (Home),
    // because the keypad row at 0x47 carries 0x24 only as its alternate.
    const std::vector<std::pair<uint8_t, uint16_t>> cases = {
        {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x2C, 0xB7}, {0x8B, 0xD2}, {0x8C, 0xD3},
        {0x9C, 0xD4}, {0x9D, 0xD5}, {0x01, 0},    {0x02, 0},    {0x04, 0},    {0x88, 0},
        {0x89, 0},    {0x8A, 0},    {0x97, 0},    {0x98, 0},    {0x99, 0},    {0x9A, 0},
        {0x9B, 0},    {0x9E, 0},    {0x9F, 0},    {0xFF, 0},    {0x00, 0},    {0x07, 0},
        {0x0D, 0x1C}, {0xA1, 0x36}, {0x24, 0xC7}, {0x67, 0x47}, {0x41, 0x1E}, {0xB7, 0xA1},
        {0x03, 0xC6}, {0x5F, 0xDF}, {0xD2, 0xE2}, {0x7C, 0x64},
    };
    for (const auto& [vk, entry] : cases) {
        EXPECT_EQ(VirtualKeyEntry(vk), entry) << std::hex << int(vk);
    }
}

TEST(VirtualKeyTable, OtherRowsAreTheFirstCatalogueRowOfTheVirtualKey)
{
    const std::set<int> exceptions = {0x01, 0x02, 0x04, 0x10, 0x11, 0x12, 0x2C, 0x88,
                                      0x89, 0x8A, 0x8B, 0x8C, 0x97, 0x98, 0x99, 0x9A,
                                      0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xFF};
    // Each virtual key outside the exception set must map to the lowest entry from 1 up whose row
    // holds a key and whose primary virtual key matches, or to 0 when no row does; alternate
    // virtual keys are not consulted.
    for (int vk = 0; vk < 256; ++vk) {
        if (exceptions.count(vk)) {
            continue;
        }
        uint16_t first = 0;
        for (uint16_t entry = 1; entry < KeyCatalogueSize; ++entry) {
            if (CatalogueRow(entry).code != 0 && CatalogueRow(entry).virtualKey == vk) {
                first = entry;
                break;
            }
        }
        EXPECT_EQ(VirtualKeyEntry(static_cast<uint8_t>(vk)), first) << std::hex << vk;
    }
}

TEST(KeyList, EveryPositionRoundTrips)
{
    std::set<KeyCode> seen;
    // Each position below KeyListSize must name a distinct nonzero key whose own position is that
    // number.
    for (int position = 0; position < KeyListSize; ++position) {
        const KeyCode code = KeyFromListPosition(position);
        ASSERT_NE(code, 0) << position;
        EXPECT_EQ(KeyListPosition(code), position);
        EXPECT_TRUE(seen.insert(code).second) << position;
    }
    // Row 0x136 carries position 103 as well, yet the list yields 0x036. Positions at or beyond
    // KeyListSize, and -1, give 0.
    EXPECT_EQ(KeyFromListPosition(103), 0x036);
    EXPECT_EQ(KeyFromListPosition(KeyListSize), 0);
    EXPECT_EQ(KeyFromListPosition(-1), 0);
    EXPECT_EQ(KeyFromListPosition(0xFFFF), 0);
}

TEST(KeyList, PositionsFollowTheListOrder)
{
    // Letters fill 0..25 and digits 26..35, and the samples run on through the other blocks to the
    // left button at 106 and wheel down at 110.
    const std::vector<std::pair<int, KeyCode>> cases = {
        {0, 0x01E},  {25, 0x02C}, {26, 0x002},  {35, 0x00B},  {36, 0x01C},  {45, 0x02B},
        {51, 0x035}, {52, 0x03B}, {63, 0x058},  {64, 0x137},  {66, 0x146},  {76, 0x14D},
        {79, 0x145}, {84, 0x11C}, {85, 0x04F},  {93, 0x049},  {94, 0x052},  {95, 0x053},
        {96, 0x056}, {97, 0x15D}, {101, 0x15B}, {105, 0x15C}, {106, 0x171}, {110, 0x162},
    };
    for (const auto& [position, code] : cases) {
        EXPECT_EQ(KeyFromListPosition(position), code) << position;
    }
}

TEST(KeyList, NameComesFromTheRowsNameKey)
{
    // The name comes from looking up the row's name key in the texts. A name key absent from the
    // texts gives MissingText, while a position outside the list gives an empty string.
    const test::FakeTexts texts({{"IDS_KEYBOARD_A", "A"}, {"IDS_KEYBOARD_RSHIFT", "Right Shift"}});
    EXPECT_EQ(KeyListName(texts, 0), "A");
    EXPECT_EQ(KeyListName(texts, 103), "Right Shift");
    EXPECT_EQ(KeyListName(texts, 1), MissingText);
    EXPECT_EQ(KeyListName(texts, KeyListSize), "");
    EXPECT_EQ(KeyListName(texts, -5), "");
}

TEST(KeySets, MediaAndPressOnlyKeys)
{
    // Across codes 0..0x2FF exactly 18 are media keys and exactly four are press-only, with every
    // other code checked to be neither.
    int media = 0;
    for (KeyCode code = 0; code < 0x300; ++code) {
        media += IsMediaKeyCode(code) ? 1 : 0;
    }
    EXPECT_EQ(media, 18);
    for (KeyCode code : std::vector<KeyCode>{0x110, 0x119, 0x120, 0x121, 0x16D, 0x165, 0x132}) {
        EXPECT_TRUE(IsMediaKeyCode(code)) << std::hex << code;
    }
    // System-control 0x15E and 0x161, zoom 0x174, a letter and code 0 are all outside the media
    // set.
    for (KeyCode code : std::vector<KeyCode>{0x15E, 0x161, 0x174, 0x01E, 0}) {
        EXPECT_FALSE(IsMediaKeyCode(code)) << std::hex << code;
    }
    for (KeyCode code = 0; code < 0x300; ++code) {
        const bool expected = code == 0x054 || code == 0x071 || code == 0x072 || code == 0x137;
        EXPECT_EQ(IsPressOnlyKey(code), expected) << std::hex << code;
    }
}

TEST(MediaList, IndexOfUsage)
{
    // MediaIndexOfUsage returns a key's position in the media list: 0x183 sits first and 0x18A
    // last, at 17. Usages absent from the list, including 0 and 0x100, give -1.
    EXPECT_EQ(MediaList()[0].consumerUsage, 0x183);
    EXPECT_EQ(MediaList()[17].nameCode, 0x16C);
    EXPECT_EQ(MediaIndexOfUsage(0x0E9), 6);
    EXPECT_EQ(MediaIndexOfUsage(0x18A), 17);
    EXPECT_EQ(MediaIndexOfUsage(0x183), 0);
    EXPECT_EQ(MediaIndexOfUsage(0x100), -1);
    EXPECT_EQ(MediaIndexOfUsage(0), -1);
}

TEST(GKeyLabel, CountsFromOne)
{
    // G-key labels count from one, so index 0 is G1 and index 8 is G9.
    EXPECT_EQ(GKeyLabel(0), "G1");
    EXPECT_EQ(GKeyLabel(8), "G9");
}

TEST(KeyFromLinuxCode, EvdevCodesGiveSetOneCodes)
{
    // Evdev codes from linux/input-event-codes.h map to set-one codes with the extended keys at
    // 0x1xx. Keys the table does not cover, KEY_RESERVED and out-of-range values give 0.
    const std::vector<std::pair<uint16_t, KeyCode>> cases = {
        {KEY_ESC, 0x001},
        {KEY_1, 0x002},
        {KEY_0, 0x00B},
        {KEY_Q, 0x010},
        {KEY_A, 0x01E},
        {KEY_M, 0x032},
        {KEY_GRAVE, 0x029},
        {KEY_BACKSLASH, 0x02B},
        {KEY_SLASH, 0x035},
        {KEY_LEFTCTRL, 0x01D},
        {KEY_RIGHTSHIFT, 0x036},
        {KEY_RIGHTCTRL, 0x11D},
        {KEY_RIGHTALT, 0x138},
        {KEY_F1, 0x03B},
        {KEY_F10, 0x044},
        {KEY_F11, 0x057},
        {KEY_F12, 0x058},
        {KEY_F13, 0x064},
        {KEY_NUMLOCK, 0x145},
        {KEY_SCROLLLOCK, 0x046},
        {KEY_PAUSE, 0x045},
        {KEY_SYSRQ, 0x137},
        {KEY_BREAK, 0x146},
        {KEY_KP7, 0x047},
        {KEY_KP0, 0x052},
        {KEY_KPDOT, 0x053},
        {KEY_KPENTER, 0x11C},
        {KEY_KPSLASH, 0x135},
        {KEY_KPASTERISK, 0x037},
        {KEY_HOME, 0x147},
        {KEY_UP, 0x148},
        {KEY_PAGEDOWN, 0x151},
        {KEY_INSERT, 0x152},
        {KEY_DELETE, 0x153},
        {KEY_LEFTMETA, 0x15B},
        {KEY_RIGHTMETA, 0x15C},
        {KEY_COMPOSE, 0x15D},
        {KEY_102ND, 0x056},
        {KEY_RO, 0x073},
        {KEY_KATAKANAHIRAGANA, 0x070},
        {KEY_HENKAN, 0x079},
        {KEY_MUHENKAN, 0x07B},
        {KEY_YEN, 0x07D},
        {KEY_HANGEUL, 0x072},
        {KEY_HANJA, 0x071},
        {KEY_KPCOMMA, 0x07E},
        {KEY_MUTE, 0x120},
        {KEY_VOLUMEDOWN, 0x12E},
        {KEY_VOLUMEUP, 0x130},
        {KEY_PLAYPAUSE, 0x122},
        {KEY_STOPCD, 0x124},
        {KEY_PREVIOUSSONG, 0x110},
        {KEY_NEXTSONG, 0x119},
        {KEY_CALC, 0x121},
        {KEY_MAIL, 0x16C},
        {KEY_HOMEPAGE, 0x132},
        {KEY_SEARCH, 0x165},
        {KEY_BOOKMARKS, 0x166},
        {KEY_REFRESH, 0x167},
        {KEY_STOP, 0x168},
        {KEY_FORWARD, 0x169},
        {KEY_BACK, 0x16A},
        {KEY_COMPUTER, 0x16B},
        {KEY_MEDIA, 0x16D},
        {KEY_POWER, 0x15E},
        {KEY_SLEEP, 0x15F},
        {KEY_WAKEUP, 0x163},
        {BTN_LEFT, 0x171},
        {BTN_RIGHT, 0x172},
        {BTN_MIDDLE, 0x173},
        {KEY_COPY, 0x176},
        {KEY_CUT, 0x177},
        {KEY_PASTE, 0x178},
        {KEY_ZOOMIN, 0x175},
        {KEY_ZOOMOUT, 0x174},
        {KEY_WORDPROCESSOR, 0x17B},
        {KEY_SPREADSHEET, 0x17C},
        {KEY_PRESENTATION, 0x17D},
        {KEY_CALENDAR, 0x17E},
        {KEY_RESERVED, 0},
        {KEY_ZENKAKUHANKAKU, 0},
        {KEY_MACRO, 0},
        {KEY_F14, 0},
        {BTN_SIDE, 0},
        {0xFFFF, 0},
    };
    for (const auto& [linuxCode, code] : cases) {
        EXPECT_EQ(KeyFromLinuxCode(linuxCode), code) << "linux code " << linuxCode;
    }
}

TEST(KeyFromLinuxCode, EveryResultIsACatalogueKey)
{
    std::set<KeyCode> seen;
    // Sweeps evdev codes 0..0x2FF. Every nonzero result must be a catalogue key, and no two Linux
    // codes may give the same key. The seen set then serves the list check below.
    for (uint32_t linuxCode = 0; linuxCode <= 0x2FF; ++linuxCode) {
        const KeyCode code = KeyFromLinuxCode(static_cast<uint16_t>(linuxCode));
        if (code == 0) {
            continue;
        }
        EXPECT_EQ(CatalogueRow(KeyCodeToEntry(code)).code, code) << linuxCode;
        EXPECT_TRUE(seen.insert(code).second) << "two Linux codes give " << std::hex << code;
    }
    // Every key of the key list can be typed or clicked on Linux except the two wheel steps.
    for (int position = 0; position < KeyListSize; ++position) {
        const KeyCode code = KeyFromListPosition(position);
        if (code == 0x161 || code == 0x162) {
            continue;
        }
        EXPECT_TRUE(seen.count(code)) << "no Linux code for " << std::hex << code;
    }
}

} // namespace
} // namespace hx1
