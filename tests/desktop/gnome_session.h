// A headless GNOME Shell (gnome-shell --headless --wayland with a virtual monitor) for the
// GNOME backend's tests, on a private session bus and a private system bus, with the shipped
// extension installed in the private data folder as the package installs it, not yet enabled.
// A control extension of the tests opens Eval, through which focus is moved.
#pragma once

#include <QDBusMessage>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell_session.h"

namespace hx1::test {

class GnomeSession : public ShellSession {
public:
    /// When the shell starts: with the session, or at start() (as after a program of the
    /// session); and whether the shipped extension is on from the start, as it is in every
    /// session after the one in which the user turned it on.
    enum class Start { Now, Later };
    enum class Shipped { Off, On };

    explicit GnomeSession(Start when = Start::Now, Shipped shipped = Shipped::Off)
    {
        if (!prepare("gnome", {"gnome-shell", "gnome-extensions", "gjs", "dbus-daemon"}))
            return;
        // The shell's interface loads only once it has a system bus to ask (logind, accounts
        // and the like), whether anything answers there or not.
        m_systemBus = std::make_unique<PrivateBus>(folder / "system_bus", "system");
        if (m_systemBus->address.empty()) {
            failure = "the system bus did not start";
            return;
        }
        const std::filesystem::path extensions = folder / "data" / "gnome-shell" / "extensions";
        std::error_code error;
        for (const std::filesystem::path& from :
             {std::filesystem::path(HX1_SOURCE_DIR) / "data" / "gnome-shell" / ShippedUuid,
              std::filesystem::path(HX1_TEST_DATA_DIR) / "gnome-shell" / ControlUuid}) {
            std::filesystem::create_directories(extensions / from.filename(), error);
            std::filesystem::copy(from, extensions / from.filename(),
                                  std::filesystem::copy_options::recursive, error);
            if (error) {
                failure = "cannot install " + from.string() + ": " + error.message();
                return;
            }
        }
        // GSettings in a key file of the private configuration folder, so that no dconf
        // service is needed.
        std::filesystem::create_directories(folder / "config" / "glib-2.0" / "settings");
        std::ofstream(folder / "config" / "glib-2.0" / "settings" / "keyfile")
            << "[org/gnome/shell]\nenabled-extensions=['" << ControlUuid << "'"
            << (shipped == Shipped::On ? std::string(", '") + ShippedUuid + "'" : std::string())
            << "]\n";
        m_prepared = true;
        if (when == Start::Now)
            start();
    }
    /// Starts the shell and waits until the control extension answers.
    bool start()
    {
        return m_prepared &&
               startServer({"gnome-shell", "--headless", "--wayland", "--no-x11",
                            "--virtual-monitor", "1024x768", "--wayland-display", Display},
                           shellEnvironment(), QStringLiteral("example.halvora.hx1test"));
    }
    ~GnomeSession() override { end(); }

    static constexpr const char* ShippedUuid = "hx1-autoswitch@halvora.example";
    static constexpr const char* ControlUuid = "hx1-test-eval@halvora.example";

    /// Enables an extension as a user does, with gnome-extensions; its exit status.
    int enableExtension(const std::string& uuid)
    {
        std::string command = "env";
        for (const std::string& e : shellEnvironment())
            command += " '" + e + "'";
        command += " gnome-extensions enable '" + uuid + "'";
        return std::system(command.c_str());
    }

    bool focus(const std::vector<std::string>& appIds) override
    {
        std::ostringstream code;
        code << "(() => { const windows = global.get_window_actors().map(a => a.meta_window);"
                " for (const id of [";
        for (size_t i = 0; i < appIds.size(); ++i)
            code << (i ? ", " : "") << '"' << appIds[i] << '"';
        code << "]) { const w = windows.find(w => w.get_wm_class() === id);"
                " if (!w) return false; w.activate(global.get_current_time()); }"
                " return true; })()";
        return eval(code.str()) == "true";
    }
    /// Runs JavaScript in the shell; its result as JSON, or "error: ..." when it failed.
    std::string eval(const std::string& code)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
        m.setArguments({QString::fromStdString(code)});
        const QDBusMessage reply = m_control.call(m, QDBus::Block, 20000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return "error: " + reply.errorMessage().toStdString();
        const QString result = reply.arguments().value(1).toString();
        return reply.arguments().value(0).toBool() ? result.toStdString()
                                                   : "error: " + result.toStdString();
    }

private:
    std::vector<std::string> shellEnvironment() const
    {
        std::vector<std::string> env = environment();
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + m_systemBus->address);
        env.push_back("GSETTINGS_BACKEND=keyfile");
        return env;
    }

    std::unique_ptr<PrivateBus> m_systemBus;
    bool m_prepared = false;
};

} // namespace hx1::test
