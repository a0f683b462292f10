/*
 * Builds what the key picture and the key settings dialog show for an assignment, and repairs
 * kind-4 keys when the dialog's macro list replaces the image's. AssignmentSummary joins the key's
 * name, the KEY_PROMPT_SET text and the kind's detail from Texts, then cuts the whole with
 * CutCharacters. RevertDeletedMacroKeys edits the image's entries in place and reports whether any
 * changed.
 */
#include "assign/assignment.h"

#include <algorithm>

#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "profiles/profile_image.h"

namespace hx1 {
namespace {

/// Cuts UTF-8 text after `limit` characters, never inside one.
std::string CutCharacters(std::string text, size_t limit)
{
    // Counts only UTF-8 lead bytes (not 10xxxxxx) and cuts before the one that would start
    // character limit + 1: for limit 2, "aéb" (61 C3 A9 62) keeps "aé".
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
            if (chars == limit) {
                text.resize(i);
                break;
            }
            ++chars;
        }
    }
    return text;
}

} // namespace

const std::array<MouseChoice, MouseListSize>& MouseList()
{
    static const std::array<MouseChoice, MouseListSize> list = {{
        {"IDS_KEYBOARD_MOU_LEFT", 0x171},
        {"IDS_KEYBOARD_MOU_RIGHT", 0x172},
        {"IDS_KEYBOARD_MOU_MIDDLE", 0x173},
        {"IDS_KEYBOARD_ROLL_UP", 0x161},
        {"IDS_KEYBOARD_ROLL_DOWN", 0x162},
    }};
    return list;
}

std::string FunctionTextKey(int index)
{
    if (index < 0 || index >= FunctionCount) {
        return {};
    }
    // Index 0 gives "FUNC_KEY_DESC1", index 10 "FUNC_KEY_DESC11".
    return "FUNC_KEY_DESC" + std::to_string(index + 1);
}

SummaryKey SummaryKeyForEntry(uint16_t entryCode)
{
    if (entryCode >= GKeyFirstEntry && entryCode < GKeyFirstEntry + 2 * GKeyRecordsPerPage) {
        // The modulo folds page B onto page A: with the first entry 256 and nine records a page,
        // 266 gives G(1), named G2.
        return SummaryKey::G(static_cast<int>((entryCode - GKeyFirstEntry) % GKeyRecordsPerPage));
    }
    return SummaryKey::Key(EntryToKeyCode(entryCode));
}

AssignmentSummaryText AssignmentSummary(const Texts& texts, SummaryKey key, const KeyEntry& entry,
                                        const MacroList& macros)
{
    AssignmentSummaryText out;
    out.text = key.gKey >= 0 ? "G" + std::to_string(key.gKey + 1) : KeyName(texts, key.code);
    out.assigned = entry.kind != kind::Default;
    if (out.assigned) {
        out.text += texts.text("KEY_PROMPT_SET");
        switch (entry.kind) {
        case kind::KeyOrMouse:
            out.text += texts.text("KEY_PROMPT_SINGLE") +
                        KeyName(texts, static_cast<KeyCode>(entry.value)) + ")";
            break;
        case kind::Macro: {
            // An id missing from the list leaves the name empty.
            const MacroRecord* macro = FindMacro(macros, entry.value);
            out.text += texts.text("KEY_PROMPT_MACRO") +
                        (macro ? Utf16ToUtf8(macro->nameView()) : std::string()) + ")";
            break;
        }
        case kind::Media: {
            // A value from a file may lie outside the list; it then names nothing.
            const std::string name = entry.value < MediaListSize
                                         ? KeyName(texts, MediaList()[entry.value].nameCode)
                                         : std::string();
            out.text += texts.text("KEY_PROMPT_MEDIA") + name + ")";
            break;
        }
        case kind::Function: {
            // A value outside 0..10 gives an empty text key, so no text is looked up.
            const std::string textKey = FunctionTextKey(static_cast<int>(entry.value));
            out.text += texts.text("KEY_PROMPT_FUNCTION") +
                        (textKey.empty() ? std::string() : texts.text(textKey)) + ")";
            break;
        }
        // Other kinds show the KEY_PROMPT_SET text with no detail.
        default:
            break;
        }
    }
    out.text = CutCharacters(std::move(out.text), SummaryMaxChars);
    return out;
}

bool RevertDeletedMacroKeys(ProfileImage& image, const MacroList& dialogMacros,
                            const std::vector<uint16_t>& idsAtOpening)
{
    bool modified = false;
    for (KeyEntry& entry : image.body.entries) {
        if (entry.kind != kind::Macro) {
            continue;
        }
        // Value 0 is not looked up: it takes the first dialog macro's id, and stays 0 when the
        // list is empty.
        if (entry.value != 0) {
            const MacroRecord* macro = FindMacro(dialogMacros, entry.value);
            const bool existedAtOpening = std::find(idsAtOpening.begin(), idsAtOpening.end(),
                                                    entry.value) != idsAtOpening.end();
            // Only the kind falls back to 0; the stale value stays in the record.
            if (macro == nullptr || !existedAtOpening || macro->newMark() != 0) {
                entry.kind = kind::Default;
                modified = true;
            }
        } else if (!dialogMacros.empty()) {
            entry.value = dialogMacros.front().id;
            modified = true;
        }
    }
    return modified;
}

} // namespace hx1
