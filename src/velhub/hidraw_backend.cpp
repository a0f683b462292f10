// Real keyboards through hidapi's hidraw backend; hot-plug from a udev monitor.
#include <atomic>
#include <hidapi.h>
#include <libudev.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "velhub/backend.h"
#include "velhub/velhub.h"

namespace velhub {

namespace {

// Reader threads wake this often to notice a stop or a closed device.
constexpr int ReadTimeoutMs = 100;
constexpr int MonitorTimeoutMs = 200;

class HidrawBackend final : public Backend {
public:
    ~HidrawBackend() override { stop(); }

    bool start(Sink& sink) override
    {
        if (hid_init() != 0)
            return false;
        m_sink = &sink;
        m_stopping = false;
        std::lock_guard lock(m_mutex);
        rescanLocked();
        m_lastCount = countLocked();
        m_monitor = std::thread([this] { monitor(); });
        return true;
    }

    void stop() override
    {
        m_stopping = true;
        if (m_monitor.joinable())
            m_monitor.join();
        for (Collection c : {Collection::Vendor, Collection::Consumer})
            setListening(c, false);
        std::lock_guard lock(m_mutex);
        closeLocked();
        m_sink = nullptr;
    }

    int deviceCount() override
    {
        std::lock_guard lock(m_mutex);
        return countLocked();
    }

    bool writeVendor(const uint8_t* report, size_t length) override
    {
        auto d = device(Collection::Vendor);
        return d && hid_write(d.get(), report, length) > 0;
    }

    bool writeStatus(const uint8_t* data, size_t length) override
    {
        auto d = device(Collection::Status);
        return d && hid_write(d.get(), data, length) > 0;
    }

    void setListening(Collection c, bool listening) override
    {
        if (c != Collection::Vendor && c != Collection::Consumer)
            return;
        Reader& r = m_readers[index(c)];
        if (listening && !r.thread.joinable()) {
            r.stop = false;
            r.thread = std::thread([this, c] { read(c); });
        } else if (!listening && r.thread.joinable()) {
            r.stop = true;
            r.thread.join();
        }
    }

private:
    struct Reader {
        std::atomic<bool> stop{false};
        std::thread thread;
    };

    static size_t index(Collection c) { return static_cast<size_t>(c); }

    int countLocked() const { return static_cast<int>(m_vendorInterfaces); }

    using Device = std::shared_ptr<hid_device>;

    Device device(Collection c)
    {
        std::lock_guard lock(m_mutex);
        return m_devices[index(c)];
    }

    // A reader may still hold a device while it is replaced; it is closed by the last holder.
    void closeLocked()
    {
        for (auto& d : m_devices)
            d.reset();
        m_vendorInterfaces = 0;
    }

    // Opens the first keyboard's three collections and counts keyboards by their vendor
    // collection.
    void rescanLocked()
    {
        closeLocked();
        hid_device_info* list = hid_enumerate(VELHUB_VENDOR_ID, VELHUB_PRODUCT_ID);
        for (hid_device_info* d = list; d != nullptr; d = d->next) {
            const Collection c = CollectionOf(d->usage_page, d->usage);
            if (c == Collection::Unknown)
                continue;
            if (c == Collection::Vendor)
                ++m_vendorInterfaces;
            Device& slot = m_devices[index(c)];
            if (!slot) {
                if (hid_device* h = hid_open_path(d->path); h != nullptr)
                    slot = Device(h, hid_close);
            }
        }
        hid_free_enumeration(list);
    }

    void read(Collection c)
    {
        uint8_t buffer[VELHUB_REPORT_SIZE + 1];
        Reader& r = m_readers[index(c)];
        while (!r.stop && !m_stopping) {
            Device d = device(c);
            if (!d) {
                poll(nullptr, 0, ReadTimeoutMs);
                continue;
            }
            const int n = hid_read_timeout(d.get(), buffer, sizeof buffer, ReadTimeoutMs);
            if (n > 0 && m_sink != nullptr)
                m_sink->onInput(c, buffer, static_cast<size_t>(n));
            else if (n < 0)
                poll(nullptr, 0, ReadTimeoutMs); // the keyboard went away; the monitor rescans
        }
    }

    void monitor()
    {
        udev* u = udev_new();
        udev_monitor* mon = u != nullptr ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
        if (mon != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype(mon, "hidraw", nullptr) < 0 ||
             udev_monitor_enable_receiving(mon) < 0)) {
            udev_monitor_unref(mon);
            mon = nullptr; // no hot-plug events in this environment; the count stays as found
        }
        while (!m_stopping) {
            if (mon == nullptr) {
                poll(nullptr, 0, MonitorTimeoutMs);
                continue;
            }
            pollfd p{udev_monitor_get_fd(mon), POLLIN, 0};
            if (poll(&p, 1, MonitorTimeoutMs) <= 0)
                continue;
            if (udev_device* dev = udev_monitor_receive_device(mon); dev != nullptr)
                udev_device_unref(dev);
            int count;
            {
                std::lock_guard lock(m_mutex);
                rescanLocked();
                count = countLocked();
            }
            if (count != m_lastCount) {
                m_lastCount = count;
                if (m_sink != nullptr)
                    m_sink->onPresence(count);
            }
        }
        if (mon != nullptr)
            udev_monitor_unref(mon);
        if (u != nullptr)
            udev_unref(u);
    }

    std::mutex m_mutex;
    Device m_devices[3];
    size_t m_vendorInterfaces = 0;
    Reader m_readers[3];
    std::thread m_monitor;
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
