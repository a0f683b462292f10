/*
 * Appends timestamped report lines to a file under one mutex: open closes any earlier file and
 * sets the time origin, bytes and presence format the text, and line stamps each line with
 * milliseconds since that origin.
 */
#include "velhub/trace.h"

namespace velhub {

bool Trace::open(const std::string& path, std::chrono::steady_clock::time_point start)
{
    std::lock_guard lock(m_mutex);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "a");
    m_start = start;
    return m_file != nullptr;
}

void Trace::close()
{
    std::lock_guard lock(m_mutex);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
}

bool Trace::active() const
{
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

void Trace::bytes(const char* kind, const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = kind;
    text += ' ';
    for (size_t i = 0; data != nullptr && i < length; ++i) {
        // High nibble first, so byte 0x3A becomes "3a"; a null data pointer leaves only the kind
        // and a space.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    line(text);
}

void Trace::presence(int count)
{
    line("PRESENCE " + std::to_string(count));
}

void Trace::line(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (m_file == nullptr)
        return;
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    std::fprintf(m_file, "%.3f %s\n", ms, text.c_str());
    // Flushed per line, so a reader of the file sees each report at once.
    std::fflush(m_file);
}

} // namespace velhub
