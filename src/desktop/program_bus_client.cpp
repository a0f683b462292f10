/*
 * Switches the keyboard profile by asking the running halvora-hx1 over the session bus, so the
 * program's window follows the switch. SwitchThroughProgram finds the bus from the environment and
 * opens a private libdbus connection. It checks that the program owns its name, subscribes to
 * ActiveProfileChanged, sends the Properties.Set built by SetRequest, and then waits for the
 * signal that carries the same profile. Everything blocks the caller's thread for at most the
 * given limit.
 */
#include "desktop/program_bus_client.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace hx1::desktop {

namespace {

constexpr const char* Name = "example.halvora.hx1";
constexpr const char* Path = "/example/halvora/hx1";
constexpr const char* Interface = "example.halvora.hx1";

struct ConnectionCloser {
    void operator()(DBusConnection* c) const { dbus_connection_unref(c); }
};
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Set("example.halvora.hx1", "ActiveProfile", <int32 profile>).
Message SetRequest(int profile)
{
    // The body signature is (ssv): the interface name, the property name, and a variant holding an
    // int32, which is what org.freedesktop.DBus.Properties.Set expects.
    Message m(dbus_message_new_method_call(Name, Path, "org.freedesktop.DBus.Properties", "Set"));
    DBusMessageIter args, variant;
    const char* interface = Interface;
    const char* property = "ActiveProfile";
    const dbus_int32_t value = profile;
    dbus_message_iter_init_append(m.get(), &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "i", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &value);
    dbus_message_iter_close_container(&args, &variant);
    return m;
}

} // namespace

RemoteSwitch SwitchThroughProgram(int profile, std::chrono::milliseconds limit, std::string* error)
{
    DBusError e;
    dbus_error_init(&e);
    // The session bus as the environment names it; never one started for this call.
    std::string address;
    // A variable that is set but empty counts as unset. For example,
    // XDG_RUNTIME_DIR=/run/user/1000 gives unix:path=/run/user/1000/bus, but only when that socket
    // file exists.
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) {
        address = named;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec))
            address = std::string("unix:path=") + runtime + "/bus";
    }
    if (address.empty())
        return RemoteSwitch::NotRunning;
    std::unique_ptr<DBusConnection, ConnectionCloser> bus(
        dbus_connection_open_private(address.c_str(), &e));
    // A private connection is not on the bus until it registers; without this, the name query and
    // the match would fail.
    if (!bus || !dbus_bus_register(bus.get(), &e)) {
        dbus_error_free(&e);
        if (bus)
            dbus_connection_close(bus.get());
        return RemoteSwitch::NotRunning;
    }
    // Otherwise libdbus would end the whole process if the bus dropped the connection.
    dbus_connection_set_exit_on_disconnect(bus.get(), false);
    // This is declared after `bus`, so it is destroyed first: on every return below, the private
    // connection is closed before its last reference is released.
    struct Closer {
        DBusConnection* c;
        ~Closer() { dbus_connection_close(c); }
    } closer{bus.get()};
    if (!dbus_bus_name_has_owner(bus.get(), Name, &e)) {
        dbus_error_free(&e);
        return RemoteSwitch::NotRunning;
    }
    // Listen before asking, so that the signal cannot pass unseen.
    dbus_bus_add_match(
        bus.get(), "type='signal',interface='example.halvora.hx1',member='ActiveProfileChanged'",
        &e);
    // `error` must point to a string, because every Failed return writes to it.
    if (dbus_error_is_set(&e)) {
        *error = e.message;
        dbus_error_free(&e);
        return RemoteSwitch::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Gives the milliseconds still allowed, clamped at zero. For example, a 2000 ms limit with the
    // Set reply after 300 ms leaves about 1700 ms for the signal wait.
    auto left = [&] {
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count()));
    };
    Message reply(dbus_connection_send_with_reply_and_block(bus.get(), SetRequest(profile).get(),
                                                            left(), &e));
    if (!reply) {
        *error = std::string("halvora-hx1 refused the switch: ") +
                 (e.message != nullptr ? e.message : "no answer");
        dbus_error_free(&e);
        return RemoteSwitch::Failed;
    }
    // Every queued message is popped and released. A signal for another profile, such as one from
    // a different client's switch, is skipped, and the wait goes on until the deadline.
    while (left() > 0) {
        dbus_connection_read_write(bus.get(), left());
        while (Message m{dbus_connection_pop_message(bus.get())}) {
            dbus_int32_t changed = 0;
            if (dbus_message_is_signal(m.get(), Interface, "ActiveProfileChanged") &&
                dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_INT32, &changed,
                                      DBUS_TYPE_INVALID) &&
                changed == profile)
                return RemoteSwitch::Switched;
        }
    }
    *error = "halvora-hx1 did not report the switch in time; the keyboard may not have taken it";
    return RemoteSwitch::Failed;
}

} // namespace hx1::desktop
