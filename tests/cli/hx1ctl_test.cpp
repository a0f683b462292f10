// Runs the built hx1ctl against the simulated keyboard, as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "hx1ctl_run.h"
#include "sim/emulator.h"
#include "velhub/control_socket.h"
#include "velhub/sim_backend.h"

namespace {

namespace fs = std::filesystem;
using hx1::test::Outcome;
using hx1::test::ReadText;

// Uses the shared runner unchanged, so each test gets its own folder and its own simulated
// keyboard memory.
class Hx1ctl : public hx1::test::Hx1ctlRun {};

TEST_F(Hx1ctl, InfoReadsTheSimulatedKeyboard)
{
    Outcome o = run("info");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // The simulated keyboard counts as one attached keyboard.
    EXPECT_NE(o.out.find("Keyboards attached: 1"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Macro capacity:"), std::string::npos);
    EXPECT_NE(o.out.find("Lighting effects:"), std::string::npos);
    // Effect names come from the shipped language file, not "#Error".
    EXPECT_EQ(o.out.find("#Error"), std::string::npos) << o.out;
}

// Beside a running program the tool attaches to that program's keyboard; its own end stops its
// reader while the library's callbacks still exist, so what it printed is not lost to a crash.
TEST_F(Hx1ctl, AttachesToARunningKeyboard)
{
    // SimBackend::start takes a sink, and this one ignores every input and presence callback.
    struct QuietSink : velhub::Sink {
        void onInput(velhub::Collection, const uint8_t*, size_t) override {}
        void onPresence(int) override {}
    } host;
    // Points this emulator at the same keyboard.bin that run() hands the tool as its sim: device.
    hx1::sim::EmulatorOptions options;
    options.memoryFile = m_dir / "keyboard.bin";
    auto emulator = std::make_shared<hx1::sim::Emulator>(options);
    velhub::SimBackend backend(emulator);
    ASSERT_TRUE(backend.start(host));
    // Serves control requests for this backend on a socket and is given the memory file path along
    // with it.
    velhub::ControlServer server(backend, options.memoryFile.string());
    std::string error;
    // The socket goes in the folder that run() gives the tool as XDG_RUNTIME_DIR. The growing
    // report count below shows the tool reached it there.
    ASSERT_TRUE(server.start((m_dir / "run" / "halvora-hx1-sim.sock").string(), &error)) << error;

    for (const char* command : {"info", "lighting"}) {
        // Counts the reports before each command, so the check after it sees only that command's
        // traffic.
        const unsigned seen = emulator->reportsSeen();
        Outcome o = run(command);
        EXPECT_EQ(o.exitCode, 0) << command << ": " << o.err;
        EXPECT_FALSE(o.out.empty()) << command;
        // Its reports reached the running program's keyboard, not an emulator of its own.
        EXPECT_GT(emulator->reportsSeen(), seen) << command;
    }
    // Stops the server, which was given the backend, before the backend itself.
    server.stop();
    backend.stop();
}

// Installed as bin/hx1ctl with lib/halvora-hx1/libVelhub.so and share/halvora-hx1/: the tool
// finds both from its own place.
TEST_F(Hx1ctl, InstalledLayoutFindsTheLibraryAndTheTexts)
{
    // HX1_PROGRAM_DIR is the build folder holding the built tool, the library and the language
    // file.
    const fs::path built(HX1_PROGRAM_DIR);
    const fs::path prefix = m_dir / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "halvora-hx1");
    fs::create_directories(prefix / "share" / "halvora-hx1");
    // Copies the three pieces into the installed layout under the test folder, so only their
    // places relative to the tool can lead it to them.
    fs::copy_file(built / "hx1ctl", prefix / "bin" / "hx1ctl");
    fs::copy_file(built / "libVelhub.so", prefix / "lib" / "halvora-hx1" / "libVelhub.so");
    fs::copy_file(built / "Lang0409.ini", prefix / "share" / "halvora-hx1" / "Lang0409.ini");
    // Passes the copied tool as run()'s third argument and keeps the default simulated device.
    Outcome o = run("info", "", prefix / "bin" / "hx1ctl");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("Keyboards attached: 1"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("#Error"), std::string::npos) << o.out;
}

TEST_F(Hx1ctl, SnapshotValidatesAndShows)
{
    fs::path file = m_dir / "backup.orv";
    // snapshot copies the keyboard's memory into a profile file of fixed size, which validate then
    // accepts.
    Outcome snap = run("snapshot '" + file.string() + "'");
    ASSERT_EQ(snap.exitCode, 0) << snap.err;
    EXPECT_EQ(fs::file_size(file), 32832u);

    Outcome valid = run("validate '" + file.string() + "'");
    EXPECT_EQ(valid.exitCode, 0) << valid.err;

    Outcome shown = run("--json show '" + file.string() + "'");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // rfind at position 0 checks that the JSON starts with profile 1 having no assigned keys, as
    // on a fresh simulated keyboard.
    EXPECT_EQ(shown.out.rfind("{\"profiles\":[{\"profile\":1,\"keys\":[]}", 0), 0u) << shown.out;
}

TEST_F(Hx1ctl, LightingChangesReachTheKeyboardAndBadArgumentsSendNothing)
{
    // Sets four values in one command. Later runs read them back from keyboard.bin.
    Outcome set = run("lighting set effect=5 brightness=3 colour=00ff80 random=0");
    ASSERT_EQ(set.exitCode, 0) << set.err;

    // A bad pair anywhere refuses the whole line: brightness stays 3.
    Outcome bad = run("lighting set brightness=1 direction=sideways");
    EXPECT_EQ(bad.exitCode, 2);
    // The error names the refused value.
    EXPECT_NE(bad.err.find("sideways"), std::string::npos) << bad.err;

    Outcome shown = run("lighting");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // Effect 5 is shown with its name from the language file. The colour given as 00ff80 comes
    // back in upper case.
    EXPECT_NE(shown.out.find("effect: 5 (Breathing)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("brightness: 3"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("random: 0"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("00FF80"), std::string::npos) << shown.out;

    // Rate 1 shows as 250 Hz. 4 lies outside the numbering the help gives, from 0 = 125 Hz to 3 =
    // 1000 Hz, so it exits 2.
    ASSERT_EQ(run("report-rate 1").exitCode, 0);
    EXPECT_NE(run("lighting").out.find("report rate: 1 (250 Hz)"), std::string::npos);
    EXPECT_EQ(run("report-rate 4").exitCode, 2);

    // reset-lighting prints the record it restored. The trailing space in "effect: 1 " keeps a
    // two-digit effect from matching.
    Outcome reset = run("reset-lighting");
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_NE(reset.out.find("effect: 1 "), std::string::npos) << reset.out;
    EXPECT_NE(reset.out.find("brightness: 4"), std::string::npos) << reset.out;
}

TEST_F(Hx1ctl, ColourSetsAreListedAndLoaded)
{
    Outcome listed = run("colours");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The listing marks the selected set with "* ", and a fresh keyboard has set 0 selected.
    EXPECT_NE(listed.out.find("colour sets of profile 1:"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("* 0 "), std::string::npos) << listed.out;

    Outcome loaded = run("colours load 3");
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("* 3 "), std::string::npos) << loaded.out;
    // A separate run still shows set 3, so the choice was stored in the keyboard's memory.
    EXPECT_NE(run("colours").out.find("* 3 "), std::string::npos) << "the choice is kept";
    // Set 10 is outside the accepted sets, so this is a usage error.
    EXPECT_EQ(run("colours load 10").exitCode, 2);
}

TEST_F(Hx1ctl, ErrorsAreSentencesWithTheirExitCodes)
{
    // junk.orv holds plain text, not a profile. lonely/ gets a copy of the tool with no library
    // beside it.
    std::ofstream(m_dir / "junk.orv") << "not a profile";
    fs::path lonely = m_dir / "lonely";
    fs::create_directories(lonely);
    fs::copy_file(fs::path(HX1_PROGRAM_DIR) / "hx1ctl", lonely / "hx1ctl");

    struct Case {
        std::string arguments;
        std::string device;
        fs::path tool;
        int exitCode;
        std::string message;
    };
    // Exit code 1 means a file failed, 2 a malformed command line, and 3 no keyboard or no vendor
    // library. The device "hidraw" turns from the simulator to real hidraw nodes, and none of them
    // is expected to belong to the keyboard.
    const std::vector<Case> cases = {
        {"validate '" + (m_dir / "junk.orv").string() + "'", "", {}, 1, "not a valid profile file"},
        {"validate '" + (m_dir / "absent.orv").string() + "'", "", {}, 1, "no such file"},
        {"frobnicate", "", {}, 2, "Unknown command 'frobnicate'"},
        {"show", "", {}, 2, "'show' takes one file"},
        {"info", "hidraw", {}, 3, "No HX-1 keyboard is attached"},
        {"devices", "hidraw", {}, 3, "no hidraw node belongs to a USB device 0C45:5004"},
        {"devices now", "", {}, 2, "'devices' takes no arguments"},
        {"info", "", lonely / "hx1ctl", 3, "vendor library could not be loaded"},
    };
    for (const Case& c : cases) {
        Outcome o =
            c.tool.empty() ? run(c.arguments, c.device) : run(c.arguments, c.device, c.tool);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.arguments << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.arguments << "\n" << o.err;
    }
}

TEST_F(Hx1ctl, ReportRateHasOneNumberingShownWithItsRate)
{
    // Report rate 3 is named with its rate, 1000 Hz, everywhere it is shown, and in JSON as two
    // fields.
    Outcome set = run("report-rate 3");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.out.find("Report rate 3 (1000 Hz) set."), std::string::npos) << set.out;
    EXPECT_NE(run("info").out.find("report rate 3 (1000 Hz)"), std::string::npos);
    EXPECT_NE(run("lighting").out.find("report rate: 3 (1000 Hz)"), std::string::npos);
    EXPECT_NE(run("--json info").out.find("\"reportRate\":3,\"reportRateHz\":1000"),
              std::string::npos);
}

TEST_F(Hx1ctl, HelpSaysWhatEachValueMeansAndFollowsAnyCommand)
{
    // The last phrase spans a wrapped line of the help, so it checks the wrapping as well.
    const std::string usage = run("--help").out;
    for (const char* meaning :
         {"0 (fastest) to 5 (slowest)", "0 (dimmest) to 5 (brightest)", "0 = 125 Hz", "3 = 1000 Hz",
          "report\n                   rate back to 0"})
        EXPECT_NE(usage.find(meaning), std::string::npos) << meaning;
    struct Row {
        std::string arguments;
        std::string shows;
    };
    // --help or -h after any command, even behind --json, prints the usage from its first byte and
    // exits 0. Each row names a part of that command's help.
    const std::vector<Row> rows = {{"info --help", "  info "},
                                   {"lighting set --help", "speed=N"},
                                   {"report-rate --help", "1 = 250 Hz"},
                                   {"--json validate -h", "  validate FILE"}};
    for (const Row& row : rows) {
        Outcome o = run(row.arguments);
        EXPECT_EQ(o.exitCode, 0) << row.arguments << "\n" << o.err;
        EXPECT_EQ(o.out.rfind("Usage: hx1ctl", 0), 0u) << o.out;
        EXPECT_NE(o.out.find(row.shows), std::string::npos) << row.arguments << "\n" << o.out;
    }
    // An unknown command stays a usage error even with --help.
    EXPECT_EQ(run("frobnicate --help").exitCode, 2);
}

TEST_F(Hx1ctl, RefusedFilesNameTheFileAndTheFirstReasonOnce)
{
    const fs::path good = m_dir / "good.orv";
    // A snapshot of the fresh keyboard gives a valid file in which to break one field at a time.
    ASSERT_EQ(run("snapshot '" + good.string() + "'").exitCode, 0);
    const std::string bytes = ReadText(good);
    ASSERT_EQ(bytes.size(), 32832u);
    struct Row {
        const char* name;
        std::function<void(std::string&)> breakIt;
        std::string reason;
    };
    // Each row breaks one field and gives the reason the tool must name. The offsets are those the
    // tool's messages quote.
    const std::vector<Row> rows = {
        {"short", [](std::string& b) { b.resize(100); }, "100 bytes, fewer than the 32832"},
        {"magic", [](std::string& b) { b[0] = 'X'; }, "the magic word at offset 0 is"},
        {"version", [](std::string& b) { b[6] = 9; }, "the version at offset 6 is 9, not 1"},
        {"checksum", [](std::string& b) { b[31] = static_cast<char>(b[31] + 1); },
         "the header checksum at offset 31"},
        {"macros", [](std::string& b) { b[14] = 1; }, "the total length at offset 8"},
    };
    for (const Row& row : rows) {
        // Every row starts again from the intact bytes, so only one field is wrong in each file.
        std::string broken = bytes;
        row.breakIt(broken);
        const fs::path file = m_dir / (std::string(row.name) + ".orv");
        std::ofstream(file, std::ios::binary) << broken;
        for (const char* command : {"validate", "show"}) {
            Outcome o = run(std::string(command) + " '" + file.string() + "'");
            EXPECT_EQ(o.exitCode, 1) << row.name;
            // The message starts with the path and "not a valid profile file: ". A single newline
            // in all means one line carrying only the first reason.
            EXPECT_EQ(o.err.rfind(file.string() + ": not a valid profile file: ", 0), 0u)
                << row.name << "\n"
                << o.err;
            EXPECT_NE(o.err.find(row.reason), std::string::npos) << row.name << "\n" << o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        }
    }
    // A missing file reads the same to every command, and says that reading failed.
    const fs::path absent = m_dir / "absent.orv";
    for (const char* command : {"validate", "show"}) {
        Outcome o = run(std::string(command) + " '" + absent.string() + "'");
        // validate and show give the same exact message for a missing file.
        EXPECT_EQ(o.err, absent.string() + ": reading failed: no such file.\n") << command;
    }
    // The target's folder does not exist, so snapshot fails and names the folder as the cause.
    const fs::path nowhere = m_dir / "no-folder" / "snap.orv";
    Outcome snap = run("snapshot '" + nowhere.string() + "'");
    EXPECT_NE(snap.exitCode, 0);
    EXPECT_NE(snap.err.find("Writing " + nowhere.string() + " failed: the folder"),
              std::string::npos)
        << snap.err;
}

} // namespace
