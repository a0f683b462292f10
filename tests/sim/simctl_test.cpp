/*
 * Runs the hx1-simctl program from the build's program folder against an in-process keyboard's
 * control socket and checks its replies, exit codes and effects on the emulator. RunSimctl passes
 * the socket path through VELHUB_SIM_SOCKET and merges stderr into the captured output. It reports
 * -1 when the shell cannot be started or the child does not exit normally. The keyboard lives in
 * an inner scope, so the last command runs after its socket has closed and expects exit code 2.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "sim/in_process.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

Outcome RunSimctl(const fs::path& socket, const std::string& args)
{
    const std::string cmd = "VELHUB_SIM_SOCKET='" + socket.string() +
                            "' '" HX1_PROGRAM_DIR "/hx1-simctl' " + args + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return {-1, {}};
    std::string out;
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        out += buffer.data();
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Simctl, DrivesTheEmulatorThroughItsSocket)
{
    // The process id keeps concurrent runs in separate folders.
    const fs::path dir = fs::temp_directory_path() / ("hx1-simctl-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path socket = dir / "sim.sock";
    {
        hx1::sim::InProcessKeyboard::Options options;
        options.controlSocket = socket.string();
        hx1::sim::InProcessKeyboard kb(options);
        ASSERT_TRUE(kb.controlSocketOpen());

        auto r = RunSimctl(socket, "fault lose 2");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, "ok\n");
        EXPECT_EQ(kb.emulator().faults().loseAnswers, 2u);

        r = RunSimctl(socket, "unplug");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(kb.emulator().plugged());

        r = RunSimctl(socket, "dance");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output.rfind("error unknown command dance", 0), 0u) << r.output;
    }
    auto r = RunSimctl(socket, "plug");
    EXPECT_EQ(r.exitCode, 2) << "nobody listens once the keyboard is gone";
    fs::remove_all(dir);
}

} // namespace
