// Where the core shows a message or asks a question. The GUI answers with real message
// boxes; tests answer from a script.
#pragma once

#include <string>
#include <vector>

namespace hx1 {

class Prompter {
public:
    virtual ~Prompter() = default;

    /// A modal message with an OK button.
    virtual void message(const std::string& text) = 0;

    /// A modal Yes/No question; `defaultNo` makes No the default button (destructive
    /// questions). Returns true for Yes.
    virtual bool askYesNo(const std::string& text, bool defaultNo) = 0;

    /// A modal question with one button per text of `answers`, `defaultAnswer` the default
    /// (also the answer of Esc and of a program that ends). Returns the index of the button
    /// chosen. A prompter that shows no boxes answers with the default.
    virtual int askChoice(const std::string& /*text*/, const std::vector<std::string>& /*answers*/,
                          int defaultAnswer)
    {
        return defaultAnswer;
    }
};

} // namespace hx1
