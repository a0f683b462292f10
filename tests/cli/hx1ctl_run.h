// Runs the built hx1ctl as a user would: in the test's own user folders, against a simulated
// keyboard whose memory lives in a file, so that one run sees what the previous one wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace hx1::test {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A fresh folder per test (removed afterwards) with the user's data, config and runtime
/// folders inside it; `run` starts the tool there and collects its exit code and output.
class Hx1ctlRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("hx1ctl-" + std::string(info->test_suite_name()) + "-" +
                 std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(m_dir);
        for (const char* sub : {"data", "config", "run"})
            std::filesystem::create_directories(m_dir / sub);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    /// Runs `tool` with the given arguments; an empty `device` means the simulated keyboard
    /// with its memory in the test folder's "keyboard.bin".
    Outcome run(const std::string& arguments, const std::string& device = "",
                const std::filesystem::path& tool = std::filesystem::path(HX1_PROGRAM_DIR) /
                                                    "hx1ctl")
    {
        const std::string dev =
            device.empty() ? "sim:" + (m_dir / "keyboard.bin").string() : device;
        const std::string command =
            "env XDG_DATA_HOME='" + (m_dir / "data").string() + "' XDG_CONFIG_HOME='" +
            (m_dir / "config").string() + "' XDG_RUNTIME_DIR='" + (m_dir / "run").string() +
            "' VELHUB_DEVICE='" + dev + "' VELHUB_SIM_FAULTS='" + faults + "' '" +
            tool.string() + "' " + arguments + " >'" +
            (m_dir / "out").string() + "' 2>'" + (m_dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadText(m_dir / "out");
        outcome.err = ReadText(m_dir / "err");
        return outcome;
    }

    /// The path in single quotes, as one shell word.
    static std::string quoted(const std::filesystem::path& path)
    {
        return "'" + path.string() + "'";
    }

    std::filesystem::path m_dir;
    /// VELHUB_SIM_FAULTS of the next runs (empty: none).
    std::string faults;
};

} // namespace hx1::test
