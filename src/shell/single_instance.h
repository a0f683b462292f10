// One instance per user. The first instance holds a per-user lock file named after the mutex
// "QX52T71C" and listens on a per-user Unix-domain socket beside it; a later instance finds
// the lock taken and delivers OPEN (or, started with "/Kill", KILL) over the socket, waiting
// for the answer as a sent window message would.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/command_line.h"

namespace hx1 {

inline constexpr const char* SingleInstanceMutexName = "QX52T71C";

/// The folder of the lock and the socket: $XDG_RUNTIME_DIR when set to an absolute path,
/// else /tmp/<uid> (created with mode 0700 when missing).
std::filesystem::path RuntimeFolder();

/// Where the lock file ("QX52T71C.lock") and the socket ("QX52T71C.sock") lie.
struct InstancePlaces {
    std::filesystem::path lockFile;
    std::filesystem::path socketFile;

    static InstancePlaces InFolder(const std::filesystem::path& folder,
                                   const std::string& name = SingleInstanceMutexName);
    static InstancePlaces FromEnvironment() { return InFolder(RuntimeFolder()); }
};

/// The running instance takes messages only from processes of its own user.
bool PeerAllowed(uid_t peer, uid_t self);

/// The bytes of one delivery: message and tag as two little-endian 32-bit words; the answer
/// is one such word.
inline constexpr size_t InstanceRequestSize = 8;
inline constexpr size_t InstanceAnswerSize = 4;

/// The held lock and the listening socket of the first instance.
class SingleInstance {
public:
    /// Runs on the listener thread for each delivery of an allowed peer and returns the
    /// answer word; the peer waits until it returns.
    using Handler = std::function<uint32_t(uint32_t message, uint32_t tag)>;

    /// Takes the lock; nullptr when another process holds it or the lock file cannot be
    /// opened (then `lockUnavailable` is set, when given, and no instance can be told).
    static std::unique_ptr<SingleInstance> TryClaim(const InstancePlaces& places,
                                                    bool* lockUnavailable = nullptr);
    /// release(), then waits for the listener thread.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Replaces a stale socket file, binds and starts the listener thread. False when the
    /// socket cannot be made (the instance still holds the lock; others then only end).
    bool listen(Handler handler);

    /// The exit sequence's "close the mutex": removes the socket file, then drops the lock,
    /// and lets the listener end after the delivery in progress is answered. Callable from
    /// the handler itself; never waits for the listener.
    void release();
    bool released() const { return m_released.load(); }

    const InstancePlaces& places() const { return m_places; }

private:
    SingleInstance(InstancePlaces places, int lockFd);
    void serve();
    void serveOne(int connection);

    InstancePlaces m_places;
    std::mutex m_releaseLock;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_released{false};
    Handler m_handler;
    std::thread m_listener;
};

/// Whether another process (or another open of the lock file) holds the lock now.
bool InstanceRunning(const InstancePlaces& places);

enum class DeliverResult {
    Answered,   // the running instance handled the message and answered
    NoInstance, // nobody listens on the socket
    Failed,     // refused, cut off, or no answer within the limit
};

/// Sends one message to the running instance and waits for its answer, at most `limit`.
DeliverResult DeliverToInstance(const InstancePlaces& places, uint32_t message, uint32_t tag,
                                std::chrono::milliseconds limit = std::chrono::seconds(30),
                                uint32_t* answer = nullptr);

/// The start-up decision of the command line and the single-instance rule.
struct InstanceDecision {
    enum class Kind {
        FirstInstance, // go on; `instance` holds the lock (start the companion program)
        HandedOver,    // another instance runs and was asked to open; end with code 0
        Killed,        // "/Kill" found an instance and it exited; end with code 0
    };
    Kind kind = Kind::FirstInstance;
    /// Set by "/Start": the first arrival of the keyboard leaves the window in the tray.
    bool autoOpenDone = false;
    std::unique_ptr<SingleInstance> instance;
    DeliverResult delivery = DeliverResult::NoInstance;
};

/// "/Kill" first (an instance found ends this process after it has exited), then the lock:
/// taken means first instance; held by another means OPEN is delivered and this process
/// ends, whether or not the other one answered. `messages` are the window message numbers and
/// tags of OPEN and KILL.
struct InstanceMessages {
    uint32_t openMessage;
    uint32_t openTag;
    uint32_t killMessage;
    uint32_t killTag;
};
InstanceDecision ResolveInstance(const CommandLine& line, const InstancePlaces& places,
                                 const InstanceMessages& messages,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace hx1
