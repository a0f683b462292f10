/*
 * Tests FormatText, a printf-like formatter over FormatArg values, and FormatSignature, which
 * reports the argument kinds a format asks for. Specifiers that match their arguments follow
 * printf. Any specifier the formatter will not fill is copied to the output as written: unknown
 * ones, a wrong argument kind, a missing argument, or a width or precision it refuses. A mismatch
 * still uses up its argument, so later specifiers keep their positions.
 */
#include "lang/format.h"
#include "lang/texts.h"

#include <gtest/gtest.h>

namespace hx1 {
namespace {

using namespace std::string_literals;

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

// Turns a case's vector into the braced list FormatText takes; only the first three arguments are
// passed, and no case here has more.
std::string formatWith(const char* format, const std::vector<FormatArg>& args)
{
    switch (args.size()) {
    case 0:
        return FormatText(format, {});
    case 1:
        return FormatText(format, {args[0]});
    case 2:
        return FormatText(format, {args[0], args[1]});
    default:
        return FormatText(format, {args[0], args[1], args[2]});
    }
}

TEST(FormatText, FollowsPrintfForMatchingArguments)
{
    // %o stays as written only because it has no fourth argument. %u shows -1 as its 32-bit
    // unsigned form. %hd wraps 70000 to 70000 - 65536 = 4464 and %hhu wraps 257 to 1. %.0d prints
    // nothing for 0. %.2s cuts after two UTF-8 characters rather than two bytes. %c writes a code
    // point as UTF-8. %ls is read like %s.
    const FormatCase cases[] = {
        {"Key 0x%03X", {int64_t{0x1E}}, "Key 0x01E"},
        {"Key 0x%03X", {int64_t{0x211}}, "Key 0x211"},
        {"G%d", {int64_t{9}}, "G9"},
        {"%s%d", {"Macro "s, int64_t{3}}, "Macro 3"},
        {"The file \"%s\" is bad.", {"/tmp/a b.orv"s}, "The file \"/tmp/a b.orv\" is bad."},
        {"%5d|%-5d|%05d", {int64_t{42}, int64_t{42}, int64_t{-42}}, "   42|42   |-0042"},
        {"%+d % d %i", {int64_t{5}, int64_t{5}, int64_t{-7}}, "+5  5 -7"},
        {"%x %X %#x %o", {int64_t{255}, int64_t{255}, int64_t{255}}, "ff FF 0xff %o"},
        {"%u", {int64_t{-1}}, "4294967295"},
        {"%lld", {int64_t{-9000000000}}, "-9000000000"},
        {"%hd %hhu", {int64_t{70000}, int64_t{257}}, "4464 1"},
        {"%.3d|%.0d", {int64_t{7}, int64_t{0}}, "007|"},
        {"%.2s|%4s|%-4s|",
         {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"s, "ab"s, "ab"s},
         "\xE4\xB8\xAD\xE6\x96\x87|  ab|ab  |"},
        {"%c%c", {int64_t{'A'}, int64_t{0x4E2D}}, "A\xE4\xB8\xAD"},
        {"100%% sure", {}, "100% sure"},
        {"%ls", {"wide"s}, "wide"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(formatWith(c.format, c.args), c.expected) << c.format;
}

TEST(FormatText, HostileFormatsAreCopiedNotFollowed)
{
    // %n is never acted on, a width of 999999 or a * width is not applied, and %c refuses -1, 0
    // and a surrogate value; each is copied as written.
    const FormatCase cases[] = {
        {"%s%s%n", {}, "%s%s%n"},
        {"%s%s%n", {"a"s}, "a%s%n"},
        {"%999999d", {int64_t{1}}, "%999999d"},
        {"%.999999s", {"x"s}, "%.999999s"},
        {"%d %d", {int64_t{1}}, "1 %d"},
        {"%s", {int64_t{1}}, "%s"},                  // wrong kind
        {"%d", {"text"s}, "%d"},                     // wrong kind
        {"%s %d", {int64_t{1}, int64_t{2}}, "%s 2"}, // a mismatch keeps later ones in place
        {"%*d", {int64_t{5}, int64_t{1}}, "%*d"},
        {"%p %f %e %g %a %q", {int64_t{1}}, "%p %f %e %g %a %q"},
        {"%", {}, "%"},
        {"tail %-", {}, "tail %-"},
        {"%ll", {int64_t{1}}, "%ll"},
        {"%c", {int64_t{-1}}, "%c"},
        {"%c", {int64_t{0}}, "%c"},
        {"%c", {int64_t{0xD800}}, "%c"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(formatWith(c.format, c.args), c.expected) << c.format;
}

TEST(FormatText, ExtremeValuesStayDefined)
{
    // The most negative 64-bit value prints in full in decimal and as its two's-complement bit
    // pattern in hex.
    EXPECT_EQ(FormatText("%lld", {INT64_MIN}), "-9223372036854775808");
    EXPECT_EQ(FormatText("%llx", {INT64_MIN}), "8000000000000000");
    EXPECT_EQ(FormatText("%d", {int64_t{INT32_MIN}}), "-2147483648");
    // A width of 1000 is applied, unlike 999999 above, which is copied unfilled.
    EXPECT_EQ(FormatText("%1000d", {int64_t{1}}).size(), 1000u);
}

TEST(FormatSignature, NamesTheArgumentKinds)
{
    struct Row {
        const char* format;
        const char* signature;
    };
    // Each letter stands for one argument, i for an integer and s for a string, and ? marks a
    // format the formatter would not fill; 50% off reads % o as a spaced octal conversion, so it
    // asks for an integer.
    for (const Row& row :
         {Row{"plain", ""}, Row{"100%%", ""}, Row{"Key 0x%03X", "i"}, Row{"%s%d", "si"},
          Row{"%c %u %lx", "iii"}, Row{"%n", "?"}, Row{"%999999d", "?"}, Row{"50% off", "i"}}) {
        EXPECT_EQ(FormatSignature(row.format), row.signature) << row.format;
    }
}

} // namespace
} // namespace hx1
