/*
 * Turns SIGTERM, SIGINT and SIGHUP into callback calls on a watcher thread through a self-pipe
 * that is created once per process. The handler only counts the signal and writes its number as
 * one byte. start() runs a thread that reads those bytes and calls the callback, and stop() writes
 * a zero byte to end that thread. The destructor puts back the handlers kept in g_previous.
 */
#include "shell/exit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace hx1 {
namespace {

constexpr int Caught[] = {SIGTERM, SIGINT, SIGHUP};
// The handler may only write to a pipe; everything else happens on the watcher thread.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
struct sigaction g_previous[3];

extern "C" void OnExitSignal(int number)
{
    // errno is restored because the handler can interrupt code that sits between a failing call
    // and its errno check.
    const int saved = errno;
    g_received.fetch_add(1);
    const unsigned char byte = static_cast<unsigned char>(number);
    // The pipe is non-blocking, so a full pipe drops the byte instead of blocking inside the
    // handler. The count above still includes that signal.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

ExitSignals::ExitSignals()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, most calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(Caught[i], &action, &g_previous[i]);
    m_installed = true;
}

ExitSignals::~ExitSignals()
{
    stop();
    if (m_installed)
        for (int i = 0; i < 3; ++i)
            ::sigaction(Caught[i], &g_previous[i], nullptr);
}

void ExitSignals::start(std::function<void(int)> onSignal)
{
    if (!m_installed || m_watcher.joinable())
        return;
    m_watcher = std::thread([onSignal = std::move(onSignal)] {
        for (;;) {
            pollfd waiting{g_pipe[0], POLLIN, 0};
            if (::poll(&waiting, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            unsigned char byte = 0;
            const ssize_t n = ::read(g_pipe[0], &byte, 1);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                return;
            }
            // Byte 0 is stop()'s own wake-up.
            if (byte == 0)
                return;
            // Signal numbers are never 0, so only stop()'s byte ends the loop. Bytes queued before
            // it are still handled first.
            onSignal(byte);
        }
    });
}

void ExitSignals::stop()
{
    if (!m_watcher.joinable())
        return;
    const unsigned char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    m_watcher.join();
}

int ExitSignals::received() const
{
    return g_received.load();
}

} // namespace hx1
