// The keyboard's 3-byte key records: what key a record stands for, and the conversions between
// a profile's key table and its per-key records.
#include "keyboard/key_record.h"

#include <algorithm>

#include "keyboard/key_catalogue.h"

namespace hx1 {
namespace {

// Byte 0 of a key record.
namespace record {
inline constexpr uint8_t Nothing = 0;
inline constexpr uint8_t Mouse = 1;
inline constexpr uint8_t Keyboard = 2;
inline constexpr uint8_t Consumer = 3;
inline constexpr uint8_t SystemControl = 4;
inline constexpr uint8_t MacroControl = 5;
inline constexpr uint8_t GKey = 6;
} // namespace record

// Byte 1 of each record kind.
inline constexpr uint8_t MouseButtons = 1;
inline constexpr uint8_t MouseWheel = 5;
inline constexpr uint8_t WheelUpStep = 0x01;
inline constexpr uint8_t WheelDownStep = 0xFF;
inline constexpr uint8_t KeyboardModifier = 1;
inline constexpr uint8_t KeyboardUsage = 2;
inline constexpr uint8_t PlayMacro = 1;
inline constexpr uint8_t StopMacro = 2;
inline constexpr uint8_t SpecialFunction = 5;
inline constexpr uint8_t GKeyMarker = 0xA2;

inline constexpr uint8_t PageKeyboard = 7;
inline constexpr uint8_t PageSystemControl = 1;
inline constexpr uint8_t PageConsumer = 12;

inline constexpr KeyCode WheelUp = 0x161;
inline constexpr KeyCode WheelDown = 0x162;
inline constexpr KeyCode MouseLeft = 0x171;
inline constexpr KeyCode MouseRight = 0x172;
inline constexpr KeyCode MouseMiddle = 0x173;
inline constexpr KeyCode GKeyBase = 0x1FF; // G key n (1..18) is 0x1FF + n
inline constexpr int GKeyCount = 18;

// Records 256..264 hold G1..G9 of page A, 265..273 G1..G9 of page B.
inline constexpr int GKeyFirstRecord = 256;
inline constexpr int GKeysPerPage = 9;
inline constexpr uint16_t GKeyIdPageA = 0x0301;
inline constexpr uint16_t GKeyIdPageB = 0x1301;

KeyAssignment SlotRecord(const KeyTable& table, size_t slot)
{
    const size_t at = slot * KeyRecordSize;
    return {table[at], table[at + 1], table[at + 2]};
}

void SetSlotRecord(KeyTable& table, size_t slot, const KeyAssignment& value)
{
    std::copy(value.begin(), value.end(), table.begin() + slot * KeyRecordSize);
}

KeyCode MouseKey(uint8_t b1, uint8_t b2)
{
    if (b1 == MouseButtons) {
        switch (b2) {
        case 0x01:
            return MouseLeft;
        case 0x02:
            return MouseRight;
        case 0x04:
            return MouseMiddle;
        default:
            return 0;
        }
    }
    if (b1 == MouseWheel) {
        if (b2 == WheelUpStep) {
            return WheelUp;
        }
        if (b2 == WheelDownStep) {
            return WheelDown;
        }
    }
    return 0;
}

bool IsFixedSlot(size_t slot)
{
    return std::find(FixedSlots.begin(), FixedSlots.end(), slot) != FixedSlots.end();
}

// A key's own record for kind 2 (another key or a mouse action).
struct KeyRecordOf {
    KeyCode code;
    KeyAssignment record;
};
constexpr KeyRecordOf KeyRecords[] = {
    {0x01D, {record::Keyboard, KeyboardModifier, 0x01}},     // Left Ctrl
    {0x02A, {record::Keyboard, KeyboardModifier, 0x02}},     // Left Shift
    {0x038, {record::Keyboard, KeyboardModifier, 0x04}},     // Left Alt
    {0x15B, {record::Keyboard, KeyboardModifier, 0x08}},     // Left Win
    {0x11D, {record::Keyboard, KeyboardModifier, 0x10}},     // Right Ctrl
    {0x036, {record::Keyboard, KeyboardModifier, 0x20}},     // Right Shift
    {0x138, {record::Keyboard, KeyboardModifier, 0x40}},     // Right Alt
    {0x15C, {record::Keyboard, KeyboardModifier, 0x80}},     // Right Win
    {WheelUp, {record::Mouse, MouseWheel, WheelUpStep}},     //
    {WheelDown, {record::Mouse, MouseWheel, WheelDownStep}}, //
    {MouseLeft, {record::Mouse, MouseButtons, 0x01}},        //
    {MouseRight, {record::Mouse, MouseButtons, 0x02}},       //
    {MouseMiddle, {record::Mouse, MouseButtons, 0x04}},      //
};

KeyAssignment KeyOrMouseRecord(uint32_t value)
{
    for (const KeyRecordOf& key : KeyRecords) {
        if (key.code == value) {
            return key.record;
        }
    }
    uint8_t usage = 0;
    if (value <= 0xFFFF) {
        const KeyUsageInfo info = KeyUsage(static_cast<KeyCode>(value));
        if (info.page == PageKeyboard) {
            usage = static_cast<uint8_t>(info.usage);
        }
    }
    return {record::Keyboard, KeyboardUsage, usage};
}

// Turns a table record that differs from the slot's default into the key's record.
void RefineEntry(KeyEntry& entry, const KeyAssignment& t)
{
    entry.kind = kind::Disabled;
    const uint8_t b1 = t[1];
    const uint8_t b2 = t[2];
    switch (t[0]) {
    case record::MacroControl:
        if (b1 == PlayMacro) {
            entry.kind = kind::Macro;
            entry.value = b2 + 1u; // macro ids count from 1
        } else if (b1 == StopMacro) {
            entry.kind = kind::StopMacro;
        } else if (b1 == SpecialFunction) {
            entry.kind = kind::Function;
            entry.value = b2;
        }
        break;
    case record::Consumer: {
        const int index = MediaIndexOfUsage(static_cast<uint16_t>(b1 + 256 * b2));
        if (index >= 0) {
            entry.kind = kind::Media;
            entry.value = static_cast<uint32_t>(index);
        }
        break;
    }
    case record::Mouse: {
        // Mouse records other than the five known ones stay disabled: they name no action
        // the program can show or write back.
        const KeyCode key = MouseKey(b1, b2);
        if (key != 0) {
            entry.kind = kind::KeyOrMouse;
            entry.value = key;
        }
        break;
    }
    case record::Keyboard:
        if (b1 == KeyboardUsage) {
            const KeyCode key = KeyFromUsage(PageKeyboard, b2);
            if (key != 0) {
                entry.kind = kind::KeyOrMouse;
                entry.value = key;
            }
        } else if (b1 == KeyboardModifier) {
            entry.kind = kind::KeyOrMouse;
            entry.value = KeyFromModifierBits(b2);
        }
        break;
    default:
        break;
    }
}

// The record an entry stands for in a slot whose default is `d` and whose record on the
// keyboard is `held`.
KeyAssignment EntryRecord(const KeyEntry& entry, const KeyAssignment& d, const KeyAssignment& held,
                          const MacroPositionLookup& macroPosition)
{
    if (HasKeptRecord(entry)) {
        return KeptRecord(entry);
    }
    switch (entry.kind) {
    case kind::Default:
        return d;
    case kind::KeyOrMouse:
        return KeyOrMouseRecord(entry.value);
    case kind::Program:
        return held;
    case kind::Macro:
        return {record::MacroControl, PlayMacro,
                macroPosition ? macroPosition(entry.value) : uint8_t{0}};
    case kind::StopMacro:
        return {record::MacroControl, StopMacro, 0};
    case kind::Media:
        // An index beyond the media list names no key and is written as a disabled key.
        if (entry.value < MediaListSize) {
            const uint16_t usage = MediaList()[entry.value].consumerUsage;
            return {record::Consumer, static_cast<uint8_t>(usage & 0xFF),
                    static_cast<uint8_t>(usage >> 8)};
        }
        return {record::Nothing, 0, 0};
    case kind::Function:
        return {record::MacroControl, SpecialFunction, static_cast<uint8_t>(entry.value & 0xFF)};
    default:
        // Disabled, text blocks and kinds the program does not know.
        return {record::Nothing, 0, 0};
    }
}

} // namespace

bool HasKeptRecord(const KeyEntry& entry)
{
    return (entry.value2 & kept_record::Mark) != 0 &&
           ((entry.value2 >> kept_record::KindShift) & kept_record::KindMask) == entry.kind;
}

KeyAssignment KeptRecord(const KeyEntry& entry)
{
    if (!HasKeptRecord(entry)) {
        return {record::Nothing, 0, 0};
    }
    return {static_cast<uint8_t>(entry.value2 & 0xFF), static_cast<uint8_t>(entry.value2 >> 8),
            static_cast<uint8_t>(entry.value2 >> 16)};
}

void KeepRecord(KeyEntry& entry, const KeyAssignment& r)
{
    entry.value2 = kept_record::Mark |
                   ((entry.kind & kept_record::KindMask) << kept_record::KindShift) |
                   static_cast<uint32_t>(r[0]) | (static_cast<uint32_t>(r[1]) << 8) |
                   (static_cast<uint32_t>(r[2]) << 16);
}

KeyCode DecodeToKey(uint8_t b0, uint8_t b1, uint8_t b2)
{
    switch (b0) {
    case record::Mouse:
        return MouseKey(b1, b2);
    case record::Keyboard:
        if (b1 == KeyboardUsage) {
            return KeyFromUsage(PageKeyboard, b2);
        }
        return KeyFromModifierBits(b2);
    case record::Consumer:
        return KeyFromUsage(PageConsumer, static_cast<uint16_t>(b1 + 256 * b2));
    case record::SystemControl:
        return KeyFromUsage(PageSystemControl, static_cast<uint16_t>(b1 + 256 * b2));
    case record::GKey:
        // Only G1..G18 exist; any other number would fold onto an unrelated key's record.
        if (b1 == GKeyMarker && b2 >= 1 && b2 <= GKeyCount) {
            return static_cast<KeyCode>(GKeyBase + b2);
        }
        return 0;
    default:
        return 0;
    }
}

void DecodeTable(const KeyTable& table, const KeyTable& defaults, KeyEntry* group)
{
    std::fill(group, group + KeyEntriesPerGroup, KeyEntry{});
    for (int i = 0; i < GKeysPerPage; ++i) {
        group[GKeyFirstRecord + i].keyId = static_cast<uint16_t>(GKeyIdPageA + i);
        group[GKeyFirstRecord + GKeysPerPage + i].keyId = static_cast<uint16_t>(GKeyIdPageB + i);
    }
    for (size_t slot = 0; slot < KeySlotCount; ++slot) {
        const KeyAssignment t = SlotRecord(table, slot);
        const KeyAssignment d = SlotRecord(defaults, slot);
        if (t == d) {
            continue;
        }
        const KeyCode key = DecodeToKey(d[0], d[1], d[2]);
        const uint16_t entry = KeyCodeToEntry(key);
        if (key == 0 || entry >= KeyEntriesPerGroup) {
            continue;
        }
        KeyEntry& e = group[entry];
        RefineEntry(e, t);
        // What the program would write for this entry must be the record itself; otherwise
        // the record is kept as it stands, so an Apply of other keys leaves it alone.
        if (e.kind != kind::Macro && EntryRecord(e, d, t, nullptr) != t) {
            KeepRecord(e, t);
        }
    }
}

KeyTable EncodeTable(const KeyTable& defaults, const KeyTable& current, const KeyEntry* group,
                     const MacroPositionLookup& macroPosition, bool keepUnmatchedSlots)
{
    KeyTable out = defaults;
    for (size_t slot = 0; slot < KeySlotCount; ++slot) {
        const KeyAssignment d = SlotRecord(defaults, slot);
        const KeyCode key = DecodeToKey(d[0], d[1], d[2]);
        const uint16_t entryCode = KeyCodeToEntry(key);
        if (key == 0 || entryCode >= KeyEntriesPerGroup) {
            // The built-in matrix leaves empty the slots of keys it does not know (the G keys
            // among them); its 00 00 00 there would switch those keys off.
            if (keepUnmatchedSlots) {
                SetSlotRecord(out, slot, SlotRecord(current, slot));
            }
            continue;
        }
        if (IsFixedSlot(slot)) {
            SetSlotRecord(out, slot, SlotRecord(current, slot));
            continue;
        }
        SetSlotRecord(out, slot,
                      EntryRecord(group[entryCode], d, SlotRecord(current, slot), macroPosition));
    }
    return out;
}

} // namespace hx1
