/*
 * Keeps the key settings dialog's state and turns it into one profile-image record on Apply. The
 * constructor reads the macro list and the key's record under the ImageLock. Page buttons,
 * options, list selections and captured keys then set m_pageKind, the selections and
 * m_recordChosen, and Apply is enabled by m_applyEnabled or by the editor's change count moving.
 * apply builds the record from those fields and, under the lock again, reverts kind-4 keys,
 * replaces the image's macros and writes the record.
 */
#include "assign/key_settings.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include "assign/assignment.h"
#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "profiles/profile_image.h"

namespace hx1 {
namespace {

// The Windows and App keys; the desktop would act on them, so they are captured whatever
// option is chosen.
constexpr KeyCode LeftSuper = 0x15B;
constexpr KeyCode RightSuper = 0x15C;
constexpr KeyCode MenuKey = 0x15D;

bool IsSuperOrMenu(KeyCode code)
{
    return code == LeftSuper || code == RightSuper || code == MenuKey;
}

bool BuiltByDialog(uint16_t pageKind)
{
    // Kinds whose record Apply builds; the opened record's kinds 1, 3, 5 and 6 are left as they
    // stand.
    return pageKind == kind::Default || pageKind == kind::KeyOrMouse || pageKind == kind::Macro ||
           pageKind == kind::Media || pageKind == kind::Function;
}

bool ValidTarget(const KeySettingsTarget& target)
{
    // Every RecordIndex call is guarded by this, so an out-of-range profile or entry code never
    // reads or writes an entry.
    return target.profile < ImageProfileCount && target.entryCode < KeyEntriesPerGroup;
}

std::vector<uint16_t> MacroIds(const MacroList& list)
{
    std::vector<uint16_t> ids;
    ids.reserve(list.size());
    for (const MacroRecord& record : list) {
        ids.push_back(record.id);
    }
    return ids;
}

} // namespace

KeySettingsPage PageForKind(uint16_t pageKind)
{
    switch (pageKind) {
    case kind::Macro:
        return KeySettingsPage::Macro;
    case kind::Media:
        return KeySettingsPage::Media;
    case kind::Function:
        return KeySettingsPage::Function;
    default:
        return KeySettingsPage::SingleKey;
    }
}

ScreenPoint PlaceKeySettingsDialog(const ScreenRect& key, ScreenSize dialog,
                                   const ScreenRect& screen, bool macroEditMode)
{
    const int w = dialog.width;
    const int h = dialog.height;
    if (macroEditMode) {
        return {screen.left + (screen.right - screen.left - w) / 2,
                screen.top + (screen.bottom - screen.top - h) / 2};
    }
    // Example: a 1920x1080 screen, a key at 1800..1850 x 900..950 and a 400x300 dialog. The 70
    // pixels on the right are too few; on the left, below has 130 but above has 900, so the dialog
    // goes to (1400, 600).
    const bool roomBelow = screen.bottom - key.bottom >= h;
    const bool roomAbove = key.top - screen.top >= h;
    if (screen.right - key.right >= w) {
        if (roomBelow) {
            return {key.right, key.bottom};
        }
        if (roomAbove) {
            return {key.right, key.top - h};
        }
    }
    if (key.left - screen.left >= w) {
        if (roomBelow) {
            return {key.left - w, key.bottom};
        }
        if (roomAbove) {
            return {key.left - w, key.top - h};
        }
    }
    // When nothing fits, this point is not clamped, so the dialog may extend past the screen.
    return {key.right, key.bottom};
}

bool SwallowedByKeySettings(uint16_t linuxCode)
{
    const KeyCode code = KeyFromLinuxCode(linuxCode);
    // Enter, keypad Enter (both Return to the dialog) and Esc.
    return code != 0 && (code == 0x01C || code == 0x11C || code == 0x001);
}

bool KeysUseMacro(const ProfileImage& image, uint16_t macroId)
{
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        const KeyEntry* group = image.body.group(p);
        for (size_t e = 0; e < KeyEntriesPerGroup; ++e) {
            // Stops at the first kind-4 entry with this id; values of other kinds are never
            // compared.
            if (group[e].kind == kind::Macro && group[e].value == macroId) {
                return true;
            }
        }
    }
    return false;
}

uint16_t GKeyIdForEntry(uint16_t entryCode)
{
    // Page offsets map onto separate id ranges: with the header's numbers, entry 257 gives 0x0302
    // and 266 gives 0x1302.
    if (entryCode >= GKeyFirstEntry && entryCode < GKeyFirstEntry + GKeyRecordsPerPage) {
        return static_cast<uint16_t>(GKeyIdPageA + (entryCode - GKeyFirstEntry));
    }
    const size_t pageB = GKeyFirstEntry + GKeyRecordsPerPage;
    if (entryCode >= pageB && entryCode < pageB + GKeyRecordsPerPage) {
        return static_cast<uint16_t>(GKeyIdPageB + (entryCode - pageB));
    }
    return 0;
}

// m_recorder is built from m_editor, which works only because m_editor is declared before it;
// reordering those members would hand the recorder an unconstructed editor.
KeySettingsSession::KeySettingsSession(ProfileImage& image, ImageLock& imageLock,
                                       const Texts& texts, Prompter& prompter,
                                       KeySettingsTarget target, KeySettingsOptions options)
    : m_image(image), m_lock(imageLock), m_texts(texts), m_target(target),
      m_settings(options.settings), m_editor(texts, prompter),
      m_recorder(m_editor, std::move(options.clock))
{
    {
        // Only the macro load and the record read hold the lock; the rest works on the session's
        // own copies.
        std::lock_guard<ImageLock> guard(m_lock);
        m_editor.load(m_image.macros);
        if (ValidTarget(m_target)) {
            m_opened = m_image.body.entries[RecordIndex(m_target.profile, m_target.entryCode)];
        }
    }
    // Taken after load, so the image's macros count as existing at opening when apply calls
    // RevertDeletedMacroKeys.
    m_idsAtOpening = MacroIds(m_editor.macros());
    // Loading the list is not an edit, so Apply starts disabled.
    m_editorChangesAtApply = m_editor.changeCount();
    if (m_settings != nullptr) {
        m_recorder.loadRecordDelays(*m_settings, m_texts);
    }
    // Otherwise the page follows the record's kind through PageForKind; for example, kind 7 opens
    // the media page.
    m_pageKind = m_target.macroEditMode ? kind::Macro : m_opened.kind;
    // The macro-editing command makes G9 play the macro shown, whatever it held.
    m_recordChosen = m_target.macroEditMode;
    showPage(true);
}

void KeySettingsSession::showPage(bool atOpening)
{
    switch (page()) {
    case KeySettingsPage::Macro:
        if (atOpening) {
            // Only a macro record's value is a macro id; any other record (G9 in macro-edit
            // mode may hold anything) opens on the first macro.
            m_editor.selectById(m_opened.kind == kind::Macro ? m_opened.value : 0);
        } else if (!m_macroPageShown && m_editor.selected() < 0 && m_editor.macroCount() > 0) {
            m_editor.select(0);
        }
        m_macroPageShown = true;
        break;
    case KeySettingsPage::Media:
        if (atOpening) {
            // A stored value outside the list falls back to entry 0, here and on the function
            // page.
            m_mediaSelection =
                m_opened.value < MediaListSize ? static_cast<int>(m_opened.value) : 0;
        }
        break;
    case KeySettingsPage::Function:
        if (atOpening) {
            m_functionSelection =
                m_opened.value < FunctionCount ? static_cast<int>(m_opened.value) : 0;
        }
        break;
    case KeySettingsPage::SingleKey:
        // Each showing of this page stops recording and forgets press-only keys whose press was
        // seen, so their next releases are captured as keystrokes.
        m_recorder.stop();
        m_heldPressOnly.clear();
        if (atOpening) {
            m_captured = m_opened.kind == kind::KeyOrMouse ? static_cast<KeyCode>(m_opened.value)
                                                           : KeyCode{0};
            m_mouseOption = false;
            // Only a kind-2 record turns on the mouse option, and only when its code equals a
            // mouse code: 0x173 selects index 2.
            if (m_pageKind == kind::KeyOrMouse) {
                const auto& mouse = MouseList();
                for (size_t i = 0; i < mouse.size(); ++i) {
                    if (mouse[i].code == m_captured) {
                        m_mouseOption = true;
                        m_mouseSelection = static_cast<int>(i);
                    }
                }
            }
        }
        break;
    }
}

bool KeySettingsSession::pageButtonEnabled(KeySettingsPage which) const
{
    return !m_target.macroEditMode || which == KeySettingsPage::Macro;
}

bool KeySettingsSession::choosePage(KeySettingsPage which)
{
    if (!pageButtonEnabled(which)) {
        return false;
    }
    switch (which) {
    case KeySettingsPage::SingleKey:
        // Kinds 0 and 2 already are this page with a dialog-built kind, so the press is ignored;
        // kinds 1, 3, 5 and 6 also show this page and become kind 2.
        if (m_pageKind == kind::KeyOrMouse || m_pageKind == kind::Default) {
            return false;
        }
        m_pageKind = kind::KeyOrMouse;
        break;
    case KeySettingsPage::Macro:
        m_pageKind = kind::Macro;
        break;
    case KeySettingsPage::Media:
        m_pageKind = kind::Media;
        break;
    case KeySettingsPage::Function:
        m_pageKind = kind::Function;
        break;
    }
    showPage(false);
    m_applyEnabled = true;
    // Any accepted press counts as a choice, even of the page already shown, so a kept record of
    // other software can be replaced at Apply.
    m_recordChosen = true;
    return true;
}

void KeySettingsSession::clear()
{
    if (!clearEnabled()) {
        return;
    }
    // choosePage refuses kinds 0 and 2. Afterwards the kind is 0 only if it already was, and
    // nothing changes then; every other kind is cleared to 0.
    choosePage(KeySettingsPage::SingleKey);
    if (m_pageKind == kind::KeyOrMouse) {
        m_captured = 0;
        m_pageKind = kind::Default;
        m_mouseOption = false;
        m_applyEnabled = true;
        m_recordChosen = true;
    }
}

void KeySettingsSession::chooseKeyboardOption()
{
    m_mouseOption = false;
    m_pageKind = kind::KeyOrMouse;
    m_applyEnabled = true;
    m_recordChosen = true;
}

void KeySettingsSession::chooseMouseOption()
{
    m_mouseOption = true;
    m_pageKind = kind::KeyOrMouse;
    m_applyEnabled = true;
    m_recordChosen = true;
}

std::vector<std::string> KeySettingsSession::mouseChoices() const
{
    std::vector<std::string> texts;
    for (const MouseChoice& choice : MouseList()) {
        texts.push_back(m_texts.text(choice.textKey));
    }
    return texts;
}

void KeySettingsSession::selectMouse(int index)
{
    // Out-of-range indexes and the current selection are ignored, as in selectMedia,
    // selectFunction and selectMacro, so re-selecting neither enables Apply nor counts as a
    // choice.
    if (index >= 0 && static_cast<size_t>(index) < MouseListSize && index != m_mouseSelection) {
        m_mouseSelection = index;
        m_applyEnabled = true;
        m_recordChosen = true;
    }
}

std::string KeySettingsSession::capturedKeyText() const
{
    if (std::string kept = keptRecordText(); !kept.empty()) {
        return kept;
    }
    return m_captured == 0 ? std::string() : KeyName(m_texts, m_captured);
}

std::string KeySettingsSession::keptRecordText() const
{
    // Once any choice is made, or when the opened record is not a kept one, this is empty and
    // capturedKeyText shows the captured key.
    if (m_recordChosen || !HasKeptRecord(m_opened)) {
        return {};
    }
    const KeyAssignment record = KeptRecord(m_opened);
    char bytes[16];
    // The kept record's first three bytes, each as upper-case hex of at least two digits.
    std::snprintf(bytes, sizeof bytes, "%02X %02X %02X", record[0], record[1], record[2]);
    return FormatText(m_texts.text("KEY_KEPT_RECORD"), {FormatArg(std::string(bytes))});
}

void KeySettingsSession::capture(KeyCode code)
{
    // The page kind becomes 2 but the mouse option is left as it is; apply stores m_captured only
    // under the keyboard option.
    m_captured = code;
    m_pageKind = kind::KeyOrMouse;
    m_applyEnabled = true;
    m_recordChosen = true;
}

InputResult KeySettingsSession::captureKey(const KeyInput& input)
{
    const KeyCode code = KeyFromLinuxCode(input.linuxCode);
    // Media keys keep working while the dialog is open.
    if (code == 0 || IsMediaKeyCode(code)) {
        return InputResult::PassOn;
    }
    // Press-only keys and Super/Menu are tracked so their release can tell whether the press was
    // seen. Other keys are taken only on a fresh press, and their releases are swallowed without
    // effect.
    const bool tracked = IsPressOnlyKey(code) || IsSuperOrMenu(code);
    bool take = false;
    if (input.pressed) {
        // Auto-repeat presses are swallowed without capturing, so a held key captures once.
        take = !input.autoRepeat;
        if (take && tracked &&
            std::find(m_heldPressOnly.begin(), m_heldPressOnly.end(), code) ==
                m_heldPressOnly.end()) {
            m_heldPressOnly.push_back(code);
        }
    } else if (tracked) {
        // Such a key may arrive as a release alone; it counts then as the keystroke.
        const auto held = std::find(m_heldPressOnly.begin(), m_heldPressOnly.end(), code);
        // A seen press is consumed by its release, which captures nothing: Super pressed then
        // released captures once, on the press.
        take = held == m_heldPressOnly.end();
        if (!take) {
            m_heldPressOnly.erase(held);
        }
    }
    // Under the mouse option only Super and Menu reach capture; other taken keys are swallowed and
    // change nothing.
    if (take && (!m_mouseOption || IsSuperOrMenu(code))) {
        capture(code);
    }
    return InputResult::Swallow;
}

InputResult KeySettingsSession::onKey(const KeyInput& input)
{
    if (m_recorder.recording()) {
        return m_recorder.onKey(input);
    }
    if (capturing()) {
        return captureKey(input);
    }
    return InputResult::PassOn;
}

InputResult KeySettingsSession::onMouse(const MouseInput& input)
{
    return m_recorder.onMouse(input);
}

bool KeySettingsSession::clearActions()
{
    if (!clearActionsEnabled()) {
        return false;
    }
    return m_editor.clearActions();
}

std::vector<std::string> KeySettingsSession::mediaChoices() const
{
    std::vector<std::string> names;
    for (const MediaKey& key : MediaList()) {
        names.push_back(KeyName(m_texts, key.nameCode));
    }
    return names;
}

void KeySettingsSession::selectMedia(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < MediaListSize && index != m_mediaSelection) {
        m_mediaSelection = index;
        m_applyEnabled = true;
        m_recordChosen = true;
    }
}

std::vector<std::string> KeySettingsSession::functionChoices() const
{
    std::vector<std::string> texts;
    for (int i = 0; i < FunctionCount; ++i) {
        texts.push_back(m_texts.text(FunctionTextKey(i)));
    }
    return texts;
}

void KeySettingsSession::selectFunction(int index)
{
    if (index >= 0 && index < FunctionCount && index != m_functionSelection) {
        m_functionSelection = index;
        m_applyEnabled = true;
        m_recordChosen = true;
    }
}

void KeySettingsSession::toggleRecordDelays()
{
    m_recorder.toggleRecordDelays(m_settings, m_texts);
}

bool KeySettingsSession::deleteMacro()
{
    return m_editor.deleteMacro([this](uint16_t id) {
        // The ImageLock is held only while each callback call scans the image, not across the rest
        // of deleteMacro.
        std::lock_guard<ImageLock> guard(m_lock);
        return KeysUseMacro(m_image, id);
    });
}

void KeySettingsSession::selectMacro(int index)
{
    if (index == m_editor.selected())
        return;
    m_editor.select(index);
    m_applyEnabled = true;
    m_recordChosen = true;
}

bool KeySettingsSession::applyEnabled() const
{
    // Editor edits enable Apply through its change count, with no notice to the session.
    return m_applyEnabled || m_editor.changeCount() != m_editorChangesAtApply;
}

KeySettingsApplyResult KeySettingsSession::apply()
{
    KeySettingsApplyResult result;
    m_recorder.stop();
    m_editor.storeSelected();

    // The copy may fail for want of memory; the image's macros and the kind-4 keys then stay
    // as they were, and the key's own record is still written.
    std::optional<MacroList> applied;
    try {
        applied = m_editor.appliedList();
    } catch (const std::bad_alloc&) {
        applied.reset();
    }

    KeyEntry record;
    record.kind = m_pageKind;
    // keyId starts as the G-key id, 0 for ordinary keys; a macro record replaces it with the
    // editor's cycle count.
    record.keyId = GKeyIdForEntry(m_target.entryCode);
    // A record of other software stays as it stands until the user chooses something else.
    const bool keep = HasKeptRecord(m_opened) && !m_recordChosen;
    // build is false for kinds 1, 3, 5 and 6, for an invalid target and for a kept record; the
    // image's record and string slot then stay untouched.
    const bool build = BuiltByDialog(m_pageKind) && ValidTarget(m_target) && !keep;
    if (build) {
        switch (m_pageKind) {
        case kind::KeyOrMouse:
            if (m_mouseOption) {
                record.value = MouseList()[static_cast<size_t>(m_mouseSelection)].code;
            } else {
                record.value = m_captured;
                // A key captured as itself folds to its own entry code and is stored as kind 0,
                // like no capture; its code is still written as the value.
                if (m_captured == 0 || KeyCodeToEntry(m_captured) == m_target.entryCode) {
                    record.kind = kind::Default;
                }
            }
            break;
        case kind::Macro:
            if (m_editor.macroCount() == 0) {
                record.kind = kind::Default;
            } else {
                // No selection (-1) falls back to the first macro, which exists since the count is
                // not 0.
                const int selected = std::max(0, m_editor.selected());
                record.value = m_editor.macros()[static_cast<size_t>(selected)].id;
                record.keyId = static_cast<uint16_t>(m_editor.cycleCount());
            }
            break;
        case kind::Media:
            record.value = static_cast<uint32_t>(m_mediaSelection);
            break;
        case kind::Function:
            record.value = static_cast<uint32_t>(m_functionSelection);
            break;
        default:
            break;
        }
    }

    {
        std::lock_guard<ImageLock> guard(m_lock);
        // Reverting and replacing sit under one lock; a failed copy skips both.
        if (applied) {
            result.keysReverted =
                RevertDeletedMacroKeys(m_image, m_editor.macros(), m_idsAtOpening);
            m_image.macros = std::move(*applied);
            result.macrosReplaced = true;
        }
        if (build) {
            const size_t index = RecordIndex(m_target.profile, m_target.entryCode);
            // The old record's string slot is released before the record at this index is
            // overwritten.
            ReleaseStringSlot(m_image, index);
            m_image.body.entries[index] = record;
            result.recordWritten = true;
        }
        if (ValidTarget(m_target)) {
            // Read back even when nothing was written, so the caller can refresh from what the
            // image holds.
            result.record = m_image.body.entries[RecordIndex(m_target.profile, m_target.entryCode)];
        }
    }
    if (result.macrosReplaced) {
        // The image holds these macros now: a later Apply of this dialog treats them as
        // macros that existed at opening.
        m_editor.markApplied();
        m_idsAtOpening = MacroIds(m_editor.macros());
    }
    m_applyEnabled = false;
    m_editorChangesAtApply = m_editor.changeCount();
    return result;
}

void KeySettingsSession::cancel()
{
    // Resets the session like the end of apply but leaves the image, its macros and m_idsAtOpening
    // as they were.
    m_recorder.stop();
    m_heldPressOnly.clear();
    m_applyEnabled = false;
    m_editorChangesAtApply = m_editor.changeCount();
}

} // namespace hx1
