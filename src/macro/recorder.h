// The macro recorder: keystrokes and mouse-button clicks turned into events of the selected
// macro's action list while recording runs. The Qt dialog translates its key and mouse events
// into KeyInput / MouseInput and swallows the event when told to.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "keyboard/key_codes.h"

namespace hx1 {

class MacroEditor;
class Texts;
class UserSettings;

/// One keyboard event as the application's event filter sees it: the Linux input event code
/// (X11 / Wayland: nativeScanCode() - 8), press or release, and the auto-repeat flag.
struct KeyInput {
    uint16_t linuxCode = 0;
    bool pressed = false;
    bool autoRepeat = false;
};

enum class MouseButton : uint8_t { Left, Right, Middle, Other };

/// One mouse-button event; `overRecordButton` when the cursor lies inside the record button,
/// `overStopControl` when it lies on another control whose click ends the recording (OK,
/// Apply, Cancel).
struct MouseInput {
    MouseButton button = MouseButton::Other;
    bool pressed = false;
    bool overRecordButton = false;
    bool overStopControl = false;
};

/// What the event filter does with the event after the core has seen it.
enum class InputResult : uint8_t {
    PassOn,  // deliver it as usual
    Swallow, // filter it out
};

/// Milliseconds of a monotonic clock.
using MillisecondClock = std::function<uint64_t()>;
/// The steady clock in milliseconds.
uint64_t SteadyMilliseconds();

class MacroRecorder {
public:
    /// The delay every event gets while record-delays is off.
    static constexpr uint32_t FixedDelayMs = 50;
    /// The delay of the press inserted before a press-only key's lone release.
    static constexpr uint32_t InsertedPressDelayMs = 2;

    explicit MacroRecorder(MacroEditor& editor, MillisecondClock clock = SteadyMilliseconds);

    bool recording() const { return m_recording; }
    /// The record button. Starts only while a macro is selected (the button is enabled only
    /// then); returns the new recording state.
    bool toggleRecording();
    /// Starts: the last-event time becomes now. False when no macro is selected.
    bool start();
    /// Stops (apply, close, single-key page, delay edit); nothing happens when idle.
    void stop();

    /// Record-delays flag (check box): 1 measures delays, 0 gives every event 50 ms.
    bool recordDelays() const { return m_recordDelays; }
    void setRecordDelays(bool on) { m_recordDelays = on; }
    /// Reads the stored flag from section "PROFILES" under the value name that is the text of
    /// "MACRO_ACTION_RECORD_DELAY" (missing = 0); a value other than 0 and 1 is stored back
    /// as 0.
    void loadRecordDelays(const UserSettings& settings, const Texts& texts);
    /// The check box: flips the flag and stores it ("0" / "1") when `settings` is given.
    void toggleRecordDelays(const UserSettings* settings, const Texts& texts);

    /// A keyboard event while recording (PassOn when idle). Unknown keys (code 0) and media
    /// keys pass on unrecorded; every other event is swallowed; auto-repeats add nothing. A
    /// release of a press-only key whose press was not seen first records the missing press.
    InputResult onKey(const KeyInput& input);
    /// A mouse event while recording: left, right and middle buttons are recorded as 0x171,
    /// 0x172, 0x173, except a left click over the record button or another control that
    /// ends the recording. Always PassOn.
    InputResult onMouse(const MouseInput& input);

    /// One recorded event: the delay becomes 50 ms unless record-delays is on; the event goes
    /// into the action list as a recorded event. False when the list refused it.
    bool recordEvent(uint32_t delay, KeyCode code, uint16_t direction);

private:
    uint32_t elapsed();

    MacroEditor& m_editor;
    MillisecondClock m_clock;
    bool m_recording = false;
    bool m_recordDelays = false;
    uint64_t m_lastTick = 0;
    std::set<KeyCode> m_heldPressOnly; // press-only keys whose press arrived
};

} // namespace hx1
