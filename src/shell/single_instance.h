// One instance per user. The first instance holds a per-user lock file named after the mutex
// "QX52T71C" and listens on a per-user Unix-domain socket beside it; a later instance finds
// the lock taken and delivers OPEN (or, started with "/Kill", KILL; with "/Update", command
// 32780) over the socket, waiting for the answer as a sent window message would.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/command_line.h"

namespace hx1 {

inline constexpr const char* SingleInstanceMutexName = "QX52T71C";

/// The folder of the lock and the socket: $XDG_RUNTIME_DIR when set to an absolute path, else
/// /tmp/hx1-<uid>, created with mode 0700 when missing. The fallback lies in a folder every
/// user may write, so it is used only when it is a real directory (not a link) owned by this
/// user with no access for group or others; otherwise nullopt with the reason in `error`.
std::optional<std::filesystem::path> RuntimeFolder(std::string* error = nullptr);

/// Whether `folder` may hold this user's lock and socket: a directory, not a symbolic link,
/// owned by `uid`, without group or other access. The reason goes to `error` when not.
bool PrivateFolderUsable(const std::filesystem::path& folder, uid_t uid, std::string* error);

/// Where the lock file ("QX52T71C.lock") and the socket ("QX52T71C.sock") lie.
struct InstancePlaces {
    std::filesystem::path lockFile;
    std::filesystem::path socketFile;

    static InstancePlaces InFolder(const std::filesystem::path& folder,
                                   const std::string& name = SingleInstanceMutexName);
};

/// The running instance takes messages only from processes of its own user.
bool PeerAllowed(uid_t peer, uid_t self);

/// The bytes of one delivery: message and tag as two little-endian 32-bit words; the answer
/// is one such word.
inline constexpr size_t InstanceRequestSize = 8;
inline constexpr size_t InstanceAnswerSize = 4;

/// How many peers the instance serves at once; a peer beyond them is closed at once.
inline constexpr int MaxConcurrentPeers = 64;

/// The held lock and the listening socket of the first instance.
class SingleInstance {
public:
    /// Runs on a thread of its own for each delivery of an allowed peer and returns the answer
    /// word; that peer waits until it returns, other peers do not.
    using Handler = std::function<uint32_t(uint32_t message, uint32_t tag)>;

    /// Takes the lock; nullptr when another process holds it or the lock file cannot be
    /// opened (then `lockUnavailable` is set, when given, and no instance can be told).
    static std::unique_ptr<SingleInstance> TryClaim(const InstancePlaces& places,
                                                    bool* lockUnavailable = nullptr);
    /// release(), then waits for the listener and the peers' threads.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Binds a fresh socket under a temporary name, listens, then renames it into place (so
    /// the socket file accepts as soon as it exists, replacing a stale one) and starts the
    /// listener thread. False when the socket cannot be made (the instance still holds the
    /// lock; others then only end).
    bool listen(Handler handler);

    /// The exit sequence's "close the mutex": removes the socket file, then drops the lock,
    /// and lets the listener end; deliveries in progress are still answered. Callable from
    /// the handler itself; never waits for a thread.
    void release();
    bool released() const { return m_released.load(); }

    /// release(), then waits for the listener and every peer's thread (their handlers must
    /// return by themselves). Not from a handler.
    void shutdown();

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

    struct Peer {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_peersLock;
    std::list<Peer> m_peers;
};

/// Whether another process (or another open of the lock file) holds the lock now.
bool InstanceRunning(const InstancePlaces& places);

enum class DeliverResult {
    Answered,   // the running instance handled the message and answered
    NoInstance, // nobody holds the lock and nobody listens on the socket
    Failed,     // refused, cut off, or no answer within the limit
};

/// Sends one message to the running instance and waits for its answer, at most `limit` in
/// all (connecting included). While the lock is held but nobody listens yet (the instance is
/// starting) or the socket's queue is full, it tries again within the limit. The instance's
/// process id goes to `instancePid` when given.
DeliverResult DeliverToInstance(const InstancePlaces& places, uint32_t message, uint32_t tag,
                                std::chrono::milliseconds limit = std::chrono::seconds(15),
                                uint32_t* answer = nullptr, pid_t* instancePid = nullptr);

/// Waits until process `pid` has ended, at most `limit`; true when it has.
bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit);

/// A sentence for a failed delivery.
std::string DescribeDelivery(DeliverResult result);

/// The start-up decision of the command line and the single-instance rule.
struct InstanceDecision {
    enum class Kind {
        FirstInstance, // go on; `instance` holds the lock (start the companion program)
        HandedOver,    // another instance runs and was given the message; end with code 0
        Killed,        // "/Kill" found an instance: it exited when `delivery` is Answered
                       // and `answer` is 1
    };
    Kind kind = Kind::FirstInstance;
    /// Set by "/Start": the first arrival of the keyboard leaves the window in the tray.
    bool autoOpenDone = false;
    /// Set by "/Update" in the first instance: open the update dialog once the window is up.
    bool openUpdate = false;
    std::unique_ptr<SingleInstance> instance;
    DeliverResult delivery = DeliverResult::NoInstance;
    uint32_t answer = 0;
    /// "/Kill": the instance's process had ended when this returned.
    bool instanceEnded = false;
};

/// The window messages a second start delivers: OPEN, KILL, and the command message that
/// carries command 32780.
struct InstanceMessages {
    uint32_t openMessage;
    uint32_t openTag;
    uint32_t killMessage;
    uint32_t killTag;
    uint32_t commandMessage = 0x0111;
    uint32_t updateCommand = 32780;
};

/// "/Kill" first (an instance found ends this process after it has exited and its process
/// ended), then the lock: taken means first instance; held by another means OPEN (or, with
/// "/Update", command 32780) is delivered and this process ends.
InstanceDecision ResolveInstance(const CommandLine& line, const InstancePlaces& places,
                                 const InstanceMessages& messages,
                                 std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace hx1
