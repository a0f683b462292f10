// Runs the built hx1ctl against the simulated keyboard, as a user would.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Hx1ctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("hx1ctl-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "data");
        fs::create_directories(m_dir / "config");
        fs::create_directories(m_dir / "run");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs `tool` with the given arguments and device; the user's folders are the test's own.
    Outcome run(const std::string& arguments, const std::string& device = "",
                const fs::path& tool = fs::path(HX1_PROGRAM_DIR) / "hx1ctl")
    {
        std::string dev = device.empty() ? "sim:" + (m_dir / "keyboard.bin").string() : device;
        std::string command =
            "env XDG_DATA_HOME='" + (m_dir / "data").string() + "' XDG_CONFIG_HOME='" +
            (m_dir / "config").string() + "' XDG_RUNTIME_DIR='" + (m_dir / "run").string() +
            "' VELHUB_DEVICE='" + dev + "' '" + tool.string() + "' " + arguments + " >'" +
            (m_dir / "out").string() + "' 2>'" + (m_dir / "err").string() + "'";
        int status = std::system(command.c_str());
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadFile(m_dir / "out");
        outcome.err = ReadFile(m_dir / "err");
        return outcome;
    }

    fs::path m_dir;
};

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
