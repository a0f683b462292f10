// What the key settings dialog decides, apart from drawing it: which page shows, what a key
// press captures, what the lists hold and select, what Apply writes into the profile image,
// and where the dialog goes on the screen. The Qt dialog binds its controls to a session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keyboard/key_codes.h"
#include "keyboard/key_entry.h"
#include "macro/macro_editor.h"
#include "macro/recorder.h"

namespace hx1 {

class ImageLock;
class Prompter;
class Texts;
class UserSettings;
struct ProfileImage;

/// The four pages of the dialog.
enum class KeySettingsPage : uint8_t { SingleKey, Macro, Media, Function };

/// The page a page kind shows: 4 macro, 7 media, 8 function, any other the single-key page.
KeySettingsPage PageForKind(uint16_t pageKind);

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
};
struct ScreenSize {
    int width = 0;
    int height = 0;
};
struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

/// Where the dialog goes beside the clicked key button (all in screen coordinates). In
/// macro-edit mode it is centred on the screen. Otherwise the first that fits: right of the
/// button, below it or else above it; left of the button, below or above; else at the
/// button's lower-right corner.
ScreenPoint PlaceKeySettingsDialog(const ScreenRect& keyButton, ScreenSize dialog,
                                   const ScreenRect& screen, bool macroEditMode);

/// Enter (main and keypad) and Esc: captured or recorded like any key where keys are taken;
/// on the other pages Enter is OK and Esc is Cancel. The Qt side keeps press and release of
/// these Linux codes from the framework's own handling.
bool SwallowedByKeySettings(uint16_t linuxCode);

/// True when a kind-4 record of profile 0, 1 or 2 refers to the macro id. Call with the
/// ImageLock held.
bool KeysUseMacro(const ProfileImage& image, uint16_t macroId);

/// The G-key id of a record's entry code: 0x0301.. for 256..264, 0x1301.. for 265..273, else 0.
uint16_t GKeyIdForEntry(uint16_t entryCode);

/// The key the dialog was opened for.
struct KeySettingsTarget {
    size_t profile = 0;         // current profile 0..2
    uint16_t entryCode = 0;     // the key's entry code (256..273 for G keys)
    bool macroEditMode = false; // opened by the macro-editing command for G9 of the shown page
};

struct KeySettingsOptions {
    /// Per-user settings holding the record-delays flag; nullptr keeps it in memory only.
    const UserSettings* settings = nullptr;
    MillisecondClock clock = SteadyMilliseconds;
};

/// What Apply did; the main window sets its modified flag and refreshes all summaries.
struct KeySettingsApplyResult {
    bool recordWritten = false;  // false for kinds 1, 3, 5, 6 (record and string kept)
    bool macrosReplaced = false; // the working macro list became the image's
    bool keysReverted = false;   // kind-4 keys changed by RevertDeletedMacroKeys
    KeyEntry record;             // the key's record after Apply
};

class KeySettingsSession {
public:
    /// Opens the dialog's state for `target`: loads the working macro list from the image
    /// and reads the key's record (both under `imageLock`), reads the record-delays flag,
    /// and shows the page of the record's kind with its stored value selected (macro-edit
    /// mode: the macro page).
    KeySettingsSession(ProfileImage& image, ImageLock& imageLock, const Texts& texts,
                       Prompter& prompter, KeySettingsTarget target,
                       KeySettingsOptions options = {});

    const KeySettingsTarget& target() const { return m_target; }
    /// The record as read at opening.
    const KeyEntry& openedRecord() const { return m_opened; }

    // --- Pages -------------------------------------------------------------------------

    /// 2, 4, 7, 8 for the pages, 0 after clear, or the opened record's kind (1, 3, 5, 6).
    uint16_t pageKind() const { return m_pageKind; }
    KeySettingsPage page() const { return PageForKind(m_pageKind); }
    /// Whether a page button / the clear button can be pressed (macro-edit mode disables
    /// all but the macro page).
    bool pageButtonEnabled(KeySettingsPage page) const;
    bool clearEnabled() const { return !m_target.macroEditMode; }
    /// A page button. The single-key button acts only when the page kind is not 2 and not 0.
    /// Switches the page kind (2, 4, 7, 8) and enables Apply; returns false when ignored.
    bool choosePage(KeySettingsPage page);
    /// The clear button: to the single-key page, then (page kind 2) empty the captured key,
    /// page kind 0, keyboard option.
    void clear();
    /// True while key capture is active (the single-key page is shown).
    bool capturing() const { return page() == KeySettingsPage::SingleKey; }

    // --- Single-key page ---------------------------------------------------------------

    bool mouseOption() const { return m_mouseOption; }
    /// Keyboard option: edit enabled, mouse list disabled; page kind 2.
    void chooseKeyboardOption();
    /// Mouse option: mouse list enabled, edit disabled; page kind 2.
    void chooseMouseOption();
    bool mouseListEnabled() const { return m_mouseOption; }
    /// The five texts of the mouse list.
    std::vector<std::string> mouseChoices() const;
    int mouseSelection() const { return m_mouseSelection; }
    void selectMouse(int index);

    KeyCode capturedKey() const { return m_captured; }
    /// The captured-key edit: KeyName of the captured code, empty when none; while the key
    /// keeps a record the program cannot name and nothing was chosen, `keptRecordText`.
    std::string capturedKeyText() const;
    /// "KEY_KEPT_RECORD" with the kept record's bytes ("Other (kept as is): 03 96 01") while
    /// the key keeps a record of other software and the user has chosen nothing; else empty.
    /// Apply then leaves the record as it stands.
    std::string keptRecordText() const;

    /// A keyboard event from the application's event filter. While recording it goes to the
    /// recorder; on the single-key page it is captured (unknown and media keys pass on, all
    /// others are swallowed; a fresh press captures, or a release of a press-only key whose
    /// press was not seen; Super and Menu are captured whatever the option); on other pages
    /// it passes on.
    InputResult onKey(const KeyInput& input);
    /// A mouse event: recorded while recording; always passed on.
    InputResult onMouse(const MouseInput& input);

    // --- Media and function pages ------------------------------------------------------

    /// The 18 names of the media list.
    std::vector<std::string> mediaChoices() const;
    int mediaSelection() const { return m_mediaSelection; }
    void selectMedia(int index);
    /// The 11 texts of the function list.
    std::vector<std::string> functionChoices() const;
    int functionSelection() const { return m_functionSelection; }
    void selectFunction(int index);

    // --- Macro page --------------------------------------------------------------------

    MacroEditor& editor() { return m_editor; }
    const MacroEditor& editor() const { return m_editor; }
    MacroRecorder& recorder() { return m_recorder; }
    const MacroRecorder& recorder() const { return m_recorder; }
    /// The record-delays check box (stores the flag in the per-user settings).
    void toggleRecordDelays();
    /// Delete macro, asking when keys of any profile use it (searched under the ImageLock).
    bool deleteMacro();
    /// An in-place edit of a delay cell begins: recording stops.
    void beginDelayEdit() { m_recorder.stop(); }
    /// Clear actions: refused while recording (its question would be recorded as clicks);
    /// otherwise the editor's clear, with its question.
    bool clearActions();
    bool clearActionsEnabled() const { return m_editor.selected() >= 0 && !m_recorder.recording(); }

    // --- Apply, OK, Cancel -------------------------------------------------------------

    /// Apply is enabled by page switches, captured keys and every macro edit.
    bool applyEnabled() const;
    /// The macro list's selection: the macro is shown, and the choice enables Apply.
    void selectMacro(int index);
    /// Apply (and the first step of OK): stops recording, stores the macro edits, reverts the
    /// kind-4 keys of deleted macros and replaces the image's macros with the working list,
    /// then writes the key's record for the dialog's kinds 0, 2, 4, 7, 8 (its string slot
    /// released first). Takes the ImageLock. Disables Apply.
    KeySettingsApplyResult apply();
    /// Cancel / close: stops recording and disables Apply; the image is not touched.
    void cancel();

private:
    void showPage(bool atOpening);
    void capture(KeyCode code);
    InputResult captureKey(const KeyInput& input);

    ProfileImage& m_image;
    ImageLock& m_lock;
    const Texts& m_texts;
    KeySettingsTarget m_target;
    const UserSettings* m_settings = nullptr;
    MacroEditor m_editor;
    MacroRecorder m_recorder;

    KeyEntry m_opened;
    uint16_t m_pageKind = 0;
    KeyCode m_captured = 0;
    bool m_mouseOption = false;
    int m_mouseSelection = 0;
    int m_mediaSelection = 0;
    int m_functionSelection = 0;
    bool m_macroPageShown = false;
    bool m_applyEnabled = false;
    /// The user chose an assignment for the key (a page, an option, a key, a list entry).
    bool m_recordChosen = false;
    uint64_t m_editorChangesAtApply = 0;
    std::vector<uint16_t> m_idsAtOpening;
    std::vector<KeyCode> m_heldPressOnly; // press-only keys whose press was seen
};

} // namespace hx1
