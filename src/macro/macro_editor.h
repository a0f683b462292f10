// The macro page's editor: a working copy of the macro list, the selected macro's action list
// and cycle count, and the memory the list needs on the keyboard. Nothing reaches the profile
// image until the key settings dialog applies (see assign/key_settings.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macro/macro_record.h"

namespace hx1 {

class Prompter;
class Texts;

inline constexpr int MacroMinCycles = 1;
inline constexpr int MacroMaxCycles = 255;

/// The three columns of one action row, as shown.
struct MacroActionRow {
    std::string key;       // KeyName of the event's key code
    std::string direction; // "↓" for a press, "  ↑" for a release
    std::string delay;     // milliseconds, decimal
};

/// How the working list fits the keyboard's macro area.
enum class MacroMemoryState : uint8_t {
    FitsWithNames,    // the area goes to the keyboard with the macro names
    FitsWithoutNames, // only the area without names fits; names are dropped on write
    TooLarge,         // even the area without names exceeds the capacity: nothing is written
};

struct MacroMemory {
    size_t withoutNames = 0; // bytes of the area without names
    size_t withNames = 0;    // bytes of the area with names
    size_t capacity = 0;     // what the keyboard offers, in bytes
    MacroMemoryState state = MacroMemoryState::FitsWithNames;
};

/// The state of `withoutNames` / `withNames` against `capacity`.
MacroMemoryState MacroMemoryStateFor(size_t withoutNames, size_t withNames, size_t capacity);

/// "↓" (press) or "  ↑" (release); any other direction reads as a press.
std::string MacroDirectionText(uint16_t direction);

class MacroEditor {
public:
    /// Answers whether a key of kind 4 refers to the macro id (asked before a delete).
    using MacroInUse = std::function<bool(uint16_t id)>;

    MacroEditor(const Texts& texts, Prompter& prompter);

    // --- The working list -------------------------------------------------------------

    /// Fills the working list with copies of `imageMacros` in their order, new-macro marks
    /// cleared; nothing selected, action list empty, cycle count 1, name counter 0.
    void load(const MacroList& imageMacros);

    /// The working records. The selected record holds its action rows and cycle count only
    /// after storeSelected(); names are always current.
    const MacroList& macros() const { return m_macros; }
    size_t macroCount() const { return m_macros.size(); }
    /// Item text of the drop-down: the macro's name in UTF-8.
    std::string macroName(size_t index) const;

    /// Index of the selected macro, -1 for none.
    int selected() const { return m_selected; }
    /// Selection change: stores the old selection's edits, then shows macro `index` (-1 or an
    /// index outside the list selects nothing and empties the action list).
    void select(int index);
    /// Selects the macro with that id, or the first macro when none has it (nothing when
    /// the list is empty).
    void selectById(uint32_t id);

    /// Typing in the drop-down's edit field: renames the selected macro (at most 249
    /// characters are kept); with an empty list creates a macro of that name (id the lowest
    /// free, cycle count 1, new-macro mark 1) as the first item and selects it. Does nothing
    /// when macros exist but none is selected.
    void typeName(std::string_view text);

    /// Add macro: refuses the 101st with "MACRO_ERR_MAX" formatted with 100 and returns
    /// false. Otherwise names it "MACRO_NEW_PREFIX"'s text plus the next number (a number
    /// whose name begins an existing item's name, case-insensitively, is skipped), gives it
    /// the lowest free id, cycle count 1, new-macro mark 1, appends and selects it.
    bool addMacro();

    /// Delete macro (with a selection): a macro not created in this dialog whose id
    /// `inUse` reports asks "MACRO_DELETE_CONFIRM_OF_KEYS" (Yes/No, No default); No keeps it
    /// and returns false. Otherwise removes it and selects the item before it (or the first).
    bool deleteMacro(const MacroInUse& inUse);

    // --- The action list of the selected macro -----------------------------------------

    const std::vector<MacroEvent>& actions() const { return m_rows; }
    size_t actionCount() const { return m_rows.size(); }
    MacroActionRow actionRow(size_t row) const;

    /// The selected action row, -1 for none.
    int selectedAction() const { return m_selectedRow; }
    void selectAction(int row);

    /// Adds an event to the action list (needs a selected macro). Drops it at 2000 rows;
    /// a direction other than 0 or 1 becomes 0. A recorded event goes after the selected row
    /// (or at the end), its delay is handed to the row before it (which passes its own delay
    /// on to the new row; a new first row gets 0), and the new row becomes selected. A loaded
    /// event goes at the end with its own delay. Returns false when nothing was added.
    bool insertEvent(MacroEvent event, bool recorded);

    /// Delete action: removes the selected row; the other delays stay; nothing selected.
    bool deleteAction();
    /// Clear actions (with at least one row): asks "MACRO_ACTION_CLEAR_CONFIRM" (Yes/No, No
    /// default); Yes empties the list. Returns true when the list was emptied.
    bool clearActions();
    /// Move the selected row; it stays selected. False when nothing moved.
    bool moveActionToTop();
    bool moveActionUp();
    bool moveActionDown();
    bool moveActionToBottom();

    // In-place edits of one row's cells.

    /// Names of the 111 keys of the key list, for the key column's drop-down.
    std::vector<std::string> keyChoices() const;
    /// The key column's current choice: the row's key-list position, -1 when outside.
    int actionKeyChoice(size_t row) const;
    /// Key column: sets the row's key to the key at list position `position`.
    bool setActionKey(size_t row, int position);
    /// Direction column: 0 press, 1 release.
    bool setActionDirection(size_t row, uint16_t direction);
    /// Delay column commit: reads the leading decimal digits of `text` (none = 0); above
    /// 40000 shows "MACRO_ACTION_ERR_DELAY_MAX" formatted with 40000 and takes 40000; rounds
    /// down to a multiple of 10. Returns the stored delay (nullopt for a row outside the list).
    std::optional<uint32_t> setActionDelay(size_t row, std::string_view text);
    /// Any other column: shows "MACRO_ACTION_ERR_MODIFY".
    void refuseCellEdit();

    // --- Cycle count -------------------------------------------------------------------

    int cycleCount() const { return m_cycles; }
    /// A change of the cycle count edit: 0 or less or no number -> 1, 256 or more -> 255.
    /// Returns the text to write back into the edit when it had to be corrected.
    std::optional<std::string> setCycleText(std::string_view text);

    // --- Apply -------------------------------------------------------------------------

    /// Writes the action rows and cycle count back into the selected record.
    void storeSelected();
    /// The list as the image takes it: storeSelected(), then copies with marks cleared.
    MacroList appliedList();
    /// After the image took the list: clears the new-macro marks of the working list.
    void markApplied();

    /// Counts every change of the working list, the actions or the cycle count (a change
    /// enables the dialog's Apply).
    uint64_t changeCount() const { return m_changes; }

    /// The macro area the working list (with the shown action rows) needs, against the
    /// keyboard's capacity in bytes.
    MacroMemory memory(size_t capacity) const;

private:
    void show(int index);
    void changed() { ++m_changes; }
    bool moveSelectedTo(size_t target);

    const Texts& m_texts;
    Prompter& m_prompter;
    MacroList m_macros;
    int m_selected = -1;
    int m_nameCounter = 0;
    std::vector<MacroEvent> m_rows;
    int m_selectedRow = -1;
    int m_cycles = 1;
    uint64_t m_changes = 0;
};

} // namespace hx1
