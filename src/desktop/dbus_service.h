// The program's D-Bus interface on the session bus: name "example.halvora.hx1", object
// "/example/halvora/hx1", interface "example.halvora.hx1", described in
// data/dbus/example.halvora.hx1.xml (which introspection returns as it stands).
//
// Every message is checked here, argument types included, so that a bad call gets a D-Bus
// error and nothing else: only callers of this user are served. Messages are handled on the
// thread of the service (the window thread); Apply, Reload and profile switches run on the
// keyboard's own worker, and Apply and Reload answer when it is done.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>

#include <functional>

#include "desktop/keyboard_control.h"
#include "focus/focused_window.h"

namespace hx1::desktop {

inline constexpr const char* DbusName = "example.halvora.hx1";
inline constexpr const char* DbusPath = "/example/halvora/hx1";
inline constexpr const char* DbusInterface = "example.halvora.hx1";

class DbusService : public QDBusVirtualObject {
    Q_OBJECT

public:
    /// `focusSink` hears FocusChanged calls on the service's thread.
    DbusService(KeyboardControl& keyboard,
                std::function<void(const focus::FocusedWindow&)> focusSink,
                QObject* parent = nullptr);
    ~DbusService() override;

    /// Registers the object and takes the name on `connection`; false with a sentence when the
    /// bus refuses (another instance holds the name, no bus).
    bool registerOn(QDBusConnection connection, QString* error);
    void unregister();

    /// Names the backend that calls FocusChanged ("kwin", "gnome"); "dbus" by default.
    void setFocusBackend(const QString& backend) { m_backend = backend; }

    /// The program tells the interface of changes, on the service's thread; the signal and
    /// PropertiesChanged follow. Modified and KeyboardPresent are signalled when they differ
    /// from the value last signalled (or read at registration).
    void activeProfileChanged(int index);
    void modifiedChanged(bool modified);
    void keyboardPresenceChanged(bool present);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void handle(const QDBusMessage& message, QDBusConnection connection);
    void handleProperties(const QDBusMessage& message, QDBusConnection& connection);
    void handleOwn(const QDBusMessage& message, QDBusConnection& connection);
    bool callerIsThisUser(const QDBusMessage& message, QDBusConnection& connection);
    QVariant property(const QString& name) const;
    void emitPropertiesChanged(const QString& name, const QVariant& value);

    KeyboardControl& m_keyboard;
    std::function<void(const focus::FocusedWindow&)> m_focusSink;
    QDBusConnection m_connection;
    QString m_backend = QStringLiteral("dbus");
    bool m_registered = false;
    bool m_modifiedTold = false;
    bool m_presentTold = false;
};

} // namespace hx1::desktop
