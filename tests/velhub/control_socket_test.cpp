/*
 * Drives the simulated keyboard's text control commands, first by calling RunControlCommand
 * directly and then through the Unix socket a ControlServer serves. A table of command lines
 * checks each answer together with what the emulator holds afterwards; the lines run in order on
 * one emulator, so earlier lines set up later ones. The socket cases check the file's mode, one
 * answer per connection, the file's removal with its server, the replacement of a socket file
 * nobody serves, and the refusal to take over a socket another live server holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/emulator.h"
#include "velhub/control_socket.h"
#include "velhub/sim_backend.h"

namespace fs = std::filesystem;

namespace {

class ControlCommands : public ::testing::Test {
protected:
    // The backend shares this emulator, so each check inspects the very emulator the commands
    // changed.
    std::shared_ptr<hx1::sim::Emulator> emulator = std::make_shared<hx1::sim::Emulator>();
    velhub::SimBackend backend{emulator};
};

TEST_F(ControlCommands, EachCommandChangesTheEmulator)
{
    struct Case {
        const char* line;
        const char* answer;
        std::function<bool(hx1::sim::Emulator&)> holds;
    };
    // Order matters: page fails while unplugged and succeeds after plug, and the refused "fault
    // lose x" must leave loseAnswers at 3 from the line before it.
    const Case cases[] = {
        {"unplug", "ok", [](auto& e) { return !e.plugged(); }},
        {"page", "error keyboard not plugged in", [](auto& e) { return !e.plugged(); }},
        {"plug", "ok", [](auto& e) { return e.plugged(); }},
        {"page", "ok", [](auto& e) { return e.plugged(); }},
        {"notify 0x0401", "ok", [](auto&) { return true; }},
        {"notify 6161", "ok", [](auto&) { return true; }},
        {"notify 0x10000", "error bad usage 0x10000", [](auto&) { return true; }},
        {"latency 250", "ok", [](auto& e) { return e.faults().latency.count() == 250; }},
        {"fault lose 3", "ok", [](auto& e) { return e.faults().loseAnswers == 3; }},
        {"fault echo 2", "ok", [](auto& e) { return e.faults().wrongEcho == 2; }},
        {"fault status-fe 1", "ok",
         [](auto& e) { return e.faults().failStatus == 1 && e.faults().failStatusCode == 0xFE; }},
        {"fault status-ff 4", "ok",
         [](auto& e) { return e.faults().failStatus == 4 && e.faults().failStatusCode == 0xFF; }},
        {"fault unplug-after 5", "ok", [](auto& e) { return e.faults().unplugAfter == 5u; }},
        {"fault melt 1",
         "error unknown fault melt (lose, echo, status-ff, status-fe, unplug-after)",
         [](auto&) { return true; }},
        {"fault lose x", "error bad count x", [](auto& e) { return e.faults().loseAnswers == 3; }},
        {"latency", "error wrong number of arguments for latency", [](auto&) { return true; }},
        {"", "error empty command", [](auto&) { return true; }},
        {"jump", "error unknown command jump", [](auto&) { return true; }},
        {"state", "ok plugged=1 reports=0 led=0000", [](auto&) { return true; }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velhub::RunControlCommand(backend, c.line), c.answer) << c.line;
        EXPECT_TRUE(c.holds(*emulator)) << c.line;
    }
}

// Connects, sends the line exactly as given, with no newline added, and reads until the server
// closes, so the result is everything sent for that one line; a failed connect yields "no
// connection".
std::string Ask(const fs::path& path, const std::string& line)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of writing past the end of it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "no connection";
    }
    // MSG_NOSIGNAL makes a server that has already closed give an error rather than a SIGPIPE that
    // would end the test program.
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[128];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    return answer;
}

TEST_F(ControlCommands, SocketIsPrivateAndAnswersOneLinePerConnection)
{
    // The process id in the folder name keeps test programs running side by side from sharing a
    // socket.
    const fs::path dir = fs::temp_directory_path() / ("hx1-control-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "sim.sock";
    {
        velhub::ControlServer server(backend);
        std::string error;
        ASSERT_TRUE(server.start(path.string(), &error)) << error;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Ask(path, "unplug\n"), "ok\n");
        EXPECT_FALSE(emulator->plugged());
        // A line ending in \r\n is answered just like one ending in \n.
        EXPECT_EQ(Ask(path, "plug\r\n"), "ok\n");
        EXPECT_TRUE(emulator->plugged());
        // 300 bytes with no newline are refused as too long, not run.
        EXPECT_EQ(Ask(path, std::string(300, 'a')), "error command too long\n");
    }
    EXPECT_FALSE(fs::exists(path)) << "the socket file goes with the server";
    fs::remove_all(dir);
}

TEST_F(ControlCommands, StaleSocketFileIsReplaced)
{
    const fs::path dir = fs::temp_directory_path() / ("hx1-stale-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "sim.sock";
    {
        velhub::ControlServer first(backend);
        ASSERT_TRUE(first.start(path.string()));
    }
    // A socket file left behind, as after a crash.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind makes the socket file; closing without listen leaves a file that no one accepts on,
    // which the second server must replace.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    velhub::ControlServer second(backend);
    ASSERT_TRUE(second.start(path.string()));
    // Only the first two characters are compared, because the rest of the state line depends on
    // the emulator.
    EXPECT_EQ(Ask(path, "state\n").substr(0, 2), "ok");
    second.stop();
    fs::remove_all(dir);
}

// hx1ctl run beside the configurator starts a second emulator: the running program's socket
// stays its own, and drives its keyboard after the second one has come and gone.
TEST_F(ControlCommands, LiveSocketOfAnotherEmulatorIsLeftAlone)
{
    const fs::path dir = fs::temp_directory_path() / ("hx1-live-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "sim.sock";
    velhub::ControlServer first(backend);
    ASSERT_TRUE(first.start(path.string()));
    auto otherEmulator = std::make_shared<hx1::sim::Emulator>();
    velhub::SimBackend otherBackend{otherEmulator};
    {
        velhub::ControlServer second(otherBackend);
        std::string error;
        // The second start fails while the first server still listens, and its error names the
        // cause.
        EXPECT_FALSE(second.start(path.string(), &error));
        EXPECT_NE(error.find("is served by another program's emulator"), std::string::npos)
            << error;
    }
    // The path still reaches the first emulator only, so the failed start changed nothing.
    EXPECT_EQ(Ask(path, "unplug\n"), "ok\n");
    EXPECT_FALSE(emulator->plugged());
    EXPECT_TRUE(otherEmulator->plugged());
    first.stop();
    fs::remove_all(dir);
}

} // namespace
