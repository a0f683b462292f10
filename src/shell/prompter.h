// Where the core shows a message or asks a question. The GUI answers with real message
// boxes; tests answer from a script.
#pragma once

#include <string>

namespace hx1 {

class Prompter {
public:
    virtual ~Prompter() = default;

    /// A modal message with an OK button.
    virtual void message(const std::string& text) = 0;

    /// A modal Yes/No question; `defaultNo` makes No the default button (destructive
    /// questions). Returns true for Yes.
    virtual bool askYesNo(const std::string& text, bool defaultNo) = 0;
};

} // namespace hx1
