/*
 * Turns keystrokes and mouse-button clicks into recorded rows of the editor's selected macro.
 * start() needs a selection and sets the time reference; onKey and onMouse then map each input to
 * a key code and hand it through recordEvent to MacroEditor::insertEvent. elapsed() measures the
 * wait since the previous recorded event, which becomes the delay only when record-delays is on;
 * otherwise each event gets 50 ms.
 */
#include "macro/recorder.h"

#include <algorithm>
#include <chrono>

#include "lang/texts.h"
#include "macro/macro_editor.h"
#include "macro/macro_record.h"
#include "shell/settings.h"

namespace hx1 {

uint64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

MacroRecorder::MacroRecorder(MacroEditor& editor, MillisecondClock clock)
    : m_editor(editor), m_clock(clock ? std::move(clock) : MillisecondClock(SteadyMilliseconds))
{
}

bool MacroRecorder::toggleRecording()
{
    if (m_recording) {
        stop();
    } else {
        start();
    }
    return m_recording;
}

bool MacroRecorder::start()
{
    if (m_editor.selected() < 0) {
        return false;
    }
    m_recording = true;
    m_lastTick = m_clock();
    // Clearing here and in stop() keeps a press seen in an earlier session from matching a release
    // in this one.
    m_heldPressOnly.clear();
    return true;
}

void MacroRecorder::stop()
{
    m_recording = false;
    m_heldPressOnly.clear();
}

void MacroRecorder::loadRecordDelays(const UserSettings& settings, const Texts& texts)
{
    const std::string name = texts.text("MACRO_ACTION_RECORD_DELAY");
    const int stored = settings.readInt(UserSettings::ProfilesSection, name, 0);
    // Only a stored 1 turns delays on; a value such as 7 reads as off and is rewritten as 0.
    m_recordDelays = stored == 1;
    if (stored != 0 && stored != 1) {
        settings.writeInt(UserSettings::ProfilesSection, name, 0);
    }
}

void MacroRecorder::toggleRecordDelays(const UserSettings* settings, const Texts& texts)
{
    m_recordDelays = !m_recordDelays;
    if (settings != nullptr) {
        settings->writeInt(UserSettings::ProfilesSection, texts.text("MACRO_ACTION_RECORD_DELAY"),
                           m_recordDelays ? 1 : 0);
    }
}

uint32_t MacroRecorder::elapsed()
{
    const uint64_t now = m_clock();
    // A clock that went back gives no negative wait.
    const uint64_t delay = now >= m_lastTick ? now - m_lastTick : 0;
    m_lastTick = now;
    return delay > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(delay);
}

InputResult MacroRecorder::onKey(const KeyInput& input)
{
    if (!m_recording) {
        return InputResult::PassOn;
    }
    const KeyCode code = KeyFromLinuxCode(input.linuxCode);
    if (code == 0 || IsMediaKeyCode(code)) {
        return InputResult::PassOn;
    }
    // Repeated presses of a held key are swallowed so the dialog does not act on them, but they
    // add no row.
    if (input.pressed && input.autoRepeat) {
        return InputResult::Swallow;
    }
    const uint16_t dir = input.pressed ? direction::Press : direction::Release;
    // A lone release of a press-only key gets a 2 ms press recorded first without reading the
    // clock, so the release's elapsed() still counts from the previous recorded event.
    if (IsPressOnlyKey(code)) {
        if (input.pressed) {
            m_heldPressOnly.insert(code);
        } else if (m_heldPressOnly.erase(code) == 0) {
            // Only the release arrived: the keyboard's press has to be put before it.
            recordEvent(InsertedPressDelayMs, code, direction::Press);
        }
    }
    // Per insertEvent's rule for recorded events, this measured wait is handed to the row before
    // the new one.
    recordEvent(elapsed(), code, dir);
    return InputResult::Swallow;
}

InputResult MacroRecorder::onMouse(const MouseInput& input)
{
    if (!m_recording) {
        return InputResult::PassOn;
    }
    // The click that stops recording lands on the record button, or on OK or Apply, which
    // stop it too; it is not part of the macro.
    if (input.button == MouseButton::Left && (input.overRecordButton || input.overStopControl)) {
        return InputResult::PassOn;
    }
    KeyCode code = 0;
    switch (input.button) {
    case MouseButton::Left:
        code = 0x171;
        break;
    case MouseButton::Right:
        code = 0x172;
        break;
    case MouseButton::Middle:
        code = 0x173;
        break;
    case MouseButton::Other:
        return InputResult::PassOn;
    }
    recordEvent(elapsed(), code, input.pressed ? direction::Press : direction::Release);
    // Mouse events are recorded but passed on, so clicks still reach the dialog's controls.
    return InputResult::PassOn;
}

bool MacroRecorder::recordEvent(uint32_t delay, KeyCode code, uint16_t dir)
{
    MacroEvent event;
    // A pause longer than the keyboard can wait is recorded as the longest it can.
    event.delay = m_recordDelays ? std::min(delay, MacroMaxDelayMs) : FixedDelayMs;
    event.keyCode = code;
    event.direction = dir;
    // A refused event, as at 2000 rows, leaves recording on.
    return m_editor.insertEvent(event, true);
}

} // namespace hx1
