// What the KWin and GNOME Shell sessions of the tests share: a private runtime folder with
// its own home and XDG folders, a private session bus that starts nothing by activation,
// client windows (GTK through gjs, with a chosen app id) and waits on the bus.
#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "child_process.h"
#include "private_bus.h"

namespace hx1::test {

/// Waits until `name` has an owner on `bus`, running this thread's event loop; false after
/// `limit`.
inline bool WaitForName(QDBusConnection bus, const QString& name, std::chrono::milliseconds limit)
{
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // A registration between this question and the loop reaches the loop as an event.
    if (!bus.interface()->isServiceRegistered(name))
        loop.exec();
    return bus.interface()->isServiceRegistered(name);
}

class ShellSession {
public:
    /// The Wayland socket's name in the runtime folder.
    static constexpr const char* Display = "wayland-hx1";

    virtual ~ShellSession()
    {
        end();
        if (m_control.isConnected())
            QDBusConnection::disconnectFromBus(m_controlName);
        m_bus.reset();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    /// Ends the windows, then the desktop.
    void end()
    {
        m_clients.clear();
        m_server.end();
    }

    /// Opens a window with the app id (X11 class) `appId`; with `laterTitle`, retitle() gives
    /// it that title. Its index for retitle().
    size_t openWindow(const std::string& appId, const std::string& title,
                      const std::string& laterTitle = {})
    {
        std::vector<std::string> env = environment();
        env.push_back("WAYLAND_DISPLAY=" + std::string(Display));
        env.push_back("GDK_BACKEND=wayland");
        std::vector<std::string> argv{"gjs", HX1_TEST_DATA_DIR "/focus_client.js", appId, title};
        if (!laterTitle.empty())
            argv.push_back(laterTitle);
        m_clients.emplace_back(std::move(argv), env);
        return m_clients.size() - 1;
    }
    /// The window `index` takes its later title.
    bool retitle(size_t index) { return ::kill(m_clients.at(index).pid(), SIGUSR1) == 0; }
    /// Activates the windows with these app ids in turn, all in one go of the desktop's own
    /// code; false when the desktop refused.
    virtual bool focus(const std::vector<std::string>& appIds) = 0;

    /// What every process of the session sees: its own folders and bus.
    std::vector<std::string> environment() const
    {
        return {"XDG_RUNTIME_DIR=" + (folder / "run").string(),
                "HOME=" + (folder / "home").string(),
                "XDG_CONFIG_HOME=" + (folder / "config").string(),
                "XDG_DATA_HOME=" + (folder / "data").string(),
                "XDG_CACHE_HOME=" + (folder / "cache").string(),
                "DBUS_SESSION_BUS_ADDRESS=" + busAddress(),
                // The accessibility bus would be started beside the session and outlive it.
                "NO_AT_BRIDGE=1"};
    }
    /// The private session bus, where the desktop and the program meet.
    std::string busAddress() const { return m_bus ? m_bus->address : std::string(); }
    /// The test's own connection to that bus, on the test's thread.
    QDBusConnection& control() { return m_control; }

    std::string skipReason;
    std::string failure;
    std::filesystem::path folder;

protected:
    /// Checks that `programs` are installed and makes the folders and the session bus.
    bool prepare(const std::string& kind, const std::vector<std::string>& programs)
    {
        for (const std::string& program : programs) {
            if (!OnPath(program)) {
                skipReason = program + " is not installed (scripts/deps.sh installs it)";
                return false;
            }
        }
        folder = std::filesystem::temp_directory_path() /
                 ("hx1-" + kind + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        for (const char* sub : {"run", "home", "config", "data", "cache"})
            std::filesystem::create_directories(folder / sub);
        ::chmod((folder / "run").c_str(), 0700);
        m_bus = std::make_unique<PrivateBus>(folder / "session_bus", "session");
        if (m_bus->address.empty()) {
            failure = "the session bus did not start";
            return false;
        }
        m_controlName = QString::fromStdString("control-" + kind);
        m_control =
            QDBusConnection::connectToBus(QString::fromStdString(m_bus->address), m_controlName);
        if (!m_control.isConnected()) {
            failure = "no connection to the session bus";
            return false;
        }
        return true;
    }
    /// Starts the desktop and waits until it owns `name` on the session bus.
    bool startServer(std::vector<std::string> argv, std::vector<std::string> env,
                     const QString& name)
    {
        m_server = Child(std::move(argv), std::move(env));
        if (!WaitForName(m_control, name, std::chrono::seconds(60))) {
            failure = name.toStdString() + " did not appear on the session bus";
            return false;
        }
        return true;
    }

    QDBusConnection m_control{QString()};

private:
    std::unique_ptr<PrivateBus> m_bus;
    QString m_controlName;
    Child m_server;
    std::vector<Child> m_clients;
};

} // namespace hx1::test
