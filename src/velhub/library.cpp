// The twelve entry points and the request registry behind them.
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/control_path.h"
#include "sim/emulator.h"
#include "velhub/backend.h"
#include "velhub/check.h"
#include "velhub/control_socket.h"
#include "velhub/remote_sim.h"
#include "velhub/sim_backend.h"
#include "velhub/trace.h"
#include "velhub/velhub.h"

namespace velhub {

namespace {

struct StandingRequest {
    Collection collection;
    VelhubCallback callback;
    uint32_t tag;
};

// Process-wide registry of the twelve entry points: the standing requests, the running backend and
// the trace all live in this one instance, and its single mutex guards every member except the
// trace and the handle counter.
class Library final : public Sink {
public:
    static Library& instance()
    {
        static Library library;
        return library;
    }

    // A program that ends without End still has the backend's reader running: it is stopped
    // while the requests it dispatches to exist (members go in reverse order, the backend
    // last).
    ~Library() override { end(); }

    // Only takes effect at the next init that finds no running backend; an installed backend is
    // preferred over VELHUB_DEVICE.
    void install(std::shared_ptr<Backend> backend)
    {
        std::lock_guard lock(m_mutex);
        m_installed = std::move(backend);
    }

    int init()
    {
        std::lock_guard lock(m_mutex);
        if (m_backend)
            return 1; // already running: a second Init changes nothing
        // The trace is opened before the backend starts, so events from the backend's start are
        // traced too.
        const auto start = std::chrono::steady_clock::now();
        if (const char* path = std::getenv("VELHUB_TRACE"); path != nullptr && *path != '\0')
            m_trace.open(path, start);
        std::shared_ptr<Backend> backend = m_installed;
        if (!backend)
            backend = fromEnvironment();
        // A null backend from fromEnvironment (unknown device name, bad fault list) fails Init the
        // same way as a start that fails. fromEnvironment may already have set up a control
        // server, so it is dropped here along with the trace.
        if (!backend || !backend->start(*this)) {
            m_control.reset();
            m_trace.close();
            return 0;
        }
        m_backend = std::move(backend);
        return 1;
    }

    // The backend is taken out under the lock but stopped outside it: its reader thread
    // dispatches, and dispatch takes m_mutex, so stopping while holding the lock could block
    // forever.
    int end()
    {
        std::shared_ptr<Backend> backend;
        {
            std::lock_guard lock(m_mutex);
            backend = std::move(m_backend);
            m_backend.reset();
        }
        // A second End, or End without Init, returns 0 and leaves everything as it is.
        if (!backend)
            return 0;
        m_control.reset();
        backend->stop();
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        // Publishing the empty registry means a dispatch that starts later finds no callbacks to
        // run.
        publishLocked();
        m_trace.close();
        return 1;
    }

    std::shared_ptr<Backend> backend()
    {
        std::lock_guard lock(m_mutex);
        return m_backend;
    }

    // Handles start at 1. The one time the counter wraps and yields 0, that value is skipped, so 0
    // never names a request and the Delete entry points can refuse it outright.
    uint32_t newHandle()
    {
        uint32_t h = m_nextHandle.fetch_add(1);
        if (h == 0)
            h = m_nextHandle.fetch_add(1);
        return h;
    }

    // The handle is taken before the lock, so a refused call (no backend) still uses up a number.
    // setListening runs outside the lock, after the request is already published.
    int addStanding(Collection c, VelhubCallback callback, uint32_t tag, uint32_t* handle)
    {
        std::shared_ptr<Backend> backend;
        const uint32_t h = newHandle();
        {
            std::lock_guard lock(m_mutex);
            if (!m_backend)
                return 0;
            backend = m_backend;
            m_requests[h] = StandingRequest{c, callback, tag};
            publishLocked();
        }
        backend->setListening(c, true);
        if (handle != nullptr)
            *handle = h;
        return 1;
    }

    // The backend stops listening to a collection only when this was its last request. For
    // example, with two vendor requests, removing one leaves listening on. An unknown handle
    // returns 0.
    int remove(uint32_t handle)
    {
        std::shared_ptr<Backend> backend;
        Collection c;
        bool stillListening = false;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_requests.find(handle);
            if (it == m_requests.end())
                return 0;
            c = it->second.collection;
            m_requests.erase(it);
            publishLocked();
            for (const auto& [h, r] : m_requests)
                stillListening = stillListening || r.collection == c;
            backend = m_backend;
        }
        if (backend && !stillListening)
            backend->setListening(c, false);
        return 1;
    }

    Trace& trace() { return m_trace; }

    // Runs on the backend's thread; `data` is only passed on, not kept, so it needs to live only
    // for this call.
    void onInput(Collection collection, const uint8_t* data, size_t length) override
    {
        VelhubRequestRecord record{};
        record.length = static_cast<uint32_t>(length);
        record.data = data;
        if (collection == Collection::Consumer) {
            // Report id, then the usage little-endian; a report without id is the usage alone.
            if (length >= 3)
                record.consumerUsage = static_cast<uint16_t>(data[1] | (data[2] << 8));
            else if (length == 2)
                record.consumerUsage = static_cast<uint16_t>(data[0] | (data[1] << 8));
            // The trace shows the usage high byte first, so 0x00E9 is logged as 00 E9.
            const uint8_t usage[2] = {static_cast<uint8_t>(record.consumerUsage >> 8),
                                      static_cast<uint8_t>(record.consumerUsage)};
            m_trace.bytes("CONS", usage, 2);
        } else if (collection == Collection::Vendor && m_trace.active()) {
            // Formatting a report costs more than delivering it; only a trace needs the text.
            m_trace.bytes("IN", data, length);
        }
        dispatch(VELHUB_NOTIFY_INPUT, record, &collection);
    }

    void onPresence(int count) override
    {
        m_trace.presence(count);
        VelhubRequestRecord record{};
        // A negative count from the backend is reported to callbacks as 0 keyboards.
        record.length = static_cast<uint32_t>(count < 0 ? 0 : count);
        dispatch(VELHUB_NOTIFY_PRESENCE, record, nullptr);
    }

private:
    std::shared_ptr<Backend> fromEnvironment()
    {
        const char* device = std::getenv("VELHUB_DEVICE");
        const std::string choice = device != nullptr ? device : "";
        // An unset or empty variable means hidraw, the real keyboard.
        if (choice.empty() || choice == "hidraw")
            return MakeHidrawBackend();
        if (choice == "sim" || choice.rfind("sim:", 0) == 0) {
            hx1::sim::EmulatorOptions options;
            // "sim:" followed by a path sets the memory file. Both "sim" and "sim:" leave it
            // empty, and without a memory file the code never tries to attach to another process.
            if (choice.size() > 4)
                options.memoryFile = choice.substr(4);
            const std::string socket = hx1::sim::ControlSocketPath();
            // Another process already emulates this memory file: use its keyboard, as two
            // processes share one real keyboard, rather than a second emulator on the file
            // (the last one to save would win).
            if (!options.memoryFile.empty() && ControlSocketClaimed(socket)) {
                std::string why;
                if (auto remote = AttachToEmulator(socket, options.memoryFile.string(), &why))
                    return remote;
                std::fprintf(stderr,
                             "libVelhub: not attached to the running emulator (%s); "
                             "using a separate one\n",
                             why.c_str());
            }
            auto emulator = std::make_shared<hx1::sim::Emulator>(options);
            emulator->setLatency(DefaultSimLatency);
            if (const auto why = emulator->storageError(); !why.empty())
                std::fprintf(stderr, "libVelhub: %s\n", why.c_str());
            if (const char* spec = std::getenv(hx1::sim::FaultsVariable);
                spec != nullptr && *spec != '\0') {
                std::string why;
                const auto rules = hx1::sim::ParseFaultRules(spec, &why);
                if (!rules) {
                    // A mistyped fault list must not let a scripted run pass fault-free.
                    std::fprintf(stderr, "libVelhub: %s: %s\n", hx1::sim::FaultsVariable,
                                 why.c_str());
                    // Returning null here makes Init fail.
                    return nullptr;
                }
                hx1::sim::Faults faults = emulator->faults();
                faults.rules = *rules;
                emulator->setFaults(faults);
            }
            auto sim = std::make_shared<SimBackend>(emulator);
            auto control = std::make_unique<ControlServer>(*sim, options.memoryFile.string());
            std::string error;
            // A control socket that fails to start is not fatal: the emulator runs, but other
            // processes cannot attach to it.
            if (control->start(socket, &error))
                m_control = std::move(control);
            else
                std::fprintf(stderr, "libVelhub: emulator control socket off: %s\n", error.c_str());
            return sim;
        }
        std::fprintf(stderr, "libVelhub: unknown VELHUB_DEVICE \"%s\" (hidraw, sim, sim:PATH)\n",
                     choice.c_str());
        return nullptr;
    }

    // Runs the callbacks of the standing requests concerned without holding the registry lock,
    // so that a callback may cancel or issue requests.
    void dispatch(uint32_t kind, VelhubRequestRecord record, const Collection* only)
    {
        std::shared_ptr<const Requests> targets;
        {
            std::lock_guard lock(m_mutex);
            targets = m_published;
        }
        if (!targets)
            return;
        for (const auto& [h, r] : *targets) {
            // Presence notifications (only == null) reach every request. Input reaches only
            // requests on the matching collection.
            if (r.callback == nullptr || (only != nullptr && r.collection != *only))
                continue;
            // `record` is a copy, so overwriting the tag and handle for each request does not
            // touch the caller's record. Callbacks run in ascending handle order.
            record.tag = r.tag;
            record.handle = h;
            const VelhubNotification notification{kind, &record};
            // Iteration is over the snapshot taken above, so a callback that removes a request
            // does not disturb this loop. A request removed mid-pass may still be called once more
            // in that same pass.
            r.callback(&notification);
        }
    }

    std::mutex m_mutex;
    std::shared_ptr<Backend> m_installed;
    std::shared_ptr<Backend> m_backend;
    std::unique_ptr<ControlServer> m_control;
    // Every report is dispatched, the requests change seldom: the callbacks read an
    // immutable copy, published again on each change, so that a dispatch neither copies nor
    // allocates and holds the lock only to take its copy.
    using Requests = std::vector<std::pair<uint32_t, StandingRequest>>;
    // The caller must hold m_mutex. The snapshot keeps the map's order, which is ascending by
    // handle.
    void publishLocked()
    {
        m_published = std::make_shared<const Requests>(m_requests.begin(), m_requests.end());
    }

    std::map<uint32_t, StandingRequest> m_requests;
    std::shared_ptr<const Requests> m_published;
    std::atomic<uint32_t> m_nextHandle{1};
    Trace m_trace;
};

// A null filter is refused here, before anything dereferences it.
bool checkMatches(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                  const uint8_t* payload, size_t length, uint32_t check)
{
    return filter != nullptr && requestCheck(*filter, callback, tag, payload, length) == check;
}

// Dereferences `filter`; callers run it only after checkMatches has ruled out null.
bool isKeyboard(const VelhubFilter* filter)
{
    return filter->flags == VELHUB_FILTER_FLAGS && filter->vendorId == VELHUB_VENDOR_ID &&
           filter->productId == VELHUB_PRODUCT_ID;
}

Collection collectionOf(const VelhubFilter* filter)
{
    // Filters for any other device map to Unknown, which every caller refuses.
    return isKeyboard(filter) ? CollectionOf(filter->usagePage, filter->usage)
                              : Collection::Unknown;
}

int writeVendor(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                const uint8_t* data, uint32_t length, uint32_t check)
{
    if (data == nullptr || length == 0 ||
        !checkMatches(filter, callback, tag, data, length, check) ||
        collectionOf(filter) != Collection::Vendor)
        return 0;
    auto backend = Library::instance().backend();
    if (!backend)
        return 0;
    // A report always leaves as 64 bytes; a shorter request is padded with zeros.
    uint8_t report[VELHUB_REPORT_SIZE] = {};
    // Longer requests are cut to 64 bytes, although the check covers all `length` bytes. Example:
    // length 8 copies bytes 0..7 and leaves 56 zeros; length 100 sends only the first 64.
    const size_t n = length < uint32_t{VELHUB_REPORT_SIZE} ? length : size_t{VELHUB_REPORT_SIZE};
    for (size_t i = 0; i < n; ++i)
        report[i] = data[i];
    // With no keyboard attached the write is refused before anything is traced.
    if (backend->deviceCount() <= 0)
        return 0;
    if (Trace& trace = Library::instance().trace(); trace.active())
        trace.bytes("OUT", report, sizeof report);
    return backend->writeVendor(report, sizeof report) ? 1 : 0;
}

} // namespace

void InstallBackend(std::shared_ptr<Backend> backend)
{
    Library::instance().install(std::move(backend));
}

} // namespace velhub

using velhub::Library;

extern "C" {

int Init(int /*reserved*/)
{
    return Library::instance().init();
}

int End(void)
{
    return Library::instance().end();
}

int Debug(int /*level*/)
{
    return 1;
}

int RequestGetDeviceCount(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                          uint32_t check, uint32_t* /*handle*/)
{
    // Only the device is checked, not the collection, so any usage of the keyboard is accepted.
    if (!velhub::checkMatches(filter, callback, tag, nullptr, 0, check) ||
        !velhub::isKeyboard(filter))
        return 0;
    auto backend = Library::instance().backend();
    // The result is the number of keyboards itself, so "none attached" returns 0, the same value
    // as a refusal.
    return backend ? backend->deviceCount() : 0;
}

int RequestAsyncRead(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                     uint32_t check, uint32_t* handle)
{
    // A read request without a callback could never deliver anything, so it is refused.
    if (callback == nullptr || !velhub::checkMatches(filter, callback, tag, nullptr, 0, check))
        return 0;
    const auto c = velhub::collectionOf(filter);
    if (c == velhub::Collection::Unknown)
        return 0;
    return Library::instance().addStanding(c, callback, tag, handle);
}

int DeleteRequestFromUnitId(uint32_t handle)
{
    // Both delete entry points remove the same way; 0 is never a handle that newHandle issues.
    return handle == 0 ? 0 : Library::instance().remove(handle);
}

int DeleteRequestFromHandle(uint32_t handle)
{
    return handle == 0 ? 0 : Library::instance().remove(handle);
}

int RequestWriteOne(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                    const uint8_t* data, uint32_t length, uint32_t check, uint32_t* /*handle*/)
{
    // RequestWriteOne and RequestWrite take the same path to the vendor collection.
    return velhub::writeVendor(filter, callback, tag, data, length, check);
}

int RequestWrite(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                 const uint8_t* data, uint32_t length, uint32_t check, uint32_t* /*handle*/)
{
    return velhub::writeVendor(filter, callback, tag, data, length, check);
}

int RequestStatusWrite(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                       const uint8_t* data, uint32_t length, uint32_t check, uint32_t* handle)
{
    // Unlike vendor writes, status writes longer than 64 bytes are refused rather than cut, and
    // shorter ones are passed on unpadded.
    if (data == nullptr || length == 0 || length > VELHUB_REPORT_SIZE ||
        !velhub::checkMatches(filter, callback, tag, data, length, check) ||
        velhub::collectionOf(filter) != velhub::Collection::Status)
        return 0;
    auto& library = Library::instance();
    auto backend = library.backend();
    if (!backend || backend->deviceCount() <= 0)
        return 0;
    library.trace().bytes("LED", data, length);
    if (!backend->writeStatus(data, length))
        return 0;
    // The write completes at once; the handle names no standing request.
    if (handle != nullptr)
        *handle = library.newHandle();
    return 1;
}

int RequestStatusGet(const VelhubFilter* /*filter*/, VelhubCallback /*callback*/, uint32_t /*tag*/,
                     uint8_t* /*data*/, uint32_t /*length*/, uint32_t /*check*/,
                     uint32_t* /*handle*/)
{
    return 0; // the keyboard has no readable status
}

int RequestStatusSetFeature(const VelhubFilter* /*filter*/, VelhubCallback /*callback*/,
                            uint32_t /*tag*/, const uint8_t* /*data*/, uint32_t /*length*/,
                            uint32_t /*check*/, uint32_t* /*handle*/)
{
    return 0; // the keyboard has no feature reports
}

} // extern "C"
