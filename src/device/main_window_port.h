// What the device threads ask of the program's front end. The keyboard session implements it
// and turns each call into an event for its clients; tests implement it with a recorder.
#pragma once

#include <cstdint>

namespace hx1 {

/// Private window messages: two letters as the number, four letters as the wParam tag.
namespace window_message {
inline constexpr uint32_t Open = 0x5350;          // "SP", tag OPEN
inline constexpr uint32_t Kill = 0x4D4B;          // "MK", tag KILL
inline constexpr uint32_t Init = 0x4D4E;          // "MN", tag INIT
inline constexpr uint32_t Lang = 0x5041;          // "PA", tag LANG
inline constexpr uint32_t Reload = 0x5452;        // "TR", tag PROF
inline constexpr uint32_t LedChanged = 0x5045;    // "PE", tag LED
inline constexpr uint32_t CloseChildren = 0x4753; // "GS", wParam 0
} // namespace window_message

namespace window_tag {
inline constexpr uint32_t Open = 0x4F50454E; // OPEN
inline constexpr uint32_t Kill = 0x4C4C494B; // KILL
inline constexpr uint32_t Init = 0x494E4954; // INIT
inline constexpr uint32_t Lang = 0x4C414E47; // LANG
inline constexpr uint32_t Prof = 0x50524F46; // PROF
inline constexpr uint32_t Led = 0x004C4544;  // LED
} // namespace window_tag

/// Tray icons: no keyboard, keyboard present, keyboard busy for the moment.
namespace tray_icon {
inline constexpr int NoKeyboard = 128;
inline constexpr int Keyboard = 141;
inline constexpr int Busy = 142;
} // namespace tray_icon

/// The main window's timer that re-reads the lighting state, started with period 0.
inline constexpr int LightingRereadTimer = 1051;

/// Language key of the message shown when the factory key table cannot be read.
inline constexpr const char* DefaultMatrixPromptKey = "MAIN_DEFAULT_MATRIX_PROMPT";

/// Language key of the message shown when a keyboard is attached but may not be opened.
inline constexpr const char* DeviceAccessPromptKey = "MAIN_DEVICE_ACCESS_PROMPT";

/// Every call comes from a thread other than the window's (the vendor library's callback
/// thread, the presence handler, the tray-icon threads). Calls named "send" return only after
/// the window has handled them; "post" and the others may return at once. An implementation
/// called from the library's callback thread (`sendLedChanged`, `relabelGKeys`,
/// `startLightingReread`) must not wait for a window thread that may itself be waiting for
/// a keyboard answer delivered on that same thread.
class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;

    /// 0x5452 PROF: rebuild the program's image from the keyboard and refresh. Synchronous.
    virtual void sendReload() = 0;
    /// 0x4753: close every open child dialog and reset the focus. Synchronous.
    virtual void sendCloseChildren() = 0;
    /// Hide the main window.
    virtual void hideWindow() = 0;
    /// 0x5350 OPEN, posted: run the Open command.
    virtual void postOpen() = 0;
    /// 0x5045 LED: the G-key page changed. Synchronous.
    virtual void sendLedChanged() = 0;
    /// Relabel the G buttons for page 0 (A) or 1 (B).
    virtual void relabelGKeys(int page) = 0;
    /// Start timer 1051 with period 0, which re-reads the lighting state.
    virtual void startLightingReread() = 0;
    /// Show tray icon 128, 141 or 142.
    virtual void setTrayIcon(int id) = 0;
    /// True once the window has handled INIT (tray icon exists).
    virtual bool windowReady() const = 0;
    /// The number of keyboards attached changed to `count` (0: none); told after every
    /// change, once the window is ready.
    virtual void presenceChanged(int /*count*/) {}
};

} // namespace hx1
