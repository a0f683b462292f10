/*
 * Moves one 64-byte request to the keyboard through the vendor library and waits for its answer.
 * Transact() holds the SequenceLock for the whole exchange and first settles answers that earlier
 * timed-out attempts still owe. On each attempt it arms the AnswerSlot, counts the send as owed,
 * sends and waits, while the library's thread hands reports in through AnswerSlot::deliver(). The
 * slot's mutex and condition variable carry every wake-up: deliveries, abort() and the end of
 * settle().
 */
#include "device/transact.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "velhub/check.h"

namespace hx1 {

namespace {

VelhubFilter vendorFilter()
{
    return velhub::makeFilter(VELHUB_VENDOR_PAGE, VELHUB_VENDOR_USAGE);
}

// Every request leaves as a full 64-byte report: a shorter one is padded with zeros, a longer one
// is cut, and a null request becomes all zeros.
void frame(const uint8_t* request, size_t length, std::array<uint8_t, ReportSize>& report)
{
    report.fill(0);
    if (request != nullptr)
        std::memcpy(report.data(), request, std::min(length, ReportSize));
}

} // namespace

// Clearing m_signalled here keeps an answer taken by an earlier attempt from satisfying the next
// wait; m_owed and the learned address echo carry over from one arm to the next.
void AnswerSlot::arm(size_t capacity, uint16_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffer.fill(0);
    m_address = address;
    m_capacity = capacity;
    m_received = 0;
    m_signalled = false;
    m_pending = true;
}

void AnswerSlot::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = false;
}

bool AnswerSlot::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending;
}

// Every report that arrives pays one owed answer, even one that takeLocked() then drops, which
// lets settle() end early.
bool AnswerSlot::deliver(const uint8_t* data, size_t length)
{
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owed > 0)
            --m_owed;
        taken = takeLocked(data, length);
    }
    // One wake-up after the lock is released, for the waiting and for a settling
    // transaction alike: woken under the lock, the waiter would only block on it again.
    m_event.notify_all();
    return taken;
}

bool AnswerSlot::takeLocked(const uint8_t* data, size_t length)
{
    // One answer per attempt: a second report must not change the answer that the
    // waiting transaction is about to read.
    if (!m_pending || m_signalled)
        return false;
    // The address is checked only after learnAddressEcho() and only when the report reaches byte
    // 6; armed for 0x0100, a report whose bytes 5-6 read 0x00, 0x02 gives 0x0200 and is dropped.
    if (m_addressEcho && data != nullptr && length > report::AddressHigh) {
        const uint16_t address =
            static_cast<uint16_t>(data[report::AddressLow] | (data[report::AddressHigh] << 8));
        if (address != m_address)
            return false; // the late answer to another chunk
    }
    if (data == nullptr)
        length = 0;
    // A 64-byte report with capacity 10 copies 10 bytes and records 10 received; the rest of the
    // buffer stays as arm() zeroed it.
    const size_t n = std::min({length, m_capacity, ReportSize});
    if (n > 0)
        std::memcpy(m_buffer.data(), data, n);
    m_received = n;
    m_signalled = true;
    return true;
}

AnswerSlot::WaitResult AnswerSlot::wait(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_event.wait_for(lock, limit, [this] { return m_signalled || m_aborted; });
    // An abort wins over a delivered answer, so the caller sees a time-out.
    return m_signalled && !m_aborted ? WaitResult::Signalled : WaitResult::TimedOut;
}

void AnswerSlot::abort()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
    }
    m_event.notify_all();
}

bool AnswerSlot::aborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

// Unlike a plain sleep, this one ends as soon as abort() runs.
void AnswerSlot::pause(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_event.wait_for(lock, limit, [this] { return m_aborted; });
}

SequenceLock::~SequenceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SequenceLock::shareThrough(const std::filesystem::path& file)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The new file is opened before the old descriptor is closed, so a failed open leaves any
    // earlier sharing in place.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

void SequenceLock::lock()
{
    m_mutex.lock();
    // Nested locks only count depth and only the outermost one tries the file lock; without a lock
    // file the mutex alone is the whole lock.
    if (m_depth++ > 0 || m_fd < 0)
        return;
    // Another process's sequence is short (a restore of all three profiles takes a few
    // seconds); the wait is bounded so that a stuck process cannot wedge this one.
    const auto deadline = std::chrono::steady_clock::now() + m_shareWait;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_shareHeld = true;
            return;
        }
        // Giving up still leaves the mutex held and m_shareHeld false, so usable() answers false
        // and the caller must still unlock; errors other than contention or an interrupted call
        // end the wait at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || m_aborted ||
            std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SequenceLock::unlock()
{
    // The file lock is released only when the outermost unlock brings the depth back to 0.
    if (--m_depth == 0 && m_shareHeld) {
        ::flock(m_fd, LOCK_UN);
        m_shareHeld = false;
    }
    m_mutex.unlock();
}

std::filesystem::path SharedSequenceLockFile(const std::filesystem::path& runtimeFolder)
{
    return runtimeFolder / "halvora-hx1-keyboard.lock";
}

void AnswerSlot::owe()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_owed;
    m_lastSend = std::chrono::steady_clock::now();
}

void AnswerSlot::forgive()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_owed > 0)
        --m_owed;
}

// The horizon counts from the last send, not from now; with default timing it is 3 x 1000 ms.
void AnswerSlot::settle(std::chrono::milliseconds horizon)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_owed == 0)
        return;
    m_event.wait_until(lock, m_lastSend + horizon, [this] { return m_owed == 0 || m_aborted; });
    // Reset even after a time-out, so answers still missing by then count as lost.
    m_owed = 0;
}

size_t AnswerSlot::take(std::array<uint8_t, ReportSize>& view) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    view = m_buffer;
    return m_received;
}

DeviceLink::DeviceLink(const VendorEntryTable& library, LinkTiming timing)
    : m_library(library), m_timing(timing)
{
}

void DeviceLink::abort()
{
    m_sequence.abort();
    m_slot.abort();
}

int DeviceLink::DeviceCount()
{
    if (m_library.requestGetDeviceCount == nullptr)
        return 0;
    const VelhubFilter filter = vendorFilter();
    const uint32_t check = velhub::requestCheck(filter, nullptr, VELHUB_TAG_NONE, nullptr, 0);
    const int count =
        m_library.requestGetDeviceCount(&filter, nullptr, VELHUB_TAG_NONE, check, nullptr);
    // Negative library results count as no keyboard.
    return count > 0 ? count : 0;
}

int DeviceLink::Transact(const uint8_t* request, size_t length, uint8_t* answer, size_t capacity,
                         size_t* received)
{
    if (received != nullptr)
        *received = 0;
    // Checked before locking so that a missing keyboard or an ended program never waits behind
    // another sequence.
    if (m_slot.aborted() || DeviceCount() == 0)
        return result::NoDevice;
    std::lock_guard<SequenceLock> whole(m_sequence);
    // Checked again because taking the lock may have waited up to the share wait, during which
    // abort() may have run.
    if (m_slot.aborted())
        return result::NoDevice;
    if (!m_sequence.usable())
        return result::KeyboardInUse;
    if (m_library.requestWriteOne == nullptr)
        return result::SendRefused;

    std::array<uint8_t, ReportSize> report;
    frame(request, length, report);
    const VelhubFilter filter = vendorFilter();
    // The report and its check value are computed once and sent unchanged by every attempt.
    const uint32_t check =
        velhub::requestCheck(filter, nullptr, VELHUB_TAG_NONE, report.data(), report.size());

    const uint16_t address =
        static_cast<uint16_t>(report[report::AddressLow] | (report[report::AddressHigh] << 8));
    // Answers that earlier timed-out attempts still owe must not meet this request's wait.
    m_slot.settle(m_timing.staleHorizon.count() > 0 ? m_timing.staleHorizon
                                                    : TransactAttempts * m_timing.answerWait);

    std::array<uint8_t, ReportSize> view{};
    // Clears pending first so later reports are dropped, then copies `got` bytes, which the slot
    // has already cut to `capacity`.
    const auto succeed = [&](size_t got) {
        m_slot.disarm();
        if (answer != nullptr && got > 0)
            std::memcpy(answer, view.data(), got);
        if (received != nullptr)
            *received = got;
        return result::Success;
    };
    int attempts = 0;
    for (;;) {
        if (m_slot.pending()) {
            // Another transaction has not finished; give its answer time to arrive.
            m_slot.pause(m_timing.handOver);
            m_slot.disarm();
        }
        // Armed and counted before the send, so an answer delivered before requestWriteOne()
        // returns already finds the slot pending.
        m_slot.arm(capacity, address);
        m_slot.owe();
        const int sent =
            m_library.requestWriteOne(&filter, nullptr, VELHUB_TAG_NONE, report.data(),
                                      static_cast<uint32_t>(report.size()), check, nullptr);
        if (sent <= 0) {
            // The request never left, so its owed answer is taken back.
            m_slot.forgive();
            m_slot.disarm();
            return result::SendRefused;
        }
        const AnswerSlot::WaitResult waited = m_slot.wait(m_timing.answerWait);
        // After abort() even an answer that did arrive is discarded.
        if (m_slot.aborted()) {
            m_slot.disarm();
            return result::NoDevice;
        }
        bool retry = false;
        if (waited == AnswerSlot::WaitResult::TimedOut) {
            retry = true;
        } else {
            const size_t got = m_slot.take(view);
            // The keyboard answers every request with the same command byte; anything else
            // is a stale answer to an earlier request.
            if (view[report::Command] != report[report::Command]) {
                retry = true;
            } else if (view[report::Status] == report::StatusRefused ||
                       view[report::Status] == report::StatusBadRequest) {
                // A busy or refusing keyboard gets two more tries; the third such answer
                // goes up so that the command layer can report its status.
                if (attempts + 1 >= TransactAttempts)
                    return succeed(got);
                // With three attempts, refusals at attempts 0 and 1 retry, and a refusal at
                // attempt 2 (2 + 1 = 3) is returned as success with its status byte.
                retry = true;
            } else {
                // The echo is learned only from a non-zero request address whose two bytes both
                // come back, so an answer with zeroed bytes 5-6 teaches nothing.
                if (address != 0 && got > report::AddressHigh &&
                    view[report::AddressLow] == report[report::AddressLow] &&
                    view[report::AddressHigh] == report[report::AddressHigh])
                    m_slot.learnAddressEcho();
                return succeed(got);
            }
        }
        if (retry) {
            ++attempts;
            m_slot.disarm();
            // Each failed attempt counts, whatever its cause; the third ends with NoAnswer after
            // at most two retry pauses.
            if (attempts >= TransactAttempts)
                return result::NoAnswer;
            m_slot.pause(m_timing.retryPause);
        }
    }
}

// Neither arms nor owes the slot, and returns 0 without sending when the entry point is missing,
// the shared lock was not won or the link is aborted.
int DeviceLink::SendNoAnswer(const uint8_t* request, size_t length)
{
    if (m_library.requestWriteOne == nullptr)
        return 0;
    std::array<uint8_t, ReportSize> report;
    frame(request, length, report);
    const VelhubFilter filter = vendorFilter();
    const uint32_t check =
        velhub::requestCheck(filter, nullptr, VELHUB_TAG_NONE, report.data(), report.size());
    std::lock_guard<SequenceLock> whole(m_sequence);
    if (!m_sequence.usable() || m_slot.aborted())
        return 0;
    return m_library.requestWriteOne(&filter, nullptr, VELHUB_TAG_NONE, report.data(),
                                     static_cast<uint32_t>(report.size()), check, nullptr);
}

} // namespace hx1
