// The built program started from a folder of its own: without libVelhub.so beside it, it ends
// at once with exit code 0 and never reaches the tray.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    std::string errorOutput;
};

// Runs `program` with `environment`, reading its error output until it closes (the process
// has ended) or `limitMs` passes; a process still running then is killed.
RunResult RunProgram(const fs::path& program, const std::vector<std::string>& environment,
                     int limitMs)
{
    RunResult result;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> env;
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool closed = false;
    while (!closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{pipeEnds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            result.errorOutput.append(buffer, static_cast<size_t>(n));
        else
            closed = true;
    }
    ::close(pipeEnds[0]);
    if (!closed)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.finished = closed && WIFEXITED(status);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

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

} // namespace
