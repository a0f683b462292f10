// A private bus for a test: its own dbus-daemon, ended with the object.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"

namespace hx1::test {

class PrivateBus {
public:
    /// A session bus with the system's session configuration, listening in /tmp.
    PrivateBus() { start({"--session", "--address=unix:tmpdir=/tmp"}); }
    /// A bus of `type` ("session" or "system") listening on `socket`, open to every peer of
    /// this machine and starting no service by activation: a desktop's requests for services
    /// that are not there fail at once, and no process the bus would start outlives the test.
    PrivateBus(const std::filesystem::path& socket, const std::string& type)
    {
        const std::filesystem::path config = socket.string() + ".conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
            << "  <type>" << type << "</type>\n"
            << "  <listen>unix:path=" << socket.string() << "</listen>\n"
            << "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow receive_sender=\"*\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        start({"--config-file=" + config.string()});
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
    void start(std::vector<std::string> options)
    {
        std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--print-address=1"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::execvp(args[0], args.data());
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

    pid_t m_pid = -1;
};

} // namespace hx1::test
