#include "ui/app/auto_switching.h"

#include <QDBusConnection>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

namespace {

focus::AutoSwitcher::Options OwnWindows()
{
    focus::AutoSwitcher::Options options;
    // Wayland watchers may not know process ids; the program's windows carry its desktop id.
    options.ownAppId = HX1_DESKTOP_ID;
    return options;
}

} // namespace

AutoSwitching::AutoSwitching(COrvaneDlg& window, const ProgramPaths& program, const UserPaths& user,
                             QObject* parent)
    : QObject(parent), m_keyboard(window), m_store(user.settingsFile()),
      m_switcher(m_keyboard, OwnWindows()),
      m_dbus(m_keyboard, [this](const focus::FocusedWindow& w) { focusChanged(w); }),
      m_picker(0, HX1_DESKTOP_ID)
{
    m_kwinScriptFile = program.programFolder() / "KWin" / "hx1-autoswitch.js";
    // HX1_FOCUS_LOG=1 prints each decision, for users writing rules and for the tests.
    m_log = std::getenv("HX1_FOCUS_LOG") != nullptr;
    m_keyboard.setSwitchObserver([this](int index) {
        if (m_log)
            std::fprintf(stderr, "autoswitch: keyboard on profile %d\n", index + 1);
        m_dbus.activeProfileChanged(index);
    });
    m_keyboard.setStateObserver([this](bool modified, bool present) {
        m_dbus.modifiedChanged(modified);
        m_dbus.keyboardPresenceChanged(present);
    });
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

AutoSwitching::~AutoSwitching()
{
    m_picker.cancel();
    if (m_watcher)
        m_watcher->stop();
    m_kwinScript.reset(); // unloads the script from KWin
    m_dbus.unregister();
}

void AutoSwitching::tellOnce(const QString& text)
{
    if (m_problems.contains(text))
        return;
    m_problems.append(text);
    std::fprintf(stderr, "halvora-hx1: %s\n", text.toLocal8Bit().constData());
}

void AutoSwitching::focusChanged(const focus::FocusedWindow& window)
{
    m_picker.offer(window);
    m_switcher.focusChanged(window);
}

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
    ++m_pick;
    m_picker.cancel();
}

void AutoSwitching::noWatcher(const QString& text)
{
    m_watching = false;
    m_watcherProblem = text;
    tellOnce(text);
}

void AutoSwitching::start()
{
    reloadRules();
    // The settings file is replaced by a rename on every save, so its folder is watched.
    const QString folder =
        QFileInfo(QString::fromStdString(m_store.file().string())).absolutePath();
    if (QFileInfo::exists(folder))
        m_fileWatcher.addPath(folder);
    connect(&m_fileWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        reloadRules();
        emit rulesFileChanged();
    });

    QString error;
    if (!m_dbus.registerOn(QDBusConnection::sessionBus(), &error))
        tellOnce(QStringLiteral("The D-Bus interface is not available: %1.").arg(error));

    const desktop::SessionInfo session = desktop::SessionInfo::FromEnvironment();
    m_backend = desktop::ChooseBackend(session);
    m_dbus.setFocusBackend(QString::fromLatin1(desktop::BackendName(m_backend)));
    m_watcher = desktop::MakeDirectWatcher(m_backend);
    if (m_watcher) {
        std::string why;
        m_watching = true;
        if (!m_watcher->start([this](const focus::FocusedWindow& w) { focusChanged(w); }, &why)) {
            noWatcher(
                QStringLiteral("Automatic switching does not work here: the %1 focus "
                               "watcher did not start (%2).")
                    .arg(QString::fromStdString(m_watcher->name()), QString::fromStdString(why)));
            m_watcher.reset();
        }
    } else if (m_backend == desktop::Backend::KWin) {
        m_kwinScript = std::make_unique<desktop::KWinScript>(QDBusConnection::sessionBus());
        QString why;
        m_watching = true;
        if (!m_kwinScript->load(QString::fromStdString(m_kwinScriptFile.string()), &why)) {
            noWatcher(QStringLiteral("Automatic switching does not work here: %1.").arg(why));
            m_kwinScript.reset();
        }
    } else if (m_backend == desktop::Backend::Gnome) {
        const auto state = desktop::CheckGnomeExtension(QDBusConnection::sessionBus());
        m_watching = true;
        if (state != desktop::GnomeExtensionState::Enabled)
            noWatcher(QStringLiteral("On GNOME, automatic switching needs the shell extension %1, "
                                     "which is %2. Enable it with \"gnome-extensions enable %1\" "
                                     "(after installing the package, log out and in once).")
                          .arg(QString::fromLatin1(desktop::GnomeExtensionUuid),
                               state == desktop::GnomeExtensionState::Disabled
                                   ? QStringLiteral("turned off")
                                   : QStringLiteral("not installed")));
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
    return m_switcher.rules().enabled;
}

bool AutoSwitching::setEnabled(bool on, QString* error)
{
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
    m_switcher.setRules(std::move(set));
    return true;
}

} // namespace hx1::ui
