// A scripted keyboard for tests that fix exact bytes: a list of expected requests, each with
// its answer. The test fails at the first unexpected byte (naming the request and the byte
// index), and fails at teardown when a scripted request never came.
//
//     hx1::test::ScriptedExchange kb;
//     kb.expect(hx1::test::requestHeader(hx1::command::ReadKeyTable, 56, 378)).reply(0, data);
//     hx1::DeviceLink link(kb.library(), hx1::test::ShortTiming);
//     hx1::InputListener listener(link, nullptr, nullptr);
//     listener.startAnswerListener(); // answers come back through the CTRL callback
//
// Answers are delivered on a thread of the exchange, through the callback registered with
// "RequestAsyncRead" for the vendor collection, as the real library does. One live exchange
// per process.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/transact.h"
#include "device/vendor_library.h"

namespace hx1::test {

/// A pattern byte that matches any value.
inline constexpr int Any = -1;
/// Expected request bytes from index 0; `Any` matches every value; bytes beyond the pattern
/// are not compared.
using Pattern = std::vector<int>;
using Bytes = std::vector<uint8_t>;
using Report64 = std::array<uint8_t, 64>;

/// Bytes 0-7 of a framed request: id 4, any checksum (the exchange checks it on its own),
/// command, length, address little-endian, status 0.
Pattern requestHeader(uint8_t command, uint8_t length, uint16_t address);
/// The boot-mode report: id 4, EE EE at bytes 3-4, zeros elsewhere (it carries no checksum).
Pattern bootModeRequest();
/// `header` followed by `data` at byte 8 and zeros up to byte 63.
Pattern requestWithData(Pattern header, const Bytes& data);
/// A 64-byte answer echoing `request` bytes 3-6, with `status` and `data` at byte 8.
Report64 answerTo(const Report64& request, uint8_t status, const Bytes& data = {});

/// Link timing for tests: answers are expected quickly, so the time-out is long enough for
/// a loaded machine but short pauses keep retry tests fast.
inline const LinkTiming ShortTiming{std::chrono::milliseconds(5000), std::chrono::milliseconds(5),
                                    std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
/// For tests where answers never come: every attempt times out quickly.
inline const LinkTiming TimeoutTiming{std::chrono::milliseconds(30), std::chrono::milliseconds(5),
                                      std::chrono::milliseconds(1), std::chrono::milliseconds(1)};

class ScriptedExchange {
public:
    struct Step {
        Pattern pattern;
        int times = 1;
        int sendResult = 1;
        bool answer = true;
        bool hold = false;
        bool checkChecksum = true;
        // Builds the answer bytes from the request; null means `answerTo(request, status,
        // data)` with the fields below.
        std::function<Bytes(const Report64&)> respond;
        uint8_t status = 0;
        Bytes data;
        int echo = Any;

        /// Answer echoing the request with this status byte and data at byte 8.
        Step& reply(uint8_t status = 0, Bytes data = {});
        /// Answer with a different command byte (a stray answer).
        Step& wrongEcho(uint8_t command);
        /// Answer with exactly these bytes (any length).
        Step& replyRaw(Bytes bytes);
        /// Answer computed from the request.
        Step& respondWith(std::function<Bytes(const Report64&)> fn);
        /// No answer at all (the attempt times out).
        Step& noReply();
        /// The library refuses the send (result 0); no answer.
        Step& refuse();
        /// The answer is kept until `releaseHeld()`.
        Step& holdAnswer();
        /// The report carries no checksum (the boot-mode report).
        Step& noChecksum();
        /// The same expectation and answer for `n` consecutive requests.
        Step& repeat(int n);
    };

    struct Sent {
        Report64 bytes;
        std::chrono::steady_clock::time_point at;
        uint64_t sequence; // position among sends and deliveries
    };
    struct Registration {
        uint16_t usagePage;
        uint16_t usage;
        uint32_t tag;
        VelhubCallback callback;
        uint32_t handle;
    };
    struct StatusWrite {
        Bytes data;
        uint32_t tag;
        uint32_t handle;
    };

    ScriptedExchange();
    /// Stops the delivery thread; fails the test for every step not used.
    ~ScriptedExchange();
    ScriptedExchange(const ScriptedExchange&) = delete;
    ScriptedExchange& operator=(const ScriptedExchange&) = delete;

    /// Entry points routed to this exchange; all twelve are set.
    VendorEntryTable library() const;

    /// What "RequestGetDeviceCount" returns (1 at first). With 0, any send fails the test.
    void setDeviceCount(int count);

    /// Appends an expected request; configure its answer on the returned step.
    Step& expect(Pattern pattern);

    /// Delivers the held answers.
    void releaseHeld();
    /// The keyboard sends a consumer usage / a presence change / a raw vendor report, on
    /// the delivery thread, through the registered callback.
    void sendConsumer(uint16_t usage);
    void sendPresence(int count);
    void sendVendorReport(Bytes bytes);

    /// Waits until the delivery thread has nothing left to deliver.
    bool waitDelivered(std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Waits until at least `n` reports were sent.
    bool waitForSent(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));

    std::vector<Sent> sent() const;
    size_t sentCount() const;
    /// Sequence numbers of the delivered answers, in order (shared with `Sent::sequence`).
    std::vector<uint64_t> deliverySequences() const;
    /// Waits until the library call `name` was made at least `n` times.
    bool waitForCalls(const std::string& name, size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<Registration> registrations() const;
    std::vector<uint32_t> deletedHandles() const;
    std::vector<StatusWrite> statusWrites() const;
    /// Names of the library calls in order ("RequestAsyncRead", "DeleteRequestFromUnitId",
    /// "RequestWriteOne", ...).
    std::vector<std::string> calls() const;
    /// Steps not used yet.
    size_t remaining() const;

    // The routed entry points.
    int getDeviceCount(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                       uint32_t check);
    int asyncRead(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag, uint32_t check,
                  uint32_t* handle);
    int deleteRequest(uint32_t handle);
    int writeOne(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                 const uint8_t* data, uint32_t length, uint32_t check);
    int statusWrite(const VelhubFilter* filter, VelhubCallback callback, uint32_t tag,
                    const uint8_t* data, uint32_t length, uint32_t check, uint32_t* handle);
    void unexpectedCall(const char* name);

private:
    void queueDelivery(std::function<void()> job);
    void deliverAnswer(const Bytes& answer);
    VelhubCallback callbackFor(uint16_t usagePage, uint32_t tag) const;
    void run();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Step> m_steps;
    size_t m_stepIndex = 0;
    int m_usedOfStep = 0;
    int m_deviceCount = 1;
    uint32_t m_nextHandle = 1;
    uint64_t m_sequence = 0;
    std::vector<uint64_t> m_deliveries;
    std::vector<Sent> m_sent;
    std::vector<Registration> m_registrations;
    std::vector<uint32_t> m_deleted;
    std::vector<StatusWrite> m_statusWrites;
    std::vector<std::string> m_calls;
    std::vector<Bytes> m_held;

    std::deque<std::function<void()>> m_jobs;
    bool m_jobRunning = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace hx1::test
