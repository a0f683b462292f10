/*
 * Checks the key settings session against an in-memory profile image. It covers which page and
 * value the session opens on for each stored record kind, and how key events are captured or
 * passed on. It also covers what Apply writes back to the key record, the string slots and the
 * macro list, how macro edit mode for G keys differs, and where the dialog lands on screen. Each
 * fixture test sets the stored record through record(), lets open() build a session, drives it,
 * then inspects the image directly. All sessions in one test share the fixture's image, lock,
 * texts, prompter and clock, so a later session sees what an earlier Apply wrote.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "assign/key_settings.h"
#include "keyboard/key_record.h"
#include "keyset_fixture.h"

namespace hx1 {
namespace {

using namespace test;

constexpr uint16_t EntryA = 0x1E; // the key being configured is A
// Default profile for record() and open(); the macro tests place other keys in profiles 0 and 2 to
// show that Apply reaches beyond this profile.
constexpr size_t Profile = 1;

class KeySettingsTest : public ::testing::Test {
protected:
    // Three macros with ids 1 to 3 in list order, so list index i holds id i+1; several tests
    // below rely on that mapping between index and id.
    KeySettingsTest() { image.macros = {Macro(1, u"one"), Macro(2, u"two"), Macro(3, u"three")}; }

    KeyEntry& record(size_t profile = Profile, uint16_t entry = EntryA)
    {
        // Returns a reference into the image's entry table, so assigning to it sets the stored
        // record the next open() reads, and reading it after apply() shows what was written.
        return image.body.entries[RecordIndex(profile, entry)];
    }

    KeySettingsSession open(uint16_t entry = EntryA, bool macroEdit = false)
    {
        // Builds a fresh session on the shared image; the clock function captures the fixture's
        // clock by pointer, so a session must not outlive the fixture.
        return KeySettingsSession(image, lock, texts, prompter, {Profile, entry, macroEdit},
                                  {nullptr, clock.fn()});
    }

    FakeTexts texts = KeysetTexts();
    RecordingPrompter prompter;
    ProfileImage image;
    ImageLock lock;
    ManualClock clock;
};

// One row per stored record kind: the page the session should open on, the value it should
// preselect, and what the single key page should report as captured.
struct OpeningCase {
    const char* name;
    KeyEntry stored;
    KeySettingsPage page;
    int selection; // media, function or mouse selection; macro id for the macro page
    KeyCode captured;
    bool mouseOption;
};

TEST_F(KeySettingsTest, OpensOnThePageOfTheStoredKindWithItsValueSelected)
{
    // The macro gone row stores id 9, which no macro has, and expects the first macro, id 1, to be
    // preselected. A text block opens on the single key page with nothing captured. The mouse
    // right row expects 0x172 to be read as mouse selection 1 with the code also reported as
    // captured.
    const OpeningCase cases[] = {
        {"media V-", {kind::Media, 0, 5}, KeySettingsPage::Media, 5, 0, false},
        {"function", {kind::Function, 0, 3}, KeySettingsPage::Function, 3, 0, false},
        {"mouse right", {kind::KeyOrMouse, 0, 0x172}, KeySettingsPage::SingleKey, 1, 0x172, true},
        {"key B", {kind::KeyOrMouse, 0, 0x030}, KeySettingsPage::SingleKey, 0, 0x030, false},
        {"macro 2", {kind::Macro, 1, 2}, KeySettingsPage::Macro, 2, 0, false},
        {"macro gone", {kind::Macro, 1, 9}, KeySettingsPage::Macro, 1, 0, false},
        {"text block", {kind::TextBlock, 0, 0}, KeySettingsPage::SingleKey, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record() = c.stored;
        auto session = open();
        EXPECT_EQ(session.page(), c.page);
        EXPECT_EQ(session.pageKind(), c.stored.kind);
        EXPECT_EQ(session.capturedKey(), c.captured);
        EXPECT_EQ(session.mouseOption(), c.mouseOption);
        // Opening alone never counts as a change, whatever the stored kind.
        EXPECT_FALSE(session.applyEnabled());
        switch (c.page) {
        case KeySettingsPage::Media:
            EXPECT_EQ(session.mediaSelection(), c.selection);
            break;
        case KeySettingsPage::Function:
            EXPECT_EQ(session.functionSelection(), c.selection);
            break;
        case KeySettingsPage::Macro:
            ASSERT_GE(session.editor().selected(), 0);
            // The editor reports a list index, so the id is read through the macro list before
            // comparing.
            EXPECT_EQ(session.editor().macros()[session.editor().selected()].id, c.selection);
            break;
        case KeySettingsPage::SingleKey:
            if (c.mouseOption) {
                EXPECT_EQ(session.mouseSelection(), c.selection);
            }
            break;
        }
    }
}

TEST_F(KeySettingsTest, MediaValueFiveIsVolumeDown)
{
    record() = {kind::Media, 0, 5};
    auto session = open();
    ASSERT_EQ(session.page(), KeySettingsPage::Media);
    // Media value 5 indexes the sixth media choice, which the fixture texts name V-.
    EXPECT_EQ(session.mediaChoices().at(session.mediaSelection()), "V-");
}

struct CaptureCase {
    const char* name;
    std::vector<KeyInput> events;
    bool mouseOption;
    KeyCode captured;
    // Compared as a whole record after Apply, which writes the record in every row, even where
    // nothing was captured.
    KeyEntry applied; // the record after Apply
};

TEST_F(KeySettingsTest, CaptureAndApplyOnTheSingleKeyPage)
{
    // Capturing the configured key itself stores kind Default with its own code, not KeyOrMouse.
    // Print screen is captured even from a lone release, while a lone release of B captures
    // nothing. A media key passes and leaves the reset record. With the mouse option, B is
    // ignored, yet super is still captured as 0x15B, and Apply stores the mouse value 0x171 in
    // both rows.
    const CaptureCase cases[] = {
        {"the key itself",
         {Press(linux_key::A), Release(linux_key::A)},
         false,
         0x01E,
         {kind::Default, 0, 0x01E}},
        {"another key",
         {Press(linux_key::B), Release(linux_key::B)},
         false,
         0x030,
         {kind::KeyOrMouse, 0, 0x030}},
        {"print screen",
         {Press(linux_key::SysRq), Release(linux_key::SysRq)},
         false,
         0x137,
         {kind::KeyOrMouse, 0, 0x137}},
        {"print screen release alone",
         {Release(linux_key::SysRq)},
         false,
         0x137,
         {kind::KeyOrMouse, 0, 0x137}},
        {"media key passes",
         {Press(linux_key::VolumeDown), Release(linux_key::VolumeDown)},
         false,
         0,
         {kind::Default, 0, 0}},
        {"mouse option ignores keys", {Press(linux_key::B)}, true, 0, {kind::KeyOrMouse, 0, 0x171}},
        {"super whatever the option",
         {Press(linux_key::LeftMeta)},
         true,
         0x15B,
         {kind::KeyOrMouse, 0, 0x171}},
        {"release alone of an ordinary key",
         {Release(linux_key::B)},
         false,
         0,
         {kind::Default, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each row so no row sees the previous row's Apply.
        record() = {kind::Default, 0, 0};
        auto session = open();
        if (c.mouseOption) {
            session.chooseMouseOption();
        }
        for (const auto& e : c.events) {
            session.onKey(e);
        }
        EXPECT_EQ(session.capturedKey(), c.captured);
        const auto result = session.apply();
        EXPECT_TRUE(result.recordWritten);
        EXPECT_EQ(record(), c.applied);
    }
}

TEST_F(KeySettingsTest, MediaKeysPassOnAndOthersAreSwallowed)
{
    auto session = open();
    // Media keys are passed on at press and release, while every event of an ordinary key, its
    // auto-repeat included, is swallowed; only B's press sets the captured code.
    EXPECT_EQ(session.onKey(Press(linux_key::VolumeDown)), InputResult::PassOn);
    EXPECT_EQ(session.onKey(Release(linux_key::VolumeDown)), InputResult::PassOn);
    EXPECT_EQ(session.onKey(Press(linux_key::B)), InputResult::Swallow);
    EXPECT_EQ(session.onKey(Repeat(linux_key::B)), InputResult::Swallow);
    EXPECT_EQ(session.onKey(Release(linux_key::B)), InputResult::Swallow);
    EXPECT_EQ(session.capturedKey(), 0x030);
}

TEST_F(KeySettingsTest, AHeldKeyIsCapturedOnce)
{
    auto session = open();
    session.onKey(Press(linux_key::B));
    ASSERT_TRUE(session.applyEnabled());
    // Apply turns the change state off, so the checks below show whether any later event counts as
    // a new capture.
    session.apply();
    ASSERT_FALSE(session.applyEnabled());
    // Auto-repeats and the release of the captured key capture nothing again.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(session.onKey(Repeat(linux_key::B)), InputResult::Swallow);
    }
    session.onKey(Release(linux_key::B));
    EXPECT_FALSE(session.applyEnabled());
    // A fresh press does.
    session.onKey(Press(linux_key::B));
    EXPECT_TRUE(session.applyEnabled());
}

TEST_F(KeySettingsTest, KeysAreNotCapturedOffTheSingleKeyPage)
{
    record() = {kind::Media, 0, 5};
    auto session = open();
    // Off the single key page an ordinary key is passed on, nothing is captured and the page keeps
    // the stored kind.
    EXPECT_EQ(session.onKey(Press(linux_key::B)), InputResult::PassOn);
    EXPECT_EQ(session.capturedKey(), 0);
    EXPECT_EQ(session.pageKind(), kind::Media);
}

TEST_F(KeySettingsTest, TextBlockKeyIsUnchangedByOk)
{
    record() = {kind::TextBlock, 0, 0};
    // The text block's string sits in this record's string slot; the total is noted to show that
    // Apply and cancel together release nothing.
    SetStringSlot(image, RecordIndex(Profile, EntryA), u"typed text");
    const uint32_t total = image.stringTotal;
    auto session = open();
    const auto result = session.apply();
    // Cancel after Apply must leave the string alone too.
    session.cancel();
    EXPECT_FALSE(result.recordWritten);
    EXPECT_EQ(record(), (KeyEntry{kind::TextBlock, 0, 0}));
    EXPECT_EQ(image.strings[RecordIndex(Profile, EntryA)].text, u"typed text");
    EXPECT_EQ(image.stringTotal, total);
}

TEST_F(KeySettingsTest, ClearReleasesTheStringOfAProgramKey)
{
    record() = {kind::Program, 0, 0};
    SetStringSlot(image, RecordIndex(Profile, EntryA), u"/usr/bin/true");
    auto session = open();
    // Clear switches the page kind to Default and counts as a change, so Apply writes the record
    // and frees the program path's string; stringTotal falls to 0 because that was the image's
    // only string.
    session.clear();
    EXPECT_EQ(session.pageKind(), kind::Default);
    EXPECT_TRUE(session.applyEnabled());
    const auto result = session.apply();
    EXPECT_TRUE(result.recordWritten);
    EXPECT_EQ(record().kind, kind::Default);
    EXPECT_EQ(image.strings[RecordIndex(Profile, EntryA)].length, 0u);
    EXPECT_EQ(image.stringTotal, 0u);
}

TEST_F(KeySettingsTest, PageButtonsSetTheKindThatApplyStores)
{
    struct Case {
        KeySettingsPage page;
        int select;
        KeyEntry applied;
    };
    // Choosing a page is itself a change. Media and function selections go straight into the value
    // field with key id 0, while the macro page stores the selected macro's id as the value and
    // its cycle count, 1 from the fixture, in the key id field.
    const Case cases[] = {
        {KeySettingsPage::Media, 7, {kind::Media, 0, 7}},
        {KeySettingsPage::Function, 3, {kind::Function, 0, 3}},
        {KeySettingsPage::Macro, 1, {kind::Macro, 1, 2}}, // id of the second macro, 1 cycle
    };
    for (const auto& c : cases) {
        record() = {};
        auto session = open();
        ASSERT_TRUE(session.choosePage(c.page));
        EXPECT_TRUE(session.applyEnabled());
        switch (c.page) {
        case KeySettingsPage::Media:
            session.selectMedia(c.select);
            break;
        case KeySettingsPage::Function:
            session.selectFunction(c.select);
            break;
        default:
            session.editor().select(c.select);
            break;
        }
        session.apply();
        EXPECT_EQ(record(), c.applied);
    }
}

TEST_F(KeySettingsTest, MacroPageWithAnEmptyListStoresKindZero)
{
    // With no macros there is nothing to point at, so Apply on the macro page writes kind Default.
    image.macros.clear();
    auto session = open();
    session.choosePage(KeySettingsPage::Macro);
    session.apply();
    EXPECT_EQ(record().kind, kind::Default);
}

TEST_F(KeySettingsTest, MacroEditModeOpensOnTheMacroPageForG9AndKeepsTheGKeyRecord)
{
    // A G key entry whose key id field starts at 0x1309, the same value GKeyIdForEntry reports for
    // it below.
    const uint16_t g9PageB = 273;
    record(Profile, g9PageB) = {kind::Default, 0x1309, 0};
    auto session = open(g9PageB, true);
    EXPECT_EQ(session.page(), KeySettingsPage::Macro);
    // Macro edit mode pins the dialog to the macro page: other pages cannot be chosen, their
    // buttons are disabled, and Clear is off.
    EXPECT_FALSE(session.choosePage(KeySettingsPage::SingleKey));
    EXPECT_FALSE(session.clearEnabled());
    EXPECT_FALSE(session.pageButtonEnabled(KeySettingsPage::Media));
    session.editor().select(2);
    // A null result means the cycle text was accepted; Apply then puts 4 in place of 0x1309 in the
    // key id field and index 2, macro id 3, in the value field.
    ASSERT_EQ(session.editor().setCycleText("4"), std::nullopt);
    session.apply();
    // The cycle count goes into the key id field of a macro assignment.
    EXPECT_EQ(record(Profile, g9PageB), (KeyEntry{kind::Macro, 4, 3}));
    EXPECT_EQ(GKeyIdForEntry(g9PageB), 0x1309);
    EXPECT_EQ(GKeyIdForEntry(256), 0x0301);
    EXPECT_EQ(GKeyIdForEntry(EntryA), 0);
}

TEST_F(KeySettingsTest, MacroEditModePreselectsOnlyTheMacroOfAMacroRecord)
{
    ASSERT_GE(image.macros.size(), 3u);
    const uint16_t g9PageA = 264;
    struct Row {
        KeyEntry g9;
        int selected;
    };
    const uint16_t thirdId = image.macros[2].id;
    // Only a Macro record preselects its macro, here index 2 for id 3; a Media or KeyOrMouse
    // record with the same value falls back to index 0.
    const Row rows[] = {{{kind::Macro, 0x0309, thirdId}, 2},
                        {{kind::Media, 0x0309, thirdId}, 0},
                        {{kind::KeyOrMouse, 0x0309, thirdId}, 0}};
    for (const Row& row : rows) {
        record(Profile, g9PageA) = row.g9;
        auto session = open(g9PageA, true);
        EXPECT_EQ(session.editor().selected(), row.selected) << int(row.g9.kind);
        // Choosing another macro is a change: Apply is enabled.
        EXPECT_FALSE(session.applyEnabled());
        session.selectMacro(1);
        EXPECT_EQ(session.editor().selected(), 1);
        EXPECT_TRUE(session.applyEnabled());
    }
}

TEST_F(KeySettingsTest, DeletedIdGivenAgainRevertsItsKeysAtApply)
{
    // Keys of other profiles use macros 1 and 2.
    record(0, 0x30) = {kind::Macro, 1, 2};
    record(2, 0x31) = {kind::Macro, 1, 2};
    record(0, 0x32) = {kind::Macro, 1, 1};
    // Macro 2 is used by two keys, in profiles 0 and 2, and macro 1 by one key in profile 0.
    auto session = open();
    session.choosePage(KeySettingsPage::Macro);
    session.editor().selectById(2);
    // Queued answer is yes; the question appears only because keys use macro 2, and it defaults to
    // no.
    prompter.answerNext(true);
    ASSERT_TRUE(session.deleteMacro());
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].text, "Keys use this macro. Delete?");
    EXPECT_TRUE(prompter.questions()[0].defaultNo);
    // The freed id 2 goes to the new macro, marked new with newMark 1; the checks after Apply show
    // the session also assigns it to this key.
    ASSERT_TRUE(session.editor().addMacro());
    const auto& added = session.editor().macros().back();
    EXPECT_EQ(added.id, 2);
    EXPECT_EQ(added.newMark(), 1u);

    // Apply replaces the image's macro list and reverts every key, in any profile, that pointed at
    // the deleted id 2 to Default, while the key on macro 1 keeps its record. The list ends with
    // three macros and every new mark cleared.
    const auto result = session.apply();
    EXPECT_TRUE(result.macrosReplaced);
    EXPECT_TRUE(result.keysReverted);
    EXPECT_EQ(record(0, 0x30).kind, kind::Default);
    EXPECT_EQ(record(2, 0x31).kind, kind::Default);
    EXPECT_EQ(record(0, 0x32), (KeyEntry{kind::Macro, 1, 1}));
    ASSERT_EQ(image.macros.size(), 3u);
    for (const auto& m : image.macros) {
        EXPECT_EQ(m.newMark(), 0u);
    }
    // This key now plays the new macro; a second Apply keeps that.
    EXPECT_EQ(record(), (KeyEntry{kind::Macro, 1, 2}));
    // This second Apply runs with all new marks at 0 and must leave this key on id 2.
    session.apply();
    EXPECT_EQ(record(), (KeyEntry{kind::Macro, 1, 2}));
}

TEST_F(KeySettingsTest, DeletingAnUnusedMacroAsksNothingAndNoKeepsAUsedOne)
{
    // Only macro 3 is in use, by a key in another profile, so deleting macro 1 asks nothing, while
    // deleting 3 asks and the queued no keeps it, leaving two macros.
    record(2, 0x40) = {kind::Macro, 1, 3};
    auto session = open();
    session.choosePage(KeySettingsPage::Macro);
    session.editor().selectById(1);
    EXPECT_TRUE(session.deleteMacro());
    EXPECT_TRUE(prompter.questions().empty());
    session.editor().selectById(3);
    prompter.answerNext(false);
    EXPECT_FALSE(session.deleteMacro());
    EXPECT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(session.editor().macroCount(), 2u);
}

TEST_F(KeySettingsTest, CancelLeavesTheImageUntouched)
{
    // Copied up front so the entries can be compared after a capture, a page switch and an added
    // macro are all cancelled.
    const ProfileImage before = image;
    auto session = open();
    session.onKey(Press(linux_key::B));
    session.choosePage(KeySettingsPage::Macro);
    session.editor().addMacro();
    session.cancel();
    EXPECT_FALSE(session.applyEnabled());
    EXPECT_EQ(image.body.entries, before.body.entries);
    // The added macro lived only in the editor, so the image's macro count is unchanged.
    EXPECT_EQ(image.macros.size(), before.macros.size());
}

// Records of other software the program has no name for, as the reload keeps them: the key
// shows their bytes, OK leaves them as they stand, and a choice replaces them.
TEST_F(KeySettingsTest, AKeptRecordShowsItsBytesAndOkWithoutAChoiceKeepsIt)
{
    // kind and value are how the record was read; record holds the raw bytes KeepRecord attaches,
    // which the key shows in hex through the kept-record text.
    struct Case {
        const char* name;
        uint16_t kind;
        uint32_t value;
        KeyAssignment record;
        const char* shown;
    };
    const Case cases[] = {
        {"consumer usage outside the media list",
         kind::Disabled,
         0,
         {0x03, 0x96, 0x01},
         "Other (kept as is): 03 96 01"},
        {"two modifiers at once",
         kind::KeyOrMouse,
         0x01D,
         {0x02, 0x01, 0x03},
         "Other (kept as is): 02 01 03"},
        {"stop record with a value",
         kind::StopMacro,
         0,
         {0x05, 0x02, 0x07},
         "Other (kept as is): 05 02 07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trailing two fields are 0 here and in the records Apply writes below, so
        // whole-record comparisons see only what Apply changes.
        KeyEntry kept{c.kind, 0, c.value, 0, 0};
        KeepRecord(kept, c.record);
        record() = kept;
        {
            // The inner scope ends this session before the next one opens on the same record.
            auto session = open();
            EXPECT_EQ(session.keptRecordText(), c.shown);
            EXPECT_EQ(session.capturedKeyText(), c.shown);
            const auto result = session.apply();
            // Without a choice, Apply writes nothing and the kept bytes stay.
            EXPECT_FALSE(result.recordWritten);
            EXPECT_EQ(record(), kept);
        }
        // Capturing a key, even the one the record was read as, assigns that key.
        auto session = open();
        // Capturing A, the configured key, drops the kept bytes and stores Default with A's code,
        // as for any record on the single key page.
        session.onKey(Press(linux_key::A));
        EXPECT_EQ(session.keptRecordText(), "");
        EXPECT_EQ(session.capturedKeyText(), "A");
        EXPECT_TRUE(session.apply().recordWritten);
        EXPECT_EQ(record(), (KeyEntry{kind::Default, 0, 0x01E, 0, 0}));
        // Choosing the media page assigns its selection.
        record() = kept;
        auto media = open();
        ASSERT_TRUE(media.choosePage(KeySettingsPage::Media));
        // The media page opens at selection 0, so Apply stores Media value 0 and the kept bytes
        // are gone.
        media.apply();
        EXPECT_EQ(record(), (KeyEntry{kind::Media, 0, 0, 0, 0}));
    }
}

struct PlacementCase {
    const char* name;
    ScreenRect key;
    bool macroEdit;
    ScreenPoint expected;
};

TEST(KeySettingsPlacement, FirstPositionThatFits)
{
    const ScreenRect screen{0, 0, 800, 600};
    const ScreenSize dialog{400, 300};
    // The rows imply the tries: right of the key and below, right and above, then left and below
    // or above. On 800 by 600 with a 400 by 300 dialog, a key at 100,400 to 140,430 fails below as
    // 430+300 exceeds 600, so y is 400-300=100. A key at 500,100 to 540,130 fails right as 540+400
    // exceeds 800, so x is 500-400=100.
    const PlacementCase cases[] = {
        {"right and below", {100, 100, 140, 130}, false, {140, 130}},
        {"right and above", {100, 400, 140, 430}, false, {140, 100}},
        {"left and below", {500, 100, 540, 130}, false, {100, 130}},
        {"lower right corner of a small screen", {740, 560, 780, 590}, false, {340, 260}},
        {"nowhere: at the button's corner", {300, 250, 500, 350}, false, {500, 350}},
        {"macro edit: centred", {740, 560, 780, 590}, true, {200, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the corner row both right and below fail, giving 740-400=340 and 560-300=260. For the
        // wide key at 300,250 to 500,350 nothing fits, so the dialog sits at the key's lower right
        // corner. Macro edit centres it: (800-400)/2=200, (600-300)/2=150.
        EXPECT_EQ(PlaceKeySettingsDialog(c.key, dialog, screen, c.macroEdit), c.expected);
    }
}

TEST(KeySettingsPlacement, ScreenWithAnOffset)
{
    const ScreenRect screen{1920, 0, 2720, 600};
    // The screen starts at x 1920: right fails as 2700+400 passes 2720, left gives 2660-400=2260,
    // still inside, and above gives 560-300=260, so bounds are taken from the screen's own edges.
    EXPECT_EQ(PlaceKeySettingsDialog({2660, 560, 2700, 590}, {400, 300}, screen, false),
              (ScreenPoint{2260, 260}));
}

TEST(KeySettingsKeys, EnterAndEscAreSwallowed)
{
    // Enter, keypad Enter and Esc are swallowed by code; an ordinary key and code 0 are not.
    EXPECT_TRUE(SwallowedByKeySettings(linux_key::Enter));
    EXPECT_TRUE(SwallowedByKeySettings(linux_key::KeypadEnter));
    EXPECT_TRUE(SwallowedByKeySettings(linux_key::Esc));
    EXPECT_FALSE(SwallowedByKeySettings(linux_key::A));
    EXPECT_FALSE(SwallowedByKeySettings(0));
}

} // namespace
} // namespace hx1
