#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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

std::filesystem::path RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    std::filesystem::path folder = "/tmp/" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "/tmp";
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
    release();
    if (m_listener.joinable())
        m_listener.join();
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
    sockaddr_un address{};
    if (!FillAddress(m_places.socketFile, address))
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
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    ::unlink(m_places.socketFile.c_str());
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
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
        serveOne(connection);
        ::close(connection);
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
    // A peer that connects and says nothing must not hold the instance up for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    if (!Transfer(connection, request, sizeof request, false, deadline))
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

DeliverResult DeliverToInstance(const InstancePlaces& places, uint32_t message, uint32_t tag,
                                std::chrono::milliseconds limit, uint32_t* answer)
{
    sockaddr_un address{};
    if (!FillAddress(places.socketFile, address))
        return DeliverResult::NoInstance;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return DeliverResult::Failed;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return (error == ENOENT || error == ECONNREFUSED) ? DeliverResult::NoInstance
                                                          : DeliverResult::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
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

InstanceDecision ResolveInstance(const CommandLine& line, const InstancePlaces& places,
                                 const InstanceMessages& messages, std::chrono::milliseconds limit)
{
    InstanceDecision decision;
    if (line.kill && InstanceRunning(places)) {
        decision.kind = InstanceDecision::Kind::Killed;
        decision.delivery =
            DeliverToInstance(places, messages.killMessage, messages.killTag, limit);
        return decision;
    }
    decision.autoOpenDone = line.start;
    bool lockUnavailable = false;
    decision.instance = SingleInstance::TryClaim(places, &lockUnavailable);
    if (decision.instance || lockUnavailable) {
        // Without a usable lock file nobody can be told, so this process goes on as a normal
        // instance, as when the other instance's process cannot be found.
        decision.kind = InstanceDecision::Kind::FirstInstance;
        return decision;
    }
    decision.kind = InstanceDecision::Kind::HandedOver;
    decision.delivery = DeliverToInstance(places, messages.openMessage, messages.openTag, limit);
    return decision;
}

} // namespace hx1
