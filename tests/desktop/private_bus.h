// A private session bus for a test: its own dbus-daemon, ended with the object.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

namespace hx1::test {

class PrivateBus {
public:
    PrivateBus()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                     "--address=unix:tmpdir=/tmp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The daemon prints its address on one line once it listens.
        pollfd p{fds[0], POLLIN, 0};
        char ch = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 1000) >= 0 &&
               ::read(fds[0], &ch, 1) == 1 && ch != '\n')
            address += ch;
        ::close(fds[0]);
    }
    ~PrivateBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    /// Empty when the daemon did not start.
    std::string address;

private:
    pid_t m_pid = -1;
};

} // namespace hx1::test
