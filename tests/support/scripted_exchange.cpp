/*
 * Stands in for the vendor HID library in tests: library() hands out a table of free functions
 * that forward to the one live ScriptedExchange. Requests sent through RequestWriteOne are
 * recorded, matched against a script of expected 64-byte patterns, checksum-checked and answered.
 * Answers, consumer keys, presence changes and raw vendor reports are queued as jobs. The object's
 * own thread delivers those jobs to the registered callbacks, away from the caller's thread.
 * Waiters share one condition variable for sent requests, calls and drained jobs, and the
 * destructor fails the test for each script step left unused.
 */
#include "support/scripted_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "velhub/check.h"

namespace hx1::test {

namespace {

// Only one exchange may be live, because the entry-table functions are plain function pointers
// with no context and find the object through g_live.
std::mutex g_liveLock;
ScriptedExchange* g_live = nullptr;

// Reads g_live under its lock; a call made after the exchange is destroyed sees null, and the
// forwarding functions then return 0.
ScriptedExchange* live()
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    return g_live;
}

// Formats only the low byte as two upper-case hex digits, e.g. 300 (0x12C) gives "0x2C".
std::string hex(int value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", value & 0xFF);
    return buffer;
}

// Init, end and debug need no script: init and end report success (1), debug returns 0.
int sInit(int)
{
    return 1;
}
int sEnd()
{
    return 1;
}
int sDebug(int)
{
    return 0;
}
int sGetDeviceCount(const VelhubFilter* f, VelhubCallback cb, uint32_t tag, uint32_t check,
                    uint32_t*)
{
    ScriptedExchange* x = live();
    return x ? x->getDeviceCount(f, cb, tag, check) : 0;
}
int sAsyncRead(const VelhubFilter* f, VelhubCallback cb, uint32_t tag, uint32_t check,
               uint32_t* handle)
{
    ScriptedExchange* x = live();
    return x ? x->asyncRead(f, cb, tag, check, handle) : 0;
}
int sDeleteUnit(uint32_t handle)
{
    ScriptedExchange* x = live();
    return x ? x->deleteRequest(handle) : 0;
}
// Calls the program should never make report a failure to the live exchange and return 0.
int sDeleteHandle(uint32_t)
{
    if (ScriptedExchange* x = live())
        x->unexpectedCall("DeleteRequestFromHandle");
    return 0;
}
int sWriteOne(const VelhubFilter* f, VelhubCallback cb, uint32_t tag, const uint8_t* data,
              uint32_t length, uint32_t check, uint32_t*)
{
    ScriptedExchange* x = live();
    return x ? x->writeOne(f, cb, tag, data, length, check) : 0;
}
int sWrite(const VelhubFilter*, VelhubCallback, uint32_t, const uint8_t*, uint32_t, uint32_t,
           uint32_t*)
{
    if (ScriptedExchange* x = live())
        x->unexpectedCall("RequestWrite");
    return 0;
}
int sStatusWrite(const VelhubFilter* f, VelhubCallback cb, uint32_t tag, const uint8_t* data,
                 uint32_t length, uint32_t check, uint32_t* handle)
{
    ScriptedExchange* x = live();
    return x ? x->statusWrite(f, cb, tag, data, length, check, handle) : 0;
}
int sStatusGet(const VelhubFilter*, VelhubCallback, uint32_t, uint8_t*, uint32_t, uint32_t,
               uint32_t*)
{
    if (ScriptedExchange* x = live())
        x->unexpectedCall("RequestStatusGet");
    return 0;
}
int sStatusSetFeature(const VelhubFilter*, VelhubCallback, uint32_t, const uint8_t*, uint32_t,
                      uint32_t, uint32_t*)
{
    if (ScriptedExchange* x = live())
        x->unexpectedCall("RequestStatusSetFeature");
    return 0;
}

// A filter matches only with the fixed flags, vendor and product IDs, the given usage page and
// usage, and a zero reserved field.
bool sameFilter(const VelhubFilter& a, uint16_t page, uint16_t usage)
{
    return a.flags == VELHUB_FILTER_FLAGS && a.vendorId == VELHUB_VENDOR_ID &&
           a.productId == VELHUB_PRODUCT_ID && a.usagePage == page && a.usage == usage &&
           a.reserved == 0;
}

} // namespace

// Byte 0 is 4 and bytes 1-2 (the checksum) match anything, followed by command, length, address
// low and high byte, and a zero; for address 0x1234, bytes 5-6 must be 0x34 and 0x12.
Pattern requestHeader(uint8_t command, uint8_t length, uint16_t address)
{
    return {4, Any, Any, command, length, address & 0xFF, address >> 8, 0};
}

// A fully fixed 64-byte pattern: 4 at byte 0, 0xEE at bytes 3 and 4, zero everywhere else.
Pattern bootModeRequest()
{
    Pattern boot(64, 0);
    boot[0] = 4;
    boot[3] = 0xEE;
    boot[4] = 0xEE;
    return boot;
}

// Pads the header to 8 bytes with Any, appends the data from byte 8 and zero-fills to 64, so bytes
// after the data must be zero; resize also cuts a longer pattern to 64 bytes.
Pattern requestWithData(Pattern header, const Bytes& data)
{
    header.resize(8, Any);
    for (uint8_t b : data)
        header.push_back(b);
    header.resize(64, 0);
    return header;
}

// Report id 4, bytes 3-6 (command, length, address) echoed from the request, status at byte 7, up
// to 56 data bytes from byte 8; bytes 1-2 stay zero and longer data is cut.
Report64 answerTo(const Report64& request, uint8_t status, const Bytes& data)
{
    Report64 a{};
    a[0] = 4;
    for (size_t i = 3; i <= 6; ++i)
        a[i] = request[i];
    a[7] = status;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 56), a.begin() + 8);
    return a;
}

// Each Step setter returns the step so a test can chain them after expect(); reply builds the
// answer through answerTo with this status and data.
ScriptedExchange::Step& ScriptedExchange::Step::reply(uint8_t s, Bytes d)
{
    answer = true;
    status = s;
    data = std::move(d);
    return *this;
}
// Answers as reply does but with byte 3 replaced by command, for replies whose command does not
// match the request.
ScriptedExchange::Step& ScriptedExchange::Step::wrongEcho(uint8_t command)
{
    answer = true;
    echo = command;
    return *this;
}
ScriptedExchange::Step& ScriptedExchange::Step::replyRaw(Bytes bytes)
{
    answer = true;
    respond = [bytes](const Report64&) { return bytes; };
    return *this;
}
// A respond function takes precedence over status, data and echo when writeOne builds the answer.
ScriptedExchange::Step&
ScriptedExchange::Step::respondWith(std::function<Bytes(const Report64&)> fn)
{
    answer = true;
    respond = std::move(fn);
    return *this;
}
ScriptedExchange::Step& ScriptedExchange::Step::noReply()
{
    answer = false;
    return *this;
}
// Unlike noReply, also sets sendResult to 0, so writeOne reports the send itself as failed.
ScriptedExchange::Step& ScriptedExchange::Step::refuse()
{
    answer = false;
    sendResult = 0;
    return *this;
}
// A held answer waits in m_held until releaseHeld queues it.
ScriptedExchange::Step& ScriptedExchange::Step::holdAnswer()
{
    hold = true;
    return *this;
}
ScriptedExchange::Step& ScriptedExchange::Step::noChecksum()
{
    checkChecksum = false;
    return *this;
}
// The step then matches n consecutive requests before the script moves on.
ScriptedExchange::Step& ScriptedExchange::Step::repeat(int n)
{
    times = n;
    return *this;
}

// Registers itself as the live exchange before starting the delivery thread; a second live object
// is reported as a failure but still replaces the first.
ScriptedExchange::ScriptedExchange()
{
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (g_live != nullptr)
            ADD_FAILURE() << "two ScriptedExchange objects are live at once";
        g_live = this;
    }
    m_thread = std::thread([this] { run(); });
}

// run returns only once m_jobs is empty, so queued deliveries still happen before the join; then
// each unused step is reported, e.g. a repeat(3) step used once reports 2 still expected.
ScriptedExchange::~ScriptedExchange()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (g_live == this)
            g_live = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t i = m_stepIndex; i < m_steps.size(); ++i) {
        const int left = m_steps[i].times - (i == m_stepIndex ? m_usedOfStep : 0);
        ADD_FAILURE() << "scripted request step " << i << " was never used (" << left
                      << " request(s) still expected)";
    }
}

// The entries forward through g_live, so they reach this object only while it is live; afterwards
// the forwarding ones return 0.
VendorEntryTable ScriptedExchange::library() const
{
    VendorEntryTable t;
    t.init = &sInit;
    t.end = &sEnd;
    t.debug = &sDebug;
    t.requestGetDeviceCount = &sGetDeviceCount;
    t.requestAsyncRead = &sAsyncRead;
    t.deleteRequestFromUnitId = &sDeleteUnit;
    t.deleteRequestFromHandle = &sDeleteHandle;
    t.requestWriteOne = &sWriteOne;
    t.requestWrite = &sWrite;
    t.requestStatusWrite = &sStatusWrite;
    t.requestStatusGet = &sStatusGet;
    t.requestStatusSetFeature = &sStatusSetFeature;
    return t;
}

void ScriptedExchange::setDeviceCount(int count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_deviceCount = count;
}

// Steps are used in the order expect adds them; chain the Step setters on the returned step.
ScriptedExchange::Step& ScriptedExchange::expect(Pattern pattern)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Step& step = m_steps.emplace_back();
    step.pattern = std::move(pattern);
    return step;
}

// Records the call and checks filter and request check, but returns m_deviceCount whether or not
// those checks passed.
int ScriptedExchange::getDeviceCount(const VelhubFilter* f, VelhubCallback cb, uint32_t tag,
                                     uint32_t check)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back("RequestGetDeviceCount");
    m_changed.notify_all();
    EXPECT_TRUE(f != nullptr && sameFilter(*f, VELHUB_VENDOR_PAGE, VELHUB_VENDOR_USAGE))
        << "device count asked on another collection";
    if (f != nullptr)
        EXPECT_EQ(check, velhub::requestCheck(*f, cb, tag, nullptr, 0))
            << "wrong request check on RequestGetDeviceCount";
    return m_deviceCount;
}

// Each registration gets a fresh handle; several with the same page and tag can coexist, and
// callbackFor picks the newest one still active.
int ScriptedExchange::asyncRead(const VelhubFilter* f, VelhubCallback cb, uint32_t tag,
                                uint32_t check, uint32_t* handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back("RequestAsyncRead");
    if (f == nullptr) {
        ADD_FAILURE() << "RequestAsyncRead without a filter";
        return 0;
    }
    EXPECT_EQ(check, velhub::requestCheck(*f, cb, tag, nullptr, 0))
        << "wrong request check on RequestAsyncRead";
    const uint32_t h = m_nextHandle++;
    m_registrations.push_back({f->usagePage, f->usage, tag, cb, h});
    if (handle != nullptr)
        *handle = h;
    return 1;
}

// Deletion only clears the callback and keeps the registration for registrations(); handle 0 never
// matches, so deleting it disables nothing but is still recorded.
int ScriptedExchange::deleteRequest(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back("DeleteRequestFromUnitId");
    m_deleted.push_back(handle);
    for (Registration& r : m_registrations)
        if (handle != 0 && r.handle == handle)
            r.callback = nullptr;
    return 1;
}

// Status writes are only recorded, with a copy of the data, the tag and a fresh handle; no answer
// is produced.
int ScriptedExchange::statusWrite(const VelhubFilter* f, VelhubCallback cb, uint32_t tag,
                                  const uint8_t* data, uint32_t length, uint32_t check,
                                  uint32_t* handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back("RequestStatusWrite");
    EXPECT_TRUE(f != nullptr && sameFilter(*f, VELHUB_STATUS_PAGE, VELHUB_STATUS_USAGE))
        << "status written on another collection";
    if (f != nullptr)
        EXPECT_EQ(check, velhub::requestCheck(*f, cb, tag, data, length))
            << "wrong request check on RequestStatusWrite";
    const uint32_t h = m_nextHandle++;
    m_statusWrites.push_back({Bytes(data, data + length), tag, h});
    if (handle != nullptr)
        *handle = h;
    return 1;
}

void ScriptedExchange::unexpectedCall(const char* name)
{
    ADD_FAILURE() << "the program called \"" << name << "\", which it never should";
}

// Checks in a fixed order and returns 0 at the first fault: length 64, vendor filter, request
// check, keyboard attached, a step left, pattern bytes, checksum; a callback or tag is reported
// without stopping.
int ScriptedExchange::writeOne(const VelhubFilter* f, VelhubCallback cb, uint32_t tag,
                               const uint8_t* data, uint32_t length, uint32_t check)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_calls.push_back("RequestWriteOne");
    const size_t index = m_sent.size();
    Report64 report{};
    if (data != nullptr)
        std::memcpy(report.data(), data, std::min<size_t>(length, 64));
    // The request is recorded before any check, so a failed send still counts for waitForSent;
    // m_sequence numbers sends and deliveries in one shared order.
    m_sent.push_back({report, std::chrono::steady_clock::now(), ++m_sequence});
    m_changed.notify_all();

    if (length != 64) {
        ADD_FAILURE() << "request #" << index << " is " << length << " bytes long, not 64";
        return 0;
    }
    if (f == nullptr || !sameFilter(*f, VELHUB_VENDOR_PAGE, VELHUB_VENDOR_USAGE)) {
        ADD_FAILURE() << "request #" << index << " was not sent on the vendor collection";
        return 0;
    }
    if (cb != nullptr || tag != 0)
        ADD_FAILURE() << "request #" << index << " carries a callback or a tag";
    if (check != velhub::requestCheck(*f, cb, tag, data, length)) {
        ADD_FAILURE() << "request #" << index << " carries a wrong request check";
        return 0;
    }
    if (m_deviceCount == 0) {
        ADD_FAILURE() << "request #" << index << " was sent while no keyboard is attached";
        return 0;
    }
    if (m_stepIndex >= m_steps.size()) {
        ADD_FAILURE() << "request #" << index << " (command " << hex(report[3])
                      << ") was not scripted";
        return 0;
    }
    Step& step = m_steps[m_stepIndex];
    const size_t stepNumber = m_stepIndex;
    // The step is consumed before its pattern is checked, so a mismatching request still uses up
    // one of the step's repetitions.
    if (++m_usedOfStep >= step.times) {
        ++m_stepIndex;
        m_usedOfStep = 0;
    }
    // A pattern shorter than 64 bytes leaves the remaining bytes unchecked; an Any entry matches
    // any byte.
    for (size_t i = 0; i < step.pattern.size() && i < 64; ++i) {
        if (step.pattern[i] != Any && step.pattern[i] != report[i]) {
            ADD_FAILURE() << "request #" << index << " (step " << stepNumber << "): byte " << i
                          << " is " << hex(report[i]) << ", expected " << hex(step.pattern[i]);
            return 0;
        }
    }
    // Bytes 1-2 must hold the sum of bytes 3 to 63, low byte first; with 0x20 and 0x10 at bytes 3
    // and 4 and zeros after, the sum is 0x30, so byte 1 is 0x30 and byte 2 is 0x00.
    if (step.checkChecksum) {
        unsigned sum = 0;
        for (size_t i = 3; i < 64; ++i)
            sum += report[i];
        if (report[1] != (sum & 0xFF) || report[2] != ((sum >> 8) & 0xFF)) {
            ADD_FAILURE() << "request #" << index << ": checksum bytes 1-2 are " << hex(report[1])
                          << " " << hex(report[2]) << ", expected " << hex(static_cast<int>(sum))
                          << " " << hex(static_cast<int>(sum >> 8));
            return 0;
        }
    }
    // A refused step returns 0 with no answer; a noReply step returns its scripted result without
    // one.
    if (step.sendResult <= 0 || !step.answer)
        return step.sendResult;

    Bytes answer;
    if (step.respond) {
        answer = step.respond(report);
    } else {
        const Report64 a = answerTo(report, step.status, step.data);
        answer.assign(a.begin(), a.end());
        if (step.echo != Any)
            answer[3] = static_cast<uint8_t>(step.echo);
    }
    // The lock is released before queueing because queueDelivery takes m_lock itself; the answer
    // is delivered later on the delivery thread, never from inside this call.
    if (step.hold) {
        m_held.push_back(std::move(answer));
    } else {
        lock.unlock();
        queueDelivery([this, answer] { deliverAnswer(answer); });
    }
    return step.sendResult;
}

// Searches newest first and skips deleted registrations, so a re-registration shadows an older one
// for the same page and tag; callers hold m_lock.
VelhubCallback ScriptedExchange::callbackFor(uint16_t usagePage, uint32_t tag) const
{
    for (auto it = m_registrations.rbegin(); it != m_registrations.rend(); ++it)
        if (it->usagePage == usagePage && it->tag == tag && it->callback != nullptr)
            return it->callback;
    return nullptr;
}

// Runs on the delivery thread: the callback is looked up and the delivery numbered under the lock,
// even when no callback is found, and the callback is called without the lock so it may call back
// into the exchange.
void ScriptedExchange::deliverAnswer(const Bytes& answer)
{
    VelhubCallback cb;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        cb = callbackFor(VELHUB_VENDOR_PAGE, VELHUB_TAG_CTRL);
        m_deliveries.push_back(++m_sequence);
    }
    if (cb == nullptr) {
        ADD_FAILURE() << "an answer is due but no listener is registered on the vendor "
                         "collection with tag CTRL";
        return;
    }
    VelhubRequestRecord record{VELHUB_TAG_CTRL, static_cast<uint32_t>(answer.size()), answer.data(),
                               0, 0};
    VelhubNotification n{VELHUB_NOTIFY_INPUT, &record};
    EXPECT_EQ(cb(&n), 1) << "the input callback must return 1";
}

// Swapping empties m_held under the lock; the answers are then queued in the order they were held.
void ScriptedExchange::releaseHeld()
{
    std::vector<Bytes> held;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        held.swap(m_held);
    }
    for (Bytes& answer : held)
        queueDelivery([this, answer] { deliverAnswer(answer); });
}

// The raw report is 1 followed by the usage's low and high byte, e.g. usage 0x00E9 gives 1, 0xE9,
// 0x00; the usage also travels in the record itself.
void ScriptedExchange::sendConsumer(uint16_t usage)
{
    queueDelivery([this, usage] {
        VelhubCallback cb;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            cb = callbackFor(VELHUB_CONSUMER_PAGE, VELHUB_TAG_CONS);
        }
        if (cb == nullptr) {
            ADD_FAILURE() << "no consumer-control listener is registered";
            return;
        }
        const uint8_t raw[3] = {1, static_cast<uint8_t>(usage), static_cast<uint8_t>(usage >> 8)};
        VelhubRequestRecord record{VELHUB_TAG_CONS, 3, raw, usage, 0};
        VelhubNotification n{VELHUB_NOTIFY_INPUT, &record};
        EXPECT_EQ(cb(&n), 1) << "the input callback must return 1";
    });
}

// The device count goes in the record field that carries the data length for input reports, with
// no data.
void ScriptedExchange::sendPresence(int count)
{
    queueDelivery([this, count] {
        VelhubCallback cb;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            cb = callbackFor(VELHUB_VENDOR_PAGE, VELHUB_TAG_CTRL);
        }
        if (cb == nullptr) {
            ADD_FAILURE() << "no listener is registered on the vendor collection";
            return;
        }
        VelhubRequestRecord record{VELHUB_TAG_CTRL, static_cast<uint32_t>(count), nullptr, 0, 0};
        VelhubNotification n{VELHUB_NOTIFY_PRESENCE, &record};
        EXPECT_EQ(cb(&n), 1) << "the input callback must return 1";
    });
}

// An unsolicited vendor report takes the same path as scripted answers, so it is numbered in
// deliverySequences too.
void ScriptedExchange::sendVendorReport(Bytes bytes)
{
    queueDelivery([this, bytes] { deliverAnswer(bytes); });
}

void ScriptedExchange::queueDelivery(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
}

// Jobs run one at a time in queue order with the lock released during each, so jobs may take it;
// m_jobRunning covers the gap after the pop, so waitDelivered cannot see an empty queue while a
// job still runs.
void ScriptedExchange::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // On stop, queued jobs still run first; the thread exits only once the queue is empty.
        if (m_jobs.empty() && m_stopping)
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_jobRunning = true;
        lock.unlock();
        job();
        lock.lock();
        m_jobRunning = false;
        m_changed.notify_all();
    }
}

// True once every queued job has finished; jobs queued by a running job extend the wait.
bool ScriptedExchange::waitDelivered(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [this] { return m_jobs.empty() && !m_jobRunning; });
}

bool ScriptedExchange::waitForSent(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [this, n] { return m_sent.size() >= n; });
}

std::vector<ScriptedExchange::Sent> ScriptedExchange::sent() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sent;
}

size_t ScriptedExchange::sentCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sent.size();
}

std::vector<uint64_t> ScriptedExchange::deliverySequences() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_deliveries;
}

// Counts calls recorded under exactly this name, e.g. "RequestAsyncRead", as the forwarding
// methods write them.
bool ScriptedExchange::waitForCalls(const std::string& name, size_t n,
                                    std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] {
        return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), name)) >= n;
    });
}

std::vector<ScriptedExchange::Registration> ScriptedExchange::registrations() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_registrations;
}

std::vector<uint32_t> ScriptedExchange::deletedHandles() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_deleted;
}

std::vector<ScriptedExchange::StatusWrite> ScriptedExchange::statusWrites() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_statusWrites;
}

std::vector<std::string> ScriptedExchange::calls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

// Sums the requests still expected; for steps of repeat(2) and repeat(1) with the first used once,
// it gives 1 + 1 = 2.
size_t ScriptedExchange::remaining() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t left = 0;
    for (size_t i = m_stepIndex; i < m_steps.size(); ++i)
        left += static_cast<size_t>(m_steps[i].times - (i == m_stepIndex ? m_usedOfStep : 0));
    return left;
}

} // namespace hx1::test
