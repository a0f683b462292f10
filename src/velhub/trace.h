// The report trace (VELHUB_TRACE=FILE): one line per report, "<ms since start> <KIND> <hex>".
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace velhub {

class Trace {
public:
    ~Trace() { close(); }
    /// Appends to `path` from now on; times count from `start`. False when it cannot be opened.
    bool open(const std::string& path, std::chrono::steady_clock::time_point start);
    void close();
    bool active() const;
    /// `kind` is OUT, IN, CONS or LED; the bytes are written in lower-case hex.
    void bytes(const char* kind, const uint8_t* data, size_t length);
    void presence(int count);

private:
    void line(const std::string& text);

    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace velhub
