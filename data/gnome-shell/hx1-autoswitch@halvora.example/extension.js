// Tells halvora-hx1 (the Halvora HX-1 configurator) which window has the focus, over its
// D-Bus interface; the program switches the keyboard's profile by its rules. Nothing is sent
// while the program does not run (no auto-start).
const { Gio, GLib } = imports.gi;

class Extension {
    enable() {
        this._window = null;
        this._titleHandler = 0;
        this._focusHandler = global.display.connect('notify::focus-window', () => this._follow());
        this._follow();
    }

    disable() {
        if (this._focusHandler)
            global.display.disconnect(this._focusHandler);
        this._focusHandler = 0;
        this._unwatchTitle();
    }

    _unwatchTitle() {
        if (this._window && this._titleHandler)
            this._window.disconnect(this._titleHandler);
        this._window = null;
        this._titleHandler = 0;
    }

    _follow() {
        this._unwatchTitle();
        const window = global.display.focus_window;
        if (!window)
            return;
        this._window = window;
        this._titleHandler = window.connect('notify::title', () => this._report(window));
        this._report(window);
    }

    _report(window) {
        // On Wayland the class is the app id; GTK applications also tell theirs.
        const appId = window.get_wm_class() || window.get_gtk_application_id() || '';
        const title = window.get_title() || '';
        const pid = Math.max(0, window.get_pid());
        Gio.DBus.session.call('example.halvora.hx1', '/example/halvora/hx1',
            'example.halvora.hx1', 'FocusChanged',
            new GLib.Variant('(ssu)', [appId, title, pid]), null,
            Gio.DBusCallFlags.NO_AUTO_START, 1000, null, null);
    }
}

function init() {
    return new Extension();
}
