/*
 * Expands printf-style conversions in a text, taking arguments that are each a string or a 64-bit
 * integer. FormatText scans for '%', lets parse read one conversion into a Spec, then hands it
 * with the next argument to formatString, formatInteger or the %c branch; each of these ends in
 * appendField for width and alignment. Anything it cannot render is copied as written rather than
 * dropped: an unknown conversion, a missing argument or one of the wrong type. FormatSignature
 * runs the same parser to sum up which argument kinds a text expects.
 */
#include "lang/format.h"
#include "lang/texts.h"
#include "lang/utf8.h"

#include <cstdint>
#include <vector>

namespace hx1 {

namespace {

// One parsed conversion. `end` is set even when `valid` stays false, so the caller can copy the
// malformed text verbatim and resume after it.
struct Spec {
    size_t end = 0; // one past the last character of the conversion
    bool valid = false;
    bool percent = false; // "%%"
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = -1;
    int precision = -1;
    int bits = 32; // integer width from the length modifier
    char conversion = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal field; false when it grows beyond MaxFormatField.
bool readField(std::string_view f, size_t& i, int& value)
{
    value = 0;
    while (i < f.size() && isDigit(f[i])) {
        value = value * 10 + (f[i] - '0');
        ++i;
        // Checked after each digit, so a long run of digits stops before `value` can overflow; `i`
        // then stands just past the digit that crossed the limit.
        if (value > MaxFormatField)
            return false;
    }
    return true;
}

Spec parse(std::string_view f, size_t start)
{
    Spec s;
    size_t i = start + 1;
    s.end = i;
    if (i < f.size() && f[i] == '%') {
        s.end = i + 1;
        s.valid = s.percent = true;
        return s;
    }
    // Flags may come in any order and repeat; a leading '0' is taken here as a flag, so a width
    // read below always starts with 1..9.
    for (; i < f.size(); ++i) {
        char c = f[i];
        if (c == '-')
            s.left = true;
        else if (c == '+')
            s.plus = true;
        else if (c == ' ')
            s.space = true;
        else if (c == '#')
            s.alternate = true;
        else if (c == '0')
            s.zero = true;
        else
            break;
    }
    if (i < f.size() && isDigit(f[i]) && !readField(f, i, s.width)) {
        s.end = i;
        return s;
    }
    // A bare '.' gives precision 0: "%.0d" of 0 prints no digits, and "%.0s" prints nothing.
    if (i < f.size() && f[i] == '.') {
        ++i;
        if (!readField(f, i, s.precision)) {
            s.end = i;
            return s;
        }
    }
    // "h" gives 16 bits, "hh" 8 and "ll" 64, while a single "l" leaves the default 32.
    if (i < f.size() && f[i] == 'h') {
        ++i;
        s.bits = 16;
        if (i < f.size() && f[i] == 'h') {
            ++i;
            s.bits = 8;
        }
    } else if (i < f.size() && f[i] == 'l') {
        ++i;
        if (i < f.size() && f[i] == 'l') {
            ++i;
            s.bits = 64;
        }
    }
    // A text ending inside a conversion is invalid and is copied to its end.
    if (i >= f.size()) {
        s.end = i;
        return s;
    }
    // An unknown conversion character is still consumed. FormatText skips invalid conversions
    // before taking an argument, so "%f" is copied as written and uses none.
    s.conversion = f[i];
    s.end = i + 1;
    switch (s.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'c':
    case 's':
        s.valid = true;
        break;
    default:
        break;
    }
    return s;
}

bool wantsString(const Spec& s)
{
    return s.conversion == 's';
}

// Length of the UTF-8 character at `i`, judged from its lead byte; a truncated or malformed
// sequence counts as a single byte so the scan always advances.
size_t utf8Length(std::string_view text, size_t i)
{
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

void pad(std::string& out, size_t count, char c)
{
    out.append(count, c);
}

void appendField(std::string& out, const Spec& s, const std::string& body, size_t bodyWidth)
{
    // `bodyWidth` is in characters, so a multi-byte body is not over-padded; padding here is
    // always spaces, and zero fill is done in formatInteger.
    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    size_t fill = width > bodyWidth ? width - bodyWidth : 0;
    if (!s.left)
        pad(out, fill, ' ');
    out += body;
    if (s.left)
        pad(out, fill, ' ');
}

void formatString(std::string& out, const Spec& s, std::string_view text)
{
    size_t chars = 0;
    size_t i = 0;
    // Precision counts characters, not bytes: "%.2s" of "héllo" gives "hé".
    while (i < text.size() && (s.precision < 0 || chars < static_cast<size_t>(s.precision))) {
        i += utf8Length(text, i);
        ++chars;
    }
    appendField(out, s, std::string(text.substr(0, i)), chars);
}

bool encodeUtf8(int64_t cp, std::string& out)
{
    if (cp <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    AppendUtf8(static_cast<char32_t>(cp), out);
    return true;
}

void formatInteger(std::string& out, const Spec& s, int64_t value)
{
    bool isSigned = s.conversion == 'd' || s.conversion == 'i';
    // The value is cut to the length modifier's width before sign handling. Example: "%hd" of
    // 65535 gives raw 0xFFFF, top bit set, magnitude 1, so "-1"; "%hhu" of 300 gives 44.
    uint64_t mask = s.bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << s.bits) - 1);
    auto raw = static_cast<uint64_t>(value) & mask;
    bool negative = false;
    uint64_t magnitude = raw;
    if (isSigned && s.bits < 64 && (raw >> (s.bits - 1)) != 0) {
        negative = true;
        magnitude = ((~raw) & mask) + 1;
    } else if (isSigned && s.bits == 64 && value < 0) {
        negative = true;
        magnitude = ~raw + 1;
    }
    unsigned base = s.conversion == 'o'                            ? 8
                    : (s.conversion == 'x' || s.conversion == 'X') ? 16
                                                                   : 10;
    const char* digitSet = s.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    for (uint64_t m = magnitude; m != 0; m /= base)
        digits.insert(digits.begin(), digitSet[m % base]);
    if (s.precision < 0 && digits.empty())
        digits = "0";
    if (s.precision > 0 && digits.size() < static_cast<size_t>(s.precision))
        digits.insert(0, static_cast<size_t>(s.precision) - digits.size(), '0');

    std::string prefix;
    if (negative)
        prefix = "-";
    else if (isSigned && s.plus)
        prefix = "+";
    else if (isSigned && s.space)
        prefix = " ";
    // The 0x prefix appears only for a nonzero value, and octal gets one leading '0' unless the
    // digits already start with one.
    if (s.alternate && magnitude != 0 && base == 16)
        prefix += s.conversion == 'X' ? "0X" : "0x";
    if (s.alternate && base == 8 && (digits.empty() || digits.front() != '0'))
        digits.insert(digits.begin(), '0');

    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    // Zero fill goes between the sign or prefix and the digits, and is skipped with '-' or an
    // explicit precision. Example: "%05d" of -42 gives "-0042".
    if (s.zero && !s.left && s.precision < 0 && width > prefix.size() + digits.size())
        digits.insert(0, width - prefix.size() - digits.size(), '0');
    std::string body = prefix + digits;
    appendField(out, s, body, body.size());
}

} // namespace

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args)
{
    // The pointers refer into `args`, which lives until this call returns.
    std::vector<const FormatArg*> list;
    list.reserve(args.size());
    for (const FormatArg& a : args)
        list.push_back(&a);

    std::string out;
    size_t next = 0;
    size_t i = 0;
    while (i < format.size()) {
        size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out += format.substr(i);
            break;
        }
        out += format.substr(i, percent - i);
        Spec s = parse(format, percent);
        std::string_view asWritten = format.substr(percent, s.end - percent);
        i = s.end;
        if (s.percent) {
            out += '%';
            continue;
        }
        if (!s.valid) {
            out += asWritten;
            continue;
        }
        // Each conversion takes the next argument, used or not, so later ones stay in place.
        const FormatArg* arg = next < list.size() ? list[next] : nullptr;
        ++next;
        // More conversions than arguments: the extra ones are copied as written.
        if (arg == nullptr) {
            out += asWritten;
            continue;
        }
        // A type mismatch copies the conversion as written, yet the argument was already consumed
        // above.
        if (wantsString(s)) {
            if (const auto* text = std::get_if<std::string>(arg))
                formatString(out, s, *text);
            else
                out += asWritten;
            continue;
        }
        const auto* number = std::get_if<int64_t>(arg);
        if (number == nullptr) {
            out += asWritten;
        } else if (s.conversion == 'c') {
            std::string ch;
            if (encodeUtf8(*number, ch))
                appendField(out, s, ch, 1);
            else
                out += asWritten;
        } else {
            formatInteger(out, s, *number);
        }
    }
    return out;
}

// One character per conversion other than "%%": 's' for %s, 'i' for every other valid one
// including %c, '?' for an invalid one. Example: "%d of %s %% %q" gives "is?".
std::string FormatSignature(std::string_view format)
{
    std::string signature;
    size_t i = 0;
    while ((i = format.find('%', i)) != std::string_view::npos) {
        Spec s = parse(format, i);
        i = s.end;
        if (s.percent)
            continue;
        if (!s.valid)
            signature += '?';
        else
            signature += wantsString(s) ? 's' : 'i';
    }
    return signature;
}

} // namespace hx1
