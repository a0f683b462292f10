/*
 * Runs posted jobs one at a time, in posting order, on one worker thread started by the
 * constructor. post() appends under the mutex and wakes the worker; a superseding post first
 * removes the waiting jobs of its group. The worker pops a job and copies the failure handler,
 * then runs both with the mutex released, so posting and draining never wait for a device write.
 * An empty queue with no job running counts as idle, which drain() and drainFor() wait for on
 * m_idle. The destructor sets m_stop, and the worker returns only once the queue is empty.
 */
#include "device/write_queue.h"

#include <algorithm>

#include "device/report.h"

namespace hx1 {

// m_thread is declared last, so every other member is already constructed when loop() starts.
DeviceWriteQueue::DeviceWriteQueue() : m_thread([this] { loop(); }) {}

DeviceWriteQueue::~DeviceWriteQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so the worker cannot miss it between testing its predicate and
        // starting to wait.
        m_stop = true;
    }
    m_wake.notify_all();
    // join returns only after every queued job has run, since loop() exits only on an empty queue.
    m_thread.join();
}

void DeviceWriteQueue::setFailureHandler(std::function<void(int)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onFailure = std::move(handler);
}

void DeviceWriteQueue::post(std::function<int()> job, int group, bool supersedes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (supersedes) {
            const auto before = m_jobs.size();
            // Only waiting jobs are removed; a job of the group that is already running finishes.
            // For example, three queued group-2 jobs plus a superseding group-2 post leave one job
            // and add 3 to m_dropped.
            std::erase_if(m_jobs, [group](const Job& waiting) { return waiting.group == group; });
            m_dropped += static_cast<int>(before - m_jobs.size());
        }
        m_jobs.push_back(Job{std::move(job), group});
    }
    m_wake.notify_all();
}

void DeviceWriteQueue::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Both conditions are needed, because the queue is already empty when the worker takes the
    // last job, before that job has run.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
}

bool DeviceWriteQueue::drainFor(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_jobs.empty() && !m_running; });
}

int DeviceWriteQueue::ran() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ran;
}

int DeviceWriteQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

void DeviceWriteQueue::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            m_idle.notify_all();
            return; // stopping, nothing left
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        // Copied under the lock so that a setFailureHandler call during the unlocked run cannot
        // change the handler being used.
        const auto onFailure = m_onFailure;
        lock.unlock();
        const int rc = job.run();
        if (rc != result::Success && onFailure)
            onFailure(rc);
        lock.lock();
        m_running = false;
        // Failed jobs count as run too.
        ++m_ran;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

} // namespace hx1
