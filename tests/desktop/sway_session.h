// A headless sway for the wlroots watcher's tests. sway refuses to run as root, so when the
// tests run as root it and its clients run as the unprivileged user "nobody" (setpriv), with a
// runtime folder of that user's; the test itself (root) still reaches their sockets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <vector>

#include "child_process.h"

namespace hx1::test {

class SwaySession {
public:
    SwaySession()
    {
        for (const char* program : {"sway", "swaymsg", "foot"}) {
            if (!OnPath(program)) {
                skipReason =
                    std::string(program) + " is not installed (scripts/deps.sh installs it)";
                return;
            }
        }
        m_asNobody = ::getuid() == 0;
        if (m_asNobody && !OnPath("setpriv")) {
            skipReason = "setpriv is missing; sway does not run as root";
            return;
        }
        runtime =
            std::filesystem::temp_directory_path() / ("hx1-sway-" + std::to_string(::getpid()));
        std::filesystem::remove_all(runtime);
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        if (m_asNobody && ::chown(runtime.c_str(), NobodyId, NobodyId) != 0) {
            failure = "cannot hand the runtime folder to nobody";
            return;
        }
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(watch, runtime.c_str(), IN_CREATE);
        m_sway = Child(command({"sway", "-c", "/dev/null"}),
                       {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                        "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + runtime.string()});
        // The display socket, then the IPC socket, appear in the runtime folder.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && (display.empty() || ipc.empty())) {
            for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                    display = name;
                if (name.rfind("sway-ipc.", 0) == 0)
                    ipc = entry.path().string();
            }
            if (!display.empty() && !ipc.empty())
                break;
            pollfd p{watch, POLLIN, 0};
            ::poll(&p, 1, 1000);
            char buffer[4096];
            while (::read(watch, buffer, sizeof buffer) > 0) {
            }
        }
        ::close(watch);
        if (display.empty() || ipc.empty())
            failure = "sway did not start";
    }
    ~SwaySession()
    {
        m_clients.clear();
        m_sway.end();
        std::filesystem::remove_all(runtime);
    }

    /// Starts a terminal window with the app id `appId` (foot, as the desktop's user).
    void openWindow(const std::string& appId, const std::string& title)
    {
        m_clients.emplace_back(
            command({"foot", "--app-id=" + appId, "--title=" + title, "--", "sleep", "1000"}),
            environment());
    }
    /// Runs sway commands (";"-separated, one message) and waits for their answer.
    bool swaymsg(const std::string& commands)
    {
        const std::string line = "swaymsg -s '" + ipc + "' '" + commands + "' >/dev/null";
        return std::system(line.c_str()) == 0;
    }
    std::vector<std::string> environment() const
    {
        return {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=" + display,
                "HOME=" + runtime.string()};
    }

    std::string skipReason;
    std::string failure;
    std::filesystem::path runtime;
    std::string display; // the socket's name in the runtime folder
    std::string ipc;     // the IPC socket's path

private:
    static constexpr uid_t NobodyId = 65534;
    std::vector<std::string> command(std::vector<std::string> argv) const
    {
        if (!m_asNobody)
            return argv;
        std::vector<std::string> wrapped = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        return wrapped;
    }

    bool m_asNobody = false;
    Child m_sway;
    std::vector<Child> m_clients;
};

} // namespace hx1::test
