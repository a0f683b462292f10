/*
 * Checks how focus rules are parsed, matched and written back, how a rule set picks a profile, and
 * how RuleStore reads and rewrites the [AUTOSWITCH] section of an INI file. Rule text is profile=N
 * followed by semicolon-separated field=value matchers, with an optional trailing off; a backslash
 * escapes ; and a leading ~, while an unescaped leading ~ in title makes it a regular expression.
 * The store reports bad lines by file line number, keeps them as "; not read:" comments on save
 * and leaves other sections alone. The last two tests cover reading a Windows program path from a
 * command line and finding a process's executable from its pid.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "focus/focus_rules.h"
#include "focus/process_info.h"
#include "focus/rule_store.h"
#include "shell/ini_file.h"
#include "support/scratch_files.h"

namespace hx1::focus {
namespace {

// An X11-style window whose class and instance differ, so class= rules can be checked against
// either one.
FocusedWindow Steam()
{
    FocusedWindow w;
    w.appId = "steam";
    w.windowClass = "Steam";
    w.instance = "steamwebhelper";
    w.title = "Steam - News (3)";
    w.executable = "/home/u/.steam/ubuntu12_64/steamwebhelper";
    return w;
}

// The process owning the window is a loader while windowsExecutable holds the program's Windows
// path; exe= rules are expected to match that path or its file name, not the loader.
FocusedWindow WineGame()
{
    FocusedWindow w;
    w.appId = "steam_app_1091500";
    w.windowClass = "steam_app_1091500";
    w.instance = "steam_app_1091500";
    w.title = "Cyberpunk 2077 (C) 2020 by CD Projekt RED";
    w.executable = "/home/u/.steam/steamapps/common/Proton 8.0/dist/bin/wine64-preloader";
    w.windowsExecutable = "Z:\\home\\u\\Games\\Cyberpunk\\bin\\x64\\Cyberpunk2077.exe";
    return w;
}

// Only appId, title and executable are set, with no class or instance.
FocusedWindow WaylandFirefox()
{
    FocusedWindow w;
    w.appId = "org.mozilla.firefox";
    w.title = "Halvora — Mozilla Firefox";
    w.executable = "/usr/lib/firefox-esr/firefox-esr";
    return w;
}

struct MatchCase {
    const char* name;
    const char* rule; // as stored
    FocusedWindow window;
    bool matches;
};

class RuleMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RuleMatching, MatchesAsTheRuleSays)
{
    std::string error;
    // ParseRule gives an empty result on bad text and puts the reason in error.
    auto rule = ParseRule(GetParam().rule, &error);
    ASSERT_TRUE(rule) << error;
    EXPECT_EQ(rule->matches(GetParam().window), GetParam().matches);
}

// Worked examples: app= compares the whole id ignoring case, so a leading part of it fails; class=
// also tries the instance and, with no class, the app id; exe= takes a file name or a whole path,
// not a leading part of the path; title= is a case-insensitive substring, or after ~ a regex
// searched with case ignored, so ^cyber\w+ \d{4} hits the title's start while ^Projekt does not;
// every matcher in a rule must hold. In the Windows path case each doubled backslash in the C++
// text becomes one escaped backslash in the rule text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleMatching,
    ::testing::Values(
        MatchCase{"AppIdIgnoresCase", "profile=1; app=STEAM", Steam(), true},
        MatchCase{"AppIdIsWhole", "profile=1; app=stea", Steam(), false},
        MatchCase{"ClassMatchesClass", "profile=1; class=steam", Steam(), true},
        MatchCase{"ClassMatchesInstance", "profile=1; class=SteamWebHelper", Steam(), true},
        MatchCase{"ClassOnWaylandIsTheAppId", "profile=1; class=org.mozilla.Firefox",
                  WaylandFirefox(), true},
        MatchCase{"ExeByFileName", "profile=1; exe=firefox-esr", WaylandFirefox(), true},
        MatchCase{"ExeByWholePath", "profile=1; exe=/usr/lib/firefox-esr/firefox-esr",
                  WaylandFirefox(), true},
        MatchCase{"ExeWholePathMustBeWhole", "profile=1; exe=/usr/lib/firefox-esr",
                  WaylandFirefox(), false},
        MatchCase{"WineGameByItsExe", "profile=1; exe=cyberpunk2077.EXE", WineGame(), true},
        MatchCase{"WineGameByWindowsPath",
                  "profile=1; exe=z:\\\\home\\\\u\\\\Games\\\\Cyberpunk\\\\bin\\\\x64\\\\"
                  "Cyberpunk2077.exe",
                  WineGame(), true},
        MatchCase{"WineLoaderIsNotTheGame", "profile=1; exe=game.exe", WineGame(), false},
        MatchCase{"TitleSubstringIgnoresCase", "profile=1; title=cyberpunk 2077", WineGame(), true},
        MatchCase{"TitleSubstringMissing", "profile=1; title=Witcher", WineGame(), false},
        MatchCase{"TitleRegex", "profile=1; title=~^cyber\\w+ \\d{4}", WineGame(), true},
        MatchCase{"TitleRegexAnchored", "profile=1; title=~^Projekt", WineGame(), false},
        MatchCase{"TitleWithSemicolon", "profile=1; title=News (3)", Steam(), true},
        MatchCase{"AllMatchersMustMatch", "profile=1; app=steam; title=Library", Steam(), false},
        MatchCase{"AllMatchersMatch", "profile=1; app=steam; class=steam; title=news", Steam(),
                  true},
        MatchCase{"ExeWithoutPidNeverMatches", "profile=1; exe=steamwebhelper",
                  FocusedWindow{"x11", "steam", "Steam", "", "", 0, "", ""}, false}),
    [](const auto& c) { return std::string(c.param.name); });

// The first rule would match by app but is off, so the second, index 1, wins with profile 2
// although the third also matches the title; no rule matches WineGame, which gives rule -1 and,
// without a default, no profile.
TEST(RuleOrder, FirstEnabledMatchChoosesElseTheDefault)
{
    RuleSet set;
    set.rules = {*ParseRule("profile=3; app=steam; off", nullptr),
                 *ParseRule("profile=2; class=steam", nullptr),
                 *ParseRule("profile=1; title=steam", nullptr)};
    MatchResult m = Match(set, Steam());
    EXPECT_EQ(m.rule, 1);
    EXPECT_EQ(m.profile, 2);

    m = Match(set, WineGame());
    EXPECT_EQ(m.rule, -1);
    EXPECT_EQ(m.profile, std::nullopt) << "default keep";
    set.defaultProfile = 3;
    EXPECT_EQ(Match(set, WineGame()).profile, 3);
}

TEST(RuleText, FormatThenParseGivesTheSameRule)
{
    // Each field holds characters the text form must escape: a ;, a backslash, and a title
    // starting with ~ that is not a regex.
    FocusRule odd;
    odd.appId = "a;b";
    odd.windowClass = "x\\y";
    odd.executable = "C:\\Games\\game.exe";
    odd.title = "~tilde; and \\ backslash";
    odd.profile = 3;
    odd.enabled = false;
    // A regex title containing ; must come back as a regex with the same pattern.
    FocusRule regex;
    regex.title = "^(Doom|Quake);\\s\\d+$";
    regex.titleIsRegex = true;
    regex.profile = 2;
    for (const FocusRule& rule : {odd, regex}) {
        std::string error;
        auto back = ParseRule(FormatRule(rule), &error);
        ASSERT_TRUE(back) << FormatRule(rule) << ": " << error;
        EXPECT_EQ(*back, rule) << FormatRule(rule);
    }
}

struct BadRule {
    const char* text;
    const char* says;
};

class BadRules : public ::testing::TestWithParam<BadRule> {};

// The error only has to contain the expected phrase.
TEST_P(BadRules, AreRefusedWithAReason)
{
    std::string error;
    EXPECT_FALSE(ParseRule(GetParam().text, &error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// A profile outside 1 to 3, no profile, no matcher, an unknown key or a bare word, a repeated
// field and a regex that does not compile are each refused.
INSTANTIATE_TEST_SUITE_P(Cases, BadRules,
                         ::testing::Values(BadRule{"app=steam", "names no profile"},
                                           BadRule{"profile=4; app=steam", "1, 2 or 3"},
                                           BadRule{"profile=0; app=steam", "1, 2 or 3"},
                                           BadRule{"profile=1", "nothing to match"},
                                           BadRule{"profile=1; colour=red", "not a field"},
                                           BadRule{"profile=1; app=a; app=b", "twice"},
                                           BadRule{"profile=1; title=~(unclosed", "not valid"},
                                           BadRule{"profile=1; maybe", "not a field"}));

std::filesystem::path Scratch(const std::string& name)
{
    return test::ScratchFile("hx1_focus_rules", name);
}
using test::ReadText;
using test::WriteText;

TEST(RuleStoreFile, BadLinesAreToldByLineAndTheRestIsKept)
{
    const auto file = Scratch("mrkb.ini");
    WriteText(file, "[LIGHT]\n"                       // 1
                    "Mode=3\n"                        // 2
                    "[AUTOSWITCH]\n"                  // 3
                    "Enabled=1\n"                     // 4
                    "Default=2\n"                     // 5
                    "Rule1=profile=3; app=steam\n"    // 6
                    "Rule2=profile=9; app=doom\n"     // 7
                    "just words\n"                    // 8
                    "Rule3=profile=1; title=~[\n"     // 9
                    "Rule4=profile=2; exe=game.exe\n" // 10
                    "Colour=red\n"                    // 11
                    "Rule1=profile=1; app=again\n");  // 12
    RuleStore store(file);
    RuleSet set;
    std::vector<RuleFileError> errors;
    std::string readError;
    ASSERT_TRUE(store.load(&set, &errors, &readError)) << readError;
    std::vector<size_t> lines;
    for (const auto& e : errors)
        lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<size_t>{7, 8, 9, 11, 12})) << store.describe(errors);
    EXPECT_NE(store.describe(errors).find("mrkb.ini:7: the profile is 1, 2 or 3"),
              std::string::npos)
        << store.describe(errors);
    ASSERT_EQ(set.rules.size(), 2u);
    EXPECT_EQ(set.rules[0].appId, "steam");
    EXPECT_EQ(set.rules[1].executable, "game.exe");
    EXPECT_EQ(set.defaultProfile, 2);

    // Saving keeps the other sections and every unread line, as a comment that says so.
    set.rules.erase(set.rules.begin());
    ASSERT_TRUE(store.save(set, &readError)) << readError;
    const std::string text = ReadText(file);
    EXPECT_EQ(text.rfind("[LIGHT]\nMode=3\n[AUTOSWITCH]\nEnabled=1\nDefault=2\n"
                         "Rule1=profile=2; exe=game.exe\n",
                         0),
              0u)
        << text;
    // Each refused line survives word for word behind the "; not read: " prefix.
    for (const char* kept :
         {"; not read: Rule2=profile=9; app=doom", "; not read: just words",
          "; not read: Rule3=profile=1; title=~[", "; not read: Rule1=profile=1; app=again"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;

    RuleSet again;
    errors.clear();
    // Reading back finds no errors, because the refused lines are now comments.
    ASSERT_TRUE(store.load(&again, &errors, &readError));
    EXPECT_TRUE(errors.empty()) << store.describe(errors);
    EXPECT_EQ(again.rules, set.rules);
}

TEST(RuleStoreFile, LaterSavesKeepTheUnreadLinesAndCommentsOfEarlierOnes)
{
    const auto file = Scratch("mrkb.ini");
    WriteText(file, "[AUTOSWITCH]\n"
                    "; games first\n"
                    "Rule1=profile=2; app=steam\n"
                    "Rule2=profile=9; app=doom\n");
    RuleStore store(file);
    std::string error;
    // Each save is a reader's load and write, as hx1ctl and the program do them in turn.
    for (bool enabled : {false, true, false}) {
        RuleSet set;
        std::vector<RuleFileError> errors;
        ASSERT_TRUE(store.load(&set, &errors, &error)) << error;
        set.enabled = enabled;
        ASSERT_TRUE(store.save(set, &error)) << error;
    }
    EXPECT_EQ(ReadText(file), "[AUTOSWITCH]\nEnabled=0\nDefault=keep\n"
                              "Rule1=profile=2; app=steam\n"
                              "; not read: Rule2=profile=9; app=doom\n"
                              "; games first\n");
}

TEST(RuleStoreFile, MissingFileIsTheEmptySetAndSavingCreatesIt)
{
    // Neither the file nor its folder exists yet: load still succeeds with an empty RuleSet, and
    // the save creates both.
    const auto file = Scratch("none/mrkb.ini");
    RuleStore store(file);
    RuleSet set;
    std::vector<RuleFileError> errors;
    std::string error;
    ASSERT_TRUE(store.load(&set, &errors, &error)) << error;
    EXPECT_EQ(set, RuleSet());
    set.rules.push_back(*ParseRule("profile=2; class=Firefox", nullptr));
    set.enabled = false;
    set.defaultProfile = 1;
    ASSERT_TRUE(store.save(set, &error)) << error;
    RuleSet back;
    ASSERT_TRUE(store.load(&back, &errors, &error));
    EXPECT_EQ(back, set);
}

TEST(RuleStoreFile, ReplacingTheSectionKeepsTheRestByteForByte)
{
    // Leading bytes before the first line, CRLF line ends, a lower-case [autoswitch] header and a
    // second [AUTOSWITCH] section.
    const std::string text = "\xEF\xBB\xBF; head\r\n[A]\r\nx=1\r\n[autoswitch]\r\nRule1=old\r\n"
                             "[B]\r\ny=2\r\n[AUTOSWITCH]\r\nDefault=1\r\n";
    // The first section whose name matches ignoring case gets the new lines, keeping its own
    // header spelling and the CRLF ends; the later duplicate section is dropped and every other
    // byte stays.
    auto out = ReplaceIniSectionText(text, "AUTOSWITCH", {"Enabled=0", "Default=keep"});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "\xEF\xBB\xBF; head\r\n[A]\r\nx=1\r\n[autoswitch]\r\nEnabled=0\r\n"
                    "Default=keep\r\n[B]\r\ny=2\r\n");
    // A replacement line holding a line break is refused with an empty result.
    EXPECT_FALSE(ReplaceIniSectionText(text, "AUTOSWITCH", {"a\nb"}));
}

TEST(ProcessInfo, WineCommandLineNamesTheWindowsProgram)
{
    using namespace std::string_literals;
    // Arguments are NUL-separated as in a process command line; a first argument that is a Windows
    // path comes back, while a Unix path or empty text gives an empty string.
    EXPECT_EQ(WindowsExecutableFromCommandLine("C:\\Games\\Doom.EXE\0-fullscreen\0"s),
              "C:\\Games\\Doom.EXE");
    EXPECT_EQ(WindowsExecutableFromCommandLine("/usr/bin/firefox\0--new\0"s), "");
    EXPECT_EQ(WindowsExecutableFromCommandLine(""), "");
}

TEST(ProcessInfo, OwnProcessResolvesToThisTest)
{
    FocusedWindow w;
    // The test's own pid resolves to the test binary; pid 0 resolves to nothing and clears the
    // executable set by the first call.
    w.pid = ::getpid();
    ResolveExecutable(w);
    EXPECT_EQ(std::filesystem::path(w.executable).filename(), "test_focus_rules");
    w.pid = 0;
    ResolveExecutable(w);
    EXPECT_EQ(w.executable, "");
}

} // namespace
} // namespace hx1::focus
