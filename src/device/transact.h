// The transport between the program and the keyboard: one request report out, one answer
// report in, with the time-outs and retries of the vendor collection.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "device/report.h"
#include "device/vendor_library.h"

namespace hx1 {

/// The waits of the link. Production uses the defaults; tests shorten them.
struct LinkTiming {
    /// How long one attempt waits for its answer.
    std::chrono::milliseconds answerWait{1000};
    /// How long a transaction waits when it finds the slot still pending.
    std::chrono::milliseconds handOver{1001};
    /// Pause between two attempts of one transaction.
    std::chrono::milliseconds retryPause{10};
    /// Pause of `EndSession` before it sends.
    std::chrono::milliseconds endSessionPause{10};
    /// How long after the last send an answer still owed (its attempt timed out) may come;
    /// a later one counts as lost. 0: TransactAttempts x answerWait.
    std::chrono::milliseconds staleHorizon{0};
};

/// Attempts per transaction.
inline constexpr int TransactAttempts = 3;

/// Where the answer listener hands an answer to the waiting transaction. There is one per
/// link; it holds at most one answer per attempt.
class AnswerSlot {
public:
    enum class WaitResult { Signalled, TimedOut };

    /// Prepares the slot for one answer of at most `capacity` bytes: empties the buffer,
    /// resets the answer event and sets pending. `address` is the request's bytes 5-6: once
    /// the keyboard has shown that it echoes addresses, a report carrying another address is
    /// a late answer to an earlier request and is dropped.
    void arm(size_t capacity, uint16_t address = 0);
    /// Clears pending; later reports are dropped.
    void disarm();
    bool pending() const;

    /// The delivery half, run on the vendor library's thread. While pending, takes the
    /// first report of the attempt: cuts its length to the capacity (and to 64), copies it
    /// and signals the event. Returns false when the report was dropped.
    bool deliver(const uint8_t* data, size_t length);

    /// Waits at most `limit` for the answer event (auto-reset).
    WaitResult wait(std::chrono::milliseconds limit);

    /// Ends every wait of the slot at once, now and later (the program is ending).
    void abort();
    bool aborted() const;
    /// Sleeps for `limit`, or less when the slot is aborted meanwhile.
    void pause(std::chrono::milliseconds limit);

    /// Copies the delivered answer into `view` and returns the number of bytes delivered
    /// (already cut to the capacity); bytes that did not arrive read as 0.
    size_t take(std::array<uint8_t, ReportSize>& view) const;

    // Answers owed. Every request sent owes one answer; every report that arrives pays one.
    // An answer still owed when its transaction ended (the attempt timed out, a retry's
    // answer was taken) may yet arrive and must not be taken for a later request.
    /// Counts a request about to be sent.
    void owe();
    /// Takes back a request that was not sent after all.
    void forgive();
    /// Waits until no answer is owed or `horizon` has passed since the last request was sent;
    /// reports arriving meanwhile are dropped. Afterwards nothing is owed.
    void settle(std::chrono::milliseconds horizon);
    /// The keyboard answered a request with a non-zero address with that address in bytes
    /// 5-6: from now on the address is checked.
    void learnAddressEcho() { std::lock_guard<std::mutex> lock(m_mutex); m_addressEcho = true; }
    bool addressEcho() const { std::lock_guard<std::mutex> lock(m_mutex); return m_addressEcho; }

private:
    bool takeLocked(const uint8_t* data, size_t length);

    mutable std::mutex m_mutex;
    std::condition_variable m_event;
    bool m_pending = false;
    bool m_signalled = false;
    bool m_aborted = false;
    size_t m_capacity = 0;
    size_t m_received = 0;
    uint16_t m_address = 0;
    bool m_addressEcho = false;
    unsigned m_owed = 0;
    std::chrono::steady_clock::time_point m_lastSend{};
    std::array<uint8_t, ReportSize> m_buffer{};
};

/// The link's sequence lock: re-entrant inside the process and, once given a lock file, also an
/// exclusive lock on that file while held, so that another process using the same keyboard
/// (hx1ctl beside the program) never sends between the reports of one sequence. On hidraw every
/// process reads every answer, and the emulator's attached processes see one keyboard, so
/// without it two processes' transactions would take each other's answers.
class SequenceLock {
public:
    SequenceLock() = default;
    ~SequenceLock();
    SequenceLock(const SequenceLock&) = delete;
    SequenceLock& operator=(const SequenceLock&) = delete;

    void lock();
    void unlock();
    /// Takes the lock when no thread of this process holds it, without waiting for another
    /// process's share; for looking at who holds it, never for sending.
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        ++m_depth;
        return true;
    }

    /// Shares the lock with other processes through `file` (created 0600; never followed when
    /// it is a symbolic link). False when the file cannot be opened; the lock then stays
    /// private to the process.
    bool shareThrough(const std::filesystem::path& file);
    /// How long the outermost lock waits for another process before it gives up.
    void setShareWait(std::chrono::milliseconds limit) { m_shareWait = limit; }
    /// For the holder: false when the lock is shared and the other process did not let go in
    /// time, or the wait was aborted; the holder must then not talk to the keyboard.
    bool usable() const { return m_fd < 0 || m_shareHeld; }
    /// Ends a wait for another process at once (the program is ending).
    void abort() { m_aborted = true; }

private:
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    int m_fd = -1;
    bool m_shareHeld = false;
    std::atomic<bool> m_aborted{false};
    std::chrono::milliseconds m_shareWait{10000};
};

/// The per-user file through which the program and hx1ctl share the keyboard's sequences.
std::filesystem::path SharedSequenceLockFile(const std::filesystem::path& runtimeFolder);

/// One keyboard link over a vendor library's entry points. The table is copied; the
/// library it points into must stay loaded while the link lives.
class DeviceLink {
public:
    explicit DeviceLink(const VendorEntryTable& library, LinkTiming timing = {});
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    /// Number of keyboards attached ("RequestGetDeviceCount" on the vendor collection);
    /// 0 when none or when the library fails.
    int DeviceCount();

    /// Sends one request and waits for the answer with the same command byte.
    /// The request is padded with zeros or cut to 64 bytes. Returns 1 with the answer
    /// (at most `capacity` bytes, `*received` of them delivered) in `answer`; the answer's
    /// status byte is left for the caller, also after three 0xFF/0xFE answers. Returns 0 when
    /// no keyboard is attached (nothing is sent); -1 when the library refused to send; -2
    /// after three attempts without a matching answer. Never waits longer than about
    /// 3 x answerWait + 2 x retryPause (+ handOver), plus the time another thread's (or,
    /// shared, another process's) transaction or sequence holds the link. Returns 0 at once
    /// after abort(). Safe to call from any thread: whole
    /// transactions are serialised.
    ///
    /// A late answer is never taken for a later request: before a transaction sends, it waits
    /// for the answers that earlier timed-out attempts still owe (at most `staleHorizon` after
    /// the last send) and drops them; and once the keyboard has echoed a request's address in
    /// answer bytes 5-6, an answer with another address is dropped as stale. On a keyboard
    /// that does not echo addresses, only an answer later than `staleHorizon` counts as lost.
    int Transact(const uint8_t* request, size_t length, uint8_t* answer, size_t capacity,
                 size_t* received);

    /// Sends one request framed as by `Transact` and returns at once with the library's
    /// send result (greater than 0 when sent). The answer slot is not touched.
    int SendNoAnswer(const uint8_t* request, size_t length);

    /// Called by the answer listener for each report on the vendor collection; returns
    /// true when a waiting transaction took it.
    bool deliverAnswer(const uint8_t* data, size_t length) { return m_slot.deliver(data, length); }

    /// Keeps other threads' transactions out while held; re-entrant, so the holder's own
    /// transactions go on. Hold it around a BeginSession .. EndSession sequence. With
    /// shareSequences() it also keeps other processes' sequences out.
    std::unique_lock<SequenceLock> lockSequence() { return std::unique_lock<SequenceLock>(m_sequence); }

    /// Shares the sequence lock with other processes through `file` (see SequenceLock).
    bool shareSequences(const std::filesystem::path& file) { return m_sequence.shareThrough(file); }
    /// How long a sequence waits for another process's (10 s by default).
    void setShareWait(std::chrono::milliseconds limit) { m_sequence.setShareWait(limit); }

    /// Ends the link's waits at once, now and later: a transaction in progress or started
    /// afterwards returns 0 (wait failure) without waiting for the keyboard. Called when the
    /// program ends, so that no thread talking to a silent keyboard holds the exit up.
    void abort();
    bool aborted() const { return m_slot.aborted(); }

    /// The sequence lock if no other thread holds it (owns_lock() false otherwise).
    std::unique_lock<SequenceLock> tryLockSequence()
    {
        return std::unique_lock<SequenceLock>(m_sequence, std::try_to_lock);
    }

    const LinkTiming& timing() const { return m_timing; }
    const VendorEntryTable& library() const { return m_library; }

private:
    VendorEntryTable m_library;
    LinkTiming m_timing;
    AnswerSlot m_slot;
    SequenceLock m_sequence;
};

} // namespace hx1
