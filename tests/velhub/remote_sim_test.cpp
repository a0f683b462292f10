// A second process's link to a running program's emulator: its reports reach that emulator,
// and it receives everything the keyboard sends, as every reader of a real keyboard's node
// does; a second emulator never takes the control socket over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "../sim/report_builder.h"
#include "sim/emulator.h"
#include "velhub/control_socket.h"
#include "velhub/remote_sim.h"
#include "velhub/sim_backend.h"

namespace fs = std::filesystem;

namespace {

// Upper limit on every wait in these tests; a wait that runs out returns false.
constexpr auto Bound = std::chrono::seconds(30);

// Records every input and presence callback under one lock. waitFor evaluates its predicate with
// that lock held, so predicates may read inputs and presence directly while callbacks arrive from
// other threads.
class RecordingSink : public velhub::Sink {
public:
    void onInput(velhub::Collection collection, const uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        inputs.emplace_back(collection, std::vector<uint8_t>(data, data + length));
        m_changed.notify_all();
    }
    void onPresence(int count) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        presence.push_back(count);
        m_changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, Bound, done);
    }

    std::vector<std::pair<velhub::Collection, std::vector<uint8_t>>> inputs;
    std::vector<int> presence;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

class RemoteSimTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory for the memory file and the control socket. The
    // emulator is built on that memory file and the backend starts with the host sink. The control
    // server then serves that backend on the socket, and a failed start aborts SetUp with the
    // server's error.
    void SetUp() override
    {
        char name[] = "/tmp/hx1-remote-sim-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        memoryFile = (dir / "keyboard.bin").string();
        socket = (dir / "sim.sock").string();
        hx1::sim::EmulatorOptions options;
        options.memoryFile = memoryFile;
        emulator = std::make_shared<hx1::sim::Emulator>(options);
        backend = std::make_unique<velhub::SimBackend>(emulator);
        ASSERT_TRUE(backend->start(host));
        server = std::make_unique<velhub::ControlServer>(*backend, memoryFile);
        std::string error;
        ASSERT_TRUE(server->start(socket, &error)) << error;
    }
    // The server is reset before the backend it refers to. The directory goes last, removing the
    // socket and the memory file with it.
    void TearDown() override
    {
        server.reset();
        backend.reset();
        fs::remove_all(dir);
    }

    fs::path dir;
    std::string memoryFile;
    std::string socket;
    RecordingSink host;
    std::shared_ptr<hx1::sim::Emulator> emulator;
    std::unique_ptr<velhub::SimBackend> backend;
    std::unique_ptr<velhub::ControlServer> server;
};

TEST_F(RemoteSimTest, AnAttachedProcessUsesTheSameKeyboardAndSeesWhatItSends)
{
    std::string error;
    // Attaching needs both the socket and the memory file the running emulator was given.
    auto attached = velhub::AttachToEmulator(socket, memoryFile, &error);
    ASSERT_TRUE(attached) << error;
    EXPECT_TRUE(velhub::ControlSocketClaimed(socket));
    RecordingSink remote;
    ASSERT_TRUE(attached->start(remote));
    EXPECT_EQ(attached->deviceCount(), 1);

    // A read of the settings block: the running emulator answers, to every reader.
    const auto request = hx1::sim::testing::Frame(hx1::command::ReadSettingsBlock, 44);
    // Counting from the current value lets the check ignore any reports seen before this write.
    const unsigned seen = emulator->reportsSeen();
    ASSERT_TRUE(attached->writeVendor(request.data(), request.size()));
    ASSERT_TRUE(remote.waitFor([&] { return !remote.inputs.empty(); }));
    EXPECT_EQ(emulator->reportsSeen(), seen + 1);
    EXPECT_EQ(remote.inputs[0].first, velhub::Collection::Vendor);
    EXPECT_EQ(remote.inputs[0].second[hx1::report::Command], hx1::command::ReadSettingsBlock);
    // The host sink gets the same answer, as every reader of the keyboard does.
    EXPECT_TRUE(host.waitFor([&] { return !host.inputs.empty(); }));

    // Notifications and presence changes reach the attached process too.
    ASSERT_TRUE(backend->sendConsumer(0x02FF));
    EXPECT_TRUE(remote.waitFor([&] {
        return remote.inputs.size() >= 2 &&
               remote.inputs.back().first == velhub::Collection::Consumer;
    }));
    // The attached sink receives presence as counts, 0 on unplug and 1 on plug, and its
    // deviceCount follows them.
    backend->unplug();
    EXPECT_TRUE(remote.waitFor([&] { return remote.presence == std::vector<int>{0}; }));
    EXPECT_EQ(attached->deviceCount(), 0);
    backend->plug();
    EXPECT_TRUE(remote.waitFor([&] { return remote.presence == std::vector<int>{0, 1}; }));

    // The emulating program ends: to the attached process the keyboard has gone.
    server->stop();
    EXPECT_TRUE(remote.waitFor([&] { return remote.presence.back() == 0; }));
    EXPECT_EQ(attached->deviceCount(), 0);
    attached->stop();
}

TEST_F(RemoteSimTest, AnotherMemoryFileIsNotAttached)
{
    std::string error;
    // Any other memory file, or an empty name, is refused; the first error message names the file
    // the running emulator uses.
    EXPECT_FALSE(velhub::AttachToEmulator(socket, (dir / "other.bin").string(), &error));
    EXPECT_NE(error.find(memoryFile), std::string::npos) << error;
    EXPECT_FALSE(velhub::AttachToEmulator(socket, "", &error));
}

TEST_F(RemoteSimTest, ASecondEmulatorLeavesTheRunningOnesSocketAlone)
{
    // A second emulator with default options and its own backend tries the same socket path while
    // the first server holds it. Its start fails with an error naming the other program's
    // emulator.
    auto otherEmulator = std::make_shared<hx1::sim::Emulator>();
    velhub::SimBackend otherBackend(otherEmulator);
    velhub::ControlServer second(otherBackend);
    std::string error;
    EXPECT_FALSE(second.start(socket, &error));
    EXPECT_NE(error.find("another program's emulator"), std::string::npos) << error;
    // The first one still serves it.
    std::string attachError;
    auto attached = velhub::AttachToEmulator(socket, memoryFile, &attachError);
    EXPECT_TRUE(attached) << attachError;
}

} // namespace
