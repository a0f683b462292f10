// The KWin and GNOME Shell backends against recorded exchanges of their D-Bus calls, played
// by a stand-in for KWin and for GNOME Shell on a private bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QVariantMap>

#include <memory>

#include "core_application.h"
#include "desktop/kwin_script.h"
#include "private_bus.h"
#include "scripted_peer.h"

namespace hx1 {
namespace {

// Registered for the whole program, so a Qt core application exists before any test connects to a
// bus.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new test::CoreApplication);

// bus is a member, so each test gets its own daemon, constructed before SetUp runs; a scripted
// peer lives only for the test that serves it.
class DesktopBackends : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This check comes before the address assert, so a missing binary skips the test rather
        // than failing it.
        if (!test::OnPath("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/deps.sh installs it)";
        ASSERT_FALSE(bus.address.empty());
        // This named connection plays the program under test; the peer uses another one, so calls
        // cross the daemon.
        program = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                QStringLiteral("program"));
        ASSERT_TRUE(program.isConnected());
    }
    void TearDown() override
    {
        // connectToBus with the existing name returns the peer's connection; its object tree is
        // unregistered before the peer object it points to is destroyed.
        QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("peer"))
            .unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
        // The thread refers to the peer, so it is reset first.
        m_peerThread.reset();
        m_peer.reset();
    }
    // Puts a peer playing `script` on the bus under `name`, as KWin or GNOME Shell would be.
    test::ScriptedPeer& serve(std::vector<test::Exchange> script, const QString& name)
    {
        // Each Exchange pairs an expected call, written as "path interface.method(args)", with
        // reply values and an error name; an empty error name gives a normal reply.
        m_peer = std::make_unique<test::ScriptedPeer>(std::move(script));
        test::ScriptedPeer& peer = *m_peer;
        m_peerThread = std::make_unique<test::PeerThread>(peer);
        QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                          QStringLiteral("peer"));
        // SubPath under "/" routes every object path, such as /Scripting, /Scripting/Script7, /3
        // or /org/gnome/Shell, to the one peer.
        EXPECT_TRUE(c.registerVirtualObject(QStringLiteral("/"), &peer, QDBusConnection::SubPath));
        // Owning the well-known name is how the backend finds its KWin or shell; EXPECT rather
        // than ASSERT because this function returns a reference.
        EXPECT_TRUE(c.registerService(name));
        return peer;
    }

    test::PrivateBus bus;
    QDBusConnection program{QString()};
    std::unique_ptr<test::ScriptedPeer> m_peer;
    std::unique_ptr<test::PeerThread> m_peerThread;
};

// Appears verbatim inside the expected loadScript calls.
const QString Script = QStringLiteral("/usr/share/halvora-hx1/KWin/hx1-autoswitch.js");

// Script id 7 sends run() to /Scripting/Script7. The unloadScript comes from destroying the
// KWinScript at the end of the inner block, which is why allUsed is checked after it.
TEST_F(DesktopBackends, KWinScriptIsLoadedRunAndUnloaded)
{
    // KWin 6: the script object is /Scripting/Script<id>.
    test::ScriptedPeer& kwin = serve(
        {
            {"/Scripting org.kde.kwin.Scripting.isScriptLoaded(halvora-hx1-autoswitch)",
             {false},
             {}},
            {"/Scripting org.kde.kwin.Scripting.loadScript(" + Script + ", halvora-hx1-autoswitch)",
             {7},
             {}},
            {"/Scripting/Script7 org.kde.kwin.Script.run()", {}, {}},
            {"/Scripting org.kde.kwin.Scripting.unloadScript(halvora-hx1-autoswitch)", {true}, {}},
        },
        QStringLiteral("org.kde.KWin"));
    {
        desktop::KWinScript script(program);
        QString error;
        EXPECT_TRUE(script.load(Script, &error)) << error.toStdString();
    }
    EXPECT_TRUE(kwin.allUsed()) << ::testing::PrintToString(kwin.seen());
}

TEST_F(DesktopBackends, KWinLeftoverIsReplacedAndOlderScriptPathsAreTried)
{
    // A copy left by a crashed run; KWin 5 (5.27 included) exports the script as /<id>.
    const QString noObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
    // The leftover reported by isScriptLoaded is unloaded before loading. run() at
    // /Scripting/Script3 answers UnknownObject, so the same id 3 is tried at /3, and the
    // destructor's unload ends the script.
    test::ScriptedPeer& kwin = serve(
        {
            {"/Scripting org.kde.kwin.Scripting.isScriptLoaded(halvora-hx1-autoswitch)",
             {true},
             {}},
            {"/Scripting org.kde.kwin.Scripting.unloadScript(halvora-hx1-autoswitch)", {true}, {}},
            {"/Scripting org.kde.kwin.Scripting.loadScript(" + Script + ", halvora-hx1-autoswitch)",
             {3},
             {}},
            {"/Scripting/Script3 org.kde.kwin.Script.run()", {}, noObject},
            {"/3 org.kde.kwin.Script.run()", {}, {}},
            {"/Scripting org.kde.kwin.Scripting.unloadScript(halvora-hx1-autoswitch)", {true}, {}},
        },
        QStringLiteral("org.kde.KWin"));
    {
        desktop::KWinScript script(program);
        QString error;
        EXPECT_TRUE(script.load(Script, &error)) << error.toStdString();
    }
    EXPECT_TRUE(kwin.allUsed()) << ::testing::PrintToString(kwin.seen());
}

TEST_F(DesktopBackends, KWinRefusingTheScriptIsToldAndNothingIsLeftLoaded)
{
    // loadScript answering -1 is a refusal; the script lists only these two calls, with no run()
    // and no unloadScript.
    test::ScriptedPeer& kwin = serve(
        {
            {"/Scripting org.kde.kwin.Scripting.isScriptLoaded(halvora-hx1-autoswitch)",
             {false},
             {}},
            {"/Scripting org.kde.kwin.Scripting.loadScript(" + Script + ", halvora-hx1-autoswitch)",
             {-1},
             {}},
        },
        QStringLiteral("org.kde.KWin"));
    {
        desktop::KWinScript script(program);
        QString error;
        EXPECT_FALSE(script.load(Script, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(kwin.allUsed()) << ::testing::PrintToString(kwin.seen());
}

TEST_F(DesktopBackends, WithoutKWinTheLoadFailsAtOnce)
{
    // No peer is served, so nobody owns org.kde.KWin; the 2000 ms argument bounds the attempt.
    desktop::KWinScript script(program, 2000);
    QString error;
    // Starts true, so the expectation below proves load() cleared it.
    bool notYet = true;
    EXPECT_FALSE(script.load(Script, &error, &notYet));
    EXPECT_NE(error.indexOf(QStringLiteral("does not answer")), -1) << error.toStdString();
    EXPECT_FALSE(notYet) << "no KWin on the bus is no KWin about to export its interface";
}

// KWin takes its bus name before it exports /Scripting: a missing object is worth another try
// soon, a refusal is not.
struct ScriptingAnswer {
    // The D-Bus error name the peer answers isScriptLoaded with.
    const char* error;
    // Whether load() is expected to report that another try is worthwhile.
    bool notYet;
};
class KWinStarting : public DesktopBackends,
                     public ::testing::WithParamInterface<ScriptingAnswer> {};

TEST_P(KWinStarting, OnlyAMissingScriptingInterfaceIsWorthAnotherTry)
{
    test::ScriptedPeer& kwin =
        serve({{"/Scripting org.kde.kwin.Scripting.isScriptLoaded(halvora-hx1-autoswitch)",
                {},
                QString::fromLatin1(GetParam().error)}},
              QStringLiteral("org.kde.KWin"));
    desktop::KWinScript script(program, 2000);
    QString error;
    // Set opposite to the expected value, so the check afterwards proves load() wrote it.
    bool notYet = !GetParam().notYet;
    EXPECT_FALSE(script.load(Script, &error, &notYet));
    EXPECT_FALSE(script.loaded());
    EXPECT_EQ(notYet, GetParam().notYet) << error.toStdString();
    EXPECT_TRUE(kwin.allUsed()) << ::testing::PrintToString(kwin.seen());
}

// Errors meaning the object, interface or method is not there yet expect a retry; a denial or a
// plain failure does not.
INSTANTIATE_TEST_SUITE_P(
    Answers, KWinStarting,
    ::testing::Values(ScriptingAnswer{"org.freedesktop.DBus.Error.UnknownObject", true},
                      ScriptingAnswer{"org.freedesktop.DBus.Error.UnknownInterface", true},
                      ScriptingAnswer{"org.freedesktop.DBus.Error.UnknownMethod", true},
                      ScriptingAnswer{"org.freedesktop.DBus.Error.AccessDenied", false},
                      ScriptingAnswer{"org.freedesktop.DBus.Error.Failed", false}),
    [](const auto& info) {
        // Test names take the last dotted part, e.g. org.freedesktop.DBus.Error.AccessDenied gives
        // AccessDenied, since gtest parameter names allow only letters, digits and underscores.
        const std::string error = info.param.error;
        return error.substr(error.rfind('.') + 1);
    });

TEST_F(DesktopBackends, GnomeShellTellsWhetherTheExtensionIsEnabled)
{
    // All three exchanges expect this same GetExtensionInfo call and are answered in order.
    const QString call = QStringLiteral(
        "/org/gnome/Shell "
        "org.gnome.Shell.Extensions.GetExtensionInfo(hx1-autoswitch@halvora.example)");
    std::vector<test::Exchange> script({
        {call,
         {QVariant::fromValue(
             QVariantMap{{"uuid", "hx1-autoswitch@halvora.example"}, {"state", 1.0}})},
         {}},
        {call,
         {QVariant::fromValue(
             QVariantMap{{"uuid", "hx1-autoswitch@halvora.example"}, {"state", 2.0}})},
         {}},
        {call, {QVariant::fromValue(QVariantMap{})}, {}},
    });
    // Before serve() nobody owns org.gnome.Shell, so the check gives NoShell within its 2000 ms
    // limit and uses no exchange.
    EXPECT_EQ(desktop::CheckGnomeExtension(program, 2000), desktop::GnomeExtensionState::NoShell);
    test::ScriptedPeer& shell = serve(script, QStringLiteral("org.gnome.Shell"));
    // The answers in order map state 1.0 to Enabled, 2.0 to Disabled and an empty map to Missing;
    // state travels as a double.
    EXPECT_EQ(desktop::CheckGnomeExtension(program), desktop::GnomeExtensionState::Enabled);
    EXPECT_EQ(desktop::CheckGnomeExtension(program), desktop::GnomeExtensionState::Disabled);
    EXPECT_EQ(desktop::CheckGnomeExtension(program), desktop::GnomeExtensionState::Missing);
    EXPECT_TRUE(shell.allUsed()) << ::testing::PrintToString(shell.seen());
}

} // namespace
} // namespace hx1
