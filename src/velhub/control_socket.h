// The control socket of the emulator behind a running program: one line in, one line out.
// Commands: plug, unplug, page, notify <usage>, fault <name> <n>, latency <us>, state.
// "attach <memory file>" turns the connection into another process's link to the same
// keyboard (see remote_sim.h): its reports go to this emulator and it receives everything
// the keyboard sends.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velhub {

class SimBackend;

/// Runs one command line against `backend`; the answer is "ok", "ok <details>" or
/// "error <reason>".
std::string RunControlCommand(SimBackend& backend, std::string_view line);

/// The lock file that the emulator serving the control socket `path` holds while it runs.
std::string ControlLockPath(const std::string& path);

/// Whether another process's emulator serves the control socket `path` (or is starting to).
bool ControlSocketClaimed(const std::string& path);

class ControlServer {
public:
    /// `memoryFile`: the emulator's memory file; another process may attach only when it
    /// names the same file.
    explicit ControlServer(SimBackend& backend, std::string memoryFile = {})
        : m_backend(backend), m_memoryFile(std::move(memoryFile))
    {
    }
    ~ControlServer() { stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    /// Takes the socket's lock file (held until stop), then listens on `path` (mode 0600; a
    /// stale socket file is replaced; the file appears only once it accepts). False with a
    /// reason in `error` when another emulator serves it or it cannot be made.
    bool start(const std::string& path, std::string* error = nullptr);
    /// Ends the listener and every attached process's connection.
    void stop();

private:
    struct Attached;
    void run();
    void serve(int client);
    void attach(int client);

    SimBackend& m_backend;
    std::string m_memoryFile;
    std::string m_path;
    int m_lock = -1;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_attachedLock;
    std::list<std::shared_ptr<Attached>> m_attached;
};

} // namespace velhub
