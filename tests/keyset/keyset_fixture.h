// Shared pieces of the key settings tests: texts, a prompter, a profile image with a few
// macros, and a clock the test moves by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "macro/macro_record.h"
#include "macro/recorder.h"
#include "profiles/profile_image.h"
#include "support/fake_texts.h"
#include "support/recording_prompter.h"

namespace hx1::test {

// Linux input event codes used by the tests.
namespace linux_key {
inline constexpr uint16_t Esc = 1;
inline constexpr uint16_t Enter = 28;
inline constexpr uint16_t A = 30;
inline constexpr uint16_t B = 48;
inline constexpr uint16_t KeypadEnter = 96;
inline constexpr uint16_t SysRq = 99; // Print Screen
inline constexpr uint16_t VolumeDown = 114;
inline constexpr uint16_t LeftMeta = 125;
} // namespace linux_key

inline KeyInput Press(uint16_t code)
{
    // The flags follow the helper names: a press is down and not repeated, a repeat is down and
    // repeated, a release is neither.
    return {code, true, false};
}
inline KeyInput Repeat(uint16_t code)
{
    return {code, true, true};
}
inline KeyInput Release(uint16_t code)
{
    return {code, false, false};
}

inline FakeTexts KeysetTexts()
{
    // Maps the text ids the key settings and macro code look up to short strings the tests compare
    // against; for example Media value 5 shows as V-, and a kept record's bytes fill the %s of the
    // kept-record text.
    return FakeTexts({
        {"MACRO_NEW_PREFIX", "Macro"},
        {"MACRO_ERR_MAX", "At most %d macros"},
        {"MACRO_ACTION_ERR_DELAY_MAX", "At most %d ms"},
        {"MACRO_ACTION_ERR_MODIFY", "Not editable"},
        {"MACRO_ACTION_CLEAR_CONFIRM", "Clear all actions?"},
        {"MACRO_DELETE_CONFIRM_OF_KEYS", "Keys use this macro. Delete?"},
        {"MACRO_ACTION_RECORD_DELAY", "Record delays"},
        {"UNKNOWN_KEY", "Key %X"},
        {"IDS_KEYBOARD_A", "A"},
        {"IDS_KEYBOARD_B", "B"},
        {"IDS_KEYBOARD_C", "C"},
        {"IDS_KEYBOARD_D", "D"},
        {"IDS_KEYBOARD_PRINT", "PrtSc"},
        {"MEDIA_V_LOW_6", "V-"},
        {"MEDIA_V_ADD_7", "V+"},
        {"FUNC_KEY_DESC4", "Function 4"},
        {"IDS_KEYBOARD_MOU_RIGHT", "Right button"},
        {"KEY_KEPT_RECORD", "Other (kept as is): %s"},
    });
}

inline MacroRecord Macro(uint16_t id, std::u16string_view name, std::vector<MacroEvent> events = {})
{
    // Every macro gets cycle count 1; events are copied by index into m.events, so it must already
    // have a slot for each, and the count is set only after copying.
    MacroRecord m;
    m.id = id;
    m.setName(name);
    m.cycleCount = 1;
    for (size_t i = 0; i < events.size(); ++i) {
        m.events[i] = events[i];
    }
    m.setEventCount(events.size());
    return m;
}

/// A clock that shows what the test sets.
struct ManualClock {
    // Starts at 1000 and changes only when a test assigns to now; fn captures this, so the clock
    // must outlive every function taken from it.
    uint64_t now = 1000;
    MillisecondClock fn()
    {
        return [this] { return now; };
    }
};

inline std::vector<KeyCode> Keys(const std::vector<MacroEvent>& rows)
{
    // Keys, Directions and Delays each pull one field of every event, in order, so a test can
    // compare a recorded sequence one field at a time.
    std::vector<KeyCode> out;
    for (const auto& e : rows) {
        out.push_back(e.keyCode);
    }
    return out;
}
inline std::vector<uint16_t> Directions(const std::vector<MacroEvent>& rows)
{
    std::vector<uint16_t> out;
    for (const auto& e : rows) {
        out.push_back(e.direction);
    }
    return out;
}
inline std::vector<uint32_t> Delays(const std::vector<MacroEvent>& rows)
{
    std::vector<uint32_t> out;
    for (const auto& e : rows) {
        out.push_back(e.delay);
    }
    return out;
}

} // namespace hx1::test
