/*
 * Matches focused windows against user rules, and converts rules and the AUTOSWITCH settings
 * section to and from text. FormatRule and ParseRule read and write the same "name=value; ..."
 * form, with Escape and SplitFields handling backslash and ';'. ReadRuleSection walks the
 * section's lines and takes Enabled and Default. It parses each RuleN entry and orders the rules
 * by N, while any line it rejects is reported and kept as text. RuleSectionLines writes a set back
 * with its rules renumbered from 1 and the rejected lines turned into comments. A
 * regular-expression title can match only after compile(), which ParseRule calls.
 */
#include "focus/focus_rules.h"

#include <algorithm>
#include <map>

#include "shell/ini_file.h"

namespace hx1::focus {

namespace {

// A title is long enough for any rule; cutting it keeps a careless expression from running
// for long on a window that sets a huge title.
constexpr size_t MaxMatchedTitle = 1024;

// Only ASCII letters change; every other byte, UTF-8 sequences included, passes through unchanged.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = Lower(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string_view FileName(std::string_view path)
{
    // Both separators count, so the Windows path of a Wine program splits too: "C:\Games\doom.exe"
    // gives "doom.exe".
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool ExecutableMatches(std::string_view wanted, std::string_view path)
{
    // A window whose executable is unknown matches no exe matcher.
    if (path.empty())
        return false;
    // A wanted value that holds a separator is a full path and must equal the whole path.
    // Otherwise only the file name is compared, so "steam" matches "/usr/bin/steam".
    if (wanted.find_first_of("/\\") != std::string_view::npos)
        return EqualNoCase(wanted, path);
    return EqualNoCase(wanted, FileName(path));
}

std::string Escape(std::string_view value)
{
    std::string out;
    for (char c : value) {
        // Escapes exactly the two characters that SplitFields undoes, so "a;b\c" becomes "a\;b\\c"
        // and splits back to itself.
        if (c == '\\' || c == ';')
            out += '\\';
        out += c;
    }
    return out;
}

// Splits at unescaped ';' and undoes "\;" and "\\"; any other backslash stays as written.
std::vector<std::string> SplitFields(std::string_view text)
{
    // Starts with one empty field, so empty text gives one field and "a;;b" gives three, the
    // middle one empty.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A lone backslash at the end, or one before any other character, is kept as written.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == ';')) {
            fields.back() += text[++i];
        } else if (c == ';') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool ParseProfileNumber(std::string_view text, int* profile)
{
    text = Trim(text);
    // Accepts a single digit from 1 to ProfileCount: "2" gives 2, while "0", "4" and "12" fail.
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + ProfileCount)
        return false;
    *profile = text[0] - '0';
    return true;
}

} // namespace

bool FocusRule::compile(std::string* error)
{
    // Reset first, so a rule whose title is no longer an expression, or whose expression fails to
    // compile, keeps no stale one.
    m_regex.reset();
    if (!titleIsRegex)
        return true;
    try {
        // icase gives the expression the same case-insensitivity as the other matchers. Copies of
        // the rule share the compiled object through the shared_ptr.
        m_regex = std::make_shared<const std::regex>(
            title, std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    } catch (const std::regex_error& e) {
        if (error != nullptr)
            *error = "the title expression \"" + title + "\" is not valid (" + e.what() + ")";
        return false;
    }
    return true;
}

bool FocusRule::matches(const FocusedWindow& w) const
{
    // A rule without a matcher matches nothing rather than every window.
    if (!hasMatcher())
        return false;
    if (!appId.empty() && !EqualNoCase(appId, w.appId))
        return false;
    // The class matches the WM_CLASS class or instance, or the app id when the window has no
    // class.
    if (!windowClass.empty() && !EqualNoCase(windowClass, w.windowClass) &&
        !EqualNoCase(windowClass, w.instance) &&
        !(w.windowClass.empty() && EqualNoCase(windowClass, w.appId)))
        return false;
    if (!executable.empty() && !ExecutableMatches(executable, w.executable) &&
        !ExecutableMatches(executable, w.windowsExecutable))
        return false;
    if (!title.empty()) {
        // Both kinds of title match look only at the first MaxMatchedTitle bytes.
        const std::string_view shown = std::string_view(w.title).substr(0, MaxMatchedTitle);
        if (titleIsRegex) {
            // An expression title that was never compiled matches nothing.
            if (!m_regex)
                return false;
            try {
                if (!std::regex_search(shown.begin(), shown.end(), *m_regex))
                    return false;
            } catch (const std::regex_error&) {
                return false; // too complex for this title: no match rather than a stall
            }
        } else if (Lowered(shown).find(Lowered(title)) == std::string::npos) {
            return false;
        }
    }
    return true;
}

bool FocusRule::operator==(const FocusRule& o) const
{
    // Compares the written fields only, not the compiled expression.
    return appId == o.appId && windowClass == o.windowClass && executable == o.executable &&
           title == o.title && titleIsRegex == o.titleIsRegex && profile == o.profile &&
           enabled == o.enabled;
}

MatchResult Match(const RuleSet& set, const FocusedWindow& window)
{
    // The first enabled rule that matches wins, so rule order settles overlaps; disabled rules are
    // not tested at all.
    for (size_t i = 0; i < set.rules.size(); ++i) {
        const FocusRule& rule = set.rules[i];
        if (rule.enabled && rule.matches(window))
            return {static_cast<int>(i), rule.profile};
    }
    // With no matching rule the index is -1 and the profile is the default, which may be nullopt
    // (keep).
    return {-1, set.defaultProfile};
}

std::string FormatRule(const FocusRule& rule)
{
    std::string text = "profile=" + std::to_string(rule.profile);
    if (!rule.appId.empty())
        text += "; app=" + Escape(rule.appId);
    if (!rule.windowClass.empty())
        text += "; class=" + Escape(rule.windowClass);
    if (!rule.executable.empty())
        text += "; exe=" + Escape(rule.executable);
    if (!rule.title.empty()) {
        text += "; title=";
        // A literal title that starts with '~' gets a leading backslash so ParseRule does not read
        // it as an expression: "~x" is written as "title=\~x" and parsed back to "~x".
        if (rule.titleIsRegex)
            text += '~';
        else if (rule.title.front() == '~')
            text += '\\';
        text += Escape(rule.title);
    }
    if (!rule.enabled)
        text += "; off";
    return text;
}

std::optional<FocusRule> ParseRule(std::string_view text, std::string* error)
{
    auto fail = [error](const std::string& why) -> std::optional<FocusRule> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    FocusRule rule;
    bool haveProfile = false;
    // Remembers the field names already given, so a repeated field fails instead of overwriting
    // the first.
    std::map<std::string, bool> seen;
    // A title keeps its spaces; "\~" at its start stands for a literal '~'.
    for (const std::string& raw : SplitFields(text)) {
        const std::string_view field = Trim(raw);
        if (field.empty())
            continue;
        const size_t eq = field.find('=');
        // Field names ignore case and surrounding blanks, so " Title = x" sets the title. The
        // value is trimmed as well.
        const std::string name = Lowered(Trim(field.substr(0, eq)));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : Trim(field.substr(eq + 1));
        if (seen[name])
            return fail("\"" + name + "\" is given twice");
        seen[name] = true;
        // A name without '=' may only be on or off.
        if (eq == std::string_view::npos) {
            if (name == "off")
                rule.enabled = false;
            else if (name == "on")
                rule.enabled = true;
            else
                return fail("\"" + std::string(field) + "\" is not a field (name=value)");
            continue;
        }
        if (name == "profile") {
            if (!ParseProfileNumber(value, &rule.profile))
                return fail("the profile is 1, 2 or 3, not \"" + std::string(value) + "\"");
            haveProfile = true;
        } else if (name == "app") {
            rule.appId = value;
        } else if (name == "class") {
            rule.windowClass = value;
        } else if (name == "exe") {
            rule.executable = value;
        } else if (name == "title") {
            // A leading '~' makes the rest an expression. "\~" drops the backslash to keep a
            // literal '~', and any other value is taken as it stands.
            if (!value.empty() && value.front() == '~') {
                rule.titleIsRegex = true;
                rule.title = value.substr(1);
            } else if (value.size() >= 2 && value[0] == '\\' && value[1] == '~') {
                rule.title = value.substr(1);
            } else {
                rule.title = value;
            }
        } else {
            return fail("\"" + name +
                        "\" is not a field of a rule (profile, app, class, exe, "
                        "title, off)");
        }
    }
    // The required parts are checked after all fields are read, so field order in the text does
    // not matter.
    if (!haveProfile)
        return fail("the rule names no profile (profile=1, 2 or 3)");
    if (!rule.hasMatcher())
        return fail("the rule has nothing to match (app, class, exe or title)");
    std::string why;
    // Compiling here means a parsed rule is ready to match, and a bad expression is rejected with
    // the library's message.
    if (!rule.compile(&why))
        return fail(why);
    return rule;
}

std::string FormatDefault(std::optional<int> profile)
{
    return profile ? std::to_string(*profile) : std::string("keep");
}

bool ParseDefault(std::string_view text, std::optional<int>* profile)
{
    text = Trim(text);
    // "keep" is recognised in any case, so "Keep" and "KEEP" work too.
    if (EqualNoCase(text, "keep")) {
        *profile = std::nullopt;
        return true;
    }
    int n = 0;
    if (!ParseProfileNumber(text, &n))
        return false;
    *profile = n;
    return true;
}

namespace {

// "Rule" followed by one or more digits: the number orders the rules.
std::optional<unsigned long> RuleNumber(std::string_view key)
{
    // Accepts "rule" in any case followed by one to six digits: "Rule12" gives 12, while "Rule",
    // "Rule1a" and a seven-digit suffix give nullopt.
    if (key.size() < 5 || !EqualNoCase(key.substr(0, 4), "rule") || key.size() > 4 + 6)
        return std::nullopt;
    unsigned long n = 0;
    for (char c : key.substr(4)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    return n;
}

} // namespace

RuleSet ReadRuleSection(std::string_view fileText, std::vector<RuleFileError>* errors)
{
    RuleSet set;
    // A map keyed by number keeps the rules sorted: Rule10, Rule2 and Rule5 load in the order 2,
    // 5, 10, and the gaps disappear on the next save.
    std::map<unsigned long, FocusRule> numbered;
    // Keys are lowered before this check, so "rule1" and "Rule1" count as the same key.
    std::map<std::string, size_t> seenKeys;
    // A rejected line is rebuilt from its key and value, so a later save can write it back as a
    // comment.
    auto bad = [&](const IniSectionLine& line, const std::string& why) {
        if (errors != nullptr)
            errors->push_back({line.number, why});
        std::string original(line.key);
        if (line.entry)
            original += "=" + std::string(line.value);
        set.unreadLines.push_back(original);
    };
    for (const IniSectionLine& line : IniSectionLines(fileText, RuleSection)) {
        if (!line.entry) {
            bad(line, "\"" + std::string(line.key) + "\" is not an entry (name=value)");
            continue;
        }
        const std::string key = Lowered(line.key);
        // Records the line of each key's first appearance for the message about a repeat.
        auto [previous, fresh] = seenKeys.emplace(key, line.number);
        if (!fresh) {
            bad(line, "\"" + std::string(line.key) + "\" is given again (first on line " +
                          std::to_string(previous->second) + ")");
            continue;
        }
        if (key == "enabled") {
            // Only the exact texts "1" and "0" are accepted.
            if (line.value == "1" || line.value == "0")
                set.enabled = line.value == "1";
            else
                bad(line, "Enabled is 1 or 0, not \"" + std::string(line.value) + "\"");
        } else if (key == "default") {
            if (!ParseDefault(line.value, &set.defaultProfile))
                bad(line, "Default is keep, 1, 2 or 3, not \"" + std::string(line.value) + "\"");
        } else if (auto number = RuleNumber(key)) {
            std::string why;
            if (auto rule = ParseRule(line.value, &why))
                numbered.emplace(*number, std::move(*rule));
            else
                bad(line, why);
        } else {
            bad(line, "\"" + std::string(line.key) +
                          "\" is not a setting of automatic switching (Enabled, Default, Rule1, "
                          "Rule2, ...)");
        }
    }
    for (auto& [number, rule] : numbered)
        set.rules.push_back(std::move(rule));
    // Comments are collected separately from the entries and written after them, so their places
    // among the entries are not kept.
    for (std::string_view comment : IniSectionComments(fileText, RuleSection))
        set.comments.emplace_back(comment);
    return set;
}

std::vector<std::string> RuleSectionLines(const RuleSet& set)
{
    std::vector<std::string> lines;
    // Enabled and Default are always written, even when they hold their default values.
    lines.push_back(std::string("Enabled=") + (set.enabled ? "1" : "0"));
    lines.push_back("Default=" + FormatDefault(set.defaultProfile));
    for (size_t i = 0; i < set.rules.size(); ++i)
        lines.push_back("Rule" + std::to_string(i + 1) + "=" + FormatRule(set.rules[i]));
    for (const std::string& unread : set.unreadLines)
        lines.push_back("; not read: " + unread);
    lines.insert(lines.end(), set.comments.begin(), set.comments.end());
    return lines;
}

} // namespace hx1::focus
