/*
 * Tests MacroEditor, which keeps a working copy of a macro list and shows the selected macro's
 * events as action rows. load copies a list in and select picks a macro. Row edits, moves and
 * inserts change only the shown rows until a selection change or storeSelected writes them back
 * into the list. Each test builds the editor on the fixture's texts and a RecordingPrompter, so
 * the messages and questions the editor raises can be read back and questions can be answered
 * ahead of time. appliedList and memory both count shown rows that are not yet stored.
 */
#include <gtest/gtest.h>

#include "keyset_fixture.h"
#include "macro/macro_area.h"
#include "macro/macro_editor.h"

namespace hx1 {
namespace {

using namespace test;

constexpr KeyCode CodeA = 0x01E;
constexpr KeyCode CodeB = 0x030;
constexpr KeyCode CodeC = 0x02E;
constexpr KeyCode CodeD = 0x020;

class MacroEditorTest : public ::testing::Test {
protected:
    /// One macro "ab" whose rows are A, B, C, D presses with delays 10, 20, 30, 40; selected.
    void loadFourRows()
    {
        editor.load(
            {Macro(1, u"ab", {{10, CodeA, 0}, {20, CodeB, 0}, {30, CodeC, 0}, {40, CodeD, 0}})});
        editor.select(0);
    }

    FakeTexts texts = KeysetTexts();
    RecordingPrompter prompter;
    // Declared after texts and prompter so both exist when the editor is built on them, since
    // members are built in declaration order.
    MacroEditor editor{texts, prompter};
};

TEST_F(MacroEditorTest, LoadCopiesTheImageListWithMarksClearedAndSelectsNothing)
{
    MacroList image = {Macro(4, u"x"), Macro(7, u"y")};
    // The mark is set on the source so the test can show it is not carried into the editor's copy.
    image[1].setNewMark(1);
    editor.load(image);
    EXPECT_EQ(editor.macroCount(), 2u);
    EXPECT_EQ(editor.selected(), -1);
    EXPECT_EQ(editor.macros()[1].newMark(), 0u);
    EXPECT_EQ(editor.macroName(1), "y");
    EXPECT_EQ(image[1].newMark(), 1u); // the image's own list is not touched
}

TEST_F(MacroEditorTest, AddNamesWithThePrefixAndSkipsNamesAlreadyBegun)
{
    // An empty list leaves nothing selected, so each addMacro appends and selects the new macro.
    editor.load({});
    ASSERT_TRUE(editor.addMacro());
    ASSERT_TRUE(editor.addMacro());
    editor.typeName("MACRO3 custom"); // renames the selected second macro
    ASSERT_TRUE(editor.addMacro());
    ASSERT_EQ(editor.macroCount(), 3u);
    EXPECT_EQ(editor.macroName(0), "Macro1");
    EXPECT_EQ(editor.macroName(1), "MACRO3 custom");
    // After two adds the next number would be 3, but the second macro's name already begins with
    // the prefix and 3 apart from case, so the name moves on to 4.
    EXPECT_EQ(editor.macroName(2), "Macro4");
    // Ids 1 and 2 are taken, so the new macro gets the lowest free id, 3, whatever number its name
    // carries.
    EXPECT_EQ(editor.macros()[2].id, 3);
    EXPECT_EQ(editor.macros()[2].newMark(), 1u);
    EXPECT_EQ(editor.macros()[2].cycleCount, 1);
    EXPECT_EQ(editor.selected(), 2);
}

TEST_F(MacroEditorTest, TypingIntoAnEmptyListCreatesAMacro)
{
    editor.load({});
    // Typing with no macro to rename first adds one and then gives it the typed name, with id 1
    // and the new mark set.
    editor.typeName("fast");
    ASSERT_EQ(editor.macroCount(), 1u);
    EXPECT_EQ(editor.macroName(0), "fast");
    EXPECT_EQ(editor.macros()[0].id, 1);
    EXPECT_EQ(editor.macros()[0].newMark(), 1u);
    EXPECT_EQ(editor.selected(), 0);
}

TEST_F(MacroEditorTest, TheHundredAndFirstMacroIsRefused)
{
    editor.load({});
    // Filling exactly to MacroMaxCount raises no message; only the add after that is refused, with
    // one message and the count unchanged.
    for (size_t i = 0; i < MacroMaxCount; ++i) {
        ASSERT_TRUE(editor.addMacro());
    }
    EXPECT_TRUE(prompter.messages().empty());
    EXPECT_FALSE(editor.addMacro());
    EXPECT_EQ(editor.macroCount(), MacroMaxCount);
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_EQ(prompter.messages()[0], "At most 100 macros");
}

TEST_F(MacroEditorTest, DeletedIdIsGivenToTheNextNewMacro)
{
    editor.load({Macro(1, u"a"), Macro(2, u"b"), Macro(3, u"c")});
    editor.select(1);
    // Deleting the middle of three macros moves the selection to the macro before it.
    ASSERT_TRUE(editor.deleteMacro([](uint16_t) { return false; }));
    EXPECT_EQ(editor.selected(), 0);
    ASSERT_TRUE(editor.addMacro());
    // Id 2 is free again and is the lowest unused id, so the new macro takes it instead of 4.
    EXPECT_EQ(editor.macros().back().id, 2);
}

TEST_F(MacroEditorTest, NewMacroIsDeletedWithoutAsking)
{
    editor.load({});
    editor.addMacro();
    // A macro marked new by addMacro goes without a question to the prompter; the list is then
    // empty, so the selection becomes -1.
    EXPECT_TRUE(editor.deleteMacro([](uint16_t) { return true; }));
    EXPECT_TRUE(prompter.questions().empty());
    EXPECT_EQ(editor.selected(), -1);
}

// Typed delay text, the value it should store, and whether exactly one cap message is expected.
struct DelayCase {
    const char* typed;
    uint32_t stored;
    bool message;
};

TEST_F(MacroEditorTest, DelayEditIsCappedAndRoundedDown)
{
    // Delays round down to 10 ms steps and are capped at 40000: 12345 stores 12340, 7 stores 0,
    // and 50000 or an eleven-digit overflow store 40000 with a message; 40000 itself and an empty
    // text raise none.
    const DelayCase cases[] = {
        {"12345", 12340, false},      {"50000", 40000, true}, {"40000", 40000, false},
        {"40001", 40000, true},       {"7", 0, false},        {"", 0, false},
        {"99999999999", 40000, true},
    };
    loadFourRows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t before = prompter.messages().size();
        EXPECT_EQ(editor.setActionDelay(1, c.typed), c.stored);
        EXPECT_EQ(editor.actions()[1].delay, c.stored);
        // The row text is rebuilt from the stored value, so it shows 12340 and not the typed
        // 12345.
        EXPECT_EQ(editor.actionRow(1).delay, std::to_string(c.stored));
        ASSERT_EQ(prompter.messages().size(), before + (c.message ? 1 : 0));
        if (c.message) {
            EXPECT_EQ(prompter.messages().back(), "At most 40000 ms");
        }
    }
    // Four rows have no index 9, so nothing is stored and no value comes back.
    EXPECT_EQ(editor.setActionDelay(9, "10"), std::nullopt);
}

struct CycleCase {
    const char* typed;
    int value;
    // The text the editor writes back into the field when it differs from what was typed; nullopt
    // when the typed text can stand.
    std::optional<std::string> writtenBack;
};

TEST_F(MacroEditorTest, CycleCountIsKeptBetweenOneAnd255)
{
    // Values are clamped to 1..255; text with no leading digits gives 1, trailing letters are
    // dropped (12abc gives 12), and leading zeros are rewritten (007 gives 7).
    const CycleCase cases[] = {
        {"0", 1, "1"},
        {"300", 255, "255"},
        {"256", 255, "255"},
        {"-4", 1, "1"},
        {"", 1, "1"},
        {"abc", 1, "1"},
        {"1", 1, std::nullopt},
        {"255", 255, std::nullopt},
        {"12abc", 12, "12"},
        {"007", 7, "7"},
        {"42", 42, std::nullopt},
    };
    loadFourRows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(editor.setCycleText(c.typed), c.writtenBack);
        EXPECT_EQ(editor.cycleCount(), c.value);
    }
    // The cycle value stays in the editor until storeSelected copies it into the macro; the last
    // case left 42.
    editor.storeSelected();
    EXPECT_EQ(editor.macros()[0].cycleCount, 42);
}

struct MoveCase {
    const char* name;
    int selected;
    // Pointer to the MacroEditor move under test, called through the editor object.
    bool (MacroEditor::*move)();
    std::vector<KeyCode> keys;
    int selectedAfter;
};

TEST_F(MacroEditorTest, MovesKeepTheRowWithItsDelaySelected)
{
    // Moves at either end leave the order and the selection unchanged.
    const MoveCase cases[] = {
        {"to top", 2, &MacroEditor::moveActionToTop, {CodeC, CodeA, CodeB, CodeD}, 0},
        {"up", 2, &MacroEditor::moveActionUp, {CodeA, CodeC, CodeB, CodeD}, 1},
        {"down", 1, &MacroEditor::moveActionDown, {CodeA, CodeC, CodeB, CodeD}, 2},
        {"to bottom", 0, &MacroEditor::moveActionToBottom, {CodeB, CodeC, CodeD, CodeA}, 3},
        {"up from the top", 0, &MacroEditor::moveActionUp, {CodeA, CodeB, CodeC, CodeD}, 0},
        {"down from the bottom", 3, &MacroEditor::moveActionDown, {CodeA, CodeB, CodeC, CodeD}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloading for each case keeps the moves from building on one another.
        loadFourRows();
        editor.selectAction(c.selected);
        // The delay is taken before the move so the test can check that it travels with its key.
        const uint32_t delay = editor.actions()[c.selected].delay;
        (editor.*c.move)();
        EXPECT_EQ(Keys(editor.actions()), c.keys);
        EXPECT_EQ(editor.selectedAction(), c.selectedAfter);
        EXPECT_EQ(editor.actions()[c.selectedAfter].delay, delay);
    }
}

TEST_F(MacroEditorTest, DeleteAndClearActions)
{
    loadFourRows();
    editor.selectAction(1);
    ASSERT_TRUE(editor.deleteAction());
    EXPECT_EQ(Keys(editor.actions()), (std::vector<KeyCode>{CodeA, CodeC, CodeD}));
    EXPECT_EQ(Delays(editor.actions()), (std::vector<uint32_t>{10, 30, 40}));

    // answerNext queues the reply to the next question: the refusal keeps all three rows and the
    // acceptance clears them.
    prompter.answerNext(false);
    EXPECT_FALSE(editor.clearActions());
    EXPECT_EQ(editor.actionCount(), 3u);
    prompter.answerNext(true);
    EXPECT_TRUE(editor.clearActions());
    EXPECT_EQ(editor.actionCount(), 0u);
    ASSERT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(prompter.questions()[0].text, "Clear all actions?");
    EXPECT_TRUE(prompter.questions()[0].defaultNo);
    EXPECT_FALSE(editor.clearActions()); // nothing to clear: no question
    EXPECT_EQ(prompter.questions().size(), 2u);
}

TEST_F(MacroEditorTest, CellEditsOfKeyAndDirection)
{
    loadFourRows();
    EXPECT_EQ(editor.actionKeyChoice(0), 0); // A is the first key of the list
    EXPECT_EQ(editor.keyChoices().size(), static_cast<size_t>(KeyListSize));
    EXPECT_TRUE(editor.setActionKey(0, 1)); // B
    EXPECT_EQ(editor.actions()[0].keyCode, CodeB);
    EXPECT_EQ(editor.actionRow(0).key, "B");
    // An index equal to KeyListSize is one past the last choice, so it is refused.
    EXPECT_FALSE(editor.setActionKey(0, KeyListSize));
    EXPECT_TRUE(editor.setActionDirection(0, direction::Release));
    // The release row shows its symbol after two spaces; the press row below shows its own symbol
    // with no indent.
    EXPECT_EQ(editor.actionRow(0).direction, "  \xE2\x86\x91");
    EXPECT_EQ(editor.actionRow(1).direction, "\xE2\x86\x93");
    // refuseCellEdit changes no row; it only reports the refusal through the prompter.
    editor.refuseCellEdit();
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"Not editable"});
}

TEST_F(MacroEditorTest, SelectionChangeStoresTheShownRows)
{
    editor.load({Macro(1, u"a"), Macro(2, u"b")});
    editor.select(0);
    editor.insertEvent({120, CodeA, 7}, false); // a direction outside 0..1 becomes a press
    editor.select(1);
    // The second macro has no events, so selecting it replaces the shown rows, and the first macro
    // keeps the inserted row.
    EXPECT_EQ(editor.actionCount(), 0u);
    ASSERT_EQ(editor.macros()[0].eventCount(), 1u);
    EXPECT_EQ(editor.macros()[0].events[0], (MacroEvent{120, CodeA, direction::Press}));
    const MacroList applied = editor.appliedList();
    EXPECT_EQ(applied.size(), 2u);
}

struct MeterCase {
    size_t capacity;
    MacroMemoryState state;
};

TEST_F(MacroEditorTest, MemoryMeterAgainstTheCapacity)
{
    // One macro named "ab" with two events: 30 bytes without names, 34 with.
    editor.load({Macro(1, u"ab", {{50, CodeA, 0}, {0, CodeA, 1}})});
    // Capacity 34 or more fits the names too; 33 down to 30 fits only without names; below 30
    // nothing fits.
    const MeterCase cases[] = {
        {34, MacroMemoryState::FitsWithNames},    {4096, MacroMemoryState::FitsWithNames},
        {33, MacroMemoryState::FitsWithoutNames}, {30, MacroMemoryState::FitsWithoutNames},
        {29, MacroMemoryState::TooLarge},         {0, MacroMemoryState::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        const MacroMemory m = editor.memory(c.capacity);
        EXPECT_EQ(m.withoutNames, 30u);
        EXPECT_EQ(m.withNames, 34u);
        EXPECT_EQ(m.state, c.state);
    }
    // Rows shown but not yet stored count too.
    editor.select(0);
    editor.insertEvent({0, CodeB, 0}, false);
    // The third, unstored event raises the nameless size from 30 to 34, so at capacity 34 the
    // names no longer fit.
    EXPECT_EQ(editor.memory(34).withoutNames, 34u);
    EXPECT_EQ(editor.memory(34).state, MacroMemoryState::FitsWithoutNames);
    EXPECT_EQ(editor.memory(34).withNames, MacroAreaSizes(editor.appliedList()).withNames);
}

} // namespace
} // namespace hx1
