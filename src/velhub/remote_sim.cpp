/*
 * Lets this process use a keyboard emulated by another process, over that process's Unix control
 * socket. AttachToEmulator connects, sends one text "attach" line and reads one answer line; from
 * then on the socket carries binary frames made of a type byte, a length byte and up to 255
 * payload bytes. RemoteSimBackend's reader thread turns Presence, VendorInput and ConsumerInput
 * frames into Sink calls, while writes go out as frames under a mutex. The device count starts
 * from the "plugged=" answer and then follows presence frames.
 */
#include "velhub/remote_sim.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "velhub/control_socket.h"

namespace velhub {

namespace {

// recv may return only part of the bytes asked for, so it is called again until all have arrived.
// An interrupted call is retried; a closed peer (0) or any other error gives false.
bool ReadExactly(int fd, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

class RemoteSimBackend final : public Backend {
public:
    RemoteSimBackend(int fd, int count) : m_fd(fd), m_count(count) {}
    ~RemoteSimBackend() override
    {
        stop();
        ::close(m_fd);
    }

    bool start(Sink& sink) override
    {
        // A second start while the reader runs does nothing. `sink` is captured by reference, so
        // it must outlive the thread.
        if (m_reader.joinable())
            return true;
        m_reader = std::thread([this, &sink] { read(sink); });
        return true;
    }
    void stop() override
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
    }
    int deviceCount() override { return m_count.load(); }
    bool writeVendor(const uint8_t* report, size_t length) override
    {
        return send(frame::VendorWrite, report, length);
    }
    bool writeStatus(const uint8_t* data, size_t length) override
    {
        return send(frame::StatusWrite, data, length);
    }
    // The remote side is not told which collections are wanted; the library's dispatch filters by
    // collection anyway.
    void setListening(Collection, bool) override {}

private:
    bool send(uint8_t type, const uint8_t* data, size_t length)
    {
        // With no keyboard attached, nothing is sent. The mutex keeps frames from two calling
        // threads from interleaving on the stream.
        if (m_count.load() <= 0)
            return false;
        std::lock_guard<std::mutex> lock(m_write);
        return SendFrame(m_fd, type, data, length, true);
    }

    void read(Sink& sink)
    {
        uint8_t type = 0;
        std::vector<uint8_t> bytes;
        while (ReadFrame(m_fd, type, bytes)) {
            // The count is the first payload byte, so 0..255. An empty presence frame and any
            // unknown frame type are ignored.
            if (type == frame::Presence && !bytes.empty()) {
                m_count = bytes[0];
                sink.onPresence(bytes[0]);
            } else if (type == frame::VendorInput) {
                sink.onInput(Collection::Vendor, bytes.data(), bytes.size());
            } else if (type == frame::ConsumerInput) {
                sink.onInput(Collection::Consumer, bytes.data(), bytes.size());
            }
        }
        // The emulating program has ended: to this process the keyboard has gone.
        if (m_count.exchange(0) > 0)
            sink.onPresence(0);
    }

    int m_fd;
    std::atomic<int> m_count;
    std::mutex m_write;
    std::thread m_reader;
};

} // namespace

bool SendFrame(int fd, uint8_t type, const uint8_t* data, size_t length, bool wait)
{
    // The length must fit its single header byte. Example: a 64-byte report goes out as 66 bytes,
    // with out[1] = 64.
    if (length > 255)
        return false;
    uint8_t out[257];
    out[0] = type;
    out[1] = static_cast<uint8_t>(length);
    if (length > 0)
        std::memcpy(out + 2, data, length);
    const size_t size = length + 2;
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n =
            ::send(fd, out + done, size - done, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadFrame(int fd, uint8_t& type, std::vector<uint8_t>& bytes)
{
    uint8_t head[2];
    if (!ReadExactly(fd, head, 2))
        return false;
    type = head[0];
    bytes.resize(head[1]);
    // A frame with length 0 is complete after its header.
    return head[1] == 0 || ReadExactly(fd, bytes.data(), bytes.size());
}

std::unique_ptr<Backend> AttachToEmulator(const std::string& socketPath,
                                          const std::string& memoryFile, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::unique_ptr<Backend> {
        if (error)
            *error = why;
        return nullptr;
    };
    sockaddr_un address{};
    // The path must leave room for its terminating NUL in sun_path.
    if (socketPath.size() >= sizeof address.sun_path)
        return fail("control socket path too long: " + socketPath);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // The emulating program may still be starting: its socket appears within moments.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int fd = -1;
    for (;;) {
        struct stat st {};
        // Only this user's own socket, never through a link.
        if (::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            st.st_uid == ::getuid()) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 &&
                ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                break;
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        // Retries every 10 ms for up to 5 s, but gives up at once when the socket is no longer
        // claimed.
        if (std::chrono::steady_clock::now() >= deadline || !ControlSocketClaimed(socketPath))
            return fail("no emulator listens on " + socketPath);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string line = "attach " + memoryFile + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        return fail("the emulator's control socket refused the request");
    }
    std::string answer;
    while (answer.empty() || answer.back() != '\n') {
        pollfd waiting{fd, POLLIN, 0};
        char c = 0;
        // Each byte has 2 s to arrive, and the answer is capped at about 257 characters.
        if (::poll(&waiting, 1, 2000) <= 0 || ::recv(fd, &c, 1, 0) != 1 || answer.size() > 256) {
            ::close(fd);
            return fail("no answer from the emulator's control socket");
        }
        answer += c;
    }
    answer.pop_back();
    constexpr std::string_view Ok = "ok plugged=";
    if (answer.rfind(Ok, 0) != 0) {
        ::close(fd);
        // For "error REASON" only REASON is reported; any other answer is reported as it stands.
        return fail(answer.rfind("error ", 0) == 0 ? answer.substr(6) : answer);
    }
    // Only the answer "ok plugged=1" counts a keyboard; "ok plugged=0", or nothing after the '=',
    // gives 0.
    const int count = answer.size() > Ok.size() && answer[Ok.size()] == '1' ? 1 : 0;
    return std::make_unique<RemoteSimBackend>(fd, count);
}

} // namespace velhub
