/*
 * Implements two writers. The immediate writer creates the folder and writes atomically. The
 * background writer keeps the latest text per path and writes it with the immediate writer on its
 * own thread. One mutex guards the queue, the entry in progress, the counters and the handler.
 * m_wake wakes the thread for work or stop, and m_idle wakes flush().
 */
#include "shell/file_writer.h"

#include <system_error>

#include "shell/atomic_file.h"

namespace hx1 {

bool ImmediateFileWriter::write(const std::filesystem::path& path, std::string text)
{
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    return WriteFileAtomically(path, text);
}

// m_thread is declared last, so the mutex, queue and flags that run() uses are built before the
// thread starts.
BackgroundFileWriter::BackgroundFileWriter() : m_thread([this] { run(); }) {}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool BackgroundFileWriter::write(const std::filesystem::path& path, std::string text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting[path] = std::move(text);
    }
    m_wake.notify_all();
    return true;
}

std::optional<std::string> BackgroundFileWriter::pending(const std::filesystem::path& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A queued text is newer than the one being written, so it is looked up first.
    if (const auto it = m_waiting.find(path); it != m_waiting.end())
        return it->second;
    if (m_writing && m_writing->first == path)
        return m_writing->second;
    return std::nullopt;
}

void BackgroundFileWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_waiting.empty() && !m_writing; });
}

int BackgroundFileWriter::written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

int BackgroundFileWriter::failed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void BackgroundFileWriter::setFailureHandler(
    std::function<void(const std::filesystem::path&)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onFailure = std::move(handler);
}

void BackgroundFileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
        if (m_waiting.empty()) {
            m_idle.notify_all();
            if (m_stop)
                return;
            continue;
        }
        // The map is ordered by path, so files are written in path order, not in the order they
        // were handed over.
        auto node = m_waiting.extract(m_waiting.begin());
        m_writing.emplace(node.key(), std::move(node.mapped()));
        const std::filesystem::path path = m_writing->first;
        const std::string text = m_writing->second;
        const auto onFailure = m_onFailure;
        // The lock is dropped for the disk write, so write() and pending() never wait for it. A
        // text handed over meanwhile for the same path is queued and written after this one.
        lock.unlock();
        const bool ok = ImmediateFileWriter().write(path, text);
        if (!ok && onFailure)
            onFailure(path);
        lock.lock();
        m_writing.reset();
        ++(ok ? m_written : m_failed);
        if (m_waiting.empty())
            m_idle.notify_all();
    }
}

} // namespace hx1
