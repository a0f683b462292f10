// The rules as the "Automatic switching" dialog edits them: a working copy of the stored set,
// the rule editor's fields, and the save that keeps what another program (hx1ctl rules, the
// tray item) wrote to the file while the dialog was open.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "focus/focus_rules.h"
#include "focus/focused_window.h"
#include "focus/rule_store.h"

namespace hx1::focus {

/// The rule editor's fields, as the user typed them.
struct RuleFields {
    std::string appId;
    std::string windowClass;
    std::string executable;
    std::string title;
    bool titleIsRegex = false;
    int profile = 1; // 1..3
    bool enabled = true;
};

RuleFields FieldsOf(const FocusRule& rule);
/// The rule the fields describe, with surrounding blanks dropped; nullopt with a sentence in
/// `error` when it holds no matcher, names no profile 1..3 or has an invalid expression.
std::optional<FocusRule> RuleFromFields(const RuleFields& fields, std::string* error);
/// Fields that pick out `window`: its class (or, on Wayland, its app id) and, for a Wine
/// program, the Windows executable's name; the title only when the window tells nothing else.
RuleFields FieldsForWindow(const FocusedWindow& window, int profile);
/// What a rule matches, in the rules' own text form without profile and state
/// ("app=steam; title=~^Doom").
std::string MatchText(const FocusRule& rule);

/// Merges two edits of `base`: each part (on/off, default, the rule list) changed on one side
/// only takes that side's value, a part both changed alike takes it too; nullopt when both
/// changed the same part differently. Unread lines and comments are `theirs`, as the file holds
/// them now.
std::optional<RuleSet> MergeRuleSets(const RuleSet& base, const RuleSet& mine,
                                     const RuleSet& theirs);

class RuleEditing {
public:
    explicit RuleEditing(RuleStore store) : m_store(std::move(store)) {}

    /// Reads the file; edits are dropped. False with a sentence in `error` when the file
    /// exists but cannot be read (the rules shown stay as they were).
    bool load(std::string* error);

    const RuleSet& rules() const { return m_edited; }
    /// "FILE:LINE: MESSAGE" for each line of the file that could not be read at the last
    /// load or save; empty when every line was read.
    const std::string& fileProblems() const { return m_problems; }
    bool modified() const { return !SameRules(m_edited, m_base); }
    /// Another program changed the file since it was read, and its change is not shown.
    bool changedElsewhere() const { return m_changedElsewhere; }

    void add(FocusRule rule);
    bool replace(size_t index, FocusRule rule);
    bool remove(size_t index);
    /// Moves rule `index` one place up (`by` -1) or down (+1); false at either end.
    bool move(size_t index, int by);
    bool setRuleEnabled(size_t index, bool enabled);
    void setDefault(std::optional<int> profile);
    void setEnabled(bool enabled);

    enum class FileChange {
        None,     // the file holds what is shown
        Reloaded, // no edits: the rules shown are the file's now
        Pending,  // edits: the file's change is merged at save
    };
    /// The settings file changed on disk. False in `ok` when it cannot be read.
    FileChange fileChanged(std::string* error);

    enum class SaveResult {
        Saved,
        Conflict, // another program changed the same part; nothing written
        Failed,   // the file could not be read or written; nothing changed
    };
    /// Writes the rules atomically. The file is read first: a change made elsewhere since it
    /// was read is merged (MergeRuleSets); where both changed the same part, Conflict, unless
    /// `overwrite` says to write these rules over theirs. After Saved the rules are the file's.
    SaveResult save(bool overwrite, std::string* error);

private:
    static bool SameRules(const RuleSet& a, const RuleSet& b);
    bool read(RuleSet* set, std::string* error);

    RuleStore m_store;
    RuleSet m_base;   // the file as last read
    RuleSet m_edited; // what the dialog shows
    std::string m_problems;
    bool m_changedElsewhere = false;
};

} // namespace hx1::focus
