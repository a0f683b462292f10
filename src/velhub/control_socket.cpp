/*
 * Serves a Unix control socket for the keyboard emulator. start takes an exclusive flock on a side
 * lock file, binds a private socket under a per-process name and renames it into place. run then
 * accepts clients one at a time on its own thread until stop writes to the wake pipe. Each client
 * sends one line: either a command that RunControlCommand answers with one line, or an attach that
 * turns the connection into a framed stream, carrying keyboard input out and, on a reader thread,
 * the client's writes in. stop wakes and joins run, shuts down and joins every attached reader,
 * then removes the socket and releases the lock.
 */
#include "velhub/control_socket.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "velhub/remote_sim.h"
#include "velhub/sim_backend.h"

#include <sys/file.h>

namespace velhub {

namespace fs = std::filesystem;

namespace {

// A command line longer than this is refused, and a client that sends nothing for the timeout is
// dropped.
constexpr size_t MaxLine = 256;
constexpr int ClientTimeoutMs = 1000;

std::optional<unsigned long> parseNumber(const std::string& text)
{
    std::string_view s = text;
    int base = 10;
    // A 0x or 0X prefix selects base 16, so "0x10" and "16" both give 16. A bare "0x" stays in
    // base 10 and fails, as do signs, spaces and trailing text.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return value;
}

int OpenLock(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link at the lock path; a new lock file gets mode 0600.
    return ::open(ControlLockPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

std::string ControlLockPath(const std::string& path)
{
    return path + ".lock";
}

bool ControlSocketClaimed(const std::string& path)
{
    const int fd = OpenLock(path);
    if (fd < 0)
        return false;
    // A non-blocking lock that fails with EWOULDBLOCK counts as held. A lock that succeeds is
    // released again by close, and any other failure reads as unclaimed.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// An attached process: it gets everything the keyboard sends; its own reports arrive on its
// reader thread.
struct ControlServer::Attached final : Sink {
    // Owns the connection; the destructor closes it.
    explicit Attached(int connection) : fd(connection) {}
    ~Attached() override { ::close(fd); }

    void onInput(Collection collection, const uint8_t* data, size_t length) override
    {
        // Only vendor and consumer input is framed for the peer; other collections are dropped.
        if (collection == Collection::Vendor)
            send(frame::VendorInput, data, length);
        else if (collection == Collection::Consumer)
            send(frame::ConsumerInput, data, length);
    }
    void onPresence(int count) override
    {
        // Negative counts are sent as 0, and the count is cut to one byte.
        const uint8_t byte = static_cast<uint8_t>(count < 0 ? 0 : count);
        send(frame::Presence, &byte, 1);
    }
    void send(uint8_t type, const uint8_t* data, size_t length)
    {
        // The mutex keeps frames from the delivery thread from interleaving with each other and
        // with attach's answer line.
        std::lock_guard<std::mutex> lock(sending);
        // The keyboard's delivery thread never waits for a process that does not read.
        if (!SendFrame(fd, type, data, length, false))
            ::shutdown(fd, SHUT_RDWR);
    }

    int fd;
    std::mutex sending;
    std::thread reader;
    // The reader thread sets this as its last step; attach uses it to join and drop finished
    // peers.
    std::atomic<bool> done{false};
};

std::string RunControlCommand(SimBackend& backend, std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    // Words are split on white space, so extra spaces between them don't matter.
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "error empty command";
    const std::string& verb = words[0];
    auto& emulator = backend.emulator();

    // needArgs(n) requires exactly n words after the verb; a known verb with another count falls
    // through to the wrong-number answer at the end.
    auto needArgs = [&](size_t n) { return words.size() == n + 1; };
    if (verb == "plug" && needArgs(0)) {
        backend.plug();
        return "ok";
    }
    if (verb == "unplug" && needArgs(0)) {
        backend.unplug();
        return "ok";
    }
    if (verb == "page" && needArgs(0))
        return backend.sendConsumer(0x02FF) ? "ok" : "error keyboard not plugged in";
    if (verb == "notify" && needArgs(1)) {
        auto usage = parseNumber(words[1]);
        // Usages above 0xFFFF are refused before the cast to 16 bits.
        if (!usage || *usage > 0xFFFF)
            return "error bad usage " + words[1];
        return backend.sendConsumer(static_cast<uint16_t>(*usage))
                   ? "ok"
                   : "error keyboard not plugged in";
    }
    if (verb == "latency" && needArgs(1)) {
        auto us = parseNumber(words[1]);
        // The latency is in microseconds, capped at ten seconds.
        if (!us || *us > 10'000'000)
            return "error bad latency " + words[1];
        emulator.setLatency(std::chrono::microseconds(*us));
        return "ok";
    }
    if (verb == "fault" && needArgs(2)) {
        auto n = parseNumber(words[2]);
        if (!n || *n > 1'000'000)
            return "error bad count " + words[2];
        const auto count = static_cast<unsigned>(*n);
        // The current faults are read back and only the named one changes, so faults set by
        // earlier commands stay.
        hx1::sim::Faults f = emulator.faults();
        const std::string& name = words[1];
        if (name == "lose") {
            f.loseAnswers = count;
        } else if (name == "echo") {
            f.wrongEcho = count;
        } else if (name == "status-ff" || name == "status-fe") {
            f.failStatus = count;
            f.failStatusCode =
                name == "status-ff" ? hx1::report::StatusRefused : hx1::report::StatusBadRequest;
        } else if (name == "unplug-after") {
            // A count of 0 clears unplug-after; any other count sets it.
            f.unplugAfter = count == 0 ? std::nullopt : std::optional<unsigned>(count);
        } else {
            return "error unknown fault " + name +
                   " (lose, echo, status-ff, status-fe, unplug-after)";
        }
        emulator.setFaults(f);
        return "ok";
    }
    if (verb == "state" && needArgs(0)) {
        const auto led = emulator.ledStatus();
        char text[96];
        // The two LED status bytes are printed as four hex digits.
        std::snprintf(text, sizeof text, "ok plugged=%d reports=%u led=%02x%02x",
                      emulator.plugged() ? 1 : 0, emulator.reportsSeen(), led[0], led[1]);
        return text;
    }
    if (verb == "plug" || verb == "unplug" || verb == "page" || verb == "notify" ||
        verb == "latency" || verb == "fault" || verb == "state")
        return "error wrong number of arguments for " + verb;
    return "error unknown command " + verb;
}

bool ControlServer::start(const std::string& path, std::string* error)
{
    // Every failure after the lock is taken goes through stop, which closes whatever was opened
    // and releases the lock; the message gets the errno text.
    auto fail = [&](const std::string& what) {
        if (error != nullptr)
            *error = what + ": " + std::strerror(errno);
        stop();
        return false;
    };
    sockaddr_un addr{};
    const std::string fresh = path + "." + std::to_string(::getpid());
    // The temporary name (path, a dot and the process id) is the longer of the two names, so it
    // must fit in sun_path together with its terminating zero.
    if (path.empty() || fresh.size() >= sizeof addr.sun_path) {
        if (error != nullptr)
            *error = "control socket path too long: " + path;
        return false;
    }
    // Whoever holds the lock serves the socket; a second emulator must not take it over.
    m_lock = OpenLock(path);
    if (m_lock < 0)
        return fail("lock " + ControlLockPath(path));
    // The lock is taken before the socket file is touched, so a refused start leaves the holder's
    // socket alone.
    if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lock);
        m_lock = -1;
        if (error != nullptr)
            *error = path + " is served by another program's emulator";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, fresh.c_str(), fresh.size() + 1);
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return fail("socket");
    // A leftover file under this process's temporary name is removed so bind can create it.
    unlink(fresh.c_str());
    // The socket is created with mode 0600 at once: no window in which others may connect.
    const mode_t old = umask(0177);
    const int bound = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (bound != 0)
        return fail("bind " + fresh);
    // Listening before it is renamed into place (over a file left by a program that did not
    // end cleanly): whoever finds the socket file can connect at once.
    if (listen(m_listen, SOMAXCONN) != 0 || rename(fresh.c_str(), path.c_str()) != 0) {
        // A failed listen or rename leaves the temporary socket file, which is removed here.
        unlink(fresh.c_str());
        return fail("listen " + path);
    }
    m_path = path;
    // The wake pipe is created before the thread starts, so stop can always end run.
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        return fail("pipe");
    m_thread = std::thread([this] { run(); });
    return true;
}

void ControlServer::stop()
{
    // One byte on the wake pipe makes run's poll return, so the thread can be joined.
    if (m_wake[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // The list is swapped out under the lock, then each peer is shut down and joined outside the
    // lock, because a finishing reader takes m_attachedLock itself.
    std::list<std::shared_ptr<Attached>> attached;
    {
        std::lock_guard<std::mutex> lock(m_attachedLock);
        attached.swap(m_attached);
    }
    for (const auto& peer : attached) {
        ::shutdown(peer->fd, SHUT_RDWR);
        if (peer->reader.joinable())
            peer->reader.join();
    }
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    // m_path is set only after the rename succeeds, so only a socket this server placed is
    // removed.
    if (!m_path.empty())
        unlink(m_path.c_str());
    m_path.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

void ControlServer::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe ends the loop, even while a client is waiting.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            // Clients are served one at a time on this thread; serve waits at most a second per
            // read.
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                serve(client);
        }
    }
}

void ControlServer::serve(int client)
{
    auto reply = [client](const std::string& text) {
        const std::string out = text + "\n";
        [[maybe_unused]] auto n = send(client, out.data(), out.size(), MSG_NOSIGNAL);
        close(client);
    };
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only a peer running under the same user id as this process may send commands.
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        reply("error permission denied");
        return;
    }
    std::string line;
    char buffer[64];
    // Reads in 64-byte pieces until a newline arrives; if the peer closes or a read fails, the
    // text received so far is run as the command.
    while (line.find('\n') == std::string::npos) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, ClientTimeoutMs) <= 0) {
            close(client); // a silent peer must not hold up the emulator's controller
            return;
        }
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
        // For example, a 300-byte line with no newline is refused once more than 256 bytes have
        // arrived.
        if (line.size() > MaxLine) {
            reply("error command too long");
            return;
        }
    }
    // Anything after the first newline is dropped, as is a trailing carriage return, so
    // "state\r\n" runs as state.
    if (auto nl = line.find('\n'); nl != std::string::npos)
        line.resize(nl);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    constexpr std::string_view Attach = "attach ";
    if (line.rfind(Attach, 0) == 0) {
        std::error_code ignored;
        // Both paths are made canonical, with errors ignored, so different spellings of the memory
        // file can still match.
        const fs::path wanted = fs::weakly_canonical(line.substr(Attach.size()), ignored);
        const fs::path mine = fs::weakly_canonical(m_memoryFile, ignored);
        // Attaching is allowed only when the emulator keeps its memory in a file and the client
        // names that same file.
        if (m_memoryFile.empty() || wanted != mine) {
            reply("error the running emulator keeps its memory in " +
                  (m_memoryFile.empty() ? std::string("no file") : m_memoryFile));
            return;
        }
        // attach keeps the connection open; every other branch closes it through reply.
        attach(client);
        return;
    }
    reply(RunControlCommand(m_backend, line));
}

void ControlServer::attach(int client)
{
    auto peer = std::make_shared<Attached>(client);
    {
        // Nothing the keyboard sends reaches the peer before the answer line.
        std::lock_guard<std::mutex> sending(peer->sending);
        // The listener is added while the sending mutex is held, so input that arrives before the
        // answer is sent waits on the mutex, then follows the answer line.
        m_backend.addListener(peer);
        const std::string out =
            std::string("ok plugged=") + (m_backend.deviceCount() > 0 ? "1" : "0") + "\n";
        [[maybe_unused]] auto n = send(client, out.data(), out.size(), MSG_NOSIGNAL);
    }
    // The thread gets a raw pointer; the shared_ptr in m_attached keeps the peer alive until it is
    // joined and erased.
    Attached* raw = peer.get();
    peer->reader = std::thread([this, raw] {
        uint8_t type = 0;
        std::vector<uint8_t> bytes;
        // Frames of other types are read and ignored; the loop ends when ReadFrame fails, as on
        // close or after a shutdown.
        while (ReadFrame(raw->fd, type, bytes)) {
            if (type == frame::VendorWrite)
                m_backend.writeVendor(bytes.data(), bytes.size());
            else if (type == frame::StatusWrite)
                m_backend.writeStatus(bytes.data(), bytes.size());
        }
        ::shutdown(raw->fd, SHUT_RDWR);
        // The reader looks up its own shared_ptr under the lock so it can remove itself from the
        // backend's listeners.
        std::shared_ptr<Attached> self;
        {
            std::lock_guard<std::mutex> lock(m_attachedLock);
            for (const auto& p : m_attached)
                if (p.get() == raw)
                    self = p;
        }
        if (self)
            m_backend.removeListener(self);
        // done is set last, so once it reads true, the thread has only to be joined.
        raw->done = true;
    });
    std::lock_guard<std::mutex> lock(m_attachedLock);
    // Processes that have gone (each hx1ctl run attaches once) leave nothing behind.
    for (auto it = m_attached.begin(); it != m_attached.end();) {
        // Finished readers are joined and erased on each new attach; the join returns quickly
        // because done is the thread's last step.
        if ((*it)->done) {
            (*it)->reader.join();
            it = m_attached.erase(it);
        } else {
            ++it;
        }
    }
    // The new peer is added after the sweep; its reader may already be running and then waits on
    // m_attachedLock.
    m_attached.push_back(std::move(peer));
}

} // namespace velhub
