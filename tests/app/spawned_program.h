// Runs built programs (halvora-hx1, hx1ctl, hx1-simctl) as a user would: a process of their
// own with a given environment, their error output read through a pipe.
#pragma once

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

extern char** environ;

namespace hx1::testing {

namespace fs = std::filesystem;

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    std::string errorOutput;
    std::string output;
};

// A started program whose error output (and, when asked, standard output) comes through pipes.
struct Child {
    pid_t pid = -1;
    int errorPipe = -1;
    int outputPipe = -1;
    std::string errorOutput;
    std::string output;
};

inline Child Spawn(const fs::path& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, bool keepOutput = false)
{
    Child child;
    int errorEnds[2];
    int outputEnds[2] = {-1, -1};
    if (::pipe2(errorEnds, O_CLOEXEC) != 0)
        return child;
    if (keepOutput && ::pipe2(outputEnds, O_CLOEXEC) != 0) {
        ::close(errorEnds[0]);
        ::close(errorEnds[1]);
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errorEnds[1], STDERR_FILENO);
    if (keepOutput)
        posix_spawn_file_actions_adddup2(&actions, outputEnds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> env;
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorEnds[1]);
    if (keepOutput)
        ::close(outputEnds[1]);
    if (spawned != 0) {
        ::close(errorEnds[0]);
        if (keepOutput)
            ::close(outputEnds[0]);
        child.pid = -1;
        return child;
    }
    child.errorPipe = errorEnds[0];
    child.outputPipe = keepOutput ? outputEnds[0] : -1;
    return child;
}

// Reads the child's output until `text` has appeared in its error output (true), both pipes
// close (the process has ended) or `limitMs` passes.
inline bool ReadErrorUntil(Child& child, const std::string& text, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (text.empty() || child.errorOutput.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || (child.errorPipe < 0 && child.outputPipe < 0))
            return false;
        pollfd p[2] = {{child.errorPipe, POLLIN, 0}, {child.outputPipe, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(left)) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            std::string& into = i == 0 ? child.errorOutput : child.output;
            int& fd = i == 0 ? child.errorPipe : child.outputPipe;
            if (n > 0) {
                into.append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fd);
                fd = -1;
            }
        }
    }
    return true;
}

// Waits for the child's end for up to `limitMs` (its output read on the way), then kills it.
inline RunResult Finish(Child& child, int limitMs)
{
    RunResult result;
    ReadErrorUntil(child, std::string(), limitMs);
    const bool closed = child.errorPipe < 0 && child.outputPipe < 0;
    if (!closed) {
        for (int* fd : {&child.errorPipe, &child.outputPipe})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        ::kill(child.pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    result.finished = closed && WIFEXITED(status);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.errorOutput = child.errorOutput;
    result.output = child.output;
    return result;
}

// Runs `program` with `environment` until it ends or `limitMs` passes (then it is killed).
inline RunResult RunProgram(const fs::path& program, const std::vector<std::string>& environment,
                            int limitMs, const std::vector<std::string>& arguments = {})
{
    Child child = Spawn(program, arguments, environment, true);
    if (child.pid < 0)
        return {};
    return Finish(child, limitMs);
}

} // namespace hx1::testing
