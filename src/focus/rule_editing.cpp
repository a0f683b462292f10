/*
 * Backs the rule dialog. Helpers turn editor fields into a checked rule and back, propose fields
 * for a focused window, and merge two edits of a rule set part by part. RuleEditing keeps two
 * copies: m_base is the file as last read and m_edited is what is shown. modified compares them on
 * switching, default and rules only. fileChanged and save both reread the file through the store;
 * save merges a change made elsewhere, writes, then reloads so that both copies equal the file.
 */
#include "focus/rule_editing.h"

#include <utility>

namespace hx1::focus {

namespace {

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t");
    // Only spaces and tabs count as blanks: "  a b \t" gives "a b", and an all-blank string gives
    // "".
    return s.substr(first, last - first + 1);
}

std::string FileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The part of a three-way merge: one side's change wins, equal changes agree.
template <class T> std::optional<T> MergePart(const T& base, const T& mine, const T& theirs)
{
    // Examples with base 1: mine 1 and theirs 2 give 2; mine 2 and theirs 1 give 2; mine 2 and
    // theirs 3 give nullopt. When mine equals theirs, both sides agree, so theirs is returned.
    if (mine == base || mine == theirs)
        return theirs;
    if (theirs == base)
        return mine;
    return std::nullopt;
}

} // namespace

RuleFields FieldsOf(const FocusRule& rule)
{
    RuleFields f;
    f.appId = rule.appId;
    f.windowClass = rule.windowClass;
    f.executable = rule.executable;
    f.title = rule.title;
    f.titleIsRegex = rule.titleIsRegex;
    f.profile = rule.profile;
    f.enabled = rule.enabled;
    return f;
}

std::optional<FocusRule> RuleFromFields(const RuleFields& fields, std::string* error)
{
    auto fail = [error](const std::string& why) -> std::optional<FocusRule> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    FocusRule rule;
    rule.appId = Trimmed(fields.appId);
    rule.windowClass = Trimmed(fields.windowClass);
    rule.executable = Trimmed(fields.executable);
    // A title keeps inner spaces; only the ends go, as the settings file would drop them.
    rule.title = Trimmed(fields.title);
    // The regex flag is dropped when trimming leaves no title to match.
    rule.titleIsRegex = fields.titleIsRegex && !rule.title.empty();
    rule.enabled = fields.enabled;
    // The profile check runs before the matcher check, so an out-of-range profile is reported
    // first.
    if (fields.profile < 1 || fields.profile > ProfileCount)
        return fail("the profile is 1, 2 or 3");
    rule.profile = fields.profile;
    if (!rule.hasMatcher())
        return fail("the rule has nothing to match (application id, class, executable or title)");
    // The check runs on the trimmed values, which are the ones that would be written.
    for (const std::string* value : {&rule.appId, &rule.windowClass, &rule.executable, &rule.title})
        if (value->find_first_of("\r\n") != std::string::npos)
            return fail("a rule is one line of the settings file: it cannot hold a line break");
    std::string why;
    if (!rule.compile(&why))
        return fail(why);
    // The rule must come back from the settings file as it is now.
    auto stored = ParseRule(FormatRule(rule), &why);
    if (!stored || !(*stored == rule))
        return fail(stored ? "the rule cannot be stored as written" : why);
    return stored;
}

RuleFields FieldsForWindow(const FocusedWindow& window, int profile)
{
    RuleFields f;
    f.profile = profile;
    // The class wins over the app id: an X11 window fills windowClass, and a Wayland window only
    // appId.
    if (!window.windowClass.empty())
        f.windowClass = window.windowClass;
    else if (!window.appId.empty())
        f.appId = window.appId;
    // Wine names every window after its loader or a generic class; the .exe tells the game.
    if (!window.windowsExecutable.empty())
        f.executable = FileNameOf(window.windowsExecutable);
    // This runs only when there is no class, no app id and no Wine .exe. For example, a window
    // whose exe is /usr/bin/foo gives executable "foo"; the title is used only when even the exe
    // is unknown.
    if (f.windowClass.empty() && f.appId.empty() && f.executable.empty()) {
        if (!window.executable.empty())
            f.executable = FileNameOf(window.executable);
        else
            f.title = window.title;
    }
    return f;
}

std::string MatchText(const FocusRule& rule)
{
    FocusRule shown = rule;
    shown.enabled = true;
    // The copy is switched on, so the rule's on/off state does not change the text.
    std::string text = FormatRule(shown);
    // FormatRule starts with the profile field: "profile=N; ".
    const size_t cut = text.find("; ");
    // Returns everything after the first "; ", or "" when the text has no separator.
    return cut == std::string::npos ? std::string() : text.substr(cut + 2);
}

std::optional<RuleSet> MergeRuleSets(const RuleSet& base, const RuleSet& mine,
                                     const RuleSet& theirs)
{
    const auto enabled = MergePart(base.enabled, mine.enabled, theirs.enabled);
    const auto fallback =
        MergePart(base.defaultProfile, mine.defaultProfile, theirs.defaultProfile);
    const auto rules = MergePart(base.rules, mine.rules, theirs.rules);
    // If any single part conflicts, the whole merge fails; nothing is merged partly.
    if (!enabled || !fallback || !rules)
        return std::nullopt;
    RuleSet merged;
    merged.enabled = *enabled;
    merged.defaultProfile = *fallback;
    merged.rules = *rules;
    // Unread lines and comments are taken from theirs as they are, not merged.
    merged.unreadLines = theirs.unreadLines;
    merged.comments = theirs.comments;
    return merged;
}

bool RuleEditing::SameRules(const RuleSet& a, const RuleSet& b)
{
    // Unread lines and comments are left out, so a change only to those counts neither as an edit
    // nor as a change made elsewhere.
    return a.enabled == b.enabled && a.defaultProfile == b.defaultProfile && a.rules == b.rules;
}

bool RuleEditing::read(RuleSet* set, std::string* error)
{
    std::vector<RuleFileError> errors;
    if (!m_store.load(set, &errors, error))
        return false;
    // m_problems is replaced on every successful read, including the reads done by fileChanged and
    // save.
    m_problems = m_store.describe(errors);
    return true;
}

bool RuleEditing::load(std::string* error)
{
    RuleSet set;
    if (!read(&set, error))
        return false;
    // Both copies are equal, so modified() is false right after a load.
    m_base = set;
    m_edited = std::move(set);
    m_changedElsewhere = false;
    return true;
}

void RuleEditing::add(FocusRule rule)
{
    m_edited.rules.push_back(std::move(rule));
}

bool RuleEditing::replace(size_t index, FocusRule rule)
{
    if (index >= m_edited.rules.size())
        return false;
    m_edited.rules[index] = std::move(rule);
    return true;
}

bool RuleEditing::remove(size_t index)
{
    if (index >= m_edited.rules.size())
        return false;
    m_edited.rules.erase(m_edited.rules.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool RuleEditing::move(size_t index, int by)
{
    if (index >= m_edited.rules.size() || (by != -1 && by != 1))
        return false;
    // Example with 3 rules: move(0,-1) and move(2,1) return false, and move(1,1) swaps rules 1 and
    // 2.
    if ((by < 0 && index == 0) || (by > 0 && index + 1 == m_edited.rules.size()))
        return false;
    std::swap(m_edited.rules[index], m_edited.rules[by < 0 ? index - 1 : index + 1]);
    return true;
}

bool RuleEditing::setRuleEnabled(size_t index, bool enabled)
{
    if (index >= m_edited.rules.size())
        return false;
    m_edited.rules[index].enabled = enabled;
    return true;
}

void RuleEditing::setDefault(std::optional<int> profile)
{
    m_edited.defaultProfile = profile;
}

void RuleEditing::setEnabled(bool enabled)
{
    m_edited.enabled = enabled;
}

RuleEditing::FileChange RuleEditing::fileChanged(std::string* error)
{
    RuleSet theirs;
    if (!read(&theirs, error))
        return FileChange::None;
    // Only unread lines or comments differ: they are quietly taken into m_base, and any edits
    // stay.
    if (SameRules(theirs, m_base)) {
        m_base.unreadLines = theirs.unreadLines;
        m_base.comments = theirs.comments;
        return FileChange::None;
    }
    // With no edits, the file's rules replace both copies.
    if (!modified()) {
        m_base = theirs;
        m_edited = std::move(theirs);
        m_changedElsewhere = false;
        return FileChange::Reloaded;
    }
    // With edits, nothing is reloaded; save merges the file's change later.
    m_changedElsewhere = true;
    return FileChange::Pending;
}

RuleEditing::SaveResult RuleEditing::save(bool overwrite, std::string* error)
{
    RuleSet theirs;
    if (!read(&theirs, error))
        return SaveResult::Failed;
    // The file's current unread lines and comments are kept, even when overwrite is set.
    RuleSet toWrite = m_edited;
    toWrite.unreadLines = theirs.unreadLines;
    toWrite.comments = theirs.comments;
    // When the file still matches m_base, or overwrite is set, m_edited is written as it is.
    // Otherwise, parts changed only in the file are merged in.
    if (!SameRules(theirs, m_base) && !overwrite) {
        auto merged = MergeRuleSets(m_base, m_edited, theirs);
        if (!merged) {
            // Nothing is written; changedElsewhere stays set until a later load or reload.
            m_changedElsewhere = true;
            return SaveResult::Conflict;
        }
        toWrite = std::move(*merged);
    }
    if (!m_store.save(toWrite, error))
        return SaveResult::Failed;
    // What the file holds now, as another reader finds it.
    if (!load(error)) {
        m_base = toWrite;
        m_edited = std::move(toWrite);
    }
    return SaveResult::Saved;
}

} // namespace hx1::focus
