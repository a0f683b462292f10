// The profile and restore commands of hx1ctl against the simulated keyboard, run as a user
// would run the built tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hx1ctl_run.h"
#include "profiles/profile_file.h"
#include "profiles/profile_image.h"

namespace hx1 {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::ReadText;

// Uses the shared runner as it stands.
class ProfileCommands : public test::Hx1ctlRun {};

TEST_F(ProfileCommands, ShowsAndSetsTheActiveProfileCountingFromOne)
{
    // A fresh simulated keyboard starts on profile 1, and profiles are numbered from 1 in both
    // output and input.
    Outcome first = run("profile");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "Active profile: 1\n");

    Outcome set = run("profile 3");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "Active profile: 3\n");

    // --json prints the same value as one object.
    Outcome json = run("--json profile");
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "{\"activeProfile\":3}\n");
}

TEST_F(ProfileCommands, BadProfileNumbersAreUsageErrorsAndChangeNothing)
{
    // Selects profile 2 first, so any refused number that still wrote would show as a change from
    // 2.
    ASSERT_EQ(run("profile 2").exitCode, 0);
    // 0 and 4 lie outside 1..3. x, -1, 11 and a second number are refused as well, each with exit
    // 2 and a message.
    for (const std::string arguments :
         {"profile 0", "profile 4", "profile x", "profile 1 2", "profile -1", "profile 11"}) {
        Outcome o = run(arguments);
        EXPECT_EQ(o.exitCode, 2) << arguments;
        EXPECT_FALSE(o.err.empty()) << arguments;
    }
    EXPECT_EQ(run("profile").out, "Active profile: 2\n");
}

// A profile file with a key of each profile changed and two macros.
ProfileImage SampleFile()
{
    ProfileImage file;
    CreateDefaultImage(file);
    // RecordIndex takes a profile counted from 0 and a key code, so these three entries put one
    // change into each of the three profiles.
    const std::vector<std::pair<size_t, KeyEntry>> keys = {
        {RecordIndex(0, 0x1E), {kind::Disabled, 0, 0, 0, 0}},
        {RecordIndex(1, 0x1E), {kind::KeyOrMouse, 0, 0x02A, 0, 0}},
        {RecordIndex(2, 0x30), {kind::Macro, 0, 2, 0, 0}},
    };
    for (const auto& [index, entry] : keys) {
        file.body.entries[index] = entry;
    }
    // The vector's size is the macro count. Ids run from i+1, so they are 1 and 2.
    file.macros.resize(2);
    for (uint16_t i = 0; i < 2; ++i) {
        file.macros[i].id = static_cast<uint16_t>(i + 1);
        file.macros[i].setName(u"m");
        file.macros[i].setEventCount(2);
        // Each event is a delay, a key code and a direction, in the order the report tests build
        // MacroEvent. The second event has no delay.
        file.macros[i].events[0] = {30, 0x01E, 0};
        file.macros[i].events[1] = {0, 0x01E, 1};
    }
    return file;
}

TEST_F(ProfileCommands, RestoreWritesAllThreeProfilesAndTheMacros)
{
    ProfileImage file = SampleFile();
    const fs::path backup = m_dir / "backup.orv";
    ASSERT_TRUE(WriteProfileFile(backup, file));

    // restore writes the file's key tables and macros to the simulated keyboard.
    Outcome restored = run("restore " + quoted(backup));
    ASSERT_EQ(restored.exitCode, 0) << restored.err;

    const fs::path after = m_dir / "after.orv";
    // Reads the keyboard back through a snapshot and parses it with the same loader used for the
    // tool's files.
    ASSERT_EQ(run("snapshot " + quoted(after)).exitCode, 0);
    ProfileImage keyboard;
    ASSERT_TRUE(LoadProfileFile(after, keyboard));
    EXPECT_EQ(keyboard.macros.size(), 2u);
    // 3 * KeyEntriesPerGroup covers every record of all three profiles, not just the changed ones.
    for (size_t i = 0; i < 3 * KeyEntriesPerGroup; ++i) {
        KeyEntry a = keyboard.body.entries[i];
        KeyEntry b = file.body.entries[i];
        a.keyId = b.keyId = 0; // the keyboard keeps no key ids
        ASSERT_EQ(a, b) << "record " << i;
    }
}

TEST_F(ProfileCommands, RestoreOfAnInvalidFileSaysSoAndWritesNothing)
{
    ASSERT_EQ(run("snapshot " + quoted(m_dir / "before.orv")).exitCode, 0);
    std::ofstream(m_dir / "junk.orv") << "not a profile";

    // junk.orv is plain text, so restore must refuse it. The before and after snapshots must then
    // match byte for byte.
    Outcome o = run("restore " + quoted(m_dir / "junk.orv"));

    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("could not be restored"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("not restored"), std::string::npos) << o.err;
    ASSERT_EQ(run("snapshot " + quoted(m_dir / "after.orv")).exitCode, 0);
    EXPECT_EQ(ReadText(m_dir / "after.orv"), ReadText(m_dir / "before.orv"));
}

// Every command that writes or reads the keyboard exits 1 with a sentence naming the failed
// part when the keyboard refuses, drops or garbles a step, and never prints "#Error".
// Command numbers: 5 ReadMemory, 6 WriteMemory, 8 WriteKeyTable, 10 WriteMacroArea,
// 17 WriteKeyColours.
TEST_F(ProfileCommands, EveryFailedStepExitsOneNamingThePart)
{
    ProfileImage file = SampleFile();
    ASSERT_TRUE(WriteProfileFile(m_dir / "file.orv", file));
    // faults is the simulator's fault list: items separated by commas, each a fault kind with an
    // optional @ and command number and an optional # with the occurrence of that command's report
    // it hits.
    struct Case {
        const char* faults;
        const char* arguments;
        const char* names;
    };
    // status-ff makes the keyboard refuse a step, so the write itself fails. drop-write loses a
    // write, so the read-back check after it fails.
    const Case cases[] = {
        {"status-ff@10", "restore 'FILE'", "Writing the macro area failed"},
        {"drop-write", "restore 'FILE'", "Checking the macro area after the write failed"},
        {"status-ff@8#8,status-ff@8#9,status-ff@8#10", "restore 'FILE'",
         "Writing the key table of profile 2 failed"},
        {"drop-write@8", "restore 'FILE'", "Checking the key table of profile"},
        {"drop-write", "profile 2", "Setting the active profile failed"},
        {"status-ff@6", "lighting set brightness=2 speed=1", "brightness=2"},
        {"drop-write", "lighting set speed=1", "speed=1"},
        {"status-ff@6", "report-rate 2", "Writing the report rate failed"},
        {"status-ff@5", "lighting", "Reading the lighting records failed"},
        {"drop-write", "reset-lighting", "Resetting the lighting failed"},
        {"drop-write@17", "colours load 3", "Writing the key colours of set 3 failed"},
    };
    for (const Case& c : cases) {
        std::string arguments = c.arguments;
        // Puts the backup's path in place of FILE. 4 is the length of "FILE".
        if (const size_t at = arguments.find("FILE"); at != std::string::npos) {
            arguments.replace(at, 4, (m_dir / "file.orv").string());
        }
        // The snapshot runs without faults, since faults applies to every run until it is changed.
        faults.clear();
        ASSERT_EQ(run("snapshot " + quoted(m_dir / "before.orv")).exitCode, 0);
        faults = c.faults;
        Outcome o = run(arguments);
        // Each failed step exits 1, names the part in the error and keeps "#Error" out of the
        // output.
        EXPECT_EQ(o.exitCode, 1) << c.faults << " " << arguments << "\n" << o.out << o.err;
        EXPECT_NE(o.err.find(c.names), std::string::npos) << c.faults << "\n" << o.err;
        EXPECT_EQ(o.out.find("#Error"), std::string::npos) << c.faults << "\n" << o.out;
    }
}

// A file of `count` macros of `events` events each, keys of profile 1 playing the first
// eight.
ProfileImage MacroFile(size_t count, size_t events, uint16_t key)
{
    // Keys 0x10 to 0x17 of profile 1 play macros 1 to 8. The write-back test names those keys Q to
    // I.
    ProfileImage file;
    CreateDefaultImage(file);
    for (uint16_t i = 0; i < 8; ++i) {
        file.body.entries[RecordIndex(0, 0x10u + i)] = {kind::Macro, 1, i + 1u, 0, 0};
    }
    file.macros.resize(count);
    for (size_t i = 0; i < count; ++i) {
        file.macros[i].id = static_cast<uint16_t>(i + 1);
        file.macros[i].setName(u"m");
        file.macros[i].cycleCount = 1;
        file.macros[i].setEventCount(events);
        for (size_t e = 0; e < events; ++e) {
            // Each event waits 10 ms on the given key code, and its direction alternates with e %
            // 2.
            file.macros[i].events[e] = {10, key, static_cast<uint16_t>(e % 2)};
        }
    }
    return file;
}

// A keyboard holding 20 macros, a restore of another 20-macro file whose third macro-area
// report is refused: the keyboard's macros are written back, none is torn, and the user is
// told so.
TEST_F(ProfileCommands, RestoreRefusedPartWayLeavesTheKeyboardsMacrosAsTheyWere)
{
    // The two files differ in event count and key code, so a torn or half-written macro area would
    // show in the snapshot.
    ProfileImage held = MacroFile(20, 6, 0x01E);
    ProfileImage other = MacroFile(20, 9, 0x030);
    ASSERT_TRUE(WriteProfileFile(m_dir / "held.orv", held));
    ASSERT_TRUE(WriteProfileFile(m_dir / "other.orv", other));
    // held is restored first without faults, so its macros are the ones that must survive.
    ASSERT_EQ(run("restore " + quoted(m_dir / "held.orv")).exitCode, 0);
    ASSERT_EQ(run("snapshot " + quoted(m_dir / "before.orv")).exitCode, 0);

    // Refuses the third to fifth reports of command 10, the macro-area write, so restore stops
    // part way through it.
    faults = "status-ff@10#3,status-ff@10#4,status-ff@10#5";
    Outcome o = run("restore " + quoted(m_dir / "other.orv"));
    // Cleared before the snapshot run, which must read the keyboard without faults.
    faults.clear();

    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("Writing the macro area failed"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("written back"), std::string::npos) << o.err;
    ASSERT_EQ(run("snapshot " + quoted(m_dir / "after.orv")).exitCode, 0);
    // Equal snapshot bytes show that held's macros were written back whole.
    EXPECT_EQ(ReadText(m_dir / "after.orv"), ReadText(m_dir / "before.orv"));
}

// When the write-back is refused too, the message names the macros that changed and the
// keys that play them.
TEST_F(ProfileCommands, RestoreWhoseWriteBackFailsNamesTheMacrosAndKeys)
{
    ProfileImage held = MacroFile(20, 6, 0x01E);
    ProfileImage other = MacroFile(20, 9, 0x030);
    ASSERT_TRUE(WriteProfileFile(m_dir / "held.orv", held));
    ASSERT_TRUE(WriteProfileFile(m_dir / "other.orv", other));
    ASSERT_EQ(run("restore " + quoted(m_dir / "held.orv")).exitCode, 0);

    // Also refuses the seventh to ninth reports of command 10, so the write-back fails as well.
    faults = "status-ff@10#3,status-ff@10#4,status-ff@10#5,status-ff@10#7,status-ff@10#8,"
             "status-ff@10#9";
    Outcome o = run("restore " + quoted(m_dir / "other.orv"));
    faults.clear();

    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("back failed too"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Macro"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("profile 1:"), std::string::npos) << o.err;
    // The keys go by the names the rest of the tool gives them (Q W E R T Y U I play macros
    // 1 to 8), never by their codes.
    EXPECT_EQ(o.err.find("key 0x"), std::string::npos) << o.err;
    // 11 is the length of "profile 1: ", so first indexes the first key name after it.
    const size_t first = o.err.find("profile 1: ") + 11;
    ASSERT_LT(first, o.err.size()) << o.err;
    // That name is one of the letters given to keys 0x10 to 0x17, not a code.
    EXPECT_NE(std::string("QWERTYUI").find(o.err[first]), std::string::npos) << o.err;
}

TEST_F(ProfileCommands, RefusedMacroAreaLeavesEveryKeyTableAsItWas)
{
    // Refusing the macro-area write must leave the key tables of all profiles as they were, since
    // the whole snapshot is compared.
    ProfileImage file = SampleFile();
    ASSERT_TRUE(WriteProfileFile(m_dir / "file.orv", file));
    ASSERT_EQ(run("snapshot " + quoted(m_dir / "before.orv")).exitCode, 0);
    faults = "status-ff@10";
    EXPECT_EQ(run("restore " + quoted(m_dir / "file.orv")).exitCode, 1);
    faults.clear();
    ASSERT_EQ(run("snapshot " + quoted(m_dir / "after.orv")).exitCode, 0);
    EXPECT_EQ(ReadText(m_dir / "after.orv"), ReadText(m_dir / "before.orv"));
}

TEST_F(ProfileCommands, AKeyboardMemoryThatCannotBeSavedIsAFailure)
{
    // The device's memory file sits in folders that do not exist, so the change cannot be saved.
    // The command must exit 1 and must not print the success line.
    Outcome o = run("profile 2", "sim:" + (m_dir / "missing" / "dir" / "k.bin").string());
    EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
    EXPECT_NE(o.err.find("Setting the active profile failed"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("Active profile: 2"), std::string::npos) << o.out;
}

TEST_F(ProfileCommands, AMistypedFaultListStopsTheRun)
{
    // An unknown item in the fault list stops the tool with exit 3 and a message naming the item.
    faults = "status-ff@10,lsoe";
    Outcome o = run("profile");
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_NE(o.err.find("unknown fault \"lsoe\""), std::string::npos) << o.err;
}

} // namespace
} // namespace hx1
