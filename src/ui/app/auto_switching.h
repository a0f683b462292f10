// Automatic profile switching in the running program: the rules from the settings file (read
// again whenever the file changes, so "hx1ctl rules" takes effect at once), the focus watcher
// this desktop offers, the switcher, and the D-Bus interface through which the KWin script,
// the GNOME Shell extension and other programs reach the keyboard.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

#include "desktop/dbus_service.h"
#include "desktop/kwin_script.h"
#include "desktop/watcher_choice.h"
#include "focus/auto_switcher.h"
#include "focus/focus_watcher.h"
#include "focus/rule_store.h"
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
    /// Sentences about what does not work here (no watcher, no bus, bad rule lines).
    const QStringList& problems() const { return m_problems; }

signals:
    /// A decision of the switcher, on the window thread.
    void decided(const QString& window, const QString& outcome);

private:
    void reloadRules();
    void tellOnce(const QString& text);

    WindowKeyboard m_keyboard;
    focus::RuleStore m_store;
    focus::AutoSwitcher m_switcher;
    desktop::DbusService m_dbus;
    std::unique_ptr<focus::FocusWatcher> m_watcher;
    std::unique_ptr<desktop::KWinScript> m_kwinScript;
    std::filesystem::path m_kwinScriptFile;
    QFileSystemWatcher m_fileWatcher;
    desktop::Backend m_backend = desktop::Backend::None;
    QStringList m_problems;
    bool m_log = false;
};

} // namespace hx1::ui
