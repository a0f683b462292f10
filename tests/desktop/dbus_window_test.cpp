// The D-Bus interface of the real window and its session on a private bus: every change of the
// window's unapplied edits and of the keyboard's presence reaches a client as one
// PropertiesChanged, with the value a Get answers afterwards.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/dbus_service.h"
#include "device/memory_map.h"
#include "private_bus.h"
#include "signal_receiver.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/switching_window.h"
#include "support/window_rig.h"
#include "ui/app/auto_switching.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui {
namespace {

// Registered ahead of SessionBus in this file, so gtest sets the Qt application up first and tears
// it down last; gtest owns the object.
const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_dbus_window"));

// Callers treat false as a timeout; the 20 s default matches the timeout get() gives its D-Bus
// call.
bool WaitFor(const std::function<bool()>& done, int limitMs = 20000)
{
    return test::RunEventsUntil(done, limitMs);
}

// The session bus every test shares: Qt reads its address once.
class SessionBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Without dbus-daemon the bus stays null, and every DbusWindow test then skips instead of
        // failing.
        if (!test::OnPath("dbus-daemon"))
            return;
        // Overwrites any inherited session address. It must run before anything in the process
        // first connects to the session bus, so that the window's service lands on this private
        // bus.
        bus = std::make_unique<test::PrivateBus>();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    }
    void TearDown() override { bus.reset(); }
    std::unique_ptr<test::PrivateBus> bus;
};
// The cast holds because the pointer passed in is a SessionBus; fixtures reach the shared bus
// through it.
auto* const Bus = static_cast<SessionBus*>(::testing::AddGlobalTestEnvironment(new SessionBus));

class DbusWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Bus->bus)
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/deps.sh installs it)";
        // A daemon that is on the path but yields no address is a failure, not a skip.
        ASSERT_FALSE(Bus->bus->address.empty()) << "dbus-daemon did not start";
        // No desktop: no focus watcher starts, the D-Bus interface does.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"})
            ::unsetenv(name);
        m_folder = test::MakeScratchFolder("dbus-window");
        ASSERT_FALSE(m_folder.empty());
        m_context = test::MakeWindowContext(m_folder, "Hx1DbusWindow");
        // The context keeps only a pointer; m_prompter is declared before m_context, so it is
        // destroyed after it.
        m_context->prompter = &m_prompter;
        ASSERT_NO_FATAL_FAILURE(
            test::OpenWindowWithSwitching(*m_context, m_keyboard.library(), m_window, m_switching));
        // A separate named connection, so every call and signal crosses the daemon as it would for
        // an outside client; TearDown drops the name so the next test connects afresh.
        m_client = QDBusConnection::connectToBus(QString::fromStdString(Bus->bus->address),
                                                 QStringLiteral("client"));
        ASSERT_TRUE(m_client.isConnected());
    }
    void TearDown() override
    {
        // Both are destroyed here so the window is gone before its folder is removed; member
        // destruction would only come after that removal.
        m_switching.reset();
        m_window.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    // The property as a client reads it; the window thread answers while this waits.
    QVariant get(const QString& property)
    {
        // Standard Properties.Get on the window's object. On an error reply the argument list is
        // empty, so the result is an invalid QVariant, which reads as false or 0.
        QDBusMessage m = QDBusMessage::createMethodCall(
            desktop::DbusName, desktop::DbusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        m.setArguments({QString(desktop::DbusInterface), property});
        // Asynchronous so events keep being processed while the reply is pending, with the same 20
        // s limit as WaitFor.
        QDBusPendingCallWatcher watcher(m_client.asyncCall(m, 20000));
        WaitFor([&] { return watcher.isFinished(); });
        return watcher.reply().arguments().value(0).value<QDBusVariant>().variant();
    }

    std::filesystem::path m_folder;
    sim::InProcessKeyboard m_keyboard;
    test::RecordingPrompter m_prompter;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<COrvaneDlg> m_window;
    std::unique_ptr<AutoSwitching> m_switching;
    // Unconnected until SetUp replaces it.
    QDBusConnection m_client{QString()};
};

TEST_F(DbusWindow, ModifiedAndKeyboardPresentAreSignalledOnEveryChange)
{
    test::PropertiesReceiver receiver;
    // An empty service matches the sender whatever unique name the window's connection has.
    ASSERT_TRUE(m_client.connect(QString(), desktop::DbusPath,
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &receiver,
                                 SLOT(receive(QString, QVariantMap, QStringList))));
    // The starting state that every row builds on.
    ASSERT_EQ(get(QStringLiteral("Modified")).toBool(), false);
    ASSERT_EQ(get(QStringLiteral("KeyboardPresent")).toBool(), true);

    struct Row {
        const char* name;
        std::function<void()> change;
        const char* property;
        bool value;
    };
    // Order matters: Apply only has edits to write after the first row, and plugging in only
    // changes presence after the unplug.
    const Row rows[] = {
        {"edits made in the window", [&] { m_window->profiles()->setModified(true); }, "Modified",
         true},
        {"Apply writes them", [&] { m_window->apply(); }, "Modified", false},
        {"the keyboard is unplugged", [&] { m_keyboard.unplug(); }, "KeyboardPresent", false},
        {"and plugged in again", [&] { m_keyboard.plug(); }, "KeyboardPresent", true},
    };
    for (const Row& row : rows) {
        const size_t before = receiver.changes.size();
        row.change();
        // Waiting for idle as well gives a second, late signal for the same change time to arrive
        // before the count is checked.
        EXPECT_TRUE(WaitFor([&] { return receiver.changes.size() > before && m_window->idle(); }))
            << row.name;
        // Exactly one PropertiesChanged per change, carrying the changed property and its new
        // value.
        ASSERT_EQ(receiver.changes.size(), before + 1) << row.name;
        EXPECT_EQ(receiver.changes.back().first.toStdString(), row.property) << row.name;
        EXPECT_EQ(receiver.changes.back().second.toBool(), row.value) << row.name;
        // A Get sent afterwards must agree with what the signal said.
        EXPECT_EQ(get(QString::fromLatin1(row.property)).toBool(), row.value) << row.name;
    }
}

// Another program switched the keyboard and told the window (as hx1ctl profile does): the
// window's read finds the new profile, and clients hear it once, as Get answers it afterwards.
TEST_F(DbusWindow, ASwitchAnotherProgramMadeIsSignalledOnceWhenTheWindowReadsIt)
{
    // ActiveProfileChanged on the window's own interface, watched next to the generic
    // PropertiesChanged.
    test::SignalReceiver switched;
    ASSERT_TRUE(m_client.connect(QString(), desktop::DbusPath, desktop::DbusInterface,
                                 QStringLiteral("ActiveProfileChanged"), &switched,
                                 SLOT(receive(int))));
    test::PropertiesReceiver properties;
    ASSERT_TRUE(m_client.connect(QString(), desktop::DbusPath,
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &properties,
                                 SLOT(receive(QString, QVariantMap, QStringList))));
    ASSERT_EQ(get(QStringLiteral("ActiveProfile")).toInt(), 1);

    // Changes the profile in the emulated keyboard's settings block directly, bypassing the
    // window; the test expects byte value 1 there to read back as ActiveProfile 2.
    std::vector<uint8_t> block = m_keyboard.emulator().readArea(sim::Area::SettingsBlock);
    block[settings_block::ActiveProfile] = 1;
    ASSERT_TRUE(m_keyboard.emulator().writeArea(sim::Area::SettingsBlock, 0, block));
    // Asks the window to reload its profile state, as the other program's message would; the test
    // expects 1 as the answer.
    EXPECT_EQ(m_window->sendMessage(window_message::Reload, window_tag::Prof), 1);
    // The Get below is sent only after the signal has come and the window is idle.
    EXPECT_TRUE(WaitFor([&] { return !switched.values.empty() && m_window->idle(); }));
    // The Get's answer comes after every signal sent before it.
    EXPECT_EQ(get(QStringLiteral("ActiveProfile")).toInt(), 2);
    // Each kind of signal arrives exactly once, and both carry 2.
    EXPECT_EQ(switched.values, std::vector<int>{2});
    ASSERT_EQ(properties.changes.size(), 1u);
    EXPECT_EQ(properties.changes[0].first.toStdString(), "ActiveProfile");
    EXPECT_EQ(properties.changes[0].second.toInt(), 2);
}

} // namespace
} // namespace hx1::ui
