/*
 * Tests the key-assignment helpers: the mouse and function lookup tables, the summary text built
 * for a key's assignment, and RevertDeletedMacroKeys, which returns keys bound to vanished macros
 * to default. KeyEchoTexts stands in for real texts, and the expected strings show each looked-up
 * text key wrapped in angle brackets, so expectations are assembled from those keys and KeyName
 * results.
 */
#include <gtest/gtest.h>

#include "assign/assignment.h"
#include "keyboard/key_record.h"
#include "macro/text_fakes.h"
#include "profiles/profile_image.h"

namespace hx1 {
namespace {

// Builds a record with only id, name and new mark set; the revert test passes mark 1 for a new
// macro that reused an id.
MacroRecord Macro(uint16_t id, std::u16string_view name, uint32_t newMark = 0)
{
    MacroRecord m;
    m.id = id;
    m.setName(name);
    m.setNewMark(newMark);
    return m;
}

TEST(AssignmentLists, MouseAndFunctionLists)
{
    const auto& mouse = MouseList();
    EXPECT_STREQ(mouse[0].textKey, "IDS_KEYBOARD_MOU_LEFT");
    EXPECT_EQ(mouse[0].code, 0x171);
    EXPECT_STREQ(mouse[4].textKey, "IDS_KEYBOARD_ROLL_DOWN");
    EXPECT_EQ(mouse[4].code, 0x162);
    EXPECT_EQ(FunctionTextKey(0), "FUNC_KEY_DESC1");
    EXPECT_EQ(FunctionTextKey(10), "FUNC_KEY_DESC11");
    // Index 11 is past the eleven descriptions, so the key comes back empty.
    EXPECT_EQ(FunctionTextKey(11), "");
}

class Summary : public ::testing::Test {
protected:
    std::string Name(KeyCode code) const { return KeyName(texts, code); }
    AssignmentSummaryText Of(SummaryKey key, KeyEntry entry) const
    {
        return AssignmentSummary(texts, key, entry, macros);
    }
    testing::KeyEchoTexts texts;
    // Macro 7's name holds a non-ASCII character, so the summary shows the name converted to
    // UTF-8.
    MacroList macros = {Macro(1, u"one"), Macro(7, u"Seven \u00e4")};
};

TEST_F(Summary, TextByKind)
{
    const std::string a = Name(0x1E);
    const std::string set = "<KEY_PROMPT_SET>";
    struct Row {
        KeyEntry entry;
        std::string text;
        bool assigned;
    };
    // The default kind gives the bare key name and counts as unassigned. Every other kind adds the
    // set prompt, and kinds with a target also add a prompt, the target's name and ")". An unknown
    // target (macro 5, media 99, function 40) keeps the prompt and ")" with an empty name.
    const std::vector<Row> rows = {
        {{kind::Default, 0, 0, 0, 0}, a, false},
        {{kind::Disabled, 0, 0, 0, 0}, a + set, true},
        {{kind::KeyOrMouse, 0, 0x02A, 0, 0},
         a + set + "<KEY_PROMPT_SINGLE>" + Name(0x02A) + ")",
         true},
        {{kind::Program, 0, 12, 0, 0}, a + set, true},
        {{kind::Macro, 0, 7, 0, 0}, a + set + "<KEY_PROMPT_MACRO>Seven \xC3\xA4)", true},
        {{kind::Macro, 0, 5, 0, 0}, a + set + "<KEY_PROMPT_MACRO>)", true},
        {{kind::StopMacro, 0, 0, 0, 0}, a + set, true},
        {{kind::TextBlock, 0, 0, 0, 0}, a + set, true},
        {{kind::Media, 0, 6, 0, 0},
         a + set + "<KEY_PROMPT_MEDIA>" + Name(MediaList()[6].nameCode) + ")",
         true},
        {{kind::Media, 0, 99, 0, 0}, a + set + "<KEY_PROMPT_MEDIA>)", true},
        {{kind::Function, 0, 2, 0, 0}, a + set + "<KEY_PROMPT_FUNCTION><FUNC_KEY_DESC3>)", true},
        {{kind::Function, 0, 40, 0, 0}, a + set + "<KEY_PROMPT_FUNCTION>)", true},
    };
    for (const Row& row : rows) {
        const auto s = Of(SummaryKey::Key(0x1E), row.entry);
        EXPECT_EQ(s.text, row.text) << "kind " << row.entry.kind;
        EXPECT_EQ(s.assigned, row.assigned) << "kind " << row.entry.kind;
    }
}

TEST_F(Summary, GKeysOnEitherPageAreNamedByTheirNumber)
{
    for (int i = 0; i < 9; ++i) {
        // Entries 256 to 264 and 265 to 273 both map to G1 to G9, so both pages give the same
        // name.
        for (uint16_t entry : {static_cast<uint16_t>(256 + i), static_cast<uint16_t>(265 + i)}) {
            const auto s = Of(SummaryKeyForEntry(entry), KeyEntry{kind::Disabled, 0, 0, 0, 0});
            EXPECT_EQ(s.text, "G" + std::to_string(i + 1) + "<KEY_PROMPT_SET>") << entry;
        }
    }
    EXPECT_EQ(Of(SummaryKeyForEntry(0x1E), KeyEntry{}).text, Name(0x1E));
}

TEST_F(Summary, IsCutAt259Characters)
{
    // 2 + 16 + 18 characters of prefix, plus 249 name characters and ")", make 286 characters,
    // which must be cut to 259.
    macros[0].setName(std::u16string(249, u'\u00e9'));
    const auto s = Of(SummaryKey::G(0), KeyEntry{kind::Macro, 0, 1, 0, 0});
    size_t chars = 0;
    for (char c : s.text) {
        // Skips UTF-8 continuation bytes (10xxxxxx), so the limit is checked in characters, not
        // bytes.
        chars += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    }
    EXPECT_EQ(chars, 259u);
    EXPECT_EQ(s.text.substr(0, 2 + 16 + 18), "G1<KEY_PROMPT_SET><KEY_PROMPT_MACRO>");
}

class RevertMacroKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDefaultImage(image);
        auto& e = image.body.entries;
        // Entries 10, 600 and 1100 are bound to macros 3, 1 and 2. Entry 20 is bound to id 0, and
        // entry 30 is a key-or-mouse entry with value 3, which shows only Macro entries are
        // affected.
        e[10] = {kind::Macro, 0, 3, 0, 0};
        e[600] = {kind::Macro, 0, 1, 0, 0};
        e[1100] = {kind::Macro, 0, 2, 0, 0};
        e[20] = {kind::Macro, 0, 0, 0, 0};
        e[30] = {kind::KeyOrMouse, 0, 3, 0, 0};
    }
    ProfileImage image;
};

TEST_F(RevertMacroKeys, ReusedIdOfADeletedMacroTurnsItsKeysToDefault)
{
    // The dialog opened with 1, 2, 3; macro 3 was deleted and a new one got id 3 again.
    const MacroList dialog = {Macro(1, u"a"), Macro(2, u"b"), Macro(3, u"new", 1)};
    EXPECT_TRUE(RevertDeletedMacroKeys(image, dialog, {1, 2, 3}));
    const auto& e = image.body.entries;
    // The kind becomes Default but the old value 3 stays.
    EXPECT_EQ(e[10], (KeyEntry{kind::Default, 0, 3, 0, 0}));
    EXPECT_EQ(e[600], (KeyEntry{kind::Macro, 0, 1, 0, 0}));
    EXPECT_EQ(e[1100], (KeyEntry{kind::Macro, 0, 2, 0, 0}));
    // Entry 20, bound to id 0, takes the id of the dialog's first macro; the rows below show 1, 3,
    // 2, and 0 for an empty list.
    EXPECT_EQ(e[20], (KeyEntry{kind::Macro, 0, 1, 0, 0}));
    EXPECT_EQ(e[30], (KeyEntry{kind::KeyOrMouse, 0, 3, 0, 0}));
}

TEST_F(RevertMacroKeys, CasesByDialogList)
{
    struct Row {
        const char* what;
        MacroList dialog;
        std::vector<uint16_t> atOpening;
        bool modified;
        uint16_t kindOfRecord10;
        uint32_t valueOfRecord20;
    };
    // A macro whose id was not in the list at opening counts as new, so keys bound to that id
    // revert. The "kept" row still reports a change because entry 20 is rewritten.
    const std::vector<Row> rows = {
        {"deleted", {Macro(1, u"a"), Macro(2, u"b")}, {1, 2, 3}, true, kind::Default, 1},
        {"id not there at opening",
         {Macro(3, u"c"), Macro(1, u"a"), Macro(2, u"b")},
         {1, 2},
         true,
         kind::Default,
         3},
        {"kept", {Macro(2, u"b"), Macro(1, u"a"), Macro(3, u"c")}, {1, 2, 3}, true, kind::Macro, 2},
        {"empty list", {}, {1, 2, 3}, true, kind::Default, 0},
    };
    for (const Row& row : rows) {
        // SetUp is called again by hand to restore the image before each row.
        SetUp();
        EXPECT_EQ(RevertDeletedMacroKeys(image, row.dialog, row.atOpening), row.modified)
            << row.what;
        EXPECT_EQ(image.body.entries[10].kind, row.kindOfRecord10) << row.what;
        EXPECT_EQ(image.body.entries[20].value, row.valueOfRecord20) << row.what;
    }
}

TEST_F(RevertMacroKeys, NothingToChangeLeavesTheFlag)
{
    // Clearing entry 20 removes the only entry that would otherwise be rewritten, so with all ids
    // kept the call reports no change.
    image.body.entries[20] = {};
    const MacroList dialog = {Macro(1, u"a"), Macro(2, u"b"), Macro(3, u"c")};
    EXPECT_FALSE(RevertDeletedMacroKeys(image, dialog, {1, 2, 3}));
}

} // namespace
} // namespace hx1
