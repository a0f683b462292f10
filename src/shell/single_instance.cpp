#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace hx1 {
namespace {

void PutWord(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int OpenLockFile(const std::filesystem::path& path)
{
    // Never through a link: in a shared folder another user could point it anywhere.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Reads or writes exactly `size` bytes before `deadline`; false on a close, an error or time.
bool Transfer(int fd, uint8_t* data, size_t size, bool write,
              std::chrono::steady_clock::time_point deadline)
{
    size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = write ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                : ::recv(fd, data + done, size - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool PrivateFolderUsable(const std::filesystem::path& folder, uid_t uid, std::string* error)
{
    struct stat st {};
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = folder.string() + " " + why;
        return false;
    };
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(std::string("cannot be examined: ") + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail("is not a directory");
    if (st.st_uid != uid)
        return fail("belongs to another user");
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return fail("is open to other users (its mode must be 0700)");
    return true;
}

std::optional<std::filesystem::path> RuntimeFolder(std::string* error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::filesystem::path(runtime);
    std::filesystem::path folder = "/tmp/hx1-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = folder.string() + " cannot be created: " + std::strerror(errno);
        return std::nullopt;
    }
    std::string why;
    if (!PrivateFolderUsable(folder, ::getuid(), &why)) {
        if (error)
            *error = "XDG_RUNTIME_DIR is not set and " + why;
        return std::nullopt;
    }
    return folder;
}

InstancePlaces InstancePlaces::InFolder(const std::filesystem::path& folder,
                                        const std::string& name)
{
    return {folder / (name + ".lock"), folder / (name + ".sock")};
}

bool PeerAllowed(uid_t peer, uid_t self)
{
    return peer == self;
}

SingleInstance::SingleInstance(InstancePlaces places, int lockFd)
    : m_places(std::move(places)), m_lockFd(lockFd)
{
}

std::unique_ptr<SingleInstance> SingleInstance::TryClaim(const InstancePlaces& places,
                                                         bool* lockUnavailable)
{
    if (lockUnavailable)
        *lockUnavailable = false;
    const int fd = OpenLockFile(places.lockFile);
    if (fd < 0) {
        if (lockUnavailable)
            *lockUnavailable = true;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(places, fd));
}

SingleInstance::~SingleInstance()
{
    shutdown();
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

bool SingleInstance::listen(Handler handler)
{
    std::lock_guard<std::mutex> guard(m_releaseLock);
    if (m_released || m_listener.joinable())
        return false;
    // Bound under a name of its own and renamed into place once it listens: a peer that finds
    // the socket file can connect at once.
    const std::filesystem::path fresh =
        m_places.socketFile.string() + "." + std::to_string(::getpid());
    sockaddr_un address{};
    if (!FillAddress(fresh, address))
        return false;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::close(wake[0]);
        ::close(wake[1]);
        return false;
    }
    ::unlink(fresh.c_str());
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    // We hold the lock, so a socket file in place belongs to an instance that is gone.
    if (!bound || ::listen(fd, SOMAXCONN) != 0 ||
        ::rename(fresh.c_str(), m_places.socketFile.c_str()) != 0) {
        ::unlink(fresh.c_str());
        ::close(fd);
        ::close(wake[0]);
        ::close(wake[1]);
        return false;
    }
    m_listenFd = fd;
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_handler = std::move(handler);
    m_listener = std::thread([this] { serve(); });
    return true;
}

void SingleInstance::release()
{
    std::lock_guard<std::mutex> guard(m_releaseLock);
    if (m_released.exchange(true))
        return;
    // The socket file goes while we still hold the lock, so it can never be a newer
    // instance's file that we remove.
    if (m_listenFd >= 0)
        ::unlink(m_places.socketFile.c_str());
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    }
}

void SingleInstance::shutdown()
{
    release();
    if (m_listener.joinable())
        m_listener.join();
    std::list<Peer> peers;
    {
        std::lock_guard<std::mutex> lock(m_peersLock);
        peers.swap(m_peers);
    }
    for (Peer& peer : peers)
        peer.thread.join();
}

void SingleInstance::serve()
{
    for (;;) {
        pollfd waiting[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        const int ready = ::poll(waiting, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || m_released.load() || (waiting[1].revents & POLLIN))
            break;
        if (!(waiting[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Each peer on a thread of its own: one whose message waits (a KILL while the window
        // runs a modal box, an OPEN before the keyboard is known) holds up no other.
        std::lock_guard<std::mutex> lock(m_peersLock);
        for (auto it = m_peers.begin(); it != m_peers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_peers.erase(it);
            } else {
                ++it;
            }
        }
        if (m_peers.size() >= static_cast<size_t>(MaxConcurrentPeers)) {
            ::close(connection);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_peers.push_back({std::thread([this, connection, done] {
                               serveOne(connection);
                               ::close(connection);
                               *done = true;
                           }),
                           done});
    }
    ::close(m_listenFd);
    m_listenFd = -1;
}

void SingleInstance::serveOne(int connection)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        !PeerAllowed(peer.uid, ::getuid()))
        return;
    uint8_t request[InstanceRequestSize];
    // A peer that connects and says nothing must not keep its thread for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    if (!Transfer(connection, request, sizeof request, false, deadline))
        return;
    // A peer that gave up waiting (its time ran out while this process was held up) has
    // closed its end; its message is stale and is not acted on.
    pollfd gone{connection, POLLRDHUP, 0};
    if (::poll(&gone, 1, 0) > 0 && (gone.revents & (POLLRDHUP | POLLHUP)) != 0)
        return;
    const uint32_t answer = m_handler ? m_handler(GetWord(request), GetWord(request + 4)) : 0;
    uint8_t reply[InstanceAnswerSize];
    PutWord(reply, answer);
    Transfer(connection, reply, sizeof reply, true,
             std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

bool InstanceRunning(const InstancePlaces& places)
{
    const int fd = OpenLockFile(places.lockFile);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the lock if we just took it
    return held;
}

namespace {

enum class Connect { Connected, Absent, Busy, Refused };

// One non-blocking connect: a full queue says so at once instead of blocking.
Connect TryConnect(const std::filesystem::path& socketFile, int* out)
{
    struct stat st {};
    // The socket is connected to only when it is this user's own socket file: connect()
    // would follow a link.
    if (::lstat(socketFile.c_str(), &st) != 0)
        return Connect::Absent;
    if (!S_ISSOCK(st.st_mode))
        return Connect::Absent;
    if (st.st_uid != ::getuid())
        return Connect::Refused;
    sockaddr_un address{};
    if (!FillAddress(socketFile, address))
        return Connect::Refused;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Connect::Refused;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        *out = fd;
        return Connect::Connected;
    }
    const int error = errno;
    ::close(fd);
    if (error == EAGAIN || error == EINTR)
        return Connect::Busy;
    if (error == ENOENT || error == ECONNREFUSED)
        return Connect::Absent;
    return Connect::Refused;
}

} // namespace

DeliverResult DeliverToInstance(const InstancePlaces& places, uint32_t message, uint32_t tag,
                                std::chrono::milliseconds limit, uint32_t* answer,
                                pid_t* instancePid)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int fd = -1;
    for (;;) {
        const Connect state = TryConnect(places.socketFile, &fd);
        if (state == Connect::Connected)
            break;
        if (state == Connect::Refused)
            return DeliverResult::Failed;
        // Nobody listens: gone for good unless the lock is held (the instance is starting).
        if (state == Connect::Absent && !InstanceRunning(places))
            return DeliverResult::NoInstance;
        if (std::chrono::steady_clock::now() >= deadline)
            return DeliverResult::Failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (instancePid) {
        ucred peer{};
        socklen_t length = sizeof peer;
        *instancePid =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
    }
    uint8_t request[InstanceRequestSize];
    PutWord(request, message);
    PutWord(request + 4, tag);
    uint8_t reply[InstanceAnswerSize];
    const bool ok = Transfer(fd, request, sizeof request, true, deadline) &&
                    Transfer(fd, reply, sizeof reply, false, deadline);
    ::close(fd);
    if (!ok)
        return DeliverResult::Failed;
    if (answer)
        *answer = GetWord(reply);
    return DeliverResult::Answered;
}

bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit)
{
    // The instance may live in this very process (tests): that end never comes.
    if (pid <= 0 || pid == ::getpid())
        return false;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        // The descriptor becomes readable when the process ends.
        pollfd waiting{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
        } while (ready < 0 && errno == EINTR);
        ::close(fd);
        return ready > 0;
    }
    if (errno == ESRCH)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::kill(pid, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string DescribeDelivery(DeliverResult result)
{
    switch (result) {
    case DeliverResult::Answered:
        return "the running instance answered";
    case DeliverResult::NoInstance:
        return "no instance is running";
    case DeliverResult::Failed:
        return "the running instance did not answer in time";
    }
    return "unknown";
}

InstanceDecision ResolveInstance(const CommandLine& line, const InstancePlaces& places,
                                 const InstanceMessages& messages, std::chrono::milliseconds limit)
{
    InstanceDecision decision;
    if (line.kill && InstanceRunning(places)) {
        decision.kind = InstanceDecision::Kind::Killed;
        pid_t pid = 0;
        decision.delivery = DeliverToInstance(places, messages.killMessage, messages.killTag,
                                              limit, &decision.answer, &pid);
        // The instance answers once its exit sequence has run; its process ends right after.
        if (decision.delivery == DeliverResult::Answered && decision.answer == 1)
            decision.instanceEnded = WaitForProcessEnd(pid, limit);
        return decision;
    }
    decision.autoOpenDone = line.start;
    bool lockUnavailable = false;
    decision.instance = SingleInstance::TryClaim(places, &lockUnavailable);
    if (decision.instance || lockUnavailable) {
        // Without a usable lock file nobody can be told, so this process goes on as a normal
        // instance, as when the other instance's process cannot be found.
        decision.kind = InstanceDecision::Kind::FirstInstance;
        decision.openUpdate = line.update;
        return decision;
    }
    decision.kind = InstanceDecision::Kind::HandedOver;
    if (line.update)
        decision.delivery = DeliverToInstance(places, messages.commandMessage,
                                              messages.updateCommand, limit, &decision.answer);
    else
        decision.delivery = DeliverToInstance(places, messages.openMessage, messages.openTag,
                                              limit, &decision.answer);
    return decision;
}

} // namespace hx1
