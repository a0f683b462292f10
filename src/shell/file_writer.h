// Where edited text files go. A writer takes the whole new content of a file; the plain one
// writes it at once (temporary file, flush, rename), the background one hands it to a thread
// of its own so that the caller (the window thread) never waits for the disk. Content handed
// over and not yet on disk is kept, so that a read of the same file sees it.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace hx1 {

class TextFileWriter {
public:
    virtual ~TextFileWriter() = default;
    /// Replaces the whole file with `text`. False when the write failed; a background writer
    /// returns true on taking the text and reports nothing about the later write.
    virtual bool write(const std::filesystem::path& path, std::string text) = 0;
    /// The content last handed over for `path` that is not on disk yet.
    virtual std::optional<std::string> pending(const std::filesystem::path& path) const = 0;
};

/// Writes at once, atomically, creating the folder when missing.
class ImmediateFileWriter : public TextFileWriter {
public:
    bool write(const std::filesystem::path& path, std::string text) override;
    std::optional<std::string> pending(const std::filesystem::path&) const override
    {
        return std::nullopt;
    }
};

/// Writes on a thread of its own. Texts handed over for the same file while an earlier one
/// waits replace it, so a file is written at most once per hand-over and never with an older
/// content after a newer one. A failed write keeps the old file; nothing is retried, and the
/// failure handler hears of it. The destructor writes what is still waiting.
class BackgroundFileWriter : public TextFileWriter {
public:
    BackgroundFileWriter();
    ~BackgroundFileWriter() override;
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    bool write(const std::filesystem::path& path, std::string text) override;
    std::optional<std::string> pending(const std::filesystem::path& path) const override;
    /// Waits until everything handed over so far is on disk (or failed).
    void flush();
    /// Files written and writes that failed since construction.
    int written() const;
    int failed() const;
    /// Called on the writer's thread, with no lock of the writer held, with the path of every
    /// write that failed. Set it before the first write.
    void setFailureHandler(std::function<void(const std::filesystem::path&)> handler);

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::map<std::filesystem::path, std::string> m_waiting;
    // The file being written now, visible to readers until its rename is done.
    std::optional<std::pair<std::filesystem::path, std::string>> m_writing;
    std::function<void(const std::filesystem::path&)> m_onFailure;
    bool m_stop = false;
    int m_written = 0;
    int m_failed = 0;
    std::thread m_thread;
};

} // namespace hx1
