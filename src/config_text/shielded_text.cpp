/*
 * Moves characters that trouble the TOML parser's whitespace check out of its way and back again.
 * ShieldText re-encodes each character that WhitespaceCheckIsUnsafe picks as the same code point
 * plus ShieldOffset. Unshield subtracts the offset again in strings taken from the parser. Both
 * walk the text with DecodeUtf8 and pass malformed bytes through unchanged.
 */
#include "config_text/shielded_text.h"

#include <cstdio>

#include "lang/utf8.h"

namespace hx1 {

namespace {

// Only U+00A0..U+FEFF can be picked; the range is cut into blocks of 0x3FA code points, and the
// block index is at most 63, so the shift stays within 64 bits.
bool WhitespaceCheckIsUnsafe(char32_t c)
{
    if (c < 0xA0 || c > 0xFEFF)
        return false;
    const uint64_t child = (static_cast<uint64_t>(c) - 0xA0) / 0x3FA;
    if ((uint64_t{1} << child) & 0x7FFFFFFFFFFFF75Eull)
        return false;
    if (c == 0xA0 || c == 0x3000 || c == 0xFEFF)
        return false;
    return child != 0x05 && child != 0x07;
}

constexpr char32_t ShieldOffset = 0xF0000;
constexpr char32_t ShieldEnd = ShieldOffset + 0xFEFF;

// The code point of a well-formed UTF-8 sequence at `at`, and its length; 0 when it is not one.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t* c)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        *c = byte;
        return 1;
    }
    // C2 is the lowest two-byte lead; C0, C1, continuation bytes, leads above F4 and a sequence
    // cut off by the end of the text all give 0.
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || byte > 0xF4 || at + length > text.size())
        return 0;
    // The mask keeps the lead byte's payload bits: for é, C3 A9, it keeps 0x03, and (0x03 << 6) |
    // 0x29 gives U+00E9.
    char32_t value = byte & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    *c = value;
    return length;
}

} // namespace

std::optional<std::string> ShieldText(std::string_view text, ConfigProblem* problem)
{
    std::string out;
    // Some room for growth, since each shifted character takes four bytes where it took two or
    // three.
    out.reserve(text.size() + text.size() / 8);
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t length = DecodeUtf8(text, i, &c);
        if (length == 0) {
            // Malformed bytes are copied one at a time and count for no column.
            out += text[i++]; // the parser names the broken sequence
            continue;
        }
        // Unshield would give such a code point back as a different character, so the text is
        // refused with its line and column.
        if (c >= ShieldOffset && c <= ShieldEnd) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%05X", static_cast<unsigned>(c));
            *problem = {line, column,
                        std::string("the private-use character ") + code + " is not supported"};
            return std::nullopt;
        }
        if (WhitespaceCheckIsUnsafe(c))
            AppendUtf8(c + ShieldOffset, out);
        else
            out.append(text.substr(i, length));
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        i += length;
    }
    return out;
}

std::string Unshield(std::string_view text)
{
    if (text.find('\xF3') == std::string_view::npos)
        return std::string(text); // plane 15 starts with the byte F3
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t length = DecodeUtf8(text, i, &c);
        // Only four-byte sequences in the shifted range are turned back; everything else is copied
        // as it is.
        if (length == 4 && c >= ShieldOffset && c <= ShieldEnd)
            AppendUtf8(c - ShieldOffset, out);
        else
            out.append(text.substr(i, length == 0 ? 1 : length));
        i += length == 0 ? 1 : length;
    }
    return out;
}

} // namespace hx1
