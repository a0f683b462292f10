// hx1ctl rules: each form run as a user runs it, on the settings file of the test's folder.
#include <gtest/gtest.h>

#include <fstream>

#include "hx1ctl_run.h"

namespace hx1::test {
namespace {

// Adds to the shared runner the path of the settings file the rules commands read and write, and a
// way to seed that file before a run.
class RulesCommand : public Hx1ctlRun {
protected:
    // Both writeSettings and the final file checks use this path under the test folder's data
    // directory.
    std::filesystem::path settings() const { return m_dir / "data" / "Halvora HX-1" / "mrkb.ini"; }
    void writeSettings(const std::string& text)
    {
        // The stream below does not create missing folders, so without this the seeded text would
        // never reach the file.
        std::filesystem::create_directories(settings().parent_path());
        // Binary mode writes each \n unchanged, so the exact-text comparisons hold on every
        // platform.
        std::ofstream(settings(), std::ios::binary) << text;
    }
};

// The steps run in order on one settings file, so each step sees what the earlier ones stored.
TEST_F(RulesCommand, EachFormChangesTheStoredRulesAsItSays)
{
    struct Step {
        const char* arguments;
        int exitCode;
        const char* listing; // what stdout then holds (changes print the new list)
    };
    // Listings are matched as substrings. The enable step only checks that a second rule line
    // follows rule 1, and a refusal's empty listing always matches.
    const Step steps[] = {
        {"rules", 0, "Automatic switching: on\nDefault: keep the active profile\nNo rules.\n"},
        {"rules add --class Steam 2", 0, "1  profile=2; class=Steam\n"},
        {"rules add --exe game.exe --title-regex '^Doom' --at 1 3", 0,
         "1  profile=3; exe=game.exe; title=~^Doom\n2  profile=2; class=Steam\n"},
        {"rules move 1 2", 0,
         "1  profile=2; class=Steam\n2  profile=3; exe=game.exe; title=~^Doom\n"},
        {"rules disable 1", 0, "1  profile=2; class=Steam; off\n"},
        {"rules enable 1", 0, "1  profile=2; class=Steam\n2"},
        {"rules default 1", 0, "Default: profile 1\n"},
        {"rules off", 0, "Automatic switching: off\n"},
        {"rules remove 2", 0, "1  profile=2; class=Steam\n"},
        // Refusals change nothing.
        {"rules add 2", 2, ""},
        {"rules add --app x 4", 2, ""},
        {"rules add --title-regex '(' 1", 2, ""},
        {"rules remove 2", 2, ""},
        {"rules move 1 0", 2, ""},
        {"rules default 0", 2, ""},
        {"rules sideways", 2, ""},
        {"rules", 0, "Automatic switching: off\nDefault: profile 1\n1  profile=2; class=Steam\n"},
    };
    for (const Step& step : steps) {
        const Outcome o = run(step.arguments);
        EXPECT_EQ(o.exitCode, step.exitCode) << step.arguments << "\n" << o.err;
        // Finding an empty string always succeeds, so for refusals only the exit code and stderr
        // are really checked.
        EXPECT_NE(o.out.find(step.listing), std::string::npos) << step.arguments << "\n" << o.out;
        // Every refusal (exit code 2) must explain itself on stderr.
        if (step.exitCode != 0) {
            EXPECT_FALSE(o.err.empty()) << step.arguments;
        }
    }
    // The refusals left the file as the last accepted step stored it: switching off, default
    // profile 1, one rule.
    EXPECT_EQ(ReadText(settings()),
              "[AUTOSWITCH]\nEnabled=0\nDefault=1\nRule1=profile=2; class=Steam\n");
}

TEST_F(RulesCommand, BadLinesAreNamedAndKeptWhenAnotherRuleIsAdded)
{
    writeSettings("[LIGHT]\nEffect=2\n[AUTOSWITCH]\nRule1=profile=7; app=x\nRule2=profile=1; "
                  "app=ok\n");
    Outcome o = run("rules");
    EXPECT_EQ(o.exitCode, 0);
    // An unreadable rule is reported with its file and line but does not fail the command, and the
    // good rule is listed as rule 1.
    EXPECT_NE(o.err.find("mrkb.ini:4: the profile is 1, 2 or 3"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("1  profile=1; app=ok\n"), std::string::npos) << o.out;

    // Adding a rule rewrites the section: Enabled and Default are filled in, the good rule keeps
    // number 1, and the unreadable line is kept at the end as a "; not read:" comment.
    o = run("rules add --app new 2");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(ReadText(settings()),
              "[LIGHT]\nEffect=2\n[AUTOSWITCH]\nEnabled=1\nDefault=keep\nRule1=profile=1; "
              "app=ok\nRule2=profile=2; app=new\n; not read: Rule1=profile=7; app=x\n");
}

// With neither display variable set, no watcher can start, and the command exits with 1 rather
// than the refusals' 2.
TEST_F(RulesCommand, FocusWithoutADesktopSaysSo)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const Outcome o = run("focus");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("No focus watcher works on this desktop"), std::string::npos) << o.err;
}

} // namespace
} // namespace hx1::test
