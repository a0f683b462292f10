// Texts that name their key, and a prompter that records what it was shown.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lang/texts.h"
#include "shell/prompter.h"

namespace hx1::testing {

/// Every text reads as its key in angle brackets, so a test sees which key was used.
class KeyEchoTexts : public Texts {
public:
    std::string text(std::string_view key) const override
    {
        const auto it = overrides.find(std::string(key));
        return it != overrides.end() ? it->second : "<" + std::string(key) + ">";
    }
    std::string lightText(std::string_view key) const override { return text(key); }
    std::string modeText(std::string_view key) const override { return text(key); }

    std::map<std::string, std::string> overrides;
};

class RecordingPrompter : public Prompter {
public:
    void message(const std::string& text) override { messages.push_back(text); }
    bool askYesNo(const std::string& text, bool) override
    {
        messages.push_back(text);
        return false;
    }
    std::vector<std::string> messages;
};

} // namespace hx1::testing
