// The built program started from a folder of its own: without libVelhub.so beside it, it ends
// at once with exit code 0 and never reaches the tray; with it, it stays in the tray until
// "/Kill".
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spawned_program.h"

namespace {

namespace fs = std::filesystem;

using namespace hx1::testing;

class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/hx1-app-start-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
        const fs::path built(HX1_PROGRAM_DIR);
        ASSERT_TRUE(fs::exists(built / "halvora-hx1"));
        fs::create_directories(m_folder / "bin");
        fs::copy_file(built / "halvora-hx1", m_folder / "bin" / "halvora-hx1");
        fs::copy(built / "Skins", m_folder / "bin" / "Skins", fs::copy_options::recursive);
        fs::create_directories(m_folder / "runtime");
        fs::permissions(m_folder / "runtime", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::vector<std::string> environment() const
    {
        const std::string f = m_folder.string();
        return {"QT_QPA_PLATFORM=offscreen",
                "HX1_EXIT_WHEN_READY=1",
                "VELHUB_DEVICE=sim",
                "HOME=" + f,
                "XDG_DATA_HOME=" + f + "/data",
                "XDG_CONFIG_HOME=" + f + "/config",
                "XDG_RUNTIME_DIR=" + f + "/runtime",
                "PATH=/usr/bin:/bin"};
    }

    fs::path m_folder;
};

TEST_F(ProgramStartTest, EndsSilentlyWithoutTheVendorLibraryAndStartsWithIt)
{
    struct Row {
        bool withLibrary;
        bool reachesTray;
    };
    const Row rows[] = {{false, false}, {true, true}};
    for (const Row& row : rows) {
        if (row.withLibrary)
            fs::copy_file(fs::path(HX1_PROGRAM_DIR) / "libVelhub.so",
                          m_folder / "bin" / "libVelhub.so");
        const RunResult run = RunProgram(m_folder / "bin" / "halvora-hx1", environment(), 30000);
        EXPECT_TRUE(run.finished) << row.withLibrary;
        EXPECT_EQ(run.exitCode, 0) << row.withLibrary << "\n" << run.errorOutput;
        EXPECT_EQ(run.errorOutput.find("tray-ready") != std::string::npos, row.reachesTray)
            << row.withLibrary << "\n"
            << run.errorOutput;
    }
}

// The installed layout: the program in bin/, its library in lib/halvora-hx1/ and its resources
// in share/halvora-hx1/, found from the executable's own place whatever the prefix.
TEST_F(ProgramStartTest, InstalledLayoutFindsItsLibraryAndResources)
{
    const fs::path built(HX1_PROGRAM_DIR);
    const fs::path prefix = m_folder / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "halvora-hx1");
    fs::create_directories(prefix / "share" / "halvora-hx1");
    fs::copy_file(built / "halvora-hx1", prefix / "bin" / "halvora-hx1");
    fs::copy(built / "Skins", prefix / "share" / "halvora-hx1" / "Skins",
             fs::copy_options::recursive);
    fs::copy(built / "Icons", prefix / "share" / "halvora-hx1" / "Icons",
             fs::copy_options::recursive);
    fs::copy_file(built / "Lang0409.ini", prefix / "share" / "halvora-hx1" / "Lang0409.ini");

    // Without the library in lib/halvora-hx1 the program ends silently; with it, it starts.
    const RunResult bare = RunProgram(prefix / "bin" / "halvora-hx1", environment(), 30000);
    EXPECT_TRUE(bare.finished);
    EXPECT_EQ(bare.errorOutput.find("tray-ready"), std::string::npos) << bare.errorOutput;
    fs::copy_file(built / "libVelhub.so", prefix / "lib" / "halvora-hx1" / "libVelhub.so");
    const RunResult run = RunProgram(prefix / "bin" / "halvora-hx1", environment(), 30000);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("tray-ready"), std::string::npos) << run.errorOutput;
}

// Hiding the window (here: the keyboard unplugged) leaves the program in the tray; only Exit or
// "/Kill" ends it, and "/Kill" needs no display.
TEST_F(ProgramStartTest, HiddenWindowKeepsTheProgramRunningUntilKill)
{
    const fs::path built(HX1_PROGRAM_DIR);
    fs::copy_file(built / "libVelhub.so", m_folder / "bin" / "libVelhub.so");
    std::vector<std::string> env = environment();
    env.erase(std::find(env.begin(), env.end(), "HX1_EXIT_WHEN_READY=1"));
    env.push_back("HX1_REPORT_READY=1");
    Child first = Spawn(m_folder / "bin" / "halvora-hx1", {}, env);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(ReadErrorUntil(first, "tray-ready", 30000)) << first.errorOutput;

    const RunResult unplug = RunProgram(built / "hx1-simctl", env, 10000, {"unplug"});
    EXPECT_EQ(unplug.exitCode, 0) << unplug.errorOutput;
    // Still running a while after the window was hidden.
    EXPECT_FALSE(ReadErrorUntil(first, "never printed", 1500));
    EXPECT_GE(first.errorPipe, 0) << "the program ended when its window was hidden\n"
                                  << first.errorOutput;

    // "/Kill" from a console: no display and no platform named.
    std::vector<std::string> console = env;
    console.erase(std::find(console.begin(), console.end(), "QT_QPA_PLATFORM=offscreen"));
    const RunResult kill =
        RunProgram(m_folder / "bin" / "halvora-hx1", console, 30000, {"/Kill"});
    EXPECT_EQ(kill.exitCode, 0) << kill.errorOutput;
    const RunResult end = Finish(first, 30000);
    EXPECT_TRUE(end.finished) << end.errorOutput;
    EXPECT_EQ(end.exitCode, 0) << end.errorOutput;
}

} // namespace
