// hx1-simctl: sends one command to the emulator behind a running program and prints the
// answer. Exit code 0 when the answer is "ok", 1 on "error ...", 2 when it cannot connect.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/control_path.h"

int main(int argc, char** argv)
{
    // No command, or --help, prints the usage and exits 2, the same code as a failed connection.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr,
                     "usage: hx1-simctl COMMAND [ARGS]\n"
                     "  plug | unplug | page | notify USAGE | latency MICROSECONDS | state\n"
                     "  fault lose|echo|status-ff|status-fe|unplug-after N\n"
                     "The socket is $%s, else $XDG_RUNTIME_DIR/halvora-hx1-sim.sock.\n"
                     "Faults from the start: %s=KIND[@CMD][#N][:ARG],... (see the README).\n",
                     hx1::sim::ControlSocketVariable, "VELHUB_SIM_FAULTS");
        return 2;
    }
    std::string line;
    // Arguments are joined with single spaces into one newline-terminated line, e.g. `fault
    // unplug-after 3` sends "fault unplug-after 3\n".
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    line += '\n';

    const std::string path = hx1::sim::ControlSocketPath();
    sockaddr_un addr{};
    // sun_path also needs room for the terminating NUL, so a path exactly as long as sun_path is
    // refused too.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "hx1-simctl: socket path too long: %s\n", path.c_str());
        return 2;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "hx1-simctl: cannot connect to %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    // With a five-second receive timeout, a server that never answers or never closes cannot hang
    // the tool; a timed-out recv ends the read loop like end of stream.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "hx1-simctl: cannot send: %s\n", std::strerror(errno));
        close(fd);
        return 2;
    }
    std::string answer;
    char buffer[256];
    ssize_t n;
    // Reads until the server closes the connection or the timeout expires, because the answer's
    // length is never sent.
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    if (answer.empty()) {
        std::fprintf(stderr, "hx1-simctl: no answer from %s\n", path.c_str());
        return 2;
    }
    std::fputs(answer.c_str(), stdout);
    // Only an answer beginning with "ok" gives 0; any other received text gives 1.
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
