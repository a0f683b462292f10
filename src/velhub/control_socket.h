// The control socket of the emulator behind a running program: one line in, one line out.
// Commands: plug, unplug, page, notify <usage>, fault <name> <n>, latency <us>, state.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace velhub {

class SimBackend;

/// Runs one command line against `backend`; the answer is "ok", "ok <details>" or
/// "error <reason>".
std::string RunControlCommand(SimBackend& backend, std::string_view line);

class ControlServer {
public:
    explicit ControlServer(SimBackend& backend) : m_backend(backend) {}
    ~ControlServer() { stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    /// Listens on `path` (mode 0600; a stale socket file is replaced). False with a reason in
    /// `error` when it cannot.
    bool start(const std::string& path, std::string* error = nullptr);
    void stop();

private:
    void run();
    void serve(int client);

    SimBackend& m_backend;
    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace velhub
