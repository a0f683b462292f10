// hx1-uhid: presents the keyboard emulator as a real HID device through /dev/uhid, so that
// the kernel's HID stack and hidraw carry every report. Output reports on the vendor
// collection are answered from the emulator's memory at once; status reports are recorded;
// consumer reports are sent on request. A control socket takes the commands of hx1-simctl:
// page, notify USAGE, unplug, plug (destroy and re-create the device), state.
#include <linux/uhid.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "sim/control_path.h"
#include "sim/emulator.h"
#include "sim/hid_layouts.h"
#include "velhub/hid_descriptor.h"
#include "velhub/velhub.h"

namespace {

using hx1::sim::Emulator;
using velhub::Collection;

// How long serve waits for each chunk of a client's command. Clients are served inline in the main
// loop, so this also bounds how long uhid events wait.
constexpr int ClientTimeoutMs = 1000;
// Consumer usage sent by the page command.
constexpr uint16_t PageSwitchUsage = 0x02FF;

// One uhid device: its report descriptor, the collection layout parsed from it, and its /dev/uhid
// descriptor, which is -1 while the device does not exist.
struct Interface {
    std::vector<uint8_t> descriptor;
    velhub::NodeLayout layout;
    int fd = -1;
};

class UhidKeyboard {
public:
    // Each descriptor becomes one Interface, in the given order; a descriptor that fails to parse
    // keeps a default-constructed layout.
    UhidKeyboard(Emulator& emulator, std::vector<std::vector<uint8_t>> descriptors,
                 uint16_t product)
        : m_emulator(emulator), m_product(product)
    {
        for (auto& d : descriptors) {
            Interface i;
            const auto parsed = velhub::ParseReportDescriptor(d.data(), d.size());
            if (parsed)
                i.layout = velhub::NodeLayout(*parsed);
            i.descriptor = std::move(d);
            m_interfaces.push_back(std::move(i));
        }
    }
    ~UhidKeyboard() { destroy(); }

    // Creates one uhid device per interface; false with a reason on stderr.
    bool create()
    {
        // Interfaces that are already open are skipped. On any failure, destroy closes every
        // interface, including those opened earlier in this call, so the devices exist all
        // together or not at all.
        for (size_t n = 0; n < m_interfaces.size(); ++n) {
            Interface& i = m_interfaces[n];
            if (i.fd >= 0)
                continue;
            // O_NONBLOCK makes onEvent's read return at once when nothing is queued.
            i.fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
            if (i.fd < 0) {
                std::fprintf(stderr, "hx1-uhid: cannot open /dev/uhid: %s\n",
                             std::strerror(errno));
                destroy();
                return false;
            }
            uhid_event ev{};
            ev.type = UHID_CREATE2;
            std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name,
                          "Halvora HX-1");
            std::snprintf(reinterpret_cast<char*>(ev.u.create2.phys), sizeof ev.u.create2.phys,
                          "hx1-uhid/input%zu", n);
            ev.u.create2.rd_size = static_cast<uint16_t>(i.descriptor.size());
            ev.u.create2.bus = 0x03; // USB
            ev.u.create2.vendor = VELHUB_VENDOR_ID;
            ev.u.create2.product = m_product;
            std::memcpy(ev.u.create2.rd_data, i.descriptor.data(), i.descriptor.size());
            // Writing this event makes the kernel create the device; a write that returns the full
            // event size counts as success.
            if (!send(i, ev)) {
                std::fprintf(stderr, "hx1-uhid: creating the device failed: %s\n",
                             std::strerror(errno));
                destroy();
                return false;
            }
        }
        return true;
    }

    // Closing the uhid file removes the device, as unplugging removes the keyboard.
    void destroy()
    {
        // Resetting fd to -1 lets plugged() and create() see the device as gone, and makes a
        // second destroy a no-op.
        for (Interface& i : m_interfaces) {
            if (i.fd >= 0)
                ::close(i.fd);
            i.fd = -1;
        }
    }

    // Only the first interface is checked, since create and destroy open and close all interfaces
    // together.
    bool plugged() const { return !m_interfaces.empty() && m_interfaces.front().fd >= 0; }
    std::vector<Interface>& interfaces() { return m_interfaces; }

    // Handles what the kernel has for interface `i`.
    void onEvent(Interface& i)
    {
        uhid_event ev{};
        // One read yields one event. With nothing pending, the non-blocking read returns -1 and is
        // ignored.
        const ssize_t n = ::read(i.fd, &ev, sizeof ev);
        if (n <= 0)
            return;
        // Each GET/SET request gets a reply carrying its id, always with EIO; output reports are
        // the only data path.
        if (ev.type == UHID_OUTPUT)
            onOutput(i, ev.u.output.data, ev.u.output.size);
        else if (ev.type == UHID_GET_REPORT)
            refuse(i, UHID_GET_REPORT_REPLY, ev.u.get_report.id);
        else if (ev.type == UHID_SET_REPORT)
            refuse(i, UHID_SET_REPORT_REPLY, ev.u.set_report.id);
        else if (ev.type == UHID_OPEN)
            ++m_opens; // the first handle of the device was opened
        // UHID_START, STOP and CLOSE need no answer.
    }

    /// Sends a consumer-control usage on the consumer collection; false when unplugged.
    bool sendConsumer(uint16_t usage)
    {
        // Uses the first interface whose layout has a consumer collection.
        Interface* i = with(Collection::Consumer);
        if (i == nullptr || i->fd < 0)
            return false;
        std::vector<uint8_t> report;
        // On a numbered interface the consumer report id comes first; the usage follows
        // little-endian, e.g. 0x02FF gives bytes FF 02.
        if (i->layout.numbered())
            report.push_back(i->layout.outputId(Collection::Consumer));
        report.push_back(static_cast<uint8_t>(usage));
        report.push_back(static_cast<uint8_t>(usage >> 8));
        return input(*i, report);
    }

    unsigned ledWrites() const { return m_ledWrites; }
    /// How often the kernel opened an interface (its first handle); a node that a program
    /// keeps open is opened once.
    unsigned opens() const { return m_opens; }

private:
    Interface* with(Collection c)
    {
        for (Interface& i : m_interfaces)
            if (i.layout.has(c))
                return &i;
        return nullptr;
    }

    static bool send(Interface& i, const uhid_event& ev)
    {
        return ::write(i.fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
    }

    // The reply repeats the request's id so the kernel can match it to the pending request.
    static void refuse(Interface& i, uint32_t type, uint32_t id)
    {
        uhid_event ev{};
        ev.type = type;
        if (type == UHID_GET_REPORT_REPLY) {
            ev.u.get_report_reply.id = id;
            ev.u.get_report_reply.err = EIO;
        } else {
            ev.u.set_report_reply.id = id;
            ev.u.set_report_reply.err = EIO;
        }
        send(i, ev);
    }

    // UHID_INPUT2 hands `report` to the kernel as an input report from the device.
    static bool input(Interface& i, const std::vector<uint8_t>& report)
    {
        uhid_event ev{};
        ev.type = UHID_INPUT2;
        ev.u.input2.size = static_cast<uint16_t>(report.size());
        std::memcpy(ev.u.input2.data, report.data(), report.size());
        return send(i, ev);
    }

    // Byte 0 of what hidraw wrote is the report id, 0 on an interface without ids; the rest
    // is the report's payload.
    void onOutput(Interface& i, const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        Collection c = Collection::Unknown;
        // Vendor is checked before Status, so when both match (an unnumbered interface with both
        // collections) the later match, Status, wins.
        for (Collection k : {Collection::Vendor, Collection::Status})
            if (i.layout.has(k) && (!i.layout.numbered() || i.layout.outputId(k) == data[0]))
                c = k;
        if (c == Collection::Vendor) {
            // The emulator expects its own vendor id in byte 0, followed by the payload after
            // hidraw's byte 0, truncated to the report size or zero-padded. E.g. 9 bytes from
            // hidraw fill request[1..8] and leave the rest zero.
            hx1::sim::Report request{};
            request[0] = hx1::sim::VendorReportId;
            std::memcpy(request.data() + 1, data + 1, std::min(size, request.size()) - 1);
            const auto answer = m_emulator.handleReport(request.data(), request.size());
            // When the emulator gives no answer, nothing is sent back.
            if (!answer)
                return;
            std::vector<uint8_t> report;
            if (i.layout.numbered())
                report.push_back(i.layout.outputId(Collection::Vendor));
            // The emulator's byte 0 is replaced by this interface's vendor report id, or dropped
            // when reports are unnumbered.
            report.insert(report.end(), answer->begin() + 1, answer->end());
            input(i, report);
        } else if (c == Collection::Status && size >= 2) {
            const uint8_t word[2] = {hx1::sim::StatusReportId, data[1]};
            m_emulator.receiveStatus(word, sizeof word);
            ++m_ledWrites;
            std::printf("LED %02x%02x\n", word[0], word[1]);
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "hx1-uhid: output report %02x of %zu bytes on no collection\n",
                         data[0], size);
        }
    }

    Emulator& m_emulator;
    uint16_t m_product;
    std::vector<Interface> m_interfaces;
    unsigned m_ledWrites = 0;
    unsigned m_opens = 0;
};

// Parses the whole string with base 0, so "0x" means hex and a leading 0 means octal; trailing
// text or a throw gives nullopt, e.g. "12x" fails.
std::optional<unsigned long> number(const std::string& text)
{
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 0);
        if (used == text.size())
            return v;
    } catch (...) {
    }
    return std::nullopt;
}

// Splits the line on whitespace. Each verb is accepted only with its exact word count; anything
// else falls through to the unknown-command error.
std::string runCommand(UhidKeyboard& keyboard, Emulator& emulator, const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "error empty command";
    const std::string& verb = words[0];
    if (verb == "plug" && words.size() == 1) {
        // plug changes the emulator before creating the devices, and unplug destroys the devices
        // before changing the emulator: opposite orders.
        emulator.plug();
        return keyboard.create() ? "ok" : "error the uhid device cannot be created";
    }
    if (verb == "unplug" && words.size() == 1) {
        keyboard.destroy();
        emulator.unplug();
        return "ok";
    }
    if (verb == "page" && words.size() == 1)
        return keyboard.sendConsumer(PageSwitchUsage) ? "ok" : "error keyboard not plugged in";
    if (verb == "notify" && words.size() == 2) {
        const auto usage = number(words[1]);
        // A value above 0xFFFF would not fit the two-byte usage.
        if (!usage || *usage > 0xFFFF)
            return "error bad usage " + words[1];
        return keyboard.sendConsumer(static_cast<uint16_t>(*usage))
                   ? "ok"
                   : "error keyboard not plugged in";
    }
    if (verb == "state" && words.size() == 1) {
        const auto led = emulator.ledStatus();
        char text[128];
        // Gives an answer such as "ok plugged=1 reports=3 led=0000 leds=0 opens=1".
        std::snprintf(text, sizeof text, "ok plugged=%d reports=%u led=%02x%02x leds=%u opens=%u",
                      keyboard.plugged() ? 1 : 0, emulator.reportsSeen(), led[0], led[1],
                      keyboard.ledWrites(), keyboard.opens());
        return text;
    }
    return "error unknown command " + line + " (plug, unplug, page, notify USAGE, state)";
}

void serve(int client, UhidKeyboard& keyboard, Emulator& emulator)
{
    std::string line;
    char buffer[256];
    // Reads until a newline or 256 bytes. A client silent for ClientTimeoutMs gets no answer; one
    // that closes early still has what it sent run.
    while (line.find('\n') == std::string::npos && line.size() < 256) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, ClientTimeoutMs) <= 0)
            return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    // Anything after the first newline is dropped; with no newline, the whole text is the command.
    line = line.substr(0, line.find('\n'));
    const std::string answer = runCommand(keyboard, emulator, line) + "\n";
    // The answer is sent best-effort; MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE.
    [[maybe_unused]] auto sent = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
}

int listenOn(const std::string& path)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    // Under umask 0077 the bound socket file gets owner-only permissions; the old mask is restored
    // right after.
    const mode_t old = ::umask(0077);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::listen(fd, 4) == 0;
    ::umask(old);
    if (!ok && fd >= 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: hx1-uhid [--layout one-interface|three-interfaces] [--memory FILE]\n"
                 "                [--socket PATH] [--product HEX]\n"
                 "Presents the keyboard emulator through /dev/uhid until SIGINT or SIGTERM.\n"
                 "The socket defaults to hx1-simctl's ($%s, else\n"
                 "$XDG_RUNTIME_DIR/halvora-hx1-sim.sock). Each LED report prints \"LED xxxx\".\n"
                 "--product presents another product of the same vendor (default 5004).\n",
                 hx1::sim::ControlSocketVariable);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    hx1::sim::HidLayout layout = hx1::sim::HidLayout::OneInterface;
    hx1::sim::EmulatorOptions options;
    std::string socketPath = hx1::sim::ControlSocketPath();
    uint16_t product = VELHUB_PRODUCT_ID;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if (arg == "--layout" && hasValue) {
            const auto parsed = hx1::sim::ParseHidLayout(argv[++a]);
            if (!parsed)
                return usage();
            layout = *parsed;
        } else if (arg == "--memory" && hasValue) {
            options.memoryFile = argv[++a];
        } else if (arg == "--socket" && hasValue) {
            socketPath = argv[++a];
        } else if (arg == "--product" && hasValue) {
            // The product is always read as hex: "--product 5004" gives 0x5004, while a value that
            // carries its own 0x prefix fails to parse.
            const auto id = number(std::string("0x") + argv[++a]);
            if (!id || *id > 0xFFFF)
                return usage();
            product = static_cast<uint16_t>(*id);
        } else {
            return usage();
        }
    }

    Emulator emulator(options);
    // A storage problem is reported but does not stop the program.
    if (const auto why = emulator.storageError(); !why.empty())
        std::fprintf(stderr, "hx1-uhid: %s\n", why.c_str());
    UhidKeyboard keyboard(emulator, hx1::sim::LayoutDescriptors(layout), product);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // SIGINT and SIGTERM are blocked and read through signalfd, so they arrive as poll events. The
    // loop can then destroy the devices and remove the socket before exiting.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    const int listenFd = listenOn(socketPath);
    if (listenFd < 0) {
        std::fprintf(stderr, "hx1-uhid: cannot listen on %s: %s\n", socketPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!keyboard.create())
        return 1;
    std::printf("ready %zu interface(s)\n", keyboard.interfaces().size());
    std::fflush(stdout);

    for (;;) {
        // The poll set is rebuilt on each pass because plug and unplug change the interfaces' fds;
        // poll ignores the -1 of a closed interface.
        std::vector<pollfd> fds = {{signalFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        for (const Interface& i : keyboard.interfaces())
            fds.push_back({i.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the signal descriptor ends the loop.
        if (fds[0].revents != 0)
            break;
        // Slots from index 2 on map to interfaces in order.
        for (size_t n = 2; n < fds.size(); ++n)
            if ((fds[n].revents & POLLIN) != 0)
                keyboard.onEvent(keyboard.interfaces()[n - 2]);
        // A client is served after the kernel events of the same pass. While serve waits on that
        // one client, uhid events queue.
        if ((fds[1].revents & POLLIN) != 0) {
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                serve(client, keyboard, emulator);
                ::close(client);
            }
        }
    }
    keyboard.destroy();
    ::close(listenFd);
    ::unlink(socketPath.c_str());
    return 0;
}
