// Real keyboards through their hidraw nodes; hot-plug from the udev monitor.
//
// A keyboard may put its three collections on one node or spread them over several, and every
// open handle of a node reads every input report of that node. So each node is opened exactly
// once, its report descriptor says which report id belongs to which collection, and each input
// report goes to the collection its id names. One thread polls all nodes and the monitor.
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <libudev.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "velhub/backend.h"
#include "velhub/hid_descriptor.h"
#include "velhub/hidraw_nodes.h"
#include "velhub/velhub.h"

namespace velhub {

namespace {

// The library's vendor reports carry report id 4 in byte 0, whatever the node uses.
constexpr uint8_t VendorReportId = 4;
// Larger than any report of the keyboard; a longer one would be cut, never split.
constexpr size_t ReadBufferSize = 4096;

struct Node {
    std::string name;
    int fd = -1;
    NodeLayout layout;
    ~Node()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
using NodePtr = std::shared_ptr<Node>;

class HidrawBackend final : public Backend {
public:
    ~HidrawBackend() override { stop(); }

    bool start(Sink& sink) override
    {
        if (m_thread.joinable())
            return true;
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0)
            return false;
        m_sink = &sink;
        m_stopping = false;
        // The monitor listens before the first scan, so that a keyboard plugged in between
        // the two is not missed.
        openMonitor();
        for (const HidrawNode& node : FindKeyboardNodes())
            openNode(node);
        m_lastCount = deviceCount();
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop() override
    {
        m_stopping = true;
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto put = ::write(m_wake, &one, sizeof one);
        }
        if (m_thread.joinable())
            m_thread.join();
        {
            std::lock_guard lock(m_mutex);
            m_nodes.clear();
        }
        if (m_monitor != nullptr)
            udev_monitor_unref(m_monitor);
        if (m_udev != nullptr)
            udev_unref(m_udev);
        m_monitor = nullptr;
        m_udev = nullptr;
        if (m_wake >= 0)
            ::close(m_wake);
        m_wake = -1;
        m_sink = nullptr;
    }

    // A keyboard counts once its vendor collection is open: without it nothing can be said
    // to the keyboard.
    int deviceCount() override
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const NodePtr& n : m_nodes)
            count += n->layout.has(Collection::Vendor) ? 1 : 0;
        return count;
    }

    bool writeVendor(const uint8_t* report, size_t length) override
    {
        return write(Collection::Vendor, report, length);
    }

    bool writeStatus(const uint8_t* data, size_t length) override
    {
        return write(Collection::Status, data, length);
    }

    // Every node is read all the time: reports nobody listens to are dropped by the registry.
    void setListening(Collection, bool) override {}

private:
    NodePtr nodeWith(Collection c)
    {
        std::lock_guard lock(m_mutex);
        for (const NodePtr& n : m_nodes)
            if (n->layout.has(c))
                return n;
        return nullptr;
    }

    // Byte 0 of what the library sends is a report id; the node's own id for the collection
    // takes its place (0 on a node without report ids, which the kernel then leaves out).
    bool write(Collection c, const uint8_t* data, size_t length)
    {
        NodePtr node = nodeWith(c);
        if (!node || length == 0)
            return false;
        std::vector<uint8_t> out(data, data + length);
        out[0] = node->layout.outputId(c);
        ssize_t n;
        do {
            n = ::write(node->fd, out.data(), out.size());
        } while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(out.size());
    }

    void openMonitor()
    {
        m_udev = udev_new();
        m_monitor = m_udev != nullptr ? udev_monitor_new_from_netlink(m_udev, "udev") : nullptr;
        if (m_monitor != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
             udev_monitor_enable_receiving(m_monitor) < 0)) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr; // no hot-plug in this environment; the count stays as found
        }
    }

    // Opens a node of a keyboard unless it is open already. False when it is the keyboard's
    // and cannot be opened (no access): the caller tells the registry.
    bool openNode(const HidrawNode& found)
    {
        {
            std::lock_guard lock(m_mutex);
            for (const NodePtr& n : m_nodes)
                if (n->name == found.name)
                    return true;
        }
        const auto descriptor =
            ParseReportDescriptor(found.descriptor.data(), found.descriptor.size());
        if (!descriptor)
            return true; // not a descriptor this library understands; nothing of ours on it
        auto node = std::make_shared<Node>();
        node->name = found.name;
        node->layout = NodeLayout(*descriptor);
        if (!node->layout.carriesAny())
            return true; // the keyboard's typing interface: nothing the program uses
        node->fd = ::open(found.devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        std::lock_guard lock(m_mutex);
        if (node->fd < 0)
            return false;
        m_nodes.push_back(std::move(node));
        return true;
    }

    void dropNode(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
            if ((*it)->name == name) {
                m_nodes.erase(it); // a writer still holding it closes it when done
                return;
            }
    }

    // Handles every event the monitor holds, so that what udev announced before a report
    // that arrives now is handled before that report. Returns true when the registry must
    // hear the count again.
    bool onMonitorEvents()
    {
        bool tell = false;
        // The monitor's socket does not block: it returns null when it is empty.
        while (udev_device* dev = udev_monitor_receive_device(m_monitor))
            tell = onMonitorEvent(dev) || tell;
        return tell;
    }

    // Only hidraw nodes whose HID parent is the keyboard matter; a node that is already open
    // stays as it is.
    bool onMonitorEvent(udev_device* dev)
    {
        const char* action = udev_device_get_action(dev);
        const char* sysname = udev_device_get_sysname(dev);
        const char* devnode = udev_device_get_devnode(dev);
        const std::string what = action != nullptr ? action : "";
        const std::string name = sysname != nullptr ? sysname : "";
        bool tell = false;
        if (what == "add" && !name.empty()) {
            if (auto node = KeyboardNode(name)) {
                if (devnode != nullptr)
                    node->devnode = devnode;
                // A keyboard that cannot be opened is reported with an unchanged count, so
                // that the program can tell the user why it stays absent.
                tell = !openNode(*node);
            }
        } else if (what == "remove") {
            dropNode(name); // a node that was never ours is not in the list
        }
        udev_device_unref(dev);
        return tell;
    }

    void deliver(Node& node, uint8_t* data, size_t length)
    {
        const Collection c = node.layout.route(data, length);
        if (c == Collection::Vendor) {
            if (node.layout.numbered()) {
                data[0] = VendorReportId;
                m_sink->onInput(c, data, length);
            } else {
                // A node without report ids reads the report without its id byte.
                uint8_t report[ReadBufferSize + 1];
                report[0] = VendorReportId;
                std::copy(data, data + length, report + 1);
                m_sink->onInput(c, report, length + 1);
            }
        } else if (c == Collection::Consumer) {
            m_sink->onInput(c, data, length);
        }
        // Anything else (another collection of the same node) is not the program's.
    }

    void publish(bool always)
    {
        const int count = deviceCount();
        if (count != m_lastCount || always) {
            m_lastCount = count;
            m_sink->onPresence(count);
        }
    }

    void run()
    {
        uint8_t buffer[ReadBufferSize];
        while (!m_stopping) {
            std::vector<NodePtr> nodes;
            {
                std::lock_guard lock(m_mutex);
                nodes = m_nodes;
            }
            std::vector<pollfd> fds;
            fds.push_back({m_wake, POLLIN, 0});
            fds.push_back({m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1, POLLIN, 0});
            for (const NodePtr& n : nodes)
                fds.push_back({n->fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (m_stopping)
                break;
            bool tell = false;
            bool changed = false;
            if ((fds[1].revents & POLLIN) != 0)
                tell = onMonitorEvents();
            for (size_t i = 0; i < nodes.size(); ++i) {
                const short revents = fds[i + 2].revents;
                if (revents == 0)
                    continue;
                bool gone = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
                while (!gone) {
                    const ssize_t n = ::read(nodes[i]->fd, buffer, sizeof buffer);
                    if (n > 0)
                        deliver(*nodes[i], buffer, static_cast<size_t>(n));
                    else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                        break;
                    else
                        gone = true;
                }
                if (gone) {
                    // The node went away (its keyboard was unplugged); udev's remove follows.
                    dropNode(nodes[i]->name);
                    changed = true;
                }
            }
            if (tell || changed || deviceCount() != m_lastCount)
                publish(tell);
        }
    }

    std::mutex m_mutex;
    std::vector<NodePtr> m_nodes;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    Sink* m_sink = nullptr;
    int m_lastCount = 0;
};

} // namespace

std::unique_ptr<Backend> MakeHidrawBackend()
{
    return std::make_unique<HidrawBackend>();
}

} // namespace velhub
