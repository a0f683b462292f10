// Runs the built hx1ctl against the simulated keyboard, as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hx1ctl_run.h"

namespace {

namespace fs = std::filesystem;
using hx1::test::Outcome;
using hx1::test::ReadText;

class Hx1ctl : public hx1::test::Hx1ctlRun {};

TEST_F(Hx1ctl, InfoReadsTheSimulatedKeyboard)
{
    Outcome o = run("info");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("Keyboards attached: 1"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Macro capacity:"), std::string::npos);
    EXPECT_NE(o.out.find("Lighting effects:"), std::string::npos);
    // Effect names come from the shipped language file, not "#Error".
    EXPECT_EQ(o.out.find("#Error"), std::string::npos) << o.out;
}

// Installed as bin/hx1ctl with lib/halvora-hx1/libVelhub.so and share/halvora-hx1/: the tool
// finds both from its own place.
TEST_F(Hx1ctl, InstalledLayoutFindsTheLibraryAndTheTexts)
{
    const fs::path built(HX1_PROGRAM_DIR);
    const fs::path prefix = m_dir / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "halvora-hx1");
    fs::create_directories(prefix / "share" / "halvora-hx1");
    fs::copy_file(built / "hx1ctl", prefix / "bin" / "hx1ctl");
    fs::copy_file(built / "libVelhub.so", prefix / "lib" / "halvora-hx1" / "libVelhub.so");
    fs::copy_file(built / "Lang0409.ini", prefix / "share" / "halvora-hx1" / "Lang0409.ini");
    Outcome o = run("info", "", prefix / "bin" / "hx1ctl");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("Keyboards attached: 1"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("#Error"), std::string::npos) << o.out;
}

TEST_F(Hx1ctl, SnapshotValidatesAndShows)
{
    fs::path file = m_dir / "backup.orv";
    Outcome snap = run("snapshot '" + file.string() + "'");
    ASSERT_EQ(snap.exitCode, 0) << snap.err;
    EXPECT_EQ(fs::file_size(file), 32832u);

    Outcome valid = run("validate '" + file.string() + "'");
    EXPECT_EQ(valid.exitCode, 0) << valid.err;

    Outcome shown = run("--json show '" + file.string() + "'");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("{\"profiles\":[{\"profile\":1,\"keys\":[]}", 0), 0u) << shown.out;
}

TEST_F(Hx1ctl, LightingChangesReachTheKeyboardAndBadArgumentsSendNothing)
{
    Outcome set = run("lighting set effect=5 brightness=3 colour=00ff80 random=0");
    ASSERT_EQ(set.exitCode, 0) << set.err;

    // A bad pair anywhere refuses the whole line: brightness stays 3.
    Outcome bad = run("lighting set brightness=1 direction=sideways");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("sideways"), std::string::npos) << bad.err;

    Outcome shown = run("lighting");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("effect: 5 (Breathing)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("brightness: 3"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("random: 0"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("00FF80"), std::string::npos) << shown.out;

    ASSERT_EQ(run("report-rate 1").exitCode, 0);
    EXPECT_NE(run("lighting").out.find("report rate: 1"), std::string::npos);
    EXPECT_EQ(run("report-rate 4").exitCode, 2);

    Outcome reset = run("reset-lighting");
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_NE(reset.out.find("effect: 1 "), std::string::npos) << reset.out;
    EXPECT_NE(reset.out.find("brightness: 4"), std::string::npos) << reset.out;
}

TEST_F(Hx1ctl, ColourSetsAreListedAndLoaded)
{
    Outcome listed = run("colours");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("colour sets of profile 1:"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("* 0 "), std::string::npos) << listed.out;

    Outcome loaded = run("colours load 3");
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("* 3 "), std::string::npos) << loaded.out;
    EXPECT_NE(run("colours").out.find("* 3 "), std::string::npos) << "the choice is kept";
    EXPECT_EQ(run("colours load 10").exitCode, 2);
}

TEST_F(Hx1ctl, ErrorsAreSentencesWithTheirExitCodes)
{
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

} // namespace
