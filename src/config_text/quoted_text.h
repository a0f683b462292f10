// Double-quoted strings in the text the program writes: the configuration text (TOML basic
// strings) and hx1ctl's JSON output, whose readers take the same escapes.
#pragma once

#include <string>
#include <string_view>

namespace hx1 {

/// What is escaped besides the control characters.
enum class QuoteEscapes {
    /// The quote and the backslash too: TOML and JSON strings.
    Syntax,
    /// Nothing else: text for people, where a quote inside the quotes reads as it is.
    ControlsOnly,
};

/// Appends `text` in double quotes: line feed, tab and carriage return as \n \t \r, every
/// other control character (DEL included) as \u00XX, with `escapes` the quote and the
/// backslash as \" and \\, and all else, UTF-8 included, as it stands. TOML forbids those
/// control characters bare, and a bare line feed or carriage return would break the line of a
/// report.
void AppendQuotedText(std::string& out, std::string_view text,
                      QuoteEscapes escapes = QuoteEscapes::Syntax);
std::string QuotedText(std::string_view text, QuoteEscapes escapes = QuoteEscapes::Syntax);

} // namespace hx1
