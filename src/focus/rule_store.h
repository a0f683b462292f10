// The rules of automatic switching in the per-user settings file ("mrkb.ini"), section
// "AUTOSWITCH". Every save rewrites that section only, atomically; the rest of the file stays
// byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "focus/focus_rules.h"
#include "shell/ini_file.h"

namespace hx1::focus {

class RuleStore {
public:
    explicit RuleStore(std::filesystem::path settingsFile) : m_file(std::move(settingsFile)) {}

    const std::filesystem::path& file() const { return m_file.path(); }

    /// The stored rules; a missing file or section gives the empty set (switching on, default
    /// "keep"). Lines that cannot be read are told in `errors` and kept in `unreadLines`.
    /// False, with a sentence in `readError`, only when the file exists but cannot be read.
    bool load(RuleSet* set, std::vector<RuleFileError>* errors, std::string* readError) const;
    /// Writes the section; false with a sentence in `error` when the file is unchanged.
    bool save(const RuleSet& set, std::string* error) const;

    /// "FILE:LINE: MESSAGE", one per error, as editors jump to them.
    std::string describe(const std::vector<RuleFileError>& errors) const;

private:
    IniFile m_file;
};

} // namespace hx1::focus
