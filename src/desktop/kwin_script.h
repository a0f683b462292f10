// The KWin backend: the script that reports the active window (KWin/hx1-autoswitch.js in the
// program folder), loaded into KWin at run time through its D-Bus scripting interface
// (org.kde.KWin, /Scripting) and unloaded on exit.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace hx1::desktop {

class KWinScript {
public:
    static constexpr const char* PluginName = "halvora-hx1-autoswitch";

    explicit KWinScript(QDBusConnection bus, int timeoutMs = 3000)
        : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
    {
    }
    ~KWinScript() { unload(); }

    /// Loads the script at `path` (a copy left by an earlier run is unloaded first) and runs
    /// it. False with a sentence in `error` when KWin refuses or does not answer; `notYet`
    /// then tells whether KWin is on the bus without its scripting interface, as it is for a
    /// moment while it starts, so that a later try may work.
    bool load(const QString& path, QString* error, bool* notYet = nullptr);
    /// Unloads the script when it was loaded.
    void unload();
    /// KWin ended, and the script with it: there is nothing left to unload.
    void forget() { m_loaded = false; }
    bool loaded() const { return m_loaded; }

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    bool m_loaded = false;
};

/// What GNOME Shell says of the program's extension.
enum class GnomeExtensionState { Enabled, Disabled, Missing, NoShell };

inline constexpr const char* GnomeExtensionUuid = "hx1-autoswitch@halvora.example";

/// Asks GNOME Shell (org.gnome.Shell.Extensions) about the extension.
GnomeExtensionState CheckGnomeExtension(QDBusConnection bus, int timeoutMs = 3000);

} // namespace hx1::desktop
