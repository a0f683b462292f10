/*
 * Tests MacroRecorder, which sees key and mouse input while recording, decides for each input
 * whether to swallow it or pass it on, and inserts recorded events as rows into the MacroEditor's
 * selected macro. A ManualClock supplies the time the recorder reads, so each test sets clock.now
 * before an input to fix the measured waits. Recording needs a selected macro. With record delays
 * on, waits come from the clock and are kept in 10 ms steps; with it off, every new wait is 50 ms.
 * The final test covers how the record-delays choice is read from and written to a settings file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "keyset_fixture.h"
#include "macro/macro_editor.h"
#include "macro/recorder.h"
#include "shell/settings.h"

namespace hx1 {
namespace {

using namespace test;

constexpr KeyCode CodeA = 0x01E;
constexpr KeyCode CodeB = 0x030;
constexpr KeyCode CodePrint = 0x137;
constexpr uint16_t Down = direction::Press;
constexpr uint16_t Up = direction::Release;

class RecorderTest : public ::testing::Test {
protected:
    /// One selected macro holding `events`; recording started at clock time 1000.
    void startWith(std::vector<MacroEvent> events, bool measured)
    {
        editor.load({Macro(1, u"m", std::move(events))});
        editor.select(0);
        recorder.setRecordDelays(measured);
        ASSERT_TRUE(recorder.start());
    }

    FakeTexts texts = KeysetTexts();
    RecordingPrompter prompter;
    MacroEditor editor{texts, prompter};
    ManualClock clock;
    // Declared after editor and clock so both exist when the recorder binds to them.
    MacroRecorder recorder{editor, clock.fn()};
};

TEST_F(RecorderTest, DoesNotStartWithoutASelectedMacro)
{
    editor.load({Macro(1, u"m")});
    // A loaded but unselected macro is not enough to record, and input then passes on untouched.
    EXPECT_FALSE(recorder.start());
    EXPECT_FALSE(recorder.toggleRecording());
    EXPECT_EQ(recorder.onKey(Press(linux_key::A)), InputResult::PassOn);
}

TEST_F(RecorderTest, HeldKeyRecordsOnePressAndOneRelease)
{
    startWith({}, true);
    clock.now = 1100;
    EXPECT_EQ(recorder.onKey(Press(linux_key::A)), InputResult::Swallow);
    // Thirty auto-repeats arriving 33 ms apart are swallowed but add no rows.
    for (int i = 0; i < 30; ++i) {
        clock.now += 33;
        EXPECT_EQ(recorder.onKey(Repeat(linux_key::A)), InputResult::Swallow);
    }
    clock.now = 2100;
    recorder.onKey(Release(linux_key::A));
    EXPECT_EQ(Keys(editor.actions()), (std::vector<KeyCode>{CodeA, CodeA}));
    EXPECT_EQ(Directions(editor.actions()), (std::vector<uint16_t>{Down, Up}));
    // The time from the press to the release is the wait after the press.
    EXPECT_EQ(Delays(editor.actions()), (std::vector<uint32_t>{1000, 0}));
}

TEST_F(RecorderTest, MeasuredDelaysAreShownAsTheKeyboardStoresThem)
{
    // A macro from a file with waits the keyboard cannot hold; then three recorded events
    // 75, 76 and 75 ms apart.
    startWith({{75, CodeB, Down}, {40009, CodeB, Up}}, true);
    // Loading already stores waits as the keyboard holds them: 75 becomes 70 and 40009 is capped
    // at 40000.
    EXPECT_EQ(Delays(editor.actions()), (std::vector<uint32_t>{70, 40000}));
    EXPECT_EQ(editor.actionRow(0).delay, "70");
    clock.now = 1075;
    recorder.onKey(Press(linux_key::A));
    clock.now = 1151;
    recorder.onKey(Release(linux_key::A));
    clock.now = 1226;
    // The new rows come before the 40000 row. Row 0 waits 1075 - 1000 = 75, kept as 70. The new
    // press and release wait 76 and 75, both kept as 70. The last new row takes row 0's old wait
    // of 70.
    recorder.onKey(Press(linux_key::A));
    // Rows 2..4 hold the measured waits in 10 ms steps, as the macro area will hold them.
    EXPECT_EQ(Delays(editor.actions()), (std::vector<uint32_t>{70, 70, 70, 70, 40000}));
    for (size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(editor.actionRow(row).delay, "70") << "row " << row;
    }
}

TEST_F(RecorderTest, WithoutRecordDelaysEveryDelayIsFiftyMilliseconds)
{
    startWith({}, false);
    const KeyInput inputs[] = {Press(linux_key::A), Release(linux_key::A), Press(linux_key::B),
                               Release(linux_key::B)};
    for (const auto& input : inputs) {
        // The 777 ms gaps have no effect because delays are not measured.
        clock.now += 777;
        recorder.onKey(input);
    }
    // The right button is recorded like a key, as a press row and a release row of code 0x172.
    recorder.onMouse({MouseButton::Right, true, false});
    recorder.onMouse({MouseButton::Right, false, false});
    // Each wait after an event is 50 ms; the last row waits what the first row had (0).
    EXPECT_EQ(Delays(editor.actions()), (std::vector<uint32_t>{50, 50, 50, 50, 50, 0}));
    EXPECT_EQ(Keys(editor.actions()),
              (std::vector<KeyCode>{CodeA, CodeA, CodeB, CodeB, 0x172, 0x172}));
}

TEST_F(RecorderTest, RecordingAfterTheThirdRowHandsTheDelaysOn)
{
    const KeyCode c = 0x02E, d = 0x020;
    // Five rows; row 2, a press of c with a 30 ms wait, is selected before recording.
    startWith({{10, CodeA, Down}, {20, CodeA, Up}, {30, c, Down}, {40, c, Up}, {50, d, Down}},
              true);
    editor.selectAction(2);
    clock.now = 1070;
    recorder.onKey(Press(linux_key::B));
    clock.now = 1120;
    // The press at 1070 gives row 2 its new wait of 70, and the release 50 ms later is the new
    // press's wait; the release row inherits row 2's old 30.
    recorder.onKey(Release(linux_key::B));
    EXPECT_EQ(Keys(editor.actions()), (std::vector<KeyCode>{CodeA, CodeA, c, CodeB, CodeB, c, d}));
    EXPECT_EQ(Directions(editor.actions()),
              (std::vector<uint16_t>{Down, Up, Down, Down, Up, Up, Down}));
    // The third row now waits until the first new event; the new rows pass its old wait on.
    EXPECT_EQ(Delays(editor.actions()), (std::vector<uint32_t>{10, 20, 70, 50, 30, 40, 50}));
    // The selection moves to the last inserted row.
    EXPECT_EQ(editor.selectedAction(), 4);
}

struct PressOnlyCase {
    const char* name;
    std::vector<KeyInput> inputs;
    std::vector<uint16_t> directions;
};

TEST_F(RecorderTest, PressOnlyKeyGetsItsPressOnlyWhenTheReleaseArrivesAlone)
{
    // In each case SysRq yields a press row and a release row: a lone release records both, and a
    // press followed by a release records two rows, not three.
    const PressOnlyCase cases[] = {
        {"release alone", {Release(linux_key::SysRq)}, {Down, Up}},
        {"press and release", {Press(linux_key::SysRq), Release(linux_key::SysRq)}, {Down, Up}},
        {"two lone releases",
         {Release(linux_key::SysRq), Release(linux_key::SysRq)},
         {Down, Up, Down, Up}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping first lets every case start a fresh recording on a newly loaded macro.
        recorder.stop();
        startWith({}, true);
        for (const auto& input : c.inputs) {
            clock.now += 100;
            EXPECT_EQ(recorder.onKey(input), InputResult::Swallow);
        }
        EXPECT_EQ(Directions(editor.actions()), c.directions);
        EXPECT_EQ(Keys(editor.actions()), std::vector<KeyCode>(c.directions.size(), CodePrint));
    }
}

TEST_F(RecorderTest, MediaKeysPassOnUnrecorded)
{
    startWith({}, true);
    EXPECT_EQ(recorder.onKey(Press(linux_key::VolumeDown)), InputResult::PassOn);
    EXPECT_EQ(recorder.onKey(Release(linux_key::VolumeDown)), InputResult::PassOn);
    // A code the catalogue does not know passes on like a media key and records nothing.
    EXPECT_EQ(recorder.onKey(Press(0x2FF)), InputResult::PassOn); // unknown to the catalogue
    EXPECT_TRUE(editor.actions().empty());
}

TEST_F(RecorderTest, SuperIsRecordedAndSwallowed)
{
    startWith({}, true);
    // Both the press and the release of the left Super key are kept from the system and recorded
    // as 0x15B.
    EXPECT_EQ(recorder.onKey(Press(linux_key::LeftMeta)), InputResult::Swallow);
    EXPECT_EQ(recorder.onKey(Release(linux_key::LeftMeta)), InputResult::Swallow);
    EXPECT_EQ(Keys(editor.actions()), (std::vector<KeyCode>{0x15B, 0x15B}));
}

TEST_F(RecorderTest, TheClickOnTheRecordButtonIsNotRecorded)
{
    startWith({}, true);
    // A true last field marks the click on the record button itself; that left press and release
    // pass on unrecorded, as does any button of kind Other.
    EXPECT_EQ(recorder.onMouse({MouseButton::Left, true, true}), InputResult::PassOn);
    EXPECT_EQ(recorder.onMouse({MouseButton::Left, false, true}), InputResult::PassOn);
    EXPECT_EQ(recorder.onMouse({MouseButton::Other, true, false}), InputResult::PassOn);
    EXPECT_TRUE(editor.actions().empty());
    recorder.onMouse({MouseButton::Middle, true, true}); // only the left click is the button's
    recorder.onMouse({MouseButton::Left, true, false});
    EXPECT_EQ(Keys(editor.actions()), (std::vector<KeyCode>{0x173, 0x171}));
}

TEST_F(RecorderTest, EventsBeyondTwoThousandAreDropped)
{
    // The macro starts already holding MacroMaxEvents rows.
    std::vector<MacroEvent> full(MacroMaxEvents, MacroEvent{10, CodeA, Down});
    startWith(full, true);
    EXPECT_EQ(editor.actionCount(), MacroMaxEvents);
    // Input is still swallowed while recording, even though no row can be added.
    EXPECT_EQ(recorder.onKey(Press(linux_key::B)), InputResult::Swallow);
    EXPECT_EQ(editor.actionCount(), MacroMaxEvents);
    EXPECT_FALSE(editor.insertEvent({0, CodeB, Down}, false));
}

class RecordDelaysSettingTest : public ::testing::Test {
protected:
    RecordDelaysSettingTest()
    {
        // A process-wide counter together with the process id gives each fixture its own folder,
        // so tests never share a settings file.
        static std::atomic<int> counter{0};
        folder = std::filesystem::temp_directory_path() /
                 ("hx1_keyset_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
    }
    // Removing the whole folder also removes the settings file the test wrote.
    ~RecordDelaysSettingTest() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    FakeTexts texts = KeysetTexts();
    RecordingPrompter prompter;
    MacroEditor editor{texts, prompter};
    // Built without a clock function, unlike the recorder in RecorderTest.
    MacroRecorder recorder{editor};
};

TEST_F(RecordDelaysSettingTest, StoredUnderTheLanguageTextInProfiles)
{
    const UserSettings settings(folder / "settings.ini");
    struct Case {
        const char* stored; // nullptr: missing
        bool checked;
        int storedAfter;
    };
    // A missing value reads as unchecked and stays missing; 0 and 1 are kept as they are; any
    // other value such as 7 reads as unchecked and is rewritten as 0.
    const Case cases[] = {{nullptr, false, -1}, {"0", false, 0}, {"1", true, 1}, {"7", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        // Removing the file before each case keeps an earlier case's write from carrying over.
        std::filesystem::remove(settings.file());
        if (c.stored) {
            ASSERT_TRUE(settings.writeString("PROFILES", "Record delays", c.stored));
        }
        recorder.loadRecordDelays(settings, texts);
        EXPECT_EQ(recorder.recordDelays(), c.checked);
        EXPECT_EQ(settings.readInt("PROFILES", "Record delays", -1), c.storedAfter);
    }
    recorder.setRecordDelays(false);
    // Each toggle flips the choice and writes it straight away as 1 or 0 under the same value
    // name.
    recorder.toggleRecordDelays(&settings, texts);
    EXPECT_TRUE(recorder.recordDelays());
    EXPECT_EQ(settings.readString("PROFILES", "Record delays", ""), "1");
    recorder.toggleRecordDelays(&settings, texts);
    EXPECT_EQ(settings.readString("PROFILES", "Record delays", ""), "0");
}

} // namespace
} // namespace hx1
