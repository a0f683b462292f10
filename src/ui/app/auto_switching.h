// Automatic profile switching in the running program: the rules from the settings file (read
// again whenever the file changes, so "hx1ctl rules" takes effect at once), the focus watcher
// this desktop offers, the switcher, and the D-Bus interface through which the KWin script,
// the GNOME Shell extension and other programs reach the keyboard.
#pragma once

#include <QDBusServiceWatcher>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <memory>

#include "desktop/dbus_service.h"
#include "desktop/kwin_script.h"
#include "desktop/watcher_choice.h"
#include "focus/auto_switcher.h"
#include "focus/focus_watcher.h"
#include "focus/rule_store.h"
#include "focus/window_picker.h"
#include "shell/paths.h"
#include "ui/app/window_keyboard.h"

namespace hx1::ui {

class COrvaneDlg;

class AutoSwitching : public QObject {
    Q_OBJECT

public:
    AutoSwitching(COrvaneDlg& window, const ProgramPaths& program, const UserPaths& user,
                  QObject* parent = nullptr);
    ~AutoSwitching() override;

    /// Reads the rules, starts the watcher and takes the D-Bus name. What does not work on
    /// this desktop is told once on standard error and in `problems()`.
    void start();

    /// Turns automatic switching on or off (saved in the settings file).
    bool setEnabled(bool on, QString* error);
    bool enabled() const;
    desktop::Backend backend() const { return m_backend; }
    /// Whether focus changes arrive: a watcher runs, the KWin script is loaded, or the GNOME
    /// Shell extension is on. KWin and GNOME Shell are followed while the program runs: they
    /// may start after it (both start it at log-in) and restart.
    bool watching() const { return m_watching; }
    /// Sentences about what does not work here (no watcher, no bus, bad rule lines).
    const QStringList& problems() const { return m_problems; }
    /// The sentence that says why no focus change arrives; empty while watching.
    QString watcherProblem() const { return m_watcherProblem; }
    /// The settings file that holds the rules.
    const focus::RuleStore& store() const { return m_store; }

    /// "Pick a window": `done` hears, on the window thread, the next window that receives the
    /// focus other than this program's. A second pick replaces the first.
    void pickWindow(std::function<void(const focus::FocusedWindow&)> done);
    void cancelPick();
    /// Reads the rules again at once (after the dialog saved them).
    void reloadRules();

signals:
    /// A decision of the switcher, on the window thread.
    void decided(const QString& window, const QString& outcome);
    /// The settings file changed on disk (another program or this one wrote it).
    void rulesFileChanged();
    /// watching() or watcherProblem() changed: the desktop's part came, went or was turned
    /// on or off.
    void watchingChanged();

private slots:
    void gnomeExtensionChanged(const QString& uuid, const QVariantMap& state);
    void gnomeShellChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    void focusChanged(const focus::FocusedWindow& window);
    void tellOnce(const QString& text);
    void noWatcher(const QString& text);
    void setWatching(bool on, const QString& problem);
    void watchShell(const QString& name, std::function<void()> came, std::function<void()> went);
    void loadKWinScript();
    void checkGnomeExtension();

    WindowKeyboard m_keyboard;
    focus::RuleStore m_store;
    focus::AutoSwitcher m_switcher;
    desktop::DbusService m_dbus;
    std::unique_ptr<focus::FocusWatcher> m_watcher;
    std::unique_ptr<desktop::KWinScript> m_kwinScript;
    std::filesystem::path m_kwinScriptFile;
    QTimer m_kwinRetry;
    int m_kwinTries = 0;
    std::unique_ptr<QDBusServiceWatcher> m_shellWatcher; // KWin's or GNOME Shell's bus name
    QFileSystemWatcher m_fileWatcher;
    desktop::Backend m_backend = desktop::Backend::None;
    QStringList m_problems;
    QString m_watcherProblem;
    bool m_watching = false;
    bool m_log = false;
    focus::WindowPicker m_picker;
    uint64_t m_pick = 0; // the pick the window waits for; window thread
};

} // namespace hx1::ui
