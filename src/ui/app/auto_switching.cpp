/*
 * Connects the keyboard, the rule file, the switcher and the D-Bus service, and keeps focus
 * reports flowing to them on whichever desktop runs. Construction wires the observers and the KWin
 * retry timer. start() must then be called to read the rules, register on the bus and choose a
 * backend: a direct watcher, the KWin script loaded with retries, or the GNOME Shell extension,
 * checked again whenever the shell or an extension changes. Focus reports from the watcher or from
 * D-Bus all pass through focusChanged to the picker and then the switcher. Apart from one direct
 * set in start, m_watching and m_watcherProblem change only through setWatching, which emits
 * watchingChanged.
 */
#include "ui/app/auto_switching.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

namespace {

const QString KWinName = QStringLiteral("org.kde.KWin");
const QString GnomeShellName = QStringLiteral("org.gnome.Shell");
// KWin exports its scripting interface a moment after it takes its bus name and says nothing
// when it does; the script is offered again this often, for up to half a minute.
constexpr int KWinRetryMs = 250;
constexpr int KWinTries = 120;

// Used as the watcher problem while the shell's bus name is absent. It goes through setWatching
// only, so it is not added to problems().
QString NotRunning(const QString& shell)
{
    return QStringLiteral("%1 is not running; automatic switching starts when it does.").arg(shell);
}

focus::AutoSwitcher::Options OwnWindows()
{
    focus::AutoSwitcher::Options options;
    // Wayland watchers may not know process ids; the program's windows carry its desktop id.
    options.ownAppId = HX1_DESKTOP_ID;
    return options;
}

} // namespace

// m_switcher and m_dbus are given m_keyboard, so m_keyboard must stay declared before them in the
// class. The GNOME recheck is queued, so it runs later on this object's thread instead of inside
// the D-Bus report.
AutoSwitching::AutoSwitching(COrvaneDlg& window, const ProgramPaths& program, const UserPaths& user,
                             QObject* parent)
    : QObject(parent), m_keyboard(window), m_store(user.settingsFile()),
      m_switcher(m_keyboard, OwnWindows()),
      m_dbus(m_keyboard,
             [this](const focus::FocusedWindow& w) {
                 // A report from the shell extension shows that it runs, whatever the shell
                 // said of it while it started.
                 if (m_backend == desktop::Backend::Gnome && !m_watching)
                     QMetaObject::invokeMethod(
                         this, [this] { checkGnomeExtension(); }, Qt::QueuedConnection);
                 // The report itself is handled at once, whether or not a recheck is pending.
                 focusChanged(w);
             }),
      m_picker(0, HX1_DESKTOP_ID)
{
    // The path is kept because loadKWinScript may run many times.
    m_kwinScriptFile = program.programFolder() / "KWin" / "hx1-autoswitch.js";
    // HX1_FOCUS_LOG=1 prints each decision, for users writing rules and for the tests.
    m_log = std::getenv("HX1_FOCUS_LOG") != nullptr;
    // The index is zero-based: index 0 is logged as profile 1 and passed unchanged to the D-Bus
    // service.
    m_keyboard.setSwitchObserver([this](int index) {
        if (m_log)
            std::fprintf(stderr, "autoswitch: keyboard on profile %d\n", index + 1);
        m_dbus.activeProfileChanged(index);
    });
    // Single shot: each failed load restarts the timer itself, so m_kwinTries counts every
    // attempt.
    m_kwinRetry.setSingleShot(true);
    m_kwinRetry.setInterval(KWinRetryMs);
    connect(&m_kwinRetry, &QTimer::timeout, this, &AutoSwitching::loadKWinScript);
    // The label is the app id, or the title when the window has no app id. what and outcome are
    // captured by value, so the queued call keeps its own copies after the observer returns.
    m_switcher.setObserver([this](const focus::SwitchDecision& d) {
        const QString what =
            QString::fromStdString(d.window.appId.empty() ? d.window.title : d.window.appId);
        const QString outcome = QString::fromLatin1(focus::OutcomeName(d.outcome));
        if (m_log)
            std::fprintf(stderr, "autoswitch: %s: %s\n", what.toLocal8Bit().constData(),
                         outcome.toLocal8Bit().constData());
        QMetaObject::invokeMethod(
            this, [this, what, outcome] { emit decided(what, outcome); }, Qt::QueuedConnection);
    });
}

// Every source of callbacks is stopped in the body, while all members still exist: picks first,
// then the watcher, the KWin script and the bus registration.
AutoSwitching::~AutoSwitching()
{
    m_picker.cancel();
    if (m_watcher)
        m_watcher->stop();
    m_kwinScript.reset(); // unloads the script from KWin
    m_dbus.unregister();
}

// Repeats are dropped by exact text: a rule file whose bad line is reported again on each reload
// prints its sentence once.
void AutoSwitching::tellOnce(const QString& text)
{
    if (m_problems.contains(text))
        return;
    m_problems.append(text);
    std::fprintf(stderr, "halvora-hx1: %s\n", text.toLocal8Bit().constData());
}

// The picker sees each window before the switcher does.
void AutoSwitching::focusChanged(const focus::FocusedWindow& window)
{
    m_picker.offer(window);
    m_switcher.focusChanged(window);
}

// m_pick is a generation number. If pick 3 is armed and then cancelPick or a new pick raises
// m_pick to 4, pick 3's queued result compares unequal and is dropped.
void AutoSwitching::pickWindow(std::function<void(const focus::FocusedWindow&)> done)
{
    // The picker calls on the watcher's thread; the window hears it on its own, unless the
    // pick was cancelled or replaced meanwhile.
    const uint64_t pick = ++m_pick;
    m_picker.arm([this, done = std::move(done), pick](const focus::FocusedWindow& w) {
        QMetaObject::invokeMethod(
            this,
            [this, done, pick, w] {
                if (pick == m_pick)
                    done(w);
            },
            Qt::QueuedConnection);
    });
}

void AutoSwitching::cancelPick()
{
    // Raising m_pick also drops results that were queued before the cancel.
    ++m_pick;
    m_picker.cancel();
}

// Unlike a NotRunning state, which may pass, these sentences also go into problems() and onto
// standard error.
void AutoSwitching::noWatcher(const QString& text)
{
    setWatching(false, text);
    tellOnce(text);
}

void AutoSwitching::setWatching(bool on, const QString& problem)
{
    // Retries and rechecks call this repeatedly with the same state; those calls emit nothing.
    if (on == m_watching && problem == m_watcherProblem)
        return;
    m_watching = on;
    m_watcherProblem = problem;
    if (m_log)
        std::fprintf(stderr, "autoswitch: %s\n",
                     on ? "watching" : ("not watching: " + problem).toLocal8Bit().constData());
    emit watchingChanged();
}

void AutoSwitching::watchShell(const QString& name, std::function<void()> came,
                               std::function<void()> went)
{
    // The program is an autostart entry and may run before the desktop's shell, which may also
    // restart: its part is set up again each time the shell takes its name.
    m_shellWatcher = std::make_unique<QDBusServiceWatcher>(
        name, QDBusConnection::sessionBus(),
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    connect(m_shellWatcher.get(), &QDBusServiceWatcher::serviceRegistered, this,
            [came = std::move(came)] { came(); });
    connect(m_shellWatcher.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            [went = std::move(went)] { went(); });
}

void AutoSwitching::loadKWinScript()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // With a connected bus and KWin's name absent, retrying is pointless: the retry stops, and the
    // came callback tries again when KWin appears. Without a bus connection the check is skipped
    // and the load is tried anyway.
    if (bus.isConnected() && !bus.interface()->isServiceRegistered(KWinName)) {
        m_kwinRetry.stop();
        setWatching(false, NotRunning(QStringLiteral("KWin")));
        return;
    }
    QString why;
    bool notYet = false;
    if (m_kwinScript->load(QString::fromStdString(m_kwinScriptFile.string()), &why, &notYet)) {
        // The count is reset on success, so a later KWin restart gets the full allowance.
        m_kwinTries = 0;
        setWatching(true, {});
        return;
    }
    // Only a "not yet" failure is retried. Failures 1 to 119 restart the timer and the 120th gives
    // up, so there are at most 120 loads with 119 waits of 250 ms.
    if (notYet && ++m_kwinTries < KWinTries) {
        m_kwinRetry.start();
        return;
    }
    // The count is reset so that a later came callback starts a fresh series.
    m_kwinTries = 0;
    noWatcher(QStringLiteral("Automatic switching does not work here: %1.").arg(why));
}

// The shell being absent or the extension being enabled only sets the state. A shell that has its
// name but does not yet serve its extensions gives a passing problem that is not printed. Anything
// else is reported through noWatcher.
void AutoSwitching::checkGnomeExtension()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !bus.interface()->isServiceRegistered(GnomeShellName)) {
        setWatching(false, NotRunning(QStringLiteral("GNOME Shell")));
        return;
    }
    const auto state = desktop::CheckGnomeExtension(bus);
    if (state == desktop::GnomeExtensionState::Enabled) {
        setWatching(true, {});
        return;
    }
    if (state == desktop::GnomeExtensionState::NoShell && bus.isConnected()) {
        // The shell takes its name before it serves its extensions.
        setWatching(false, QStringLiteral("GNOME Shell does not tell the state of the "
                                          "extension %1 yet.")
                               .arg(QString::fromLatin1(desktop::GnomeExtensionUuid)));
        return;
    }
    // Disabled reads as "turned off". Every other state, including NoShell without a bus
    // connection, reads as "not installed".
    noWatcher(QStringLiteral("On GNOME, automatic switching needs the shell extension %1, "
                             "which is %2. Enable it with \"gnome-extensions enable %1\" "
                             "(after installing the package, log out and in once).")
                  .arg(QString::fromLatin1(desktop::GnomeExtensionUuid),
                       state == desktop::GnomeExtensionState::Disabled
                           ? QStringLiteral("turned off")
                           : QStringLiteral("not installed")));
}

void AutoSwitching::gnomeExtensionChanged(const QString& uuid, const QVariantMap& state)
{
    Q_UNUSED(state);
    // Only changes of this program's extension cause a recheck. checkGnomeExtension then reads the
    // state itself instead of taking it from the signal.
    if (uuid == QLatin1String(desktop::GnomeExtensionUuid))
        checkGnomeExtension();
}

void AutoSwitching::gnomeShellChanged(const QString& interface, const QVariantMap& changed,
                                      const QStringList& invalidated)
{
    Q_UNUSED(interface);
    Q_UNUSED(changed);
    Q_UNUSED(invalidated);
    // The shell's first property change (it leaves the overview it starts in) comes once it
    // serves its interface and has turned on the extensions of the session, which it does
    // without telling ExtensionStateChanged.
    if (!m_watching)
        checkGnomeExtension();
}

void AutoSwitching::start()
{
    // Rules are read before any watcher starts, so the first focus report already meets them.
    reloadRules();
    // The settings file is replaced by a rename on every save, so its folder is watched.
    const QString folder =
        QFileInfo(QString::fromStdString(m_store.file().string())).absolutePath();
    // A folder that does not exist yet is not watched, and addPath is called only here.
    if (QFileInfo::exists(folder))
        m_fileWatcher.addPath(folder);
    // Every change in the folder reloads, including changes to unrelated files and the rename of a
    // save made by this program.
    connect(&m_fileWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        reloadRules();
        emit rulesFileChanged();
    });

    QString error;
    // A failed registration is reported, but start goes on.
    if (!m_dbus.registerOn(QDBusConnection::sessionBus(), &error))
        tellOnce(QStringLiteral("The D-Bus interface is not available: %1.").arg(error));

    const desktop::SessionInfo session = desktop::SessionInfo::FromEnvironment();
    m_backend = desktop::ChooseBackend(session);
    m_dbus.setFocusBackend(QString::fromLatin1(desktop::BackendName(m_backend)));
    // When the backend has a direct watcher, it takes precedence over the KWin and GNOME paths.
    m_watcher = desktop::MakeDirectWatcher(m_backend);
    if (m_watcher) {
        std::string why;
        // Set without the signal before the watcher starts. A failure then goes through noWatcher
        // as a real change and emits watchingChanged; on success the state is already right.
        m_watching = true;
        if (!m_watcher->start([this](const focus::FocusedWindow& w) { focusChanged(w); }, &why)) {
            noWatcher(
                QStringLiteral("Automatic switching does not work here: the %1 focus "
                               "watcher did not start (%2).")
                    .arg(QString::fromStdString(m_watcher->name()), QString::fromStdString(why)));
            // Dropped so that the destructor does not stop a watcher that never ran.
            m_watcher.reset();
        }
    } else if (m_backend == desktop::Backend::KWin) {
        // Created before watchShell because both of its callbacks use it.
        m_kwinScript = std::make_unique<desktop::KWinScript>(QDBusConnection::sessionBus());
        watchShell(
            KWinName,
            [this] {
                // A load is skipped while the script is loaded or a retry series is running, since
                // another load would start a second series.
                if (!m_kwinScript->loaded() && !m_kwinRetry.isActive())
                    loadKWinScript();
            },
            [this] {
                // The script ended with KWin.
                m_kwinRetry.stop();
                m_kwinTries = 0;
                // The script ended with KWin, so the object forgets it before the next came
                // callback.
                m_kwinScript->forget();
                setWatching(false, NotRunning(QStringLiteral("KWin")));
            });
        // First attempt now. If KWin is not up yet, this reports it as not running and the came
        // callback takes over.
        loadKWinScript();
    } else if (m_backend == desktop::Backend::Gnome) {
        watchShell(
            GnomeShellName, [this] { checkGnomeExtension(); },
            [this] { setWatching(false, NotRunning(QStringLiteral("GNOME Shell"))); });
        // The shell tells each change of an extension's state that a user makes.
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString path = QStringLiteral("/org/gnome/Shell");
        bus.connect(GnomeShellName, path, QStringLiteral("org.gnome.Shell.Extensions"),
                    QStringLiteral("ExtensionStateChanged"), this,
                    SLOT(gnomeExtensionChanged(QString, QVariantMap)));
        bus.connect(GnomeShellName, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(gnomeShellChanged(QString, QVariantMap, QStringList)));
        // The shell may already be running, in which case no registration signal comes, so the
        // state is checked once now.
        checkGnomeExtension();
    } else if (m_backend == desktop::Backend::None) {
        noWatcher(QStringLiteral("Automatic switching does not work on this desktop: it needs "
                                 "X11, a wlroots desktop, KDE Plasma or GNOME Shell."));
    }
}

void AutoSwitching::reloadRules()
{
    focus::RuleSet set;
    std::vector<focus::RuleFileError> errors;
    std::string readError;
    // A file that cannot be read leaves the previous rules in the switcher. Line errors still let
    // the readable rules load and are each told once.
    if (!m_store.load(&set, &errors, &readError)) {
        tellOnce(QString::fromStdString(readError));
        return; // the rules in use stay
    }
    for (const focus::RuleFileError& e : errors)
        tellOnce(QString::fromStdString(m_store.describe({e})).trimmed());
    if (m_log)
        std::fprintf(stderr, "autoswitch: %zu rules, switching %s\n", set.rules.size(),
                     set.enabled ? "on" : "off");
    m_switcher.setRules(std::move(set));
}

bool AutoSwitching::enabled() const
{
    // Reports the switcher's copy, which may lag behind a file edit until the folder watcher
    // reloads it.
    return m_switcher.rules().enabled;
}

bool AutoSwitching::setEnabled(bool on, QString* error)
{
    // Reads the file afresh and changes only the flag, so rules saved since the last reload are
    // kept. Line errors found in this read are not reported here. error must point to a QString.
    focus::RuleSet set;
    std::vector<focus::RuleFileError> errors;
    std::string why;
    if (!m_store.load(&set, &errors, &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    set.enabled = on;
    if (!m_store.save(set, &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    // The switcher takes the set now. The folder watcher's reload follows when the save's rename
    // shows up.
    m_switcher.setRules(std::move(set));
    return true;
}

} // namespace hx1::ui
