// The rules as the dialog edits them: the editor's fields, a rule filled from a picked window,
// and saving while another program writes the same file.
#include <gtest/gtest.h>

#include <filesystem>

#include "focus/rule_editing.h"
#include "focus/window_picker.h"
#include "support/scratch_files.h"

namespace hx1::focus {
namespace {

// Parses text and records a test failure when it is refused, returning an empty FocusRule so the
// test can go on.
FocusRule Rule(const char* text)
{
    std::string error;
    auto rule = ParseRule(text, &error);
    EXPECT_TRUE(rule) << text << ": " << error;
    return rule.value_or(FocusRule());
}

struct FieldsCase {
    const char* name;
    RuleFields fields;
    const char* stored; // FormatRule of the result, or nullptr when refused
    const char* reason; // part of the refusal
};

class EditorFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(EditorFields, BecomeTheRuleTheFileHoldsOrAreRefusedWithAReason)
{
    const FieldsCase& c = GetParam();
    std::string error;
    // Refused cases stop after checking the reason; accepted ones must format to exactly the
    // stored text.
    const auto rule = RuleFromFields(c.fields, &error);
    if (c.stored == nullptr) {
        EXPECT_FALSE(rule) << FormatRule(*rule);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(rule) << error;
    EXPECT_EQ(FormatRule(*rule), c.stored);
    // What the editor shows for the stored rule gives the same rule again.
    EXPECT_EQ(RuleFromFields(FieldsOf(*rule), nullptr), rule);
}

// Argument order follows RuleFields: app, class, exe, title, regex flag, profile, enabled; the
// defaults give an enabled profile-2 rule with a plain title.
RuleFields Fields(std::string app, std::string cls, std::string exe, std::string title,
                  bool regex = false, int profile = 2, bool enabled = true)
{
    return {std::move(app), std::move(cls), std::move(exe), std::move(title),
            regex,          profile,        enabled};
}

// Fields are trimmed, so a padded class is stored without its blanks and blanks or tabs alone
// count as empty. Stored order is app, class, exe, title, then off for a disabled rule; a ; in a
// title becomes \;, a regex title gets a ~ prefix and a plain title starting with ~ gets \~. A
// regex flag with no title leaves nothing to match, and a line break in a field is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorFields,
    ::testing::Values(
        FieldsCase{"Class", Fields("", " Steam ", "", ""), "profile=2; class=Steam", nullptr},
        FieldsCase{"All", Fields("steam", "Steam", "game.exe", "Doom; II", false, 3, false),
                   "profile=3; app=steam; class=Steam; exe=game.exe; title=Doom\\; II; off",
                   nullptr},
        FieldsCase{"Regex", Fields("", "", "", "^Doom( Eternal)?$", true),
                   "profile=2; title=~^Doom( Eternal)?$", nullptr},
        FieldsCase{"TildeTitle", Fields("", "", "", "~notes"), "profile=2; title=\\~notes",
                   nullptr},
        FieldsCase{"Empty", Fields(" ", "", "\t", ""), nullptr, "nothing to match"},
        FieldsCase{"RegexWithoutTitle", Fields("", "", "", "", true), nullptr, "nothing to match"},
        FieldsCase{"BadRegex", Fields("", "", "", "(unclosed", true), nullptr, "not valid"},
        FieldsCase{"Profile0", Fields("a", "", "", "", false, 0), nullptr, "1, 2 or 3"},
        FieldsCase{"Profile4", Fields("a", "", "", "", false, 4), nullptr, "1, 2 or 3"},
        FieldsCase{"LineBreak", Fields("a", "", "", "two\nlines"), nullptr, "line break"}),
    [](const auto& c) { return std::string(c.param.name); });

struct PickCase {
    const char* name;
    FocusedWindow window;
    const char* rule; // FormatRule of the filled fields
};

// The instance is set to the same text as the class.
FocusedWindow Window(std::string appId, std::string cls, std::string title, std::string exe = "",
                     std::string windowsExe = "")
{
    FocusedWindow w;
    w.appId = std::move(appId);
    w.windowClass = cls;
    w.instance = std::move(cls);
    w.title = std::move(title);
    w.executable = std::move(exe);
    w.windowsExecutable = std::move(windowsExe);
    return w;
}

class PickedWindow : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickedWindow, FillsARuleThatMatchesIt)
{
    const PickCase& c = GetParam();
    std::string error;
    // FieldsForWindow fills the fields for profile 3, and the rule built from them must match the
    // very window it came from.
    const auto rule = RuleFromFields(FieldsForWindow(c.window, 3), &error);
    ASSERT_TRUE(rule) << error;
    EXPECT_EQ(FormatRule(*rule), c.rule);
    EXPECT_TRUE(rule->matches(c.window));
}

// When the window has a class the rule uses it and no app id or title; with no class the app id is
// taken. The X11 case keeps only the class, not its Unix executable, while the Windows-program
// case adds the file name from windowsExecutable rather than the loader. With only an executable
// its file name is used, and with only a title the title, ; escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickedWindow,
    ::testing::Values(
        PickCase{"X11", Window("Steam", "Steam", "Steam - News", "/usr/bin/steam"),
                 "profile=3; class=Steam"},
        PickCase{"Wayland", Window("org.mozilla.firefox", "", "Mozilla Firefox"),
                 "profile=3; app=org.mozilla.firefox"},
        PickCase{"Wine",
                 Window("steam_app_1", "steam_app_1", "Cyberpunk", "/x/wine64-preloader",
                        "Z:\\Games\\bin\\Cyberpunk2077.exe"),
                 "profile=3; class=steam_app_1; exe=Cyberpunk2077.exe"},
        PickCase{"OnlyExecutable", Window("", "", "", "/opt/game/bin/game"), "profile=3; exe=game"},
        PickCase{"OnlyTitle", Window("", "", "Untitled; 1"), "profile=3; title=Untitled\\; 1"}),
    [](const auto& c) { return std::string(c.param.name); });

// merged holds the expected result, or no value when the two sides cannot be combined.
struct MergeCase {
    const char* name;
    RuleSet mine;
    RuleSet theirs;
    std::optional<RuleSet> merged;
};

// The common starting point: default profile 1 and two rules; both sides of every merge case are
// made from it.
RuleSet Base()
{
    RuleSet set;
    set.defaultProfile = 1;
    set.rules = {Rule("profile=2; class=Steam"), Rule("profile=3; app=doom")};
    return set;
}

// Applies change to a copy of set; nesting two calls applies both changes to Base().
template <class Change> RuleSet Changed(Change change, RuleSet set = Base())
{
    change(set);
    return set;
}

const auto TurnOff = [](RuleSet& s) { s.enabled = false; };
const auto Keep = [](RuleSet& s) { s.defaultProfile = std::nullopt; };
const auto AddRule = [](RuleSet& s) { s.rules.push_back(Rule("profile=1; exe=quake.exe")); };
const auto DropFirst = [](RuleSet& s) { s.rules.erase(s.rules.begin()); };

class Merging : public ::testing::TestWithParam<MergeCase> {};

// MergeRuleSets takes the base, then mine, then theirs.
TEST_P(Merging, TakesEachSidesChangeAndRefusesTwoChangesOfOnePart)
{
    const MergeCase& c = GetParam();
    EXPECT_EQ(MergeRuleSets(Base(), c.mine, c.theirs), c.merged);
}

// The enabled flag, the default profile and the rule list each count as one part. A part changed
// by one side takes that side's value, the same change on both sides is fine, and different
// changes to one part give no result; adding a rule and dropping another conflict because the
// whole list is one part.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merging,
    ::testing::Values(
        MergeCase{"OnlyMine", Changed(AddRule), Base(), Changed(AddRule)},
        MergeCase{"OnlyTheirs", Base(), Changed(TurnOff), Changed(TurnOff)},
        MergeCase{"DifferentParts", Changed(AddRule), Changed(TurnOff),
                  Changed(TurnOff, Changed(AddRule))},
        MergeCase{"DefaultAndRules", Changed(Keep), Changed(DropFirst),
                  Changed(Keep, Changed(DropFirst))},
        MergeCase{"SameChange", Changed(TurnOff), Changed(TurnOff), Changed(TurnOff)},
        MergeCase{"BothChangedTheRules", Changed(AddRule), Changed(DropFirst), std::nullopt},
        MergeCase{"BothChangedTheDefault", Changed([](RuleSet& s) { s.defaultProfile = 2; }),
                  Changed(Keep), std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

std::filesystem::path Scratch(const std::string& name)
{
    return test::ScratchFile("hx1_rule_editing", name);
}
using test::ReadText;
using test::WriteText;

const char* const Stored = "[PROFILES]\nFlip=1\n[AUTOSWITCH]\nEnabled=1\nDefault=keep\n"
                           "Rule1=profile=2; class=Steam\n"
                           "Rule2=profile=7; class=Broken\n"
                           "Rule3=profile=3; app=doom\n";

// The file as another program (hx1ctl rules, the tray item) writes it meanwhile.
void WriteElsewhere(const std::filesystem::path& file, const std::function<void(RuleSet&)>& change)
{
    // A RuleStore of its own, separate from the one inside RuleEditing, so the dialog can only see
    // this change through the file.
    RuleStore other(file);
    RuleSet set;
    std::vector<RuleFileError> errors;
    std::string error;
    ASSERT_TRUE(other.load(&set, &errors, &error)) << error;
    change(set);
    ASSERT_TRUE(other.save(set, &error)) << error;
}

TEST(RuleEditingFile, EditsAreSavedWithTheBadLinesKeptAndTheOtherSectionsUntouched)
{
    const auto file = Scratch("mrkb.ini");
    WriteText(file, Stored);
    RuleEditing editing{RuleStore(file)};
    std::string error;
    ASSERT_TRUE(editing.load(&error)) << error;
    EXPECT_NE(editing.fileProblems().find("mrkb.ini:7: the profile is 1, 2 or 3"),
              std::string::npos)
        << editing.fileProblems();
    ASSERT_EQ(editing.rules().rules.size(), 2u);
    EXPECT_FALSE(editing.modified());

    // From two rules [class, app]: adding the exe rule gives three, moving index 2 up gives
    // [class, exe, app], the top rule cannot move up nor the bottom one down, the class rule is
    // turned off and removing index 2 drops the app rule; a second remove at 2 is out of range.
    editing.add(Rule("profile=1; exe=quake.exe"));
    EXPECT_TRUE(editing.move(2, -1));
    EXPECT_FALSE(editing.move(0, -1));
    EXPECT_FALSE(editing.move(2, 1));
    EXPECT_TRUE(editing.setRuleEnabled(0, false));
    EXPECT_TRUE(editing.remove(2));
    EXPECT_FALSE(editing.remove(2));
    editing.setDefault(3);
    EXPECT_TRUE(editing.modified());

    ASSERT_EQ(editing.save(false, &error), RuleEditing::SaveResult::Saved) << error;
    EXPECT_FALSE(editing.modified());
    // Only [AUTOSWITCH] is rewritten: [PROFILES] stays, the rules are renumbered in their new
    // order and the refused line is kept as a comment.
    EXPECT_EQ(ReadText(file), "[PROFILES]\nFlip=1\n[AUTOSWITCH]\nEnabled=1\nDefault=3\n"
                              "Rule1=profile=2; class=Steam; off\n"
                              "Rule2=profile=1; exe=quake.exe\n"
                              "; not read: Rule2=profile=7; class=Broken\n");
}

TEST(RuleEditingFile, AChangeMadeElsewhereIsShownOrMergedOrAskedAboutNeverLost)
{
    const auto file = Scratch("mrkb.ini");
    WriteText(file, Stored);
    RuleEditing editing{RuleStore(file)};
    std::string error;
    ASSERT_TRUE(editing.load(&error)) << error;
    using Change = RuleEditing::FileChange;

    // Without edits the dialog shows the file's new rules at once.
    WriteElsewhere(file, [](RuleSet& s) { s.rules.pop_back(); });
    EXPECT_EQ(editing.fileChanged(&error), Change::Reloaded);
    EXPECT_EQ(editing.rules().rules.size(), 1u);
    // A second check reports nothing, as the reload already took in that version of the file.
    EXPECT_EQ(editing.fileChanged(&error), Change::None);

    // With edits, a change of another part is merged when the dialog saves.
    editing.add(Rule("profile=1; exe=quake.exe"));
    WriteElsewhere(file, [](RuleSet& s) { s.enabled = false; });
    // With an edit in hand the change is only noted: the dialog still shows its own two rules
    // until it saves.
    EXPECT_EQ(editing.fileChanged(&error), Change::Pending);
    EXPECT_TRUE(editing.changedElsewhere());
    EXPECT_EQ(editing.rules().rules.size(), 2u);
    ASSERT_EQ(editing.save(false, &error), RuleEditing::SaveResult::Saved) << error;
    // The save combined both: the other program's disabled flag plus the dialog's added rule.
    EXPECT_FALSE(editing.rules().enabled);
    EXPECT_EQ(editing.rules().rules.size(), 2u);
    EXPECT_FALSE(editing.changedElsewhere());

    // Both changed the rule list: nothing is written until the user chooses.
    editing.remove(0);
    WriteElsewhere(file, [](RuleSet& s) { s.rules.push_back(Rule("profile=3; title=Doom")); });
    const std::string theirs = ReadText(file);
    EXPECT_EQ(editing.save(false, &error), RuleEditing::SaveResult::Conflict);
    EXPECT_EQ(ReadText(file), theirs);
    EXPECT_TRUE(editing.modified());
    // Saving with true writes the dialog's one-rule list, the exe rule, over theirs, while the
    // disabled flag merged earlier stays.
    ASSERT_EQ(editing.save(true, &error), RuleEditing::SaveResult::Saved) << error;
    ASSERT_EQ(editing.rules().rules.size(), 1u);
    EXPECT_EQ(editing.rules().rules[0].executable, "quake.exe");
    EXPECT_FALSE(editing.rules().enabled);
}

TEST(RuleEditingFile, AFileThatCannotBeWrittenIsToldAndTheEditsStay)
{
    // A folder sits where the file should be, so reading and writing both fail.
    const auto file = Scratch("folder-in-the-way");
    std::filesystem::create_directories(file);
    RuleEditing editing{RuleStore(file)};
    std::string error;
    EXPECT_FALSE(editing.load(&error));
    EXPECT_FALSE(error.empty());
    editing.add(Rule("profile=1; app=a"));
    error.clear();
    EXPECT_EQ(editing.save(false, &error), RuleEditing::SaveResult::Failed);
    EXPECT_FALSE(error.empty());
    // The failed save leaves the edit in place and still modified, so it can be saved again.
    EXPECT_TRUE(editing.modified());
    EXPECT_EQ(editing.rules().rules.size(), 1u);
}

TEST(WindowPicking, TakesTheNextWindowNotThisProgramsOnce)
{
    // The picker is given this program's pid and app id.
    WindowPicker picker(4242, "example.halvora.hx1", false);
    std::vector<std::string> picked;
    // Before arm nothing is taken.
    EXPECT_FALSE(picker.offer(Window("steam", "Steam", "News")));
    picker.arm([&](const FocusedWindow& w) { picked.push_back(w.title); });
    FocusedWindow own = Window("x", "x", "own by pid");
    own.pid = 4242;
    EXPECT_FALSE(picker.offer(own));
    // Windows of this program, by pid or by app id in any case, are passed over and the picker
    // stays armed.
    EXPECT_FALSE(picker.offer(Window("Example.Halvora.HX1", "", "own by app id")));
    EXPECT_TRUE(picker.armed());
    EXPECT_TRUE(picker.offer(Window("doom", "Doom", "E1M1")));
    // One window is taken per arm; the next offer is refused.
    EXPECT_FALSE(picker.offer(Window("quake", "Quake", "E1M2")));
    EXPECT_EQ(picked, std::vector<std::string>{"E1M1"});

    picker.arm([&](const FocusedWindow& w) { picked.push_back(w.title); });
    // cancel disarms the picker without calling the callback.
    picker.cancel();
    EXPECT_FALSE(picker.offer(Window("quake", "Quake", "E1M3")));
    EXPECT_EQ(picked.size(), 1u);
}

} // namespace
} // namespace hx1::focus
