/*
 * A thin layer over the ini file: load reads the whole text and parses the rule section, save
 * replaces only that section, and describe formats parse errors with the file's path.
 */
#include "focus/rule_store.h"

namespace hx1::focus {

bool RuleStore::load(RuleSet* set, std::vector<RuleFileError>* errors, std::string* readError) const
{
    auto text = m_file.text(readError);
    if (!text)
        return false;
    *set = ReadRuleSection(*text, errors);
    return true;
}

bool RuleStore::save(const RuleSet& set, std::string* error) const
{
    return m_file.replaceSection(RuleSection, RuleSectionLines(set), error);
}

std::string RuleStore::describe(const std::vector<RuleFileError>& errors) const
{
    std::string text;
    // Each error line ends in a newline, and an empty error list gives "".
    for (const RuleFileError& e : errors)
        text += file().string() + ":" + std::to_string(e.line) + ": " + e.message + "\n";
    return text;
}

} // namespace hx1::focus
