/*
 * Loads a script into KWin over its scripting D-Bus interface and starts it, and asks GNOME Shell
 * whether an extension is enabled. Every call blocks for at most the given timeout.
 * KWinScript::load unloads any script already loaded under PluginName, loads the file, then runs
 * it through its own object path or, when neither path answers, through Scripting.start; m_loaded
 * tells unload() whether there is anything to take back.
 */
#include "desktop/kwin_script.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace hx1::desktop {

namespace {

const QString KWinService = QStringLiteral("org.kde.KWin");
const QString ScriptingPath = QStringLiteral("/Scripting");
const QString ScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString ScriptInterface = QStringLiteral("org.kde.kwin.Script");

QDBusMessage Call(QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& args,
                  int timeoutMs)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    // QDBus::Block waits for the answer without running an event loop; a timeout comes back as an
    // error message like any other failure.
    return bus.call(m, QDBus::Block, timeoutMs);
}

// KWin takes its bus name before it exports /Scripting, and answers for the missing object at
// once; every other error (no answer in time, KWin gone) is no reason to try again soon.
bool NotExportedYet(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod");
}

} // namespace

bool KWinScript::load(const QString& path, QString* error, bool* notYet)
{
    const QString plugin = QString::fromLatin1(PluginName);
    QDBusMessage reply = Call(m_bus, KWinService, ScriptingPath, ScriptingInterface,
                              QStringLiteral("isScriptLoaded"), {plugin}, m_timeoutMs);
    // notYet is set before the error return, so a caller can tell a KWin that has not exported
    // /Scripting yet from other failures.
    if (notYet != nullptr)
        *notYet = reply.type() == QDBusMessage::ErrorMessage && NotExportedYet(reply);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *error = QStringLiteral("KWin's scripting interface does not answer: %1")
                     .arg(reply.errorMessage());
        return false;
    }
    // A script under the same plugin name is unloaded first, so the load below takes the file at
    // path; that reply is not checked.
    if (reply.arguments().value(0).toBool())
        Call(m_bus, KWinService, ScriptingPath, ScriptingInterface, QStringLiteral("unloadScript"),
             {plugin}, m_timeoutMs);
    reply = Call(m_bus, KWinService, ScriptingPath, ScriptingInterface,
                 QStringLiteral("loadScript"), {path, plugin}, m_timeoutMs);
    // An error reply has no arguments, so id reads as 0 there and the error test catches it; a
    // negative id is KWin's refusal.
    const int id = reply.arguments().value(0).toInt();
    if (reply.type() == QDBusMessage::ErrorMessage || id < 0) {
        *error = QStringLiteral("KWin did not load %1%2")
                     .arg(path, reply.type() == QDBusMessage::ErrorMessage
                                    ? QStringLiteral(": ") + reply.errorMessage()
                                    : QString());
        return false;
    }
    // Set before running, so the failure path below can unload the script.
    m_loaded = true;
    // KWin 6 exports the script as /Scripting/Script<id>, KWin 5 (5.27 included) as /<id>;
    // start() runs every loaded script where neither answers.
    for (const QString& scriptPath :
         {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
        reply = Call(m_bus, KWinService, scriptPath, ScriptInterface, QStringLiteral("run"), {},
                     m_timeoutMs);
        // The first path that answers without an error has run the script.
        if (reply.type() != QDBusMessage::ErrorMessage)
            return true;
    }
    reply = Call(m_bus, KWinService, ScriptingPath, ScriptingInterface, QStringLiteral("start"), {},
                 m_timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *error = QStringLiteral("KWin loaded the script but did not run it: %1")
                     .arg(reply.errorMessage());
        // A script KWin could not run is not left loaded.
        unload();
        return false;
    }
    return true;
}

void KWinScript::unload()
{
    if (!m_loaded)
        return;
    // The reply is ignored; the script counts as unloaded whatever KWin answers.
    Call(m_bus, KWinService, ScriptingPath, ScriptingInterface, QStringLiteral("unloadScript"),
         {QString::fromLatin1(PluginName)}, m_timeoutMs);
    m_loaded = false;
}

GnomeExtensionState CheckGnomeExtension(QDBusConnection bus, int timeoutMs)
{
    const QDBusMessage reply =
        Call(bus, QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
             QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"),
             {QString::fromLatin1(GnomeExtensionUuid)}, timeoutMs);
    // Any error, a timeout included, counts as no shell.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return GnomeExtensionState::NoShell;
    // qdbus_cast turns the a{sv} reply, which QtDBus hands over as a QDBusArgument, into a map; an
    // empty map reads as the extension not being installed.
    const QVariantMap info = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    if (info.isEmpty())
        return GnomeExtensionState::Missing;
    // GNOME Shell's extension states: 1 enabled, 2 disabled, 3 error, 4 out of date, ...
    const QVariant state = info.value(QStringLiteral("state"));
    // The state arrives as a double; only 1 counts as enabled, and any other value, a missing
    // state included, as disabled.
    return state.toDouble() == 1.0 ? GnomeExtensionState::Enabled : GnomeExtensionState::Disabled;
}

} // namespace hx1::desktop
