// Rules that choose a keyboard profile for the focused window, and their text form in the
// per-user settings file.
//
// A rule holds up to four matchers; every matcher it holds must match (an empty one is not
// held). All comparisons ignore ASCII case:
// - app: equal to the window's app id;
// - class: equal to the class or the instance of WM_CLASS (on Wayland, the app id);
// - exe: with a '/' or '\', equal to the whole path of the executable or of the Windows
//   program a Wine process runs; without, equal to the file name of either;
// - title: a substring of the title, or with `titleIsRegex` an ECMAScript regular expression
//   found anywhere in it.
// Rules are tried in order; the first enabled rule that matches chooses. When none does, the
// default chooses: a profile, or nothing ("keep").
#pragma once

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "focus/focused_window.h"

namespace hx1::focus {

inline constexpr int ProfileCount = 3;

struct FocusRule {
    std::string appId;
    std::string windowClass;
    std::string executable;
    std::string title;
    bool titleIsRegex = false;
    int profile = 1; // 1..3, as users number them
    bool enabled = true;

    /// Whether the rule holds at least one matcher.
    bool hasMatcher() const
    {
        return !appId.empty() || !windowClass.empty() || !executable.empty() || !title.empty();
    }
    /// Compiles the title expression; false with a sentence in `error` when it is not valid.
    bool compile(std::string* error = nullptr);
    bool matches(const FocusedWindow& window) const;

    bool operator==(const FocusRule& other) const;

private:
    std::shared_ptr<const std::regex> m_regex; // set by compile() for a title expression
};

struct RuleSet {
    bool enabled = true;
    std::optional<int> defaultProfile; // 1..3; nullopt: keep the active profile
    std::vector<FocusRule> rules;
    /// Lines of the stored section that could not be read, kept so that saving loses nothing.
    std::vector<std::string> unreadLines;
    /// Comment lines of the stored section (the unread lines of earlier saves among them),
    /// written back as they stand.
    std::vector<std::string> comments;

    bool operator==(const RuleSet& other) const = default;
};

struct MatchResult {
    int rule = -1;              // index of the matching rule, -1 when none matched
    std::optional<int> profile; // 1..3 to switch to, nullopt to keep
};

/// The profile the rules choose for `window` (disabled switching still tells the match, so
/// that users can test rules; callers look at `RuleSet::enabled`).
MatchResult Match(const RuleSet& set, const FocusedWindow& window);

/// One rule as the text of its settings line, e.g.
/// "profile=2; app=steam; title=~^Doom( Eternal)?$; off". Fields are separated by ';';
/// inside a value "\;" stands for ';' and "\\" for '\'; a title that starts with '~' is a
/// regular expression (write "\~" for a literal '~').
std::string FormatRule(const FocusRule& rule);
/// Reads FormatRule's text; nullopt with a sentence in `error` when it is not a valid rule.
std::optional<FocusRule> ParseRule(std::string_view text, std::string* error);

/// "keep" or "1".."3".
std::string FormatDefault(std::optional<int> profile);
/// Reads "keep" or a profile 1..3; false when neither.
bool ParseDefault(std::string_view text, std::optional<int>* profile);

/// A problem in the stored rules: the line of the settings file and what is wrong with it.
struct RuleFileError {
    size_t line = 0;
    std::string message;
};

/// The INI section that holds the rules, its entries and how its lines are read.
inline constexpr std::string_view RuleSection = "AUTOSWITCH";

/// Reads the rules from the text of the settings file. A line that cannot be read is told in
/// `errors` (with its line number) and kept in `unreadLines`; the other lines still count.
RuleSet ReadRuleSection(std::string_view fileText, std::vector<RuleFileError>* errors);
/// The lines of the section for `set` (without the header).
std::vector<std::string> RuleSectionLines(const RuleSet& set);

} // namespace hx1::focus
