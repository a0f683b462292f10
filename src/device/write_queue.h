// Keyboard writes that nobody waits for. The lighting panel sends each change at once; a
// sequence of it holds the caller for at least the 10 ms pause before EndSession, more on a
// busy machine. The window hands such sequences to this queue, whose one thread runs them in
// the order given, so the keyboard sees the same writes in the same order while the window
// keeps running. A write that fails is handed to the failure handler, so that the user hears
// of it although nobody waited.
#pragma once

#include <condition_variable>
#include <deque>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace hx1 {

class DeviceWriteQueue {
public:
    DeviceWriteQueue();
    /// Runs what still waits, then ends the thread.
    ~DeviceWriteQueue();
    DeviceWriteQueue(const DeviceWriteQueue&) = delete;
    DeviceWriteQueue& operator=(const DeviceWriteQueue&) = delete;

    /// Queues `job`, which returns a device result (result::Success = 1). A job that
    /// `supersedes` its `group` drops the jobs of the same group that have not started: it
    /// must write everything they would have written (a whole colour row stands for the single
    /// keys painted before it).
    void post(std::function<int()> job, int group = -1, bool supersedes = false);
    /// Called on the queue's thread, with no lock of the queue held, with the result of every
    /// job that did not succeed. Set it before the first post.
    void setFailureHandler(std::function<void(int)> handler);
    /// Waits until every job posted so far has run. Must not be called by a job, nor while
    /// holding the device link's sequence lock.
    void drain();
    /// As drain(), but gives up after `limit`; true when every job posted so far has run.
    bool drainFor(std::chrono::milliseconds limit);
    /// Jobs run and jobs dropped as superseded, since construction.
    int ran() const;
    int dropped() const;

private:
    struct Job {
        std::function<int()> run;
        int group;
    };
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::function<void(int)> m_onFailure;
    bool m_running = false;
    bool m_stop = false;
    int m_ran = 0;
    int m_dropped = 0;
    std::thread m_thread;
};

} // namespace hx1
