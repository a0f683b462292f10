// The D-Bus interface on a private bus, served by the program's service over the profile
// manager and the in-process keyboard; called from a second connection as another process
// would, and from gdbus-less raw messages with wrong arguments.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <future>
#include <memory>

#include "core_application.h"
#include "decision_log.h"
#include "desktop/dbus_service.h"
#include "device/report.h"
#include "focus/auto_switcher.h"
#include "focus/profile_manager_target.h"
#include "manager_keyboard.h"
#include "private_bus.h"
#include "profiles/manager_rig.h"
#include "signal_receiver.h"

namespace hx1 {
namespace {

using namespace std::chrono_literals;

// Registered during static initialisation, before any test runs, so the QCoreApplication exists
// before any fixture makes a bus connection; gtest owns the environment object and deletes it.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new test::CoreApplication);

// Waits for the answer while the event loop runs, so that the service (on this thread)
// can answer.
QDBusMessage Await(const QDBusPendingCall& call)
{
    // The service answers on this same thread, so a blocking wait would never see the reply; the
    // event loop runs until the call finishes.
    QDBusPendingCallWatcher watcher(call);
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // The 20-second cap ends the loop even when no reply comes, so a lost call cannot hang the
        // test program.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Returns whatever the watcher holds once the loop has quit.
    return watcher.reply();
}

// Polls done() and runs events between checks, each wait lasting at most 50 ms; returns false once
// the limit has passed with done() still false.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Members are built in declaration order and each later one uses earlier ones: target wraps
// rig.manager, switcher drives target, and the service holds keyboard and forwards focus to
// switcher, so this order must be kept.
class DbusInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::OnPath("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/deps.sh installs it)";
        // The bus address is empty when the private daemon failed to start; the check comes after
        // the skip so a missing daemon skips rather than fails.
        ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
        rig.start();
        // The keyboard stores the active profile from 0 while the interface counts from 1, so 0
        // here reads back as ActiveProfile 1.
        rig.WriteKeyboardActive(0);
        focus::RuleSet rules;
        // One rule maps a given application id to profile 3; FocusChanged below relies on it.
        rules.rules = {*focus::ParseRule("profile=3; app=org.kde.dolphin", nullptr)};
        switcher.setRules(rules);
        switcher.setObserver([this](const focus::SwitchDecision& d) { decisions.add(d); });
        keyboard.service = &service;
        // The decision of a FocusChanged call is expected to carry this backend name on its
        // window.
        service.setFocusBackend("kwin");
        QString error;
        ASSERT_TRUE(service.registerOn(serverBus(), &error)) << error.toStdString();
        // The client uses its own named connection, so calls travel over the bus as from another
        // process rather than being delivered locally.
        client = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                               QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override
    {
        // The service is unregistered before its connection closes; both names are dropped so the
        // next test opens fresh connections under the same names.
        service.unregister();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }
    // Connecting under a name already in use hands back the open connection, so each call gives
    // the same server connection.
    QDBusConnection serverBus()
    {
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                             QStringLiteral("server"));
    }
    QDBusMessage call(const QString& method, const QVariantList& args = {},
                      const QString& interface = desktop::DbusInterface)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(desktop::DbusName, desktop::DbusPath, interface, method);
        m.setArguments(args);
        return Await(client.asyncCall(m, 20000));
    }
    QDBusMessage get(const QString& property)
    {
        return call(QStringLiteral("Get"), {QString(desktop::DbusInterface), property},
                    QStringLiteral("org.freedesktop.DBus.Properties"));
    }
    // The value is wrapped in a QDBusVariant because Properties.Set takes a variant argument.
    QDBusMessage set(const QString& property, const QVariant& value)
    {
        return call(
            QStringLiteral("Set"),
            {QString(desktop::DbusInterface), property, QVariant::fromValue(QDBusVariant(value))},
            QStringLiteral("org.freedesktop.DBus.Properties"));
    }
    // Unwraps the variant in the first reply argument; an error reply yields an invalid QVariant,
    // which reads as 0 or false.
    static QVariant value(const QDBusMessage& reply)
    {
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    test::PrivateBus bus;
    test::ManagerRig<ProfileWindow> rig;
    focus::ProfileManagerTarget target{rig.manager};
    focus::AutoSwitcher switcher{target};
    test::DecisionLog decisions;
    test::ManagerKeyboard keyboard{rig.manager};
    desktop::DbusService service{
        keyboard, [this](const focus::FocusedWindow& w) { switcher.focusChanged(w); }};
    // Starts as a connection under an empty name and is replaced in SetUp.
    QDBusConnection client{QString()};
};

// Comments and the blanks between tags are no part of what the interface is.
QString Normalised(QString xml)
{
    xml.remove(QRegularExpression(QStringLiteral("<!--.*?-->"),
                                  QRegularExpression::DotMatchesEverythingOption));
    xml.replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"));
    // An empty method element is written in its self-closing form, so both spellings compare
    // equal.
    xml.replace(QRegularExpression(QStringLiteral("<method name=\"(\\w+)\"></method>")),
                QStringLiteral("<method name=\"\\1\"/>"));
    const auto start = xml.indexOf(QStringLiteral("<interface name=\"example.halvora.hx1\""));
    const auto end = xml.indexOf(QStringLiteral("</interface>"), start);
    // Gives an empty string when the interface element is missing, which the test below rejects.
    return start < 0 || end < 0 ? QString() : xml.mid(start, end - start);
}

TEST_F(DbusInterface, TheExportedInterfaceIsTheOneDescribedInTheTree)
{
    const QDBusMessage reply = call(QStringLiteral("Introspect"), {},
                                    QStringLiteral("org.freedesktop.DBus.Introspectable"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The description file is read from the source tree, where HX1_SOURCE_DIR points.
    QFile file(QStringLiteral(HX1_SOURCE_DIR "/data/dbus/example.halvora.hx1.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString described = Normalised(QString::fromUtf8(file.readAll()));
    ASSERT_FALSE(described.isEmpty());
    EXPECT_EQ(Normalised(reply.arguments().value(0).toString()).toStdString(),
              described.toStdString());
}

TEST_F(DbusInterface, PropertiesTellTheKeyboardAndWritingTheProfileSwitchesIt)
{
    EXPECT_EQ(value(get(QStringLiteral("ActiveProfile"))).toInt(), 1);
    EXPECT_EQ(value(get(QStringLiteral("KeyboardPresent"))).toBool(), true);
    EXPECT_EQ(value(get(QStringLiteral("Modified"))).toBool(), false);
    rig.manager.setModified(true);
    EXPECT_EQ(value(get(QStringLiteral("Modified"))).toBool(), true);

    test::SignalReceiver changed;
    // Subscribes on the client with an empty sender, so the signal is taken from any sender on the
    // bus.
    ASSERT_TRUE(client.connect(QString(), desktop::DbusPath, desktop::DbusInterface,
                               QStringLiteral("ActiveProfileChanged"), &changed,
                               SLOT(receive(int))));
    const QDBusMessage reply = set(QStringLiteral("ActiveProfile"), 3);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !changed.values.empty(); }));
    EXPECT_EQ(changed.values, std::vector<int>{3});
    // ActiveProfile 3 is stored on the keyboard as 2.
    EXPECT_EQ(rig.KeyboardActive(), 2);
    EXPECT_TRUE(rig.manager.modified()) << "the edits stay";

    // A switch the keyboard refuses is answered with an error, and nothing is signalled.
    sim::Faults faults;
    // A StatusFF answer to the settings-block write makes the keyboard refuse the switch.
    faults.rules.push_back({sim::FaultRule::Kind::StatusFF, command::WriteSettingsBlock, 0});
    rig.kb.emulator().setFaults(faults);
    const QDBusMessage refused = set(QStringLiteral("ActiveProfile"), 1);
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName().toStdString(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(rig.KeyboardActive(), 2);
    // Still only the one earlier signal: the refused switch emitted nothing.
    EXPECT_EQ(changed.values, std::vector<int>{3});
}

TEST_F(DbusInterface, BadArgumentsGetAnErrorAndChangeNothing)
{
    struct Case {
        const char* name;
        QDBusMessage reply;
    };
    // All calls are sent while the array is built, in order, before any reply is checked.
    const Case cases[] = {
        {"profile 0", set(QStringLiteral("ActiveProfile"), 0)},
        {"profile 4", set(QStringLiteral("ActiveProfile"), 4)},
        {"profile as text", set(QStringLiteral("ActiveProfile"), QStringLiteral("2"))},
        {"read-only Modified", set(QStringLiteral("Modified"), false)},
        {"unknown property", get(QStringLiteral("Colour"))},
        {"Apply with an argument", call(QStringLiteral("Apply"), {1})},
        {"FocusChanged without pid",
         call(QStringLiteral("FocusChanged"), {QStringLiteral("a"), QStringLiteral("t")})},
        {"FocusChanged with numbers", call(QStringLiteral("FocusChanged"), {1, 2, 3u})},
        {"FocusChanged with a negative pid",
         call(QStringLiteral("FocusChanged"), {QStringLiteral("a"), QStringLiteral("t"), -5})},
        {"FocusChanged with a fractional pid",
         call(QStringLiteral("FocusChanged"), {QStringLiteral("a"), QStringLiteral("t"), 1.5})},
        {"FocusChanged with a text pid",
         call(QStringLiteral("FocusChanged"),
              {QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("12")})},
        {"FocusChanged with a huge title",
         call(QStringLiteral("FocusChanged"),
              {QStringLiteral("a"), QString(100000, QLatin1Char('x')), 1u})},
        {"unknown method", call(QStringLiteral("Explode"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reply.type(), QDBusMessage::ErrorMessage) << c.name;
    // The keyboard is still on its first profile (0) after every bad call.
    EXPECT_EQ(rig.KeyboardActive(), 0);
    EXPECT_EQ(value(get(QStringLiteral("ActiveProfile"))).toInt(), 1) << "still served";
    // Waits for the switcher to go idle first, so a switch still queued from a bad FocusChanged
    // would be counted.
    EXPECT_TRUE(switcher.waitIdle(10s));
    EXPECT_EQ(switcher.switches(), 0u);
}

TEST_F(DbusInterface, FocusChangedFromAScriptSwitchesThroughTheRules)
{
    const QDBusMessage reply =
        call(QStringLiteral("FocusChanged"),
             {QStringLiteral("org.kde.dolphin"), QStringLiteral("Home — Dolphin"), 4242u});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The decision comes through the switcher's observer, so it is awaited rather than read at
    // once.
    ASSERT_TRUE(decisions.waitFor(1));
    EXPECT_EQ(decisions.at(0).decision.outcome, focus::SwitchDecision::Outcome::Switched);
    EXPECT_EQ(decisions.at(0).decision.window.backend, "kwin");
    EXPECT_EQ(decisions.at(0).decision.window.pid, 4242);
    // The rule's profile 3 is stored on the keyboard as 2.
    EXPECT_EQ(rig.KeyboardActive(), 2);
}

TEST_F(DbusInterface, ApplyAnswersWhenTheKeyboardTookTheEditsOrTellsTheFailure)
{
    rig.manager.ReloadFromDevice(false); // writes the cache file that Apply keeps
    rig.Entry(0, 0x1E).kind = kind::Disabled;
    rig.manager.setModified(true);
    sim::Faults faults;
    // This fault rule names no command, where the one in the profile test names the settings-block
    // write.
    faults.rules.push_back({sim::FaultRule::Kind::StatusFF, std::nullopt, 0});
    rig.kb.emulator().setFaults(faults);
    QDBusMessage reply = call(QStringLiteral("Apply"));
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.Failed");
    // A failed Apply leaves the edits marked as modified.
    EXPECT_TRUE(rig.manager.modified());

    rig.kb.emulator().setFaults(sim::Faults{});
    reply = call(QStringLiteral("Apply"));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Once the faults are cleared, Apply succeeds and the modified flag is cleared.
    EXPECT_FALSE(rig.manager.modified());
    EXPECT_EQ(call(QStringLiteral("Reload")).type(), QDBusMessage::ReplyMessage);
}

TEST_F(DbusInterface, ASecondInstanceCannotTakeTheName)
{
    // A second service over the same keyboard, given no focus callback, tries to take the name
    // already held by the fixture's service.
    desktop::DbusService second(keyboard, nullptr);
    QString error;
    EXPECT_FALSE(
        second.registerOn(QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                        QStringLiteral("second")),
                          &error));
    EXPECT_FALSE(error.isEmpty());
    // Closes the third connection so its name does not reach later tests.
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

} // namespace
} // namespace hx1
