// Collects what the library delivers to a callback, for tests that wait on it with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "velhub/check.h"
#include "velhub/velhub.h"

namespace velhub::testing {

// One delivery copied out of a notification, so it stays valid after the callback returns; thread
// records which thread ran the callback.
struct Delivered {
    uint32_t kind;
    uint32_t tag;
    uint32_t length;
    uint16_t consumerUsage;
    uint32_t handle;
    std::vector<uint8_t> bytes;
    std::thread::id thread;
};

class NotificationLog {
public:
    static NotificationLog& instance()
    {
        static NotificationLog log;
        return log;
    }

    // Has the library's callback signature and reaches the log through instance(). It copies the
    // request's fields, and its data when present, then appends them under the lock, wakes every
    // waiter and returns 1 for every notification.
    static int Callback(const VelhubNotification* n)
    {
        auto& log = instance();
        Delivered d{n->kind,
                    n->request->tag,
                    n->request->length,
                    n->request->consumerUsage,
                    n->request->handle,
                    {},
                    std::this_thread::get_id()};
        // With a null data pointer, bytes stays empty whatever length says.
        if (n->request->data != nullptr)
            d.bytes.assign(n->request->data, n->request->data + n->request->length);
        {
            std::lock_guard lock(log.m_mutex);
            log.m_items.push_back(std::move(d));
        }
        // Notifies after the lock is released, so a woken waiter need not block on it.
        log.m_changed.notify_all();
        return 1;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_items.clear();
    }

    // Returns a copy, which callers may read while the callback keeps appending.
    std::vector<Delivered> items()
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

    /// Waits until `count` notifications satisfy `match`, at most 5 s.
    template <typename Match> std::vector<Delivered> waitFor(size_t count, Match match)
    {
        std::unique_lock lock(m_mutex);
        std::vector<Delivered> found;
        // The predicate rescans the whole log on every wakeup, so entries logged before the call
        // count too. On timeout the matches found so far are returned, and the caller's size check
        // then fails.
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            found.clear();
            for (const auto& d : m_items)
                if (match(d))
                    found.push_back(d);
            return found.size() >= count;
        });
        return found;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivered> m_items;
};

// The three collection filters; every check value must be computed from the same filter that the
// call is given.
inline const VelhubFilter VendorFilter = makeFilter(VELHUB_VENDOR_PAGE, VELHUB_VENDOR_USAGE);
inline const VelhubFilter ConsumerFilter = makeFilter(VELHUB_CONSUMER_PAGE, VELHUB_CONSUMER_USAGE);
inline const VelhubFilter StatusFilter = makeFilter(VELHUB_STATUS_PAGE, VELHUB_STATUS_USAGE);

/// Starts a standing read with the log's callback; returns its handle (0 when refused).
inline uint32_t Listen(const VelhubFilter& filter, uint32_t tag)
{
    uint32_t handle = 0;
    // The check covers the filter, the log's callback, the tag and an empty payload, which are the
    // same values given to RequestAsyncRead.
    const uint32_t check = requestCheck(filter, &NotificationLog::Callback, tag, nullptr, 0);
    if (RequestAsyncRead(&filter, &NotificationLog::Callback, tag, check, &handle) <= 0)
        return 0;
    return handle;
}

// Vendor write with no callback or tag. The check is computed over exactly length bytes, so a
// short report gets a matching check.
inline int WriteOne(const uint8_t* report, uint32_t length)
{
    return RequestWriteOne(&VendorFilter, nullptr, 0, report, length,
                           requestCheck(VendorFilter, nullptr, 0, report, length), nullptr);
}

} // namespace velhub::testing
