// Key-code folds and the catalogue lookups.
#include "keyboard/key_codes.h"

#include <array>

#include "keyboard/key_catalogue.h"
#include "keyboard/key_record.h"
#include "lang/texts.h"

namespace hx1 {
namespace {

constexpr uint8_t SystemControlFirst = 0x81; // Power
constexpr uint8_t SystemControlLast = 0x83;  // Wake
constexpr uint8_t MouseUsageFirst = 0xF1;
constexpr uint8_t MouseUsageLast = 0xF8;

// These are the page numbers that KeyUsage returns and KeyFromUsage accepts.
constexpr uint8_t PageSystemControl = 1;
constexpr uint8_t PageMouse = 2;
constexpr uint8_t PageKeyboard = 7;
constexpr uint8_t PageConsumer = 12;

// Key codes of the HID modifier bits 0x01..0x80 in bit order.
constexpr std::array<KeyCode, 8> ModifierKeys = {
    0x01D, // 0x01 Left Ctrl
    0x02A, // 0x02 Left Shift
    0x038, // 0x04 Left Alt
    0x15B, // 0x08 Left Win
    0x11D, // 0x10 Right Ctrl
    0x036, // 0x20 Right Shift
    0x138, // 0x40 Right Alt
    0x15C, // 0x80 Right Win
};

// Windows delivers only the release of these keys.
constexpr std::array<KeyCode, 4> PressOnlyKeys = {0x054, 0x071, 0x072, 0x137};

constexpr KeyCode RightShift = 0x036;
constexpr uint8_t NoVirtualKey = 0xFF;

// Scans all 256 rows in order, and the first used row with this usage byte wins. Usage 0 is
// rejected before the scan, since it means "no usage".
KeyCode KeyFromUsageByte(uint16_t usageByte)
{
    if (usageByte == 0) {
        return 0;
    }
    for (uint16_t entry = 0; entry < KeyCatalogueSize; ++entry) {
        const KeyCatalogueRow& row = CatalogueRow(entry);
        if (row.code != 0 && row.usage == usageByte) {
            return EntryToKeyCode(entry);
        }
    }
    return 0;
}

const KeyCatalogueRow& RowOf(KeyCode code)
{
    return CatalogueRow(KeyCodeToEntry(code));
}

// Positions outside 0..KeyListSize-1 give -1 without a scan; otherwise the result is the first
// used row at that position, or -1.
int ListRowEntry(int position)
{
    if (position < 0 || position >= KeyListSize) {
        return -1;
    }
    for (uint16_t entry = 0; entry < KeyCatalogueSize; ++entry) {
        const KeyCatalogueRow& row = CatalogueRow(entry);
        if (row.code != 0 && row.listPosition == position) {
            return entry;
        }
    }
    return -1;
}

} // namespace

uint16_t KeyCodeToEntry(KeyCode code)
{
    // Example: 0x11D gives 0x80+0x1D = 0x9D and 0x15B gives 0xDB. 0x180 gives 0x80-128 = 0x00, and
    // 0x1FF gives 0x7F. Codes from 0x200 up give 0x100 and higher, beyond the catalogue.
    if (code < 0x100) {
        return code;
    }
    if (code < 0x200) {
        // The low byte counts as signed, so 0x180..0x1FF fold below 0x80.
        return static_cast<uint16_t>(0x80 + static_cast<int8_t>(code & 0xFF));
    }
    return static_cast<uint16_t>(code - 0x100);
}

KeyCode EntryToKeyCode(uint16_t entry)
{
    // Reverses the fold for catalogue entries: below 0x80 stays the same, 0x80..0xFF maps back to
    // 0x100..0x17F (0x9D gives 0x11D), and 0x100 and up adds 0x100.
    if (entry < 0x80) {
        return entry;
    }
    if (entry < 0x100) {
        return static_cast<KeyCode>(entry + 0x80);
    }
    return static_cast<KeyCode>(entry + 0x100);
}

KeyUsageInfo KeyUsage(KeyCode code)
{
    const uint8_t usage = RowOf(code).usage;
    // 0x00 and 0xFF both mean "no usage" and give the default-constructed info.
    if (usage == 0x00 || usage == 0xFF) {
        return {};
    }
    if (usage >= SystemControlFirst && usage <= SystemControlLast) {
        return {PageSystemControl, usage};
    }
    if (usage >= MouseUsageFirst && usage <= MouseUsageLast) {
        return {PageMouse, usage};
    }
    // Every other byte, including 0xC0 and above outside the mouse range, is reported on the
    // keyboard page.
    return {PageKeyboard, usage};
}

KeyCode KeyFromUsage(uint8_t page, uint16_t usage)
{
    switch (page) {
    case PageKeyboard:
        // Keyboard usages are looked up directly as usage bytes; system-control usages only within
        // 0x81..0x83.
        return KeyFromUsageByte(usage);
    case PageSystemControl:
        if (usage >= SystemControlFirst && usage <= SystemControlLast) {
            return KeyFromUsageByte(usage);
        }
        return 0;
    case PageConsumer: {
        // A consumer usage is found by its index in the list, then looked up as usage byte 0xC0 +
        // index; the third entry becomes 0xC2.
        const auto& consumers = ConsumerList();
        for (size_t i = 0; i < consumers.size(); ++i) {
            if (consumers[i] == usage) {
                return KeyFromUsageByte(static_cast<uint16_t>(ConsumerUsageBase + i));
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

KeyCode KeyFromModifierBits(uint8_t bits)
{
    // The lowest set bit wins: bits 0x06 give Left Shift (bit 1) rather than Left Alt.
    for (size_t bit = 0; bit < ModifierKeys.size(); ++bit) {
        if (bits & (1u << bit)) {
            return ModifierKeys[bit];
        }
    }
    return 0;
}

KeyCode KeyFromEvent(uint8_t virtualKey, uint32_t flags)
{
    // Bits 16..24 of flags give a 9-bit code from 0x000 to 0x1FF, and scanByte is its low 8 bits.
    const auto code = static_cast<KeyCode>((flags >> 16) & 0x1FF);
    const auto scanByte = static_cast<uint8_t>((flags >> 16) & 0xFF);
    // Right Shift is returned from its scan code, whatever the virtual key says.
    if (code == RightShift) {
        return RightShift;
    }
    // With virtual key 0xFF, the scan code alone decides.
    if (virtualKey == NoVirtualKey) {
        return code;
    }
    const uint16_t tableEntry = VirtualKeyEntry(virtualKey);
    // With no scan byte, the virtual-key table decides.
    if (scanByte == 0) {
        return EntryToKeyCode(tableEntry);
    }
    const KeyCatalogueRow& row = RowOf(code);
    // The scan code is kept when its row agrees with the virtual key (either the normal key or the
    // Num Lock off key), or when the table's entry equals the scan byte. Otherwise the table's
    // entry wins.
    if (virtualKey == row.virtualKey || virtualKey == row.altVirtualKey || scanByte == tableEntry) {
        return code;
    }
    return EntryToKeyCode(tableEntry);
}

bool IsMediaKeyCode(KeyCode code)
{
    for (const MediaKey& media : MediaList()) {
        if (media.nameCode == code) {
            return true;
        }
    }
    return false;
}

bool IsPressOnlyKey(KeyCode code)
{
    for (KeyCode key : PressOnlyKeys) {
        if (key == code) {
            return true;
        }
    }
    return false;
}

uint16_t KeyListPosition(KeyCode code)
{
    const uint16_t entry = KeyCodeToEntry(code);
    // Entries of 0x100 and up, from codes 0x200 on, have no row and are reported as outside the
    // list without a lookup.
    if (entry >= KeyCatalogueSize) {
        return NotInKeyList;
    }
    return CatalogueRow(entry).listPosition;
}

KeyCode KeyFromListPosition(int position)
{
    const int entry = ListRowEntry(position);
    return entry < 0 ? 0 : EntryToKeyCode(static_cast<uint16_t>(entry));
}

std::string KeyListName(const Texts& texts, int position)
{
    const int entry = ListRowEntry(position);
    if (entry < 0) {
        return {};
    }
    const std::string_view nameKey = CatalogueRow(static_cast<uint16_t>(entry)).nameKey;
    // A row without a name key gives "" instead of asking texts.
    return nameKey.empty() ? std::string() : texts.text(nameKey);
}

std::string GKeyLabel(int index)
{
    // The index is zero-based: 0 gives "G1".
    return "G" + std::to_string(index + 1);
}

} // namespace hx1
