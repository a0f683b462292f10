// A headless KWin (kwin_wayland --virtual) for the KWin backend's tests, on a private session
// bus; focus is moved by KWin scripts the test writes and loads as a user's script is loaded.
#pragma once

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QPointer>

#include <atomic>
#include <fstream>
#include <mutex>

#include "shell_session.h"

namespace hx1::test {

/// Takes one method call on the object it is registered as, and lets a thread wait for it.
class CallWaiter : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override
    {
        QDBusConnection(connection).send(m.createReply());
        m_called = true;
        std::lock_guard lock(m_mutex);
        if (m_loop)
            QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        return true;
    }
    /// Runs this thread's event loop until the call came; false after `limit`.
    bool wait(std::chrono::milliseconds limit)
    {
        QEventLoop loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        {
            std::lock_guard lock(m_mutex);
            m_loop = &loop;
        }
        if (!m_called)
            loop.exec();
        std::lock_guard lock(m_mutex);
        m_loop = nullptr;
        return m_called;
    }
    /// Waits for the next call from now on.
    void rearm() { m_called = false; }

private:
    std::atomic<bool> m_called{false};
    std::mutex m_mutex;
    QEventLoop* m_loop = nullptr;
};

class KWinSession : public ShellSession {
public:
    /// When KWin starts: with the session, or at start() (as after a program of the session).
    enum class Start { Now, Later };

    explicit KWinSession(Start when = Start::Now)
    {
        if (!prepare("kwin", {"kwin_wayland", "gjs", "dbus-daemon"}))
            return;
        // kwin_wayland carries a file capability (cap_sys_resource) that a container without
        // it refuses to execute; a copy has none, and runs with the caller's limits. The copy
        // keeps the name: KWin's own Qt platform plugin serves only an executable whose name
        // ends in "kwin_wayland" (or KWIN_FORCE_OWN_QPA=1), and Qt ends the process without it.
        const std::filesystem::path copy = folder / "kwin_wayland";
        std::error_code error;
        std::filesystem::copy_file(WhereOnPath("kwin_wayland"), copy, error);
        if (error) {
            failure = "cannot copy kwin_wayland: " + error.message();
            return;
        }
        // KWin takes its bus name before it exports its scripting interface; a script of the
        // test's, enabled in the private configuration, calls back once scripts run.
        std::filesystem::create_directories(folder / "data" / "kwin" / "scripts");
        std::filesystem::copy(std::filesystem::path(HX1_TEST_DATA_DIR) / "kwin" / ReadyScript,
                              folder / "data" / "kwin" / "scripts" / ReadyScript,
                              std::filesystem::copy_options::recursive, error);
        std::ofstream(folder / "config" / "kwinrc") << "[Plugins]\n"
                                                    << ReadyScript << "Enabled=true\n";
        if (error || !m_control.registerVirtualObject(QStringLiteral("/"), &m_ready) ||
            !m_control.registerService(QStringLiteral("example.halvora.hx1test"))) {
            failure = "cannot set up the readiness call";
            return;
        }
        m_prepared = true;
        if (when == Start::Now)
            start();
    }
    /// Starts KWin, again after end() as a restart does, and waits until it runs scripts.
    bool start()
    {
        if (!m_prepared)
            return false;
        m_ready.rearm();
        // Without --virtual KWin looks for a DRM device and ends when there is none.
        if (!startServer({(folder / "kwin_wayland").string(), "--virtual", "--no-lockscreen",
                          "--no-global-shortcuts", "--no-kactivities", "--socket", Display},
                         environment(), QStringLiteral("org.kde.KWin")))
            return false;
        if (!m_ready.wait(std::chrono::seconds(60))) {
            failure = "KWin did not run the scripts of its configuration";
            return false;
        }
        return true;
    }
    ~KWinSession() override
    {
        end();
        m_control.unregisterObject(QStringLiteral("/"));
    }
    static constexpr const char* ReadyScript = "hx1-test-ready";

    bool focus(const std::vector<std::string>& appIds) override
    {
        const std::string name = "hx1-test-focus-" + std::to_string(++m_scripts);
        const std::filesystem::path file = folder / (name + ".js");
        {
            std::ofstream script(file);
            script << "var wanted = [";
            for (size_t i = 0; i < appIds.size(); ++i)
                script << (i ? ", " : "") << '"' << appIds[i] << '"';
            // KWin 6 names windows what KWin 5 names clients.
            script << "];\n"
                      "var windows = workspace.windowList ? workspace.windowList()\n"
                      "                                   : workspace.clientList();\n"
                      "for (var i = 0; i < wanted.length; ++i)\n"
                      "    for (var j = 0; j < windows.length; ++j)\n"
                      "        if (windows[j].resourceClass == wanted[i]) {\n"
                      "            if (workspace.windowList)\n"
                      "                workspace.activeWindow = windows[j];\n"
                      "            else\n"
                      "                workspace.activeClient = windows[j];\n"
                      "        }\n";
        }
        const QDBusMessage loaded =
            call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                 QStringLiteral("loadScript"),
                 {QString::fromStdString(file.string()), QString::fromStdString(name)});
        const int id = loaded.arguments().value(0).toInt();
        if (loaded.type() == QDBusMessage::ErrorMessage || id < 0)
            return false;
        // KWin 5 exports a script as /<id>, KWin 6 as /Scripting/Script<id>.
        for (const QString& path :
             {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)}) {
            if (call(path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"), {})
                    .type() != QDBusMessage::ErrorMessage)
                return true;
        }
        return false;
    }
    /// Whether KWin holds a script loaded under `plugin`.
    bool scriptLoaded(const QString& plugin)
    {
        return call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                    QStringLiteral("isScriptLoaded"), {plugin})
            .arguments()
            .value(0)
            .toBool();
    }

private:
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
        m.setArguments(args);
        return m_control.call(m, QDBus::Block, 20000);
    }

    CallWaiter m_ready;
    bool m_prepared = false;
    int m_scripts = 0;
};

} // namespace hx1::test
