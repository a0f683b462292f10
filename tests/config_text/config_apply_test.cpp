// Applying configuration texts to the keyboard emulator, and reading them back from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "config_corpus.h"
#include "config_text/config_apply.h"
#include "config_text/config_keyboard.h"
#include "config_text/config_text.h"
#include "config_text/config_window.h"
#include "config_text/quoted_text.h"
#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
#include "macro/macro_record.h"
#include "profiles/short_timing.h"
#include "sim/in_process.h"
#include "support/recording_prompter.h"

namespace hx1::test {
namespace {

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, because
// the stream iterator starts at its end.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every kind the keyboard stores, a record the program has no name for, macros, lighting of
// two profiles and the active profile.
const std::string FullText = R"(format = 1
active_profile = 2

[profile.1.lighting]
effect = "Spectrum Cycle"
brightness = 2
speed = 4
direction = "left"
random = false
colour = "FF8000"
report_rate = 2

[profile.1.keys]
A = { key = "B" }
S = { key = "Left Button" }
"Caps Lock" = "disabled"
F5 = { macro = "build" }
F6 = { macro = "tap" }
F7 = "stop-macro"
F8 = { media = "Play/Pause" }
F9 = { function = 4 }

[profile.2.lighting]
effect = "Spectrum Cycle"
brightness = 5
direction = "left"
colour = "FF0000"
report_rate = 3

[profile.2.keys]
Q = { key = "Wheel Down" }
F5 = { raw = "04 06 00" }

[profile.3.lighting]
brightness = 1

[profile.3.keys]
G1 = { macro = "tap" }

[[macro]]
name = "build"
cycles = 3
events = [
  "press Left Ctrl 50",
  "press B 10",
  "release B 10",
  "release Left Ctrl 0",
]

[[macro]]
name = "tap"
events = [
  "press Space 20",
  "release Space 0",
]
)";

// Ties an in-process emulated keyboard to a device link, then reads configuration texts, plans
// them against what the keyboard holds and executes the plans through that link.
class ConfigApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The listener is started before SetUp sends its first command.
        listener.startAnswerListener();
        KeyTableBytes defaults{};
        // A result of 1 means success. The default table read from the keyboard is then given to
        // the mirror.
        ASSERT_EQ(ReadDefaultKeyTable(link, defaults.data()), 1);
        mirror.setDefaultKeyTable(defaults);
        // This capacity is the figure the over-capacity case later expects in its error ("which
        // holds 16384").
        mirror.macroCapacity = 16384;
        mirror.activeProfileCache = 0;
    }

    // Reads the keyboard's current state through the link and mirror, and records a test failure
    // with the reader's error if the read does not return 1.
    KeyboardConfig Keyboard()
    {
        KeyboardConfig keyboard;
        std::string error;
        EXPECT_EQ(ReadKeyboardConfig(link, mirror, keyboard, &error), 1) << error;
        return keyboard;
    }

    // Each parse problem becomes a test failure of its own. When no configuration was read, an
    // empty ConfigText is returned, so the caller still gets a value to plan with.
    ConfigText Parse(const std::string& text)
    {
        ConfigReadResult read = ReadConfigText(text, names);
        for (const ConfigProblem& p : read.errors)
            ADD_FAILURE() << DescribeProblem(p);
        return read.config ? std::move(*read.config) : ConfigText();
    }

    // Reads the keyboard, converts it to a configuration and writes it back as text. An empty
    // string means the conversion failed.
    std::string Export()
    {
        const auto config = ConfigFromKeyboard(Keyboard());
        EXPECT_TRUE(config);
        return config ? WriteConfigText(*config, names) : std::string();
    }

    // Plans the text against the keyboard's current state, hands the plan back through planOut if
    // asked, then executes it.
    ApplyOutcome Apply(const std::string& text, ApplyPlan* planOut = nullptr)
    {
        const ApplyPlan plan = PlanApply(Keyboard(), Parse(text), names);
        // The streamed message is only evaluated when the expectation fails, so front() is never
        // called on an empty error list.
        EXPECT_TRUE(plan.errors.empty()) << plan.errors.front();
        if (planOut)
            *planOut = plan;
        return ExecuteApply(link, mirror, names.texts(), plan);
    }

    // Counts the reports of one command from now on, without changing what they do.
    void CountCommand(uint8_t command)
    {
        // Copies the emulator's current faults and adds a Late rule, so existing rules stay in
        // force.
        sim::Faults faults = kb.emulator().faults();
        sim::FaultRule rule;
        rule.kind = sim::FaultRule::Kind::Late;
        rule.command = command;
        faults.rules.push_back(rule);
        kb.emulator().setFaults(faults);
    }
    // Returns the seen count of the first Late rule for the command, or 0 when CountCommand was
    // not called for it or the faults were cleared since.
    unsigned Counted(uint8_t command)
    {
        for (const sim::FaultRule& rule : kb.emulator().faults().rules) {
            if (rule.command == command && rule.kind == sim::FaultRule::Kind::Late)
                return rule.seen;
        }
        return 0;
    }

    // Members are built in declaration order, so kb must come before link, which uses its library,
    // and link before listener.
    sim::InProcessKeyboard kb;
    DeviceLink link{kb.library(), ShortTiming()};
    InputListener listener{link, nullptr, nullptr};
    ConfigMirror mirror;
    ConfigNames names{EnglishTexts()};
};

// The full text goes to the keyboard and is exported again. Exporting it again must give the same
// text, applying it again must change nothing, and applying it on a factory keyboard must give the
// same stored bytes.
TEST_F(ConfigApply, TextToKeyboardToTextGivesTheSameText)
{
    const ApplyOutcome first = Apply(FullText);
    ASSERT_TRUE(first.ok()) << first.failure;
    const std::string exported = Export();
    // The export starts with text before "format", so only the part from "format" on is compared.
    EXPECT_EQ(exported.substr(exported.find("format")), FullText) << exported;

    // Applying it again changes nothing.
    ApplyPlan again;
    const ApplyOutcome second = Apply(exported, &again);
    EXPECT_TRUE(second.ok());
    // Checks both the plan as a whole and its change lines. The message only prints the first
    // change when the list is not empty.
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(again.changes.empty()) << again.changes.front().text;

    // And the same text on a factory keyboard gives the same keyboard.
    const auto tables = kb.emulator().readArea(sim::Area::KeyTables);
    const auto area = kb.emulator().readArea(sim::Area::MacroArea);
    kb.emulator().resetToFactory();
    ASSERT_TRUE(Apply(exported).ok());
    EXPECT_EQ(kb.emulator().readArea(sim::Area::KeyTables), tables);
    EXPECT_EQ(kb.emulator().readArea(sim::Area::MacroArea), area);
}

// Only profile 2's F5 changes. Only that profile's table may be written, and the first and third
// tables must keep their bytes.
TEST_F(ConfigApply, OneChangedKeyWritesOnlyItsProfilesTable)
{
    ASSERT_TRUE(Apply(FullText).ok());
    std::string text = Export();
    const std::string from = "F5 = { raw = \"04 06 00\" }";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "F5 = { macro = \"tap\" }");
    const auto before = kb.emulator().readArea(sim::Area::KeyTables);
    // Counting starts after the full apply, so only the second apply's reports are counted.
    for (uint8_t command : {command::WriteKeyTable, command::WriteMacroArea, command::WriteMemory,
                            command::WriteSettingsBlock})
        CountCommand(command);

    ApplyPlan plan;
    const ApplyOutcome outcome = Apply(text, &plan);
    ASSERT_TRUE(outcome.ok()) << outcome.failure;
    ASSERT_EQ(outcome.written.size(), 1u);
    // A change line names the profile and key, then the old and new assignment, joined by an
    // arrow.
    EXPECT_EQ(outcome.written[0], "profile 2, key F5: record 04 06 00 → macro \"tap\"");
    // One table is seven reports; nothing else is written.
    EXPECT_EQ(Counted(command::WriteKeyTable), 7u);
    EXPECT_EQ(Counted(command::WriteMacroArea), 0u);
    EXPECT_EQ(Counted(command::WriteMemory), 0u);
    EXPECT_EQ(Counted(command::WriteSettingsBlock), 0u);
    const auto after = kb.emulator().readArea(sim::Area::KeyTables);
    // Tables lie one after another in the KeyTables area, so table n spans n * KeyTableSize up to
    // (n + 1) * KeyTableSize. The second slice is profile 2's table, the one that must differ.
    const size_t table = KeyTableSize;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + table, after.begin()));
    EXPECT_FALSE(
        std::equal(before.begin() + table, before.begin() + 2 * table, after.begin() + table));
    EXPECT_TRUE(std::equal(before.begin() + 2 * table, before.begin() + 3 * table,
                           after.begin() + 2 * table));
}

// Each case injects one fault, applies the full text on a factory keyboard and expects the failure
// to name the part that failed. Only the changes of the parts before that part count as written.
TEST_F(ConfigApply, AWriteTheKeyboardDoesNotHoldIsAFailureNamingThePart)
{
    struct Case {
        const char* what;
        const char* faults;
        const char* failure;
        ApplyPart failedPart; // the changes of the parts before it are told as written
    };
    const std::vector<Case> cases = {
        {"key table dropped", "drop-write@8", "Checking the key table of profile 1 after",
         ApplyPart::KeysAndMacros},
        {"macro area refused", "status-ff@10", "Writing the macro area failed",
         ApplyPart::KeysAndMacros},
        {"lighting dropped", "drop-write@6", "Writing the lighting of profile 1 failed",
         ApplyPart::Lighting},
        {"active profile refused", "status-ff@4", "Setting the active profile failed",
         ApplyPart::ActiveProfile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The keyboard is reset for each case, so one case's partial writes never hide changes
        // from the next.
        kb.emulator().resetToFactory();
        std::string error;
        // The fault text is parsed by the emulator's own parser, and a parse error fails the case
        // at once.
        auto rules = sim::ParseFaultRules(c.faults, &error);
        ASSERT_TRUE(rules) << error;
        sim::Faults faults;
        faults.rules = *rules;
        kb.emulator().setFaults(faults);
        ApplyPlan plan;
        const ApplyOutcome outcome = Apply(FullText, &plan);
        // Faults are cleared right after the apply, so the later read-back of the keyboard is not
        // faulted.
        kb.emulator().setFaults({});
        EXPECT_FALSE(outcome.ok());
        EXPECT_NE(outcome.failure.find(c.failure), std::string::npos) << outcome.failure;
        // Counts the planned changes whose part comes before the failing part. Example: in the
        // lighting case, the changes of the keys-and-macros part are counted.
        const auto before =
            std::count_if(plan.changes.begin(), plan.changes.end(),
                          [&](const ConfigChange& change) { return change.part < c.failedPart; });
        // At least one change must belong to the failing part or a later one, otherwise the case
        // would prove nothing.
        EXPECT_GT(plan.changes.size(), static_cast<size_t>(before));
        EXPECT_EQ(outcome.written.size(), static_cast<size_t>(before));
        // What was not written still shows as a change.
        EXPECT_FALSE(PlanApply(Keyboard(), Parse(FullText), names).empty());
    }
}

// A text the keyboard cannot hold must be refused at planning, with a single error and an empty
// plan. Executing such a plan must fail without writing.
TEST_F(ConfigApply, TextsTheKeyboardCannotTakeWriteNothing)
{
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // Twenty macros of 300 "press A 1" events each, 6000 events in all, are made to go over the
    // 16384-byte capacity set in SetUp.
    std::string big = "format = 1\n";
    for (int m = 0; m < 20; ++m) {
        big += "[[macro]]\nevents = [";
        for (int e = 0; e < 300; ++e)
            big += "\"press A 1\",";
        big += "]\n";
    }
    const std::vector<Case> cases = {
        {"macros beyond the capacity", big, "bytes of the keyboard's memory, which holds 16384"},
        {"an effect the keyboard does not offer", "format = 1\n[profile.2.lighting]\neffect = 19\n",
         "does not offer effect 19"},
    };
    // Taken once before all cases. Neither case may change the key tables.
    const auto before = kb.emulator().readArea(sim::Area::KeyTables);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ApplyPlan plan = PlanApply(Keyboard(), Parse(c.text), names);
        ASSERT_EQ(plan.errors.size(), 1u);
        EXPECT_NE(plan.errors[0].find(c.error), std::string::npos) << plan.errors[0];
        EXPECT_TRUE(plan.empty());
        // The plan holds its error, so executing it is refused even though it has no changes.
        EXPECT_FALSE(ExecuteApply(link, mirror, names.texts(), plan).ok());
    }
    EXPECT_EQ(kb.emulator().readArea(sim::Area::KeyTables), before);
}

// The text of FullText with "build" grown to `events` events, so that the macro area spans
// several reports, and one key changed in each of profiles 1 and 2: the area and two tables
// are written.
std::string GrownText(int events)
{
    // The lambda replaces only the first occurrence of `from`, which must be present in FullText.
    std::string text = FullText;
    const auto replace = [&](const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    };
    std::string list;
    for (int e = 0; e < events; ++e)
        list += e % 2 ? "  \"release A 10\",\n" : "  \"press A 10\",\n";
    // Only the Left Ctrl press line of "build" is replaced, so the macro keeps its other three
    // events and ends up with events + 3.
    replace("  \"press Left Ctrl 50\",\n", list);
    // The first "A = { key = \"B\" }" is profile 1's, and Q is mapped only in profile 2, so
    // exactly two tables change.
    replace("A = { key = \"B\" }", "A = { key = \"C\" }");
    replace("Q = { key = \"Wheel Down\" }", "Q = { key = \"Wheel Up\" }");
    return text;
}

// Faults cut a three-part write short. Either the earlier state is written back whole, or the
// failure names each key whose macro changed, using the names the text uses.
TEST_F(ConfigApply, AWriteCutShortIsWrittenBackOrNamesTheKeysItLeftChanged)
{
    struct Case {
        const char* what;
        const char* faults;
        bool heldAsBefore;             // the keyboard holds its previous keys and macros
        std::vector<const char*> told; // parts of the failure
    };
    const std::vector<Case> cases = {
        {"second key table refused",
         "status-ff@8#8,status-ff@8#9,status-ff@8#10",
         true,
         {"the key table of profile 2", "written back"}},
        {"macro area cut short, its write-back too",
         "status-ff@10#3,status-ff@10#4,status-ff@10#5,status-ff@10#7,status-ff@10#8,"
         "status-ff@10#9",
         false,
         {"back failed too", "Macro 2 in the keyboard now differs",
          "Keys affected (read back): profile 1: F6 and profile 3: G1."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kb.emulator().resetToFactory();
        // The full text is applied first, so the saved tables and area are the state a write-back
        // has to restore.
        ASSERT_TRUE(Apply(FullText).ok());
        const auto tables = kb.emulator().readArea(sim::Area::KeyTables);
        const auto area = kb.emulator().readArea(sim::Area::MacroArea);
        const std::string text = GrownText(120);
        // The plan is made while no faults are set and then executed directly, so only the writes
        // meet the faults.
        ApplyPlan plan = PlanApply(Keyboard(), Parse(text), names);
        ASSERT_TRUE(plan.macroArea);
        ASSERT_EQ(plan.tables.size(), 2u);
        // The macro area must be over 8 * 56 bytes, so that it spans several reports as GrownText
        // intends.
        ASSERT_GT(plan.macroArea->size(), 8 * 56u);

        std::string error;
        auto rules = sim::ParseFaultRules(c.faults, &error);
        ASSERT_TRUE(rules) << error;
        sim::Faults faults;
        faults.rules = *rules;
        kb.emulator().setFaults(faults);
        const ApplyOutcome outcome = ExecuteApply(link, mirror, names.texts(), plan);
        kb.emulator().setFaults({});

        EXPECT_FALSE(outcome.ok());
        // In both cases nothing is reported as written, whether the keyboard was restored or left
        // changed.
        EXPECT_TRUE(outcome.written.empty());
        for (const char* part : c.told)
            EXPECT_NE(outcome.failure.find(part), std::string::npos) << outcome.failure;
        // Keys are named as the text names them, never by their codes.
        EXPECT_EQ(outcome.failure.find("key 0x"), std::string::npos) << outcome.failure;
        // Compares both whole areas against the state saved before the write, and expects them
        // equal only in the write-back case.
        EXPECT_EQ(kb.emulator().readArea(sim::Area::KeyTables) == tables &&
                      kb.emulator().readArea(sim::Area::MacroArea) == area,
                  c.heldAsBefore);
        // Applying the text again once the keyboard takes it writes it whole.
        ASSERT_TRUE(Apply(text).ok());
        EXPECT_TRUE(PlanApply(Keyboard(), Parse(text), names).empty());
    }
}

} // namespace
} // namespace hx1::test

namespace hx1::test {
namespace {

// The window's import: the changes are shown and asked about before anything is written.
class ConfigWindowImport : public ConfigApply {
protected:
    std::filesystem::path writeText(const std::string& text)
    {
        // Each call in a test writes to the same path, named with the process id. A later call
        // overwrites the earlier file.
        const auto path = std::filesystem::path(::testing::TempDir()) /
                          ("hx1-window-import-" + std::to_string(::getpid()) + ".toml");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Records each question and message, and answers each question with the answer queued by
    // answerNext.
    RecordingPrompter prompter;
};

TEST_F(ConfigWindowImport, AsksWithTheChangesAndWritesOnlyOnYes)
{
    const auto path = writeText("format = 1\n[profile.1.keys]\nA = \"disabled\"\n");
    const auto before = kb.emulator().readArea(sim::Area::KeyTables);
    // Answering no must leave the keys untouched and make the import return false. The single
    // question defaults to No and lists the change line.
    prompter.answerNext(false);
    EXPECT_FALSE(ImportConfigTextFile(link, mirror, EnglishTexts(), prompter, path));
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_TRUE(prompter.questions()[0].defaultNo);
    EXPECT_NE(prompter.questions()[0].text.find("profile 1, key A: default → disabled"),
              std::string::npos)
        << prompter.questions()[0].text;
    EXPECT_EQ(kb.emulator().readArea(sim::Area::KeyTables), before);

    // Answering yes writes the change, and the last message is the applied text.
    prompter.answerNext(true);
    EXPECT_TRUE(ImportConfigTextFile(link, mirror, EnglishTexts(), prompter, path));
    EXPECT_NE(kb.emulator().readArea(sim::Area::KeyTables), before);
    EXPECT_EQ(prompter.messages().back(), EnglishTexts().text("CONFIG_TEXT_APPLIED"));

    // Now nothing differs: no question, only the message.
    EXPECT_FALSE(ImportConfigTextFile(link, mirror, EnglishTexts(), prompter, path));
    EXPECT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(prompter.messages().back(), EnglishTexts().text("CONFIG_TEXT_NO_CHANGE"));
}

TEST_F(ConfigWindowImport, ATextWithErrorsIsShownWithEveryErrorAndAsksNothing)
{
    const auto path = writeText("format = 1\n[profile.1.keys]\nFoo = 1\nB = { function = 0 }\n");
    EXPECT_FALSE(ImportConfigTextFile(link, mirror, EnglishTexts(), prompter, path));
    EXPECT_TRUE(prompter.questions().empty());
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_NE(prompter.messages()[0].find("line 3, column 1: unknown key name \"Foo\""),
              std::string::npos);
    EXPECT_NE(prompter.messages()[0].find("line 4, column 18: function 0 is outside"),
              std::string::npos)
        << prompter.messages()[0];
}

TEST_F(ConfigWindowImport, ExportWritesTheKeyboardsTextAndSaysWhere)
{
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("hx1-window-export-" + std::to_string(::getpid()) + ".toml");
    // The file written by the window export must match the fixture's own export, and its message
    // must name the path.
    ASSERT_TRUE(Apply(FullText).ok());
    ASSERT_TRUE(ExportConfigTextToFile(link, mirror, EnglishTexts(), prompter, path));
    EXPECT_EQ(ReadText(path), Export());
    EXPECT_NE(prompter.messages().back().find(path.string()), std::string::npos);
}

} // namespace
} // namespace hx1::test

namespace hx1::test {
namespace {

// Colour sets live in the user's colour files; the factory file gives their defaults.
class ConfigColours : public ConfigApply {
protected:
    // Each test gets an empty colour folder. Tests in one process share the pid, so remove_all
    // clears files left by an earlier test.
    void SetUp() override
    {
        ConfigApply::SetUp();
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("hx1-config-colours-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        paths.userPrefix = folder / "UserDengColor_";
        paths.templatePrefix = std::filesystem::path(HX1_LANGUAGE_DIR) / "Skins/UserDengColor_";
        // The factory colours are read through the template prefix, so names can tell a default
        // set from a changed one.
        names.setColourDefaults(FactoryColours(paths));
    }

    // Reads the keyboard, then adds the sets from the colour files. A read error is reported as a
    // failure but still returns the keyboard.
    KeyboardConfig KeyboardWithColours()
    {
        KeyboardConfig keyboard = Keyboard();
        std::string error;
        EXPECT_TRUE(ReadColourFiles(paths, keyboard, &error)) << error;
        return keyboard;
    }

    std::filesystem::path folder;
    ColourFilePaths paths;
};

TEST_F(ConfigColours, ASetAppliedGoesToTheFileAndTheKeyboardAndReadsBackTheSame)
{
    const std::string text = R"(format = 1

[profile.3.colours]
set = 2

[profile.3.colours.sets.2]
name = "Mine"
base = "00FF00"

[profile.3.colours.sets.2.keys]
Esc = "0000FF"
A = "FFFFFF base"
"G keys" = "123456"
)";
    // Changing only profile 3's set 2 touches one colour file and gives four change lines, all
    // reported as written.
    const ApplyPlan plan = PlanApply(KeyboardWithColours(), Parse(text), names);
    ASSERT_TRUE(plan.errors.empty()) << plan.errors.front();
    ASSERT_EQ(plan.colourFiles.size(), 1u);
    EXPECT_EQ(plan.changes.size(), 4u);
    const ApplyOutcome outcome = ExecuteApply(link, mirror, names.texts(), plan, paths);
    ASSERT_TRUE(outcome.ok()) << outcome.failure;
    EXPECT_EQ(outcome.written.size(), 4u);

    // Other profiles keep the factory sets; the file holds the new set as the program reads it.
    const auto config = ConfigFromKeyboard(KeyboardWithColours());
    ASSERT_TRUE(config);
    const std::string exported = WriteConfigText(*config, names);
    // Profile 1 still has the factory sets, so its colours section is written empty and is
    // followed directly by its keys.
    EXPECT_NE(exported.find("[profile.1.colours]\n\n[profile.1.keys]"), std::string::npos);
    // The exported profile 3 section must be the text's own section, character for character.
    EXPECT_NE(exported.find(text.substr(text.find("[profile.3.colours]"))), std::string::npos)
        << exported;
    EXPECT_TRUE(PlanApply(KeyboardWithColours(), Parse(text), names).empty());

    // The keyboard shows the new current set of profile 3: Esc's slot is blue.
    const auto esc = names.slotFromName("Esc");
    ASSERT_TRUE(esc);
    // Reads three bytes at Esc's slot (three bytes per slot, after an offset of 2 * 512) and
    // expects the set's "0000FF", which is blue.
    const auto colours =
        kb.emulator().readArea(sim::Area::ColourMemory, 2 * 512 + static_cast<size_t>(*esc) * 3, 3);
    EXPECT_EQ(colours, (std::vector<uint8_t>{0x00, 0x00, 0xFF}));
}

// The double-quoted strings of `line`, quotes and escapes included as they stand.
std::vector<std::string> QuotedParts(const std::string& line)
{
    std::vector<std::string> parts;
    // Each pass starts at an opening quote and scans to its closing quote. A backslash skips the
    // character after it, so an escaped quote does not end the string.
    for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
        size_t end = at + 1;
        while (end < line.size() && line[end] != '"')
            end += line[end] == '\\' ? 2 : 1;
        // An unclosed quote, or an escape at the very end that steps past the line, stops the
        // scan.
        if (end >= line.size())
            break;
        parts.push_back(line.substr(at, end + 1 - at));
        // The next search starts after the closing quote. Example: a "x\"y" b gives the single
        // part "x\"y" with its quotes.
        at = end + 1;
    }
    return parts;
}

// A quoted name read back as the configuration reader reads a macro's name.
std::optional<std::string> NameReadBack(const std::string& quoted, const ConfigNames& names)
{
    // Places the quoted text as the name of the only macro in a minimal file, and reads it the way
    // any imported file is read.
    const ConfigReadResult read = ReadConfigText(
        "format = 1\n\n[[macro]]\nname = " + quoted + "\nevents = [\"press A 0\"]\n", names);
    // A text that does not parse, or does not give exactly one macro, counts as no name.
    if (!read.config || read.config->image->macros.size() != 1)
        return std::nullopt;
    return Utf16ToUtf8(read.config->image->macros[0].nameView());
}

// The lines an apply shows name macros and colour sets in quotes: a name holding a line break,
// another control character or a quote leaves each line one line that reads back the name.
TEST_F(ConfigColours, ChangeLinesQuoteNamesSoEachStaysOneLineAndReadsBack)
{
    // Each row's name is quoted into a macro, F5's assignment and, where a colour file can hold
    // it, a colour set name. Every change line must then be a single line whose quoted names read
    // back exactly.
    struct Row {
        const char* what;
        std::string name;
        bool inColourFile; // a colour file's line holds no line break
    };
    const Row rows[] = {
        {"line feed", "two\nlines", false},
        {"carriage return", "back\rhere", false},
        {"tab", "a\tb", true},
        {"unit separator", "x\x1fy", true},
        {"DEL", "x\x7fy", true},
        {"quotes", "say \"hi\"", true},
        {"a quote and an arrow as a line has them", "a\" \xE2\x86\x92 \"b\\", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string quoted = QuotedText(row.name);
        std::string text = "format = 1\n\n[profile.1.keys]\nF5 = { macro = " + quoted + " }\n\n";
        // Line-break rows leave out the colour set, since a colour file line cannot hold a line
        // break.
        if (row.inColourFile)
            text += "[profile.3.colours.sets.2]\nname = " + quoted +
                    "\n\n[profile.3.colours.sets.2.keys]\nEsc = \"0000FF\"\n\n";
        text += "[[macro]]\nname = " + quoted + "\nevents = [\"press Space 20\"]\n";
        const ApplyPlan plan = PlanApply(KeyboardWithColours(), Parse(text), names);
        ASSERT_TRUE(plan.errors.empty()) << plan.errors.front();
        // The macro's line, F5's line, and the colour set's name and key colours lines.
        size_t naming = 0;
        for (const ConfigChange& change : plan.changes) {
            const std::string& line = change.text;
            // No change line may hold a raw control character (below 0x20) or DEL, which would
            // break it or hide part of it.
            EXPECT_EQ(std::count_if(line.begin(), line.end(),
                                    [](unsigned char c) { return c < 0x20 || c == 0x7F; }),
                      0)
                << line;
            // Every quoted part must read back as some name, and the parts that read back as the
            // row's name are counted.
            for (const std::string& part : QuotedParts(line)) {
                const auto name = NameReadBack(part, names);
                if (name == row.name)
                    ++naming;
                else
                    EXPECT_TRUE(name) << "not a quoted name: " << part << " in " << line;
            }
        }
        // The count is 4 with the colour set (macro, F5, set name and key colour lines) and 2
        // without it.
        EXPECT_EQ(naming, row.inColourFile ? 4u : 2u);
    }
}

TEST_F(ConfigColours, BadColourFieldsAreNamedWithTheirLines)
{
    const ConfigReadResult read = ReadConfigText(
        "format = 1\n[profile.1.colours]\nset = 10\n[profile.1.colours.sets.4]\ntool = 2\n"
        "[profile.1.colours.sets.4.keys]\nA = \"red\"\n\"Num 0\" = \"FF0000 base\"\nNope = "
        "\"FF0000\"\n",
        names);
    std::vector<int> lines;
    for (const ConfigProblem& p : read.errors)
        lines.push_back(p.line);
    EXPECT_EQ(lines, (std::vector<int>{3, 5, 7, 9}));
}

} // namespace
} // namespace hx1::test
