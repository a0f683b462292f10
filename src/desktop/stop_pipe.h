// The pipe a focus watcher's thread polls beside its display connection: a byte written to it
// ends the thread's wait, so stopping never waits for the next event of the display.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace hx1::desktop {

class StopPipe {
public:
    StopPipe() = default;
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;
    ~StopPipe() { close(); }

    /// Opens the pipe; false with the reason in `error` (when given) when it cannot.
    bool open(std::string* error)
    {
        if (::pipe2(m_fds, O_CLOEXEC) == 0)
            return true;
        if (error != nullptr)
            *error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    /// The end the watcher's thread polls for POLLIN.
    int readEnd() const { return m_fds[0]; }
    /// Wakes the thread polling the read end.
    void signal()
    {
        const char byte = 0;
        while (::write(m_fds[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void close()
    {
        for (int& fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace hx1::desktop
