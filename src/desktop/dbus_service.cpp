/*
 * Serves the program's D-Bus object by hand as a QDBusVirtualObject. handleMessage takes method
 * calls for its own interface and for org.freedesktop.DBus.Properties and queues them to the
 * service's thread, where handle checks the caller's user id and passes the call to
 * handleProperties or handleOwn. Each path answers with a reply or a named error; profile
 * switches, Apply and Reload answer later, from the Done callback. m_registered gates every
 * signal, and the flag signals compare against values first read in registerOn.
 */
#include "desktop/dbus_service.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>
#include <QVariantMap>

#include <unistd.h>

#include <utility>

#include "desktop/dbus_interface_xml.h"

namespace hx1::desktop {

namespace {

const QString InvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString AccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString UnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString UnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString UnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString ReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString Failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// An app id or a title longer than this is no window's; it is refused, not cut.
constexpr qsizetype MaxFocusText = 4096;

} // namespace

// The connection starts under an empty name; registerOn replaces it, and nothing sends on it while
// m_registered is false.
DbusService::DbusService(KeyboardControl& keyboard,
                         std::function<void(const focus::FocusedWindow&)> focusSink,
                         QObject* parent)
    : QDBusVirtualObject(parent), m_keyboard(keyboard), m_focusSink(std::move(focusSink)),
      m_connection(QString())
{
}

DbusService::~DbusService()
{
    // Takes the object and the name off the bus so no call is routed to a destroyed object.
    unregister();
}

bool DbusService::registerOn(QDBusConnection connection, QString* error)
{
    // Registering again first releases any earlier connection, so at most one bus holds the
    // object.
    unregister();
    if (!connection.isConnected()) {
        *error = QStringLiteral("no session bus: %1").arg(connection.lastError().message());
        return false;
    }
    if (!connection.registerVirtualObject(QString::fromLatin1(DbusPath), this)) {
        *error = QStringLiteral("the object %1 is taken on the bus").arg(DbusPath);
        return false;
    }
    if (!connection.registerService(QString::fromLatin1(DbusName))) {
        // The object is taken off again when the name is refused, so a failure leaves nothing
        // registered.
        connection.unregisterObject(QString::fromLatin1(DbusPath));
        *error = QStringLiteral("the name %1 is taken on the bus: %2")
                     .arg(DbusName, connection.lastError().message());
        return false;
    }
    m_connection = connection;
    m_registered = true;
    // What a client reads from now on; changes from these are signalled.
    m_modifiedTold = m_keyboard.modified();
    m_presentTold = m_keyboard.keyboardPresent();
    return true;
}

void DbusService::unregister()
{
    if (!m_registered)
        return;
    m_connection.unregisterService(QString::fromLatin1(DbusName));
    m_connection.unregisterObject(QString::fromLatin1(DbusPath));
    m_registered = false;
}

QString DbusService::introspect(const QString&) const
{
    // The interface element of the description in the tree, comments and all.
    const QString xml = QString::fromUtf8(DbusInterfaceXml);
    const qsizetype start = xml.indexOf(QStringLiteral("<interface"));
    const qsizetype end = xml.indexOf(QStringLiteral("</interface>"));
    // sizeof counts the terminating zero, hence the minus one: the cut ends just after the 12
    // characters of the closing tag.
    return xml.mid(start, end + qsizetype(sizeof("</interface>") - 1) - start) + "\n";
}

bool DbusService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = message.interface();
    // An empty interface is accepted too and reaches handleOwn, which dispatches by member name
    // alone.
    if (interface != QLatin1String(DbusInterface) && interface != PropertiesInterface &&
        !interface.isEmpty())
        return false; // introspection and peer calls are QtDBus's own
    // QtDBus calls this on its own thread; the keyboard and the window live on this one.
    QPointer<DbusService> self(this);
    // QPointer lets a call queued before the service is destroyed find it gone and do nothing; the
    // message and the connection travel by value.
    QMetaObject::invokeMethod(
        this,
        [self, message, connection] {
            if (self)
                self->handle(message, connection);
        },
        Qt::QueuedConnection);
    // Returning true claims the message; its reply is sent later from handle.
    return true;
}

bool DbusService::callerIsThisUser(const QDBusMessage& message, QDBusConnection& connection)
{
    // The session bus is the user's own; a bus opened to others must not reach the keyboard.
    QDBusConnectionInterface* bus = connection.interface();
    if (bus != nullptr) {
        // Asks the bus daemon which user owns the sender's name; no bus interface, an error reply
        // or another uid all end in AccessDenied.
        const QDBusReply<uint> uid = bus->serviceUid(message.service());
        if (uid.isValid() && uid.value() == ::getuid())
            return true;
    }
    connection.send(message.createErrorReply(
        AccessDenied, QStringLiteral("Only the user who runs halvora-hx1 may use it.")));
    return false;
}

void DbusService::handle(const QDBusMessage& message, QDBusConnection connection)
{
    if (!callerIsThisUser(message, connection))
        return;
    if (message.interface() == PropertiesInterface)
        handleProperties(message, connection);
    else
        handleOwn(message, connection);
}

QVariant DbusService::property(const QString& name) const
{
    if (name == QLatin1String("ActiveProfile")) {
        const int index = m_keyboard.activeProfile();
        // Exposed 1-based: index 2 reads as 3, and unknown (-1) as 0.
        return index >= 0 ? index + 1 : 0;
    }
    if (name == QLatin1String("KeyboardPresent"))
        return m_keyboard.keyboardPresent();
    if (name == QLatin1String("Modified"))
        return m_keyboard.modified();
    // An invalid QVariant means no such property, which Get and Set test for.
    return {};
}

void DbusService::handleProperties(const QDBusMessage& m, QDBusConnection& c)
{
    const QList<QVariant> args = m.arguments();
    const QString member = m.member();
    // The lambda returns void, so return error(...) answers and leaves in one statement.
    auto error = [&](const QString& name, const QString& text) {
        c.send(m.createErrorReply(name, text));
    };
    // The interface is checked before the member, so Get, GetAll and Set fail alike for any other
    // interface.
    if (args.isEmpty() || args[0].metaType() != QMetaType::fromType<QString>())
        return error(InvalidArgs, QStringLiteral("The first argument is the interface name."));
    if (args[0].toString() != QLatin1String(DbusInterface))
        return error(UnknownInterface,
                     QStringLiteral("No interface %1 here.").arg(args[0].toString()));
    if (member == QLatin1String("GetAll") && m.signature() == QLatin1String("s")) {
        QVariantMap all;
        for (const char* name : {"ActiveProfile", "KeyboardPresent", "Modified"})
            all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
        c.send(m.createReply(QVariant::fromValue(all)));
        return;
    }
    // The signature check guarantees that args[1] exists before it is read.
    if (member == QLatin1String("Get") && m.signature() == QLatin1String("ss")) {
        const QVariant value = property(args[1].toString());
        if (!value.isValid())
            return error(UnknownProperty,
                         QStringLiteral("No property %1.").arg(args[1].toString()));
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(value))));
        return;
    }
    if (member == QLatin1String("Set") && m.signature() == QLatin1String("ssv")) {
        const QString name = args[1].toString();
        if (!property(name).isValid())
            return error(UnknownProperty, QStringLiteral("No property %1.").arg(name));
        if (name != QLatin1String("ActiveProfile"))
            return error(ReadOnly, QStringLiteral("%1 cannot be written.").arg(name));
        const QVariant value = args[2].value<QDBusVariant>().variant();
        // Only an int32 is taken, not other integer types; 1..3 becomes index 0..2 for the
        // keyboard.
        if (value.metaType() != QMetaType::fromType<int>() || value.toInt() < 1 ||
            value.toInt() > 3)
            return error(InvalidArgs, QStringLiteral("ActiveProfile is an int32 1, 2 or 3."));
        // The answer waits for the keyboard: an error when it did not take the switch.
        m_keyboard.switchProfile(value.toInt() - 1, [m, c](bool ok,
                                                           const std::string& why) mutable {
            c.send(ok ? m.createReply() : m.createErrorReply(Failed, QString::fromStdString(why)));
        });
        return;
    }
    // Anything else, a known member with the wrong signature included, lands here.
    error(InvalidArgs, QStringLiteral("%1 with the signature \"%2\" is not a call of %3.")
                           .arg(member, m.signature(), PropertiesInterface));
}

void DbusService::handleOwn(const QDBusMessage& m, QDBusConnection& c)
{
    const QString member = m.member();
    if (member == QLatin1String("FocusChanged")) {
        // The process id is a u; script engines that know only numbers send i, x or d.
        const QString signature = m.signature();
        const QVariant pidArg = m.arguments().value(2);
        bool pidOk = false;
        const double pidValue = pidArg.toDouble(&pidOk);
        // Any listed numeric type passes if it holds a whole number in 0..4294967295: d 1234.0
        // passes, 12.5 fails because its cast to qint64 gives 12, and -1 fails the lower bound.
        const bool wellFormed = signature.size() == 3 &&
                                signature.startsWith(QLatin1String("ss")) &&
                                QStringLiteral("uixtd").contains(signature[2]) && pidOk &&
                                pidValue >= 0 && pidValue <= 4294967295.0 &&
                                pidValue == static_cast<double>(static_cast<qint64>(pidValue));
        if (!wellFormed) {
            c.send(m.createErrorReply(InvalidArgs,
                                      QStringLiteral("FocusChanged takes (s appId, s title, u "
                                                     "pid), not \"%1\".")
                                          .arg(signature)));
            return;
        }
        const QList<QVariant> args = m.arguments();
        const QString appId = args[0].toString();
        const QString title = args[1].toString();
        // QString sizes count UTF-16 units, so the limit is in those, not in bytes.
        if (appId.size() > MaxFocusText || title.size() > MaxFocusText) {
            c.send(m.createErrorReply(
                InvalidArgs, QStringLiteral("The app id and the title hold at most %1 characters.")
                                 .arg(MaxFocusText)));
            return;
        }
        focus::FocusedWindow w;
        w.backend = m_backend.toStdString();
        w.appId = appId.toStdString();
        w.title = title.toStdString();
        w.pid = static_cast<int64_t>(pidValue);
        // The caller is answered before the sink runs, so the answer does not depend on what the
        // sink does.
        c.send(m.createReply());
        if (m_focusSink)
            m_focusSink(w);
        return;
    }
    if (member == QLatin1String("Apply") || member == QLatin1String("Reload")) {
        // Any signature at all is refused, an empty one alone is a call of Apply or Reload.
        if (!m.signature().isEmpty()) {
            c.send(m.createErrorReply(InvalidArgs,
                                      QStringLiteral("%1 takes no arguments.").arg(member)));
            return;
        }
        KeyboardControl::Done done = [m, c](bool ok, const std::string& error) mutable {
            // Any thread: sending on a connection is thread-safe.
            c.send(ok ? m.createReply()
                      : m.createErrorReply(Failed, QString::fromStdString(error)));
        };
        if (member == QLatin1String("Apply"))
            m_keyboard.apply(std::move(done));
        else
            m_keyboard.reload(std::move(done));
        return;
    }
    // Unknown members of the own interface, and of an empty interface, end here.
    c.send(m.createErrorReply(UnknownMethod,
                              QStringLiteral("No method %1 in %2.").arg(member, DbusInterface)));
}

void DbusService::emitPropertiesChanged(const QString& name, const QVariant& value)
{
    if (!m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(DbusPath), PropertiesInterface, QStringLiteral("PropertiesChanged"));
    // PropertiesChanged carries the interface, the changed values and the names invalidated
    // without a value, here none.
    signal << QString::fromLatin1(DbusInterface) << QVariantMap{{name, value}} << QStringList();
    m_connection.send(signal);
}

void DbusService::activeProfileChanged(int index)
{
    // The same 1-based mapping as property(): -1 is sent as 0.
    const int profile = index >= 0 ? index + 1 : 0;
    // Unlike the two flags, the profile is signalled on every call, changed or not.
    if (m_registered) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DbusPath),
                                                         QString::fromLatin1(DbusInterface),
                                                         QStringLiteral("ActiveProfileChanged"));
        signal << profile;
        m_connection.send(signal);
    }
    emitPropertiesChanged(QStringLiteral("ActiveProfile"), profile);
}

void DbusService::modifiedChanged(bool on)
{
    // std::exchange stores the new value and returns the old one: told false, a call with true
    // signals and stores true, and a second true signals nothing. The stored value changes even
    // while unregistered; registerOn reads it afresh.
    if (std::exchange(m_modifiedTold, on) != on)
        emitPropertiesChanged(QStringLiteral("Modified"), on);
}

void DbusService::keyboardPresenceChanged(bool present)
{
    // The same rule as modifiedChanged, for the presence flag.
    if (std::exchange(m_presentTold, present) != present)
        emitPropertiesChanged(QStringLiteral("KeyboardPresent"), present);
}

} // namespace hx1::desktop
