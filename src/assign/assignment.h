// Assignment kinds of a key: the choice lists of the key settings dialog, the one-line
// summary the key picture shows, and how kind-4 keys follow the dialog's macro list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keyboard/key_codes.h"
#include "keyboard/key_entry.h"
#include "macro/macro_record.h"

namespace hx1 {

class Texts;
struct ProfileImage;

/// One choice of the single-key page's mouse list.
struct MouseChoice {
    const char* textKey;
    KeyCode code;
};
inline constexpr size_t MouseListSize = 5;
const std::array<MouseChoice, MouseListSize>& MouseList();

/// The keyboard's special functions, index 0..10.
inline constexpr int FunctionCount = 11;
/// "FUNC_KEY_DESC" followed by index + 1; empty for an index outside the list.
std::string FunctionTextKey(int index);

/// The key a summary names: an ordinary key by its code, or G key i (0..8).
struct SummaryKey {
    KeyCode code = 0;
    int gKey = -1;

    static SummaryKey Key(KeyCode c) { return {c, -1}; }
    static SummaryKey G(int i) { return {0, i}; }
};

/// The summary key of a record's entry code: 256..273 are G keys (page B repeats G1..G9),
/// all others the key whose code folds to the entry code.
SummaryKey SummaryKeyForEntry(uint16_t entryCode);

/// The tooltip text of a key and whether the key shows its assigned look.
struct AssignmentSummaryText {
    std::string text;
    bool assigned = false;
};

/// The key's name ("G%d" with i + 1 for G keys), then for any kind but 0 the text of
/// "KEY_PROMPT_SET" and the kind's detail (single key, macro name, media key, function);
/// cut to 259 characters.
AssignmentSummaryText AssignmentSummary(const Texts& texts, SummaryKey key, const KeyEntry& entry,
                                        const MacroList& macros);

inline constexpr size_t SummaryMaxChars = 259;

/// Apply of the key settings dialog, before its macro list replaces the image's. Over all
/// 2048 records: a kind-4 key whose macro is not in `dialogMacros`, or whose macro there was
/// not in the image when the dialog opened (`idsAtOpening`; a new macro may reuse a deleted
/// id), becomes kind 0 (value kept); a kind-4 key with value 0 gets the first macro's id
/// when the list is not empty. Returns true when a record changed (the caller then sets the
/// main window's modified flag). Call with the ImageLock held.
bool RevertDeletedMacroKeys(ProfileImage& image, const MacroList& dialogMacros,
                            const std::vector<uint16_t>& idsAtOpening);

} // namespace hx1
