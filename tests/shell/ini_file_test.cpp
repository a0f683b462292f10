/*
 * Tests the INI text functions and the file wrapper built on them. Table-driven cases pin down how
 * FindIniValue reads a section and key: names match in any case, the first match wins, and odd
 * line endings and junk lines are tolerated. They also pin down how EditIniText and EditIniEntries
 * rewrite one entry while keeping every other byte, and a seeded random test checks that no input
 * breaks either. IniFile then reads and writes a real file in a temporary folder, covering
 * defaults, capacity cuts, failed writes, a size limit and two writers at once.
 */
#include "shell/ini_file.h"

#include "support/case_name.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <thread>

namespace hx1 {
namespace {

using test::ReadText;
using test::TempFolder;
using test::WriteText;

// One lookup row holds the text to search, the section and key asked for, and the value expected;
// nullopt means the key must be reported absent, not empty.
struct LookupCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsValueAsDocumented)
{
    const LookupCase& c = GetParam();
    auto found = FindIniValue(c.text, c.section, c.key);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (found) {
        EXPECT_EQ(std::string(*found), *c.expected) << c.name;
    }
}

// Shared by the first rows: a comment line, a TEXT section with a present but empty EMPTY key, and
// a LIGHT section whose Usb key must not be visible from TEXT.
const std::string Sample = "; comment\n[TEXT]\nMAIN_CAPTION=Keyboard\nEMPTY=\n[LIGHT]\nUsb=Rate\n";

// Worked rows: K=a=b yields a=b because only the first equals splits. A header left open as [S
// still opens section S. A NUL inside a value cuts it, so ab NUL cd reads as ab. An entry above
// the first header belongs to no section.
INSTANTIATE_TEST_SUITE_P(
    Table, IniLookup,
    ::testing::Values(
        LookupCase{"plain", Sample, "TEXT", "MAIN_CAPTION", "Keyboard"},
        LookupCase{"section case", Sample, "text", "MAIN_CAPTION", "Keyboard"},
        LookupCase{"key case", Sample, "TEXT", "main_caption", "Keyboard"},
        LookupCase{"empty value is present", Sample, "TEXT", "EMPTY", ""},
        LookupCase{"missing key", Sample, "TEXT", "NOPE", std::nullopt},
        LookupCase{"key of another section", Sample, "TEXT", "Usb", std::nullopt},
        LookupCase{"missing section", Sample, "MODE", "1", std::nullopt},
        LookupCase{"spaces around", "[ TEXT ]\n  K  =  v w  \n", "TEXT", "K", "v w"},
        LookupCase{"quotes removed", "[S]\nK=\"  padded \"\n", "S", "K", "  padded "},
        LookupCase{"single quote kept", "[S]\nK=\"half\n", "S", "K", "\"half"},
        LookupCase{"first equals splits", "[S]\nK=a=b\n", "S", "K", "a=b"},
        LookupCase{"first key wins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        LookupCase{"duplicate sections read as one", "[S]\nA=1\n[T]\n[S]\nB=2\n", "S", "B", "2"},
        LookupCase{"CRLF", "[S]\r\nK=v\r\nL=w\r\n", "S", "L", "w"},
        LookupCase{"lone CR", "[S]\rK=v\rL=w", "S", "L", "w"},
        LookupCase{"BOM", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "v"},
        LookupCase{"no final line break", "[S]\nK=v", "S", "K", "v"},
        LookupCase{"unterminated header", "[S\nK=v\n", "S", "K", "v"},
        LookupCase{"text after header", "[S] junk\nK=v\n", "S", "K", "v"},
        LookupCase{"line without equals skipped", "[S]\njunk line\nK=v\n", "S", "K", "v"},
        LookupCase{"line without equals is no key", "[S]\nK\n", "S", "K", std::nullopt},
        LookupCase{"comment is no key", "[S]\n;K=v\n", "S", ";K", std::nullopt},
        LookupCase{"entry before any section", "K=v\n[S]\n", "S", "K", std::nullopt},
        LookupCase{"NUL ends value", std::string("[S]\nK=ab\0cd\n", 12), "S", "K", "ab"},
        LookupCase{"NUL in other line", std::string("[S]\n\0\0\nK=v\n", 10), "S", "K", "v"},
        LookupCase{"long line", "[S]\nK=" + std::string(100000, 'x') + "\n", "S", "K",
                   std::string(100000, 'x')},
        LookupCase{"empty file", "", "S", "K", std::nullopt}),
    [](const auto& param) { return test::CaseName(param.param.name); });

// Feeds lookup and edit random mixes of the characters the parser treats specially, and demands
// that the edit always succeeds and the edited text reads back the new value.
TEST(IniText, BinaryJunkNeverBreaksLookupOrEdit)
{
    // A fixed seed makes every run see the same 300 inputs, so a failure can be reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 399, and each character comes from the 16 in the pool below, its
        // embedded NUL included, so index 15 never reaches the literal's terminator.
        std::string junk(random() % 400, '\0');
        for (char& c : junk)
            c = "[]=;\r\n\"\t aZ\xEF\xBB\xBF\0\x80"[random() % 16];
        (void)FindIniValue(junk, "a", "Z");
        // Editing must accept any surrounding text; only the section, key and value are checked
        // for what a line can hold.
        auto edited = EditIniText(junk, "S", "K", "v");
        ASSERT_TRUE(edited.has_value());
        auto found = FindIniValue(*edited, "S", "K");
        // Junk may itself define [S] K earlier; whichever K is first must now read "v".
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, "v");
    }
}

// One edit row: the text before, the entry to set (a nullopt value means removal) and the exact
// text expected after.
struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::optional<std::string> value;
    std::string after;
};

class IniEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, KeepsEveryOtherLine)
{
    const EditCase& c = GetParam();
    // Comparing the whole text shows that every other line, comment and line ending survives the
    // edit.
    auto edited = EditIniText(c.before, c.section, c.key, c.value);
    ASSERT_TRUE(edited.has_value()) << c.name;
    EXPECT_EQ(*edited, c.after) << c.name;
}

// In odd lines kept, the line [broken opens a section of its own, so the old K=1 below it is
// outside S. K=2 is therefore added straight under [S], since the junk line holds no entry to
// place it after. New lines copy the file's CRLF, values with outer spaces gain quotes, and a
// header keeps its own case while the key takes the caller's.
INSTANTIATE_TEST_SUITE_P(
    Table, IniEdit,
    ::testing::Values(
        EditCase{"replace", "; c\n[S]\nA=1\nK=old\nB=2\n[T]\nK=t\n", "S", "K", "new",
                 "; c\n[S]\nA=1\nK=new\nB=2\n[T]\nK=t\n"},
        EditCase{"replace keeps case-insensitive match", "[s]\nk=old\n", "S", "K", "x",
                 "[s]\nK=x\n"},
        EditCase{"add after last entry", "[S]\nA=1\n\n[T]\n", "S", "K", "v",
                 "[S]\nA=1\nK=v\n\n[T]\n"},
        EditCase{"add to empty section", "[S]\n[T]\nA=1\n", "S", "K", "v", "[S]\nK=v\n[T]\nA=1\n"},
        EditCase{"add section", "; only a comment\n", "S", "K", "v",
                 "; only a comment\n[S]\nK=v\n"},
        EditCase{"add section without final break", "[T]\nA=1", "S", "K", "v",
                 "[T]\nA=1\n[S]\nK=v\n"},
        EditCase{"add to last line without break", "[S]\nA=1", "S", "K", "v", "[S]\nA=1\nK=v\n"},
        EditCase{"new file", "", "S", "K", "v", "[S]\nK=v\n"},
        EditCase{"CRLF kept", "[S]\r\nA=1\r\n", "S", "K", "v", "[S]\r\nA=1\r\nK=v\r\n"},
        EditCase{"BOM kept", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "2", "\xEF\xBB\xBF[S]\nK=2\n"},
        EditCase{"odd lines kept", "[S]\njunk\n[broken\nK=1\n", "S", "K", "2",
                 "[S]\nK=2\njunk\n[broken\nK=1\n"},
        EditCase{"spaces quoted", "[S]\n", "S", "K", " x ", "[S]\nK=\" x \"\n"},
        EditCase{"remove key", "[S]\nA=1\r\nK=v\r\nB=2\n", "S", "K", std::nullopt,
                 "[S]\nA=1\r\nB=2\n"},
        EditCase{"remove missing key", "[S]\nA=1\n", "S", "K", std::nullopt, "[S]\nA=1\n"}),
    [](const auto& param) { return test::CaseName(param.param.name); });

// Setting several keys at once gives what setting them one by one gives.
TEST_P(IniEdit, ManyKeysAtOnceEqualOneByOne)
{
    const EditCase& c = GetParam();
    if (!c.value)
        return; // removal has no batch form
    auto single = EditIniEntries(c.before, c.section, {{c.key, *c.value}});
    ASSERT_TRUE(single.has_value()) << c.name;
    EXPECT_EQ(*single, c.after) << c.name;

    // The extra entries replace an existing key, add a new one, add it again in another case
    // (which must replace it, not duplicate it) and set an empty value.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {c.key, *c.value}, {"A", "a2"}, {"New1", "n1"}, {"new1", "n2"}, {"Z", ""}};
    std::string oneByOne = c.before;
    for (const auto& [key, value] : entries)
        oneByOne = *EditIniText(oneByOne, c.section, key, value);
    auto batch = EditIniEntries(c.before, c.section, entries);
    ASSERT_TRUE(batch.has_value()) << c.name;
    EXPECT_EQ(*batch, oneByOne) << c.name;
}

TEST(IniText, ManyKeysRefusedAsAWholeAndSectionValuesReadInOnePass)
{
    // One bad entry, a newline in a value or an equals in a key, refuses the whole batch rather
    // than writing the good entries; an empty batch returns the text unchanged.
    EXPECT_FALSE(EditIniEntries("[S]\n", "S", {{"A", "1"}, {"B", "x\ny"}}).has_value());
    EXPECT_FALSE(EditIniEntries("[S]\n", "S", {{"A=", "1"}}).has_value());
    EXPECT_EQ(*EditIniEntries("[S]\nA=1\n", "S", {}), "[S]\nA=1\n");

    // S appears twice, as [S] and later [s]. The lower-case a=late is a second A in the same
    // section, so it is ignored and the map holds A=1, b and C: three entries.
    const std::string text = "[S]\nA=1\nb = \" two \"\n[T]\nA=t\n[s]\na=late\nC=3\n";
    const auto values = IniSectionValues(text, "S");
    ASSERT_EQ(values.size(), 3u);
    for (const char* key : {"A", "b", "C", "missing"}) {
        const auto found = FindIniValue(text, "S", key);
        std::string lowered = key;
        for (char& ch : lowered)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto it = values.find(lowered);
        ASSERT_EQ(found.has_value(), it != values.end()) << key;
        if (found) {
            EXPECT_EQ(*found, it->second) << key;
        }
    }
}

// Values with outer spaces, quotes, an equals, brackets, a leading semicolon or multi-byte text
// must each read back exactly as given after an edit.
TEST(IniText, EditRoundTripsAwkwardValues)
{
    for (std::string value :
         {"", " lead", "trail ", "\"quoted\"", "a=b", "[x]", ";x", "\xE4\xB8\xAD"}) {
        auto edited = EditIniText("[S]\n", "S", "K", value);
        ASSERT_TRUE(edited.has_value()) << value;
        auto found = FindIniValue(*edited, "S", "K");
        ASSERT_TRUE(found.has_value()) << value;
        EXPECT_EQ(*found, value);
    }
}

TEST(IniText, RefusesWhatALineCannotHold)
{
    struct Bad {
        const char* section;
        std::string key;
        std::string value;
    };
    // Values may not hold CR, LF or NUL. Keys may not hold an equals or start with a bracket or
    // semicolon. Sections may not hold a closing bracket or a line break, and neither a section
    // nor a key may be empty.
    for (const Bad& b :
         {Bad{"S", "K", "a\nb"}, Bad{"S", "K", "a\rb"}, Bad{"S", "K", std::string("a\0b", 3)},
          Bad{"S", "K=", "v"}, Bad{"S", "[K", "v"}, Bad{"S", ";K", "v"}, Bad{"S]", "K", "v"},
          Bad{"", "K", "v"}, Bad{"S", "", "v"}, Bad{"S\n", "K", "v"}}) {
        EXPECT_FALSE(EditIniText("[S]\n", b.section, b.key, b.value).has_value())
            << b.section << "/" << b.key;
    }
}

TEST(IniText, RemoveSectionKeepsTheRest)
{
    // Both [A] and [a] go, together with their lines and the comment inside [A], while top=1 above
    // the first header and [B] stay.
    EXPECT_EQ(RemoveIniSectionText("top=1\n[A]\nx=1\n; c\n[B]\ny=2\n[a]\nz=3\n", "A"),
              "top=1\n[B]\ny=2\n");
}

// Capacity counts a terminator slot: 4 keeps three characters, 1 keeps none, and 0 leaves the
// value whole. Multi-byte sequences count as one character each, so capacity 3 keeps two of them,
// and a broken sequence followed by x keeps only its first byte at capacity 2.
TEST(IniText, CutToCapacityCountsCharacters)
{
    struct Cut {
        std::string value;
        size_t capacity;
        std::string expected;
    };
    for (const Cut& c :
         {Cut{"abcdef", 4, "abc"}, Cut{"abc", 4, "abc"}, Cut{"abc", 0, "abc"}, Cut{"abc", 1, ""},
          Cut{"\xE4\xB8\xAD\xE6\x96\x87x", 3, "\xE4\xB8\xAD\xE6\x96\x87"},
          Cut{"\xE4\xB8x", 2, "\xE4"}}) {
        EXPECT_EQ(CutToCapacity(c.value, c.capacity), c.expected) << c.value;
    }
}

TEST(IniText, ProfileIntReadsLeadingDigits)
{
    struct Int {
        const char* text;
        int expected;
    };
    // Reading stops at the first non-digit after optional spaces and a sign, so 0x10 gives 0 and
    // 1.5 gives 1; values past the int range clamp to INT_MAX or INT_MIN.
    for (const Int& c : {Int{"42", 42}, Int{" 7 ", 7}, Int{"12abc", 12}, Int{"abc", 0},
                         Int{"-5", -5}, Int{"+3", 3}, Int{"0x10", 0}, Int{"99999999999", INT_MAX},
                         Int{"-99999999999", INT_MIN}, Int{"1.5", 1}}) {
        EXPECT_EQ(ParseProfileInt(c.text), c.expected) << c.text;
    }
}

class IniFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    // The subfolder does not exist yet, so writes must create it and reads must cope with its
    // absence.
    IniFile ini{folder / "sub" / "test.ini"};
};

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    EXPECT_FALSE(ini.value("S", "K").has_value());
    EXPECT_EQ(ini.readString("S", "K", "#Error"), "#Error");
    EXPECT_EQ(ini.readInt("S", "K", 17), 17);
}

TEST_F(IniFileTest, ReadsWithCapacityAndInts)
{
    std::filesystem::create_directories(ini.path().parent_path());
    WriteText(ini.path(), "[S]\nLong=abcdefghij\nN=12x\nEmpty=\n");
    // Capacity 5 keeps four characters, the fifth slot being the terminator. An empty value comes
    // back empty, not as the default, while readInt finds no number in it and falls back to 9.
    EXPECT_EQ(ini.readString("S", "Long", "#Error", 5), "abcd");
    EXPECT_EQ(ini.readString("S", "Empty", "#Error", 260), "");
    EXPECT_EQ(ini.readInt("S", "N", 0), 12);
    EXPECT_EQ(ini.readInt("S", "Empty", 9), 9);
}

TEST_F(IniFileTest, WriteCreatesFileAndKeepsOtherLines)
{
    ASSERT_TRUE(ini.writeInt("PROFILES", "Flip", 1));
    EXPECT_EQ(ReadText(ini.path()), "[PROFILES]\nFlip=1\n");

    // CRLF endings and a comment check that later writes keep both and add new lines in the same
    // style; the lower-case section name still finds [PROFILES].
    WriteText(ini.path(), "; keep me\r\n[PROFILES]\r\nFlip=1\r\n[Other]\r\nX=y\r\n");
    ASSERT_TRUE(ini.writeString("profiles", "Name", "a b"));
    ASSERT_TRUE(ini.writeInt("PROFILES", "Flip", 0));
    EXPECT_EQ(ReadText(ini.path()),
              "; keep me\r\n[PROFILES]\r\nFlip=0\r\nName=a b\r\n[Other]\r\nX=y\r\n");

    ASSERT_TRUE(ini.removeKey("PROFILES", "Name"));
    ASSERT_TRUE(ini.removeSection("Other"));
    EXPECT_EQ(ReadText(ini.path()), "; keep me\r\n[PROFILES]\r\nFlip=0\r\n");
}

TEST_F(IniFileTest, FailedWriteLeavesFileAndNoTemporary)
{
    ASSERT_TRUE(ini.writeString("S", "K", "v"));
    std::string error;
    // A value with a line break is refused: the error text must be filled and the earlier content
    // kept.
    EXPECT_FALSE(ini.writeString("S", "K", "two\nlines", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadText(ini.path()), "[S]\nK=v\n");
    // Counting the folder's entries shows that no temporary file is left, only the ini file
    // itself.
    size_t files = 0;
    for ([[maybe_unused]] auto& entry :
         std::filesystem::directory_iterator(ini.path().parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(IniFileTest, OversizedFileReadsAsMissingAndIsNotOverwritten)
{
    std::filesystem::create_directories(ini.path().parent_path());
    // MaxIniFileSize semicolons plus the entry lines put the file over the limit, so it reads as
    // missing and the write is refused instead of replacing it.
    std::string big = "[S]\nK=v\n" + std::string(MaxIniFileSize, ';');
    WriteText(ini.path(), big);
    EXPECT_EQ(ini.readString("S", "K", "#Error"), "#Error");
    EXPECT_FALSE(ini.writeString("S", "K", "w"));
    EXPECT_EQ(std::filesystem::file_size(ini.path()), big.size());
}

// Two writers of one file at once (the window saving its settings while hx1ctl saves the
// rules): each rewrites the whole file, and neither may undo what the other wrote meanwhile.
TEST_F(IniFileTest, WritersAtOnceKeepEachOthersChanges)
{
    constexpr int Writes = 60;
    // A second IniFile on the same path, used from another thread, plays the other writer.
    const IniFile other{ini.path()};
    std::thread rules([&] {
        for (int i = 0; i < Writes; ++i)
            EXPECT_TRUE(other.replaceSection("RULES", {"Rule" + std::to_string(i) + "=1"}));
    });
    for (int i = 0; i < Writes; ++i)
        EXPECT_TRUE(ini.writeInt("SETTINGS", "Key" + std::to_string(i), i));
    rules.join();
    // Every SETTINGS key from this thread must survive the other thread's rewrites, and the last
    // rule written must be present.
    for (int i = 0; i < Writes; ++i)
        EXPECT_EQ(ini.readInt("SETTINGS", "Key" + std::to_string(i), -1), i) << i;
    EXPECT_EQ(ini.readInt("RULES", "Rule" + std::to_string(Writes - 1), -1), 1);
}

} // namespace
} // namespace hx1
