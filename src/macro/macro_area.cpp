/*
 * Converts between the macro list and the byte layout of the keyboard's macro area, and checks
 * that layout. PackMacroArea writes a 16-byte header, a table of 16-bit block offsets, then one
 * block per macro. Each block holds the event count, cycle count, name length, 4-byte events and
 * an optional UTF-16 name. UnpackMacroArea reads the same layout back, with a bounds check before
 * each read. MacroAreaSizes gives both lengths up front, and PackForCapacity and PrepareMacroArea
 * use them to choose the named or unnamed form before anything is packed. All 16-bit fields are
 * little-endian.
 */
#include "macro/macro_area.h"

#include <algorithm>
#include <string>

#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "shell/prompter.h"

namespace hx1 {
namespace {

// Little-endian: the low byte comes first.
uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Stores only the low 16 bits of value. PackMacroArea keeps every value it passes within 0xFFFF by
// checking the total length first.
void PutU16(std::vector<uint8_t>& out, size_t at, size_t value)
{
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Event kinds of the area word, bits 12-14.
constexpr uint16_t KindNone = 0;
constexpr uint16_t KindMouse = 1;
constexpr uint16_t KindKeyboard = 2;
constexpr uint16_t KindSystem = 4;
constexpr uint16_t PressBit = 0x8000;

// A key code that goes into the area as a modifier bit rather than a usage: v1 is 0x01 and v2
// holds this bit.
struct ModifierBit {
    KeyCode code;
    uint8_t bit;
};
// Each entry has its own bit, so the eight codes fill the eight bits of one byte.
constexpr std::array<ModifierBit, 8> ModifierBits = {{{0x01D, 0x01},
                                                      {0x02A, 0x02},
                                                      {0x038, 0x04},
                                                      {0x15B, 0x08},
                                                      {0x11D, 0x10},
                                                      {0x036, 0x20},
                                                      {0x138, 0x40},
                                                      {0x15C, 0x80}}};

} // namespace

MacroAreaSize MacroAreaSizes(const MacroList& macros)
{
    MacroAreaSize size;
    // Example: macros of 3 and 0 events with names of 5 and 4 characters give 16 + 4 + (4 + 12) +
    // (4 + 0) = 40 without names and 40 + 18 = 58 with them.
    size.withoutNames = MacroAreaHeaderSize + 2 * macros.size();
    size_t names = 0;
    for (const MacroRecord& m : macros) {
        size.withoutNames += MacroBlockHeaderSize + MacroAreaEventSize * m.eventCount();
        names += 2 * m.nameLength();
    }
    size.withNames = size.withoutNames + names;
    return size;
}

std::array<uint8_t, 4> PackMacroEvent(const MacroEvent& event)
{
    // A delay past the limit must not wrap round the 12 bits into a short one.
    uint16_t word = static_cast<uint16_t>(std::min(event.delay, MacroMaxDelayMs) / 10);
    // A key whose page is none of the three handled below keeps kind 0 and both value bytes 0.
    uint16_t kind = KindNone;
    uint8_t v1 = 0;
    uint8_t v2 = 0;
    const KeyUsageInfo usage = KeyUsage(event.keyCode);
    // The modifier table is searched first, so a modifier never goes out as a plain usage byte.
    if (usage.page == 7) {
        kind = KindKeyboard;
        const auto* mod =
            std::find_if(ModifierBits.begin(), ModifierBits.end(),
                         [&](const ModifierBit& m) { return m.code == event.keyCode; });
        if (mod != ModifierBits.end()) {
            v1 = 0x01;
            v2 = mod->bit;
        } else {
            v1 = 0x02;
            v2 = static_cast<uint8_t>(usage.usage & 0xFF);
        }
    } else if (usage.page == 2) {
        kind = KindMouse;
        // Only five usages have a mouse encoding. Any other mouse usage keeps the mouse kind with
        // both value bytes 0.
        switch (usage.usage & 0xFF) {
        case 0xF1:
            v1 = 0x01;
            v2 = 0x01;
            break;
        case 0xF2:
            v1 = 0x01;
            v2 = 0x02;
            break;
        case 0xF3:
            v1 = 0x01;
            v2 = 0x04;
            break;
        case 0xF4:
            v1 = 0x05;
            v2 = 0x01;
            break;
        case 0xF5:
            v1 = 0x05;
            v2 = 0xFF;
            break;
        default:
            break;
        }
    } else if (usage.page == 1) {
        // A system usage is split across the two value bytes, low byte first.
        kind = KindSystem;
        v1 = static_cast<uint8_t>(usage.usage & 0xFF);
        v2 = static_cast<uint8_t>(usage.usage >> 8);
    }
    // Example: a 120 ms press of a non-modifier keyboard key, if within the limit, gives 12 |
    // 0x2000 | 0x8000 = 0xA00C, packed as 0x0C, 0xA0, 0x02, usage.
    word = static_cast<uint16_t>(word | (kind << 12));
    if (event.direction == direction::Press) {
        word |= PressBit;
    }
    return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8), v1, v2};
}

MacroEvent UnpackMacroEvent(const uint8_t* bytes)
{
    const uint16_t word = ReadU16(bytes);
    MacroEvent e;
    // Delays come back in whole tens of milliseconds, so 125 ms packs and reads back as 120.
    e.delay = static_cast<uint32_t>(word & 0x0FFF) * 10;
    // Only bits 12-14 hold the kind; bit 15 is the direction read below.
    e.keyCode = DecodeToKey(static_cast<uint8_t>((word >> 12) & 0x7), bytes[2], bytes[3]);
    e.direction = (word & PressBit) ? direction::Press : direction::Release;
    return e;
}

std::optional<std::vector<uint8_t>> PackMacroArea(const MacroList& macros, bool withNames)
{
    const MacroAreaSize sizes = MacroAreaSizes(macros);
    // The size is computed first, so nothing is allocated for an area too long for its 16-bit
    // length field.
    const size_t total = withNames ? sizes.withNames : sizes.withoutNames;
    if (total > MacroAreaMaxSize) {
        return std::nullopt;
    }
    // The buffer starts zero-filled, so header bytes this code never writes stay 0.
    std::vector<uint8_t> out(total, 0);
    PutU16(out, macro_area_at::Magic, MacroAreaMagic);
    PutU16(out, macro_area_at::TotalLength, total);
    PutU16(out, macro_area_at::Count, macros.size());
    PutU16(out, macro_area_at::NamesFlag, withNames ? 1 : 0);
    // Blocks start right after the offset table, in list order, with no gaps between them.
    size_t at = macro_area_at::Offsets + 2 * macros.size();
    for (size_t i = 0; i < macros.size(); ++i) {
        const MacroRecord& m = macros[i];
        PutU16(out, macro_area_at::Offsets + 2 * i, at);
        const size_t n = m.eventCount();
        // Without names, each block's name length is 0 and no name characters follow.
        const size_t nameChars = withNames ? m.nameLength() : 0;
        PutU16(out, at, n);
        out[at + 2] = m.cycleCount;
        out[at + 3] = static_cast<uint8_t>(nameChars);
        at += MacroBlockHeaderSize;
        for (size_t k = 0; k < n; ++k) {
            const auto packed = PackMacroEvent(m.events[k]);
            std::copy(packed.begin(), packed.end(), out.begin() + static_cast<ptrdiff_t>(at));
            at += MacroAreaEventSize;
        }
        for (size_t c = 0; c < nameChars; ++c) {
            PutU16(out, at, m.name[c]);
            at += 2;
        }
    }
    return out;
}

bool MacroAreaIsCanonical(std::span<const uint8_t> area)
{
    if (area.size() < MacroAreaHeaderSize) {
        return false;
    }
    const uint8_t* base = area.data();
    const size_t total = ReadU16(base + macro_area_at::TotalLength);
    const size_t count = ReadU16(base + macro_area_at::Count);
    const uint16_t flag = ReadU16(base + macro_area_at::NamesFlag);
    // Every header field must match what PackMacroArea would write for exactly this many bytes.
    if (ReadU16(base + macro_area_at::Magic) != MacroAreaMagic || total != area.size() ||
        count > MacroMaxCount || flag > 1) {
        return false;
    }
    // at tracks where PackMacroArea would place the next block; an offset that differs means a gap
    // or an overlap.
    size_t at = macro_area_at::Offsets + 2 * count;
    for (size_t i = 0; i < count; ++i) {
        if (ReadU16(base + macro_area_at::Offsets + 2 * i) != at ||
            at + MacroBlockHeaderSize > total) {
            return false;
        }
        const size_t n = ReadU16(base + at);
        const size_t nameChars = base[at + 3];
        // An unnamed area must have a zero name length in every block, as PackMacroArea writes it.
        if (n > MacroMaxEvents || (flag == 0 && nameChars != 0)) {
            return false;
        }
        const size_t end = at + MacroBlockHeaderSize + MacroAreaEventSize * n + 2 * nameChars;
        if (end > total) {
            return false;
        }
        // Repacking each unpacked event and comparing the bytes finds any event that PackMacroArea
        // would not produce from what UnpackMacroArea reads.
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* event = base + at + MacroBlockHeaderSize + MacroAreaEventSize * k;
            const auto again = PackMacroEvent(UnpackMacroEvent(event));
            if (!std::equal(again.begin(), again.end(), event)) {
                return false;
            }
        }
        at = end;
    }
    // Bytes left over after the last block also make the area non-canonical.
    return at == total;
}

MacroAreaResult UnpackMacroArea(std::span<const uint8_t> area, MacroList& out)
{
    // out is cleared first and filled only on success, so every early return leaves it empty.
    out.clear();
    if (area.size() < MacroAreaHeaderSize) {
        return MacroAreaResult::TooShort;
    }
    const uint8_t* base = area.data();
    if (ReadU16(base + macro_area_at::Magic) != MacroAreaMagic) {
        return MacroAreaResult::NoMagic;
    }
    const size_t total = ReadU16(base + macro_area_at::TotalLength);
    // total bounds every later check, so bytes of area past it are ignored.
    if (total < MacroAreaHeaderSize || total > area.size()) {
        return MacroAreaResult::LengthOutside;
    }
    const size_t count = ReadU16(base + macro_area_at::Count);
    // The whole offset table must fit, including entries for macros beyond the limit taken below.
    if (macro_area_at::Offsets + 2 * count > total) {
        return MacroAreaResult::TableOutside;
    }
    // Macros past MacroMaxCount are dropped without an error.
    const size_t taken = std::min(count, MacroMaxCount);
    MacroList result(taken);
    for (size_t i = 0; i < taken; ++i) {
        const size_t offset = ReadU16(base + macro_area_at::Offsets + 2 * i);
        if (offset + MacroBlockHeaderSize > total) {
            return MacroAreaResult::BlockOutside;
        }
        const uint8_t* block = base + offset;
        const size_t n = ReadU16(block);
        const size_t nameChars = block[3];
        // The check uses the stored event and name counts, so the whole block must fit even where
        // fewer events or characters are kept.
        if (offset + MacroBlockHeaderSize + MacroAreaEventSize * n + 2 * nameChars > total) {
            return MacroAreaResult::BlockOutside;
        }
        MacroRecord& m = result[i];
        m.cycleCount = block[2];
        m.setNewMark(0);
        m.id = static_cast<uint16_t>(i + 1);
        m.setEventCount(n);
        const uint8_t* events = block + MacroBlockHeaderSize;
        // Reads as many events as the record holds after setEventCount, while the name is located
        // after all n stored events.
        for (size_t k = 0; k < m.eventCount(); ++k) {
            m.events[k] = UnpackMacroEvent(events + MacroAreaEventSize * k);
        }
        if (nameChars != 0) {
            const uint8_t* name = events + MacroAreaEventSize * n;
            std::u16string text;
            // Characters past MacroMaxNameChars are dropped.
            for (size_t c = 0; c < std::min(nameChars, MacroMaxNameChars); ++c) {
                text += static_cast<char16_t>(ReadU16(name + 2 * c));
            }
            m.setName(text);
        } else {
            // An unnamed macro gets a name built from a fixed prefix and its 1-based position in
            // the area.
            m.setName(Utf8ToUtf16("MACRO_NEW_PREFIX" + std::to_string(i + 1)));
        }
    }
    out = std::move(result);
    return MacroAreaResult::Ok;
}

std::optional<PreparedMacroArea> PackForCapacity(const MacroList& macros, size_t capacity)
{
    const MacroAreaSize sizes = MacroAreaSizes(macros);
    // Example: with sizes 40 and 58, a capacity of 50 packs without names and sets namesDropped; a
    // capacity of 30 gives nullopt.
    if (capacity < sizes.withoutNames) {
        return std::nullopt;
    }
    PreparedMacroArea prepared;
    prepared.namesDropped = sizes.withNames > capacity;
    auto bytes = PackMacroArea(macros, !prepared.namesDropped);
    // This fails only when the chosen form is longer than 0xFFFF bytes.
    if (!bytes) {
        return std::nullopt;
    }
    prepared.bytes = std::move(*bytes);
    return prepared;
}

std::optional<PreparedMacroArea> PrepareMacroArea(const MacroList& macros, size_t capacity,
                                                  Prompter& prompter, const Texts& texts)
{
    auto prepared = PackForCapacity(macros, capacity);
    if (!prepared) {
        // The message covers both a list too large for the capacity and one too long for the
        // 16-bit length.
        prompter.message(texts.text("EXTRA_MACRO_TOO_LONG"));
    }
    return prepared;
}

void ReportDroppedNames(const PreparedMacroArea& area, Prompter& prompter, const Texts& texts)
{
    if (area.namesDropped) {
        prompter.message(texts.text("EXTRA_PROFILE_SPACE_TIGHT"));
    }
}

} // namespace hx1
