// The signals that end the program (SIGTERM from logout, `kill` or a service manager, SIGINT
// from a terminal, SIGHUP when the terminal or session goes) are turned into an ordinary
// request on a thread of their own, so that the program ends through its exit sequence.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace hx1 {

class ExitSignals {
public:
    /// Catches SIGTERM, SIGINT and SIGHUP from now on; what arrives before start() waits.
    ExitSignals();
    /// stop(), and the default actions come back.
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    /// Runs `onSignal` with the signal's number on the watcher thread, once per signal.
    void start(std::function<void(int signal)> onSignal);
    /// Ends the watcher thread; signals arriving later are only counted.
    void stop();

    /// How many signals arrived so far.
    int received() const;

private:
    std::thread m_watcher;
    bool m_installed = false;
};

} // namespace hx1
