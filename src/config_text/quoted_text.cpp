/*
 * Writes text between double quotes with its control characters escaped. QuotedText builds a fresh
 * string through AppendQuotedText, which appends to an existing one so several values can share
 * one buffer.
 */
#include "config_text/quoted_text.h"

namespace hx1 {

void AppendQuotedText(std::string& out, std::string_view text, QuoteEscapes escapes)
{
    static const char* digits = "0123456789ABCDEF";
    const bool syntax = escapes == QuoteEscapes::Syntax;
    out += '"';
    for (char ch : text) {
        // The cast keeps bytes 0x80 and above from comparing as negative, so UTF-8 bytes reach the
        // default branch and are copied unchanged instead of being taken for control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += syntax ? "\\\"" : "\"";
            break;
        case '\\':
            out += syntax ? "\\\\" : "\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

std::string QuotedText(std::string_view text, QuoteEscapes escapes)
{
    std::string out;
    AppendQuotedText(out, text, escapes);
    return out;
}

} // namespace hx1
