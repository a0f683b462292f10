// Programs a test starts: a lookup on PATH, and a child process ended with the object.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hx1::test {

/// The full path of `program` found on PATH; empty when it is not there.
inline std::string WhereOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string candidate = list.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

inline bool OnPath(const std::string& program)
{
    return !WhereOnPath(program).empty();
}

/// A child process, ended (SIGTERM, then waited for) when the object goes.
class Child {
public:
    Child() = default;
    Child(std::vector<std::string> argv, std::vector<std::string> env = {}, int keepFd = -1)
    {
        // Everything the child needs is built before fork: other threads may hold the heap.
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> environment = env;
        for (char** e = environ; *e != nullptr; ++e)
            environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const bool logs = std::getenv("HX1_TEST_SERVER_LOGS") != nullptr;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (!logs)
                ::dup2(null, 2);
            (void)keepFd; // inherited: it is not close-on-exec
            // A desktop ended while its clients go may crash on its way out (GNOME Shell 43
            // does); no core file is left behind.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execvpe(args[0], args.data(), envp.data());
            ::_exit(127);
        }
    }
    Child(Child&& o) noexcept : m_pid(std::exchange(o.m_pid, -1)) {}
    Child& operator=(Child&& o) noexcept
    {
        end();
        m_pid = std::exchange(o.m_pid, -1);
        return *this;
    }
    ~Child() { end(); }
    pid_t pid() const { return m_pid; }
    void end()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

} // namespace hx1::test
