// A macro as the program keeps it: a fixed 16512-byte record, written to profile files byte
// for byte, and the macro list of the profile image.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/key_codes.h"

namespace hx1 {

// The record is stored and read by copying its bytes; its fields are little-endian.
static_assert(std::endian::native == std::endian::little,
              "macro records are kept in memory in their file byte order");

inline constexpr size_t MacroRecordSize = 16512;
inline constexpr size_t MacroNameUnits = 250;    // UTF-16 units, NUL included
inline constexpr size_t MacroMaxNameChars = 249; // characters before the NUL
inline constexpr size_t MacroMaxEvents = 2000;
inline constexpr size_t MacroMaxCount = 100;
inline constexpr uint16_t MacroMaxId = 100;
/// The longest wait after an event. The keyboard stores a delay in tens of milliseconds in 12
/// bits (at most 40950 ms), so every delay entering the program is held to this.
inline constexpr uint32_t MacroMaxDelayMs = 40000;
/// The keyboard counts delays in steps of 10 ms.
inline constexpr uint32_t MacroDelayStepMs = 10;

/// A delay as the keyboard will hold it: held to MacroMaxDelayMs and cut down to its 10 ms
/// step, as the macro area stores it.
constexpr uint32_t StoredDelay(uint32_t ms)
{
    const uint32_t held = ms < MacroMaxDelayMs ? ms : MacroMaxDelayMs;
    return held - held % MacroDelayStepMs;
}

namespace direction {
inline constexpr uint16_t Press = 0;
inline constexpr uint16_t Release = 1;
} // namespace direction

struct MacroEvent {
    uint32_t delay = 0;     // milliseconds to wait after this event
    uint16_t keyCode = 0;   // a key, mouse button or wheel step
    uint16_t direction = 0; // direction::Press or direction::Release

    bool operator==(const MacroEvent&) const = default;
};
static_assert(sizeof(MacroEvent) == 8);

struct MacroRecord {
    std::array<char16_t, MacroNameUnits> name{}; // NUL-terminated
    uint8_t cycleCount = 1;                      // 1..255 plays per press
    uint8_t reserved0 = 0;
    std::array<uint8_t, 4> newMarkBytes{}; // u32 at an odd-aligned offset
    uint16_t id = 0;                       // 1..100, unique in the list
    uint16_t storedEventCount = 0;         // as stored; see eventCount()
    uint16_t reserved1 = 0;
    std::array<MacroEvent, MacroMaxEvents> events{};

    /// Events in use: the stored count, never more than the record holds (a record read
    /// from a file may claim more).
    size_t eventCount() const;
    void setEventCount(size_t count);

    /// 1 for a macro created in the key settings dialog and not yet applied.
    uint32_t newMark() const;
    void setNewMark(uint32_t mark);

    /// Characters of the name before its NUL, at most 249.
    size_t nameLength() const;
    std::u16string_view nameView() const;
    /// Stores at most 249 characters and the NUL; the rest of the field is cleared.
    void setName(std::u16string_view text);
    /// Cuts every delay in use above MacroMaxDelayMs to it; true when one was cut.
    bool clampDelays();
};

static_assert(sizeof(MacroRecord) == MacroRecordSize);
static_assert(offsetof(MacroRecord, name) == 0);
static_assert(offsetof(MacroRecord, cycleCount) == 500);
static_assert(offsetof(MacroRecord, reserved0) == 501);
static_assert(offsetof(MacroRecord, newMarkBytes) == 502);
static_assert(offsetof(MacroRecord, id) == 506);
static_assert(offsetof(MacroRecord, storedEventCount) == 508);
static_assert(offsetof(MacroRecord, reserved1) == 510);
static_assert(offsetof(MacroRecord, events) == 512);

/// The macro list of the profile image, in list order; its size is the macro count (0..100).
using MacroList = std::vector<MacroRecord>;

/// 0-based position of the first macro with that id; 0 when none has it.
uint8_t MacroPosition(const MacroList& list, uint32_t id);
/// Id of the macro at a position; 0 for a position outside the list.
uint16_t MacroIdAt(const MacroList& list, size_t position);
/// The lowest id 1..100 that no macro of the list uses; 0 when all are taken.
uint16_t LowestFreeMacroId(const MacroList& list);
/// The macro with that id, or nullptr.
const MacroRecord* FindMacro(const MacroList& list, uint32_t id);

/// UTF-16 to UTF-8 and back; unpaired surrogates and invalid bytes become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

} // namespace hx1
