/*
 * Builds the names of the shared semaphores and holds their handles: create opens one per event
 * number, close releases and unlinks each handle that opened, and openCount counts them. Slot i
 * always holds event number i + 1.
 */
#include "shell/named_events.h"

#include <fcntl.h>

#include <cstdio>

namespace hx1 {

std::string SharedEventName(std::string_view prefix, int n)
{
    char number[16];
    // Pads to two digits only: 7 gives "07", 150 stays "150".
    std::snprintf(number, sizeof number, "%02d", n);
    std::string name(prefix);
    name += "Main_";
    name += number;
    return name;
}

std::string SharedEventPosixName(std::string_view prefix, int n)
{
    return "/" + SharedEventName(prefix, n);
}

int SharedEventSet::create()
{
    // Closing first means a repeated create unlinks the earlier set before reopening.
    close();
    m_handles.assign(SharedEventCount, SEM_FAILED);
    for (int n = 1; n <= SharedEventCount; ++n) {
        const std::string name = SharedEventPosixName(m_prefix, n);
        // Without O_EXCL an existing semaphore is opened too; a failure leaves SEM_FAILED in the
        // slot.
        m_handles[static_cast<size_t>(n - 1)] = sem_open(name.c_str(), O_CREAT, 0600, 0u);
    }
    return openCount();
}

void SharedEventSet::close()
{
    for (size_t i = 0; i < m_handles.size(); ++i) {
        if (m_handles[i] == SEM_FAILED)
            continue;
        sem_close(m_handles[i]);
        sem_unlink(SharedEventPosixName(m_prefix, static_cast<int>(i) + 1).c_str());
    }
    m_handles.clear();
}

int SharedEventSet::openCount() const
{
    int count = 0;
    for (sem_t* handle : m_handles)
        count += handle != SEM_FAILED ? 1 : 0;
    return count;
}

} // namespace hx1
