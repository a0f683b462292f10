// Installed only into the private data folder of the GNOME Shell test. Eval answers only in
// unsafe mode, and the test moves the focus between its windows through Eval; the bus name
// tells the test that the shell is ready for windows.
const { Gio } = imports.gi;
const Main = imports.ui.main;

class Control {
    enable() {
        global.context.unsafe_mode = true;
        if (Main.layoutManager._startingUp)
            this._startup = Main.layoutManager.connect('startup-complete', () => this._ready());
        else
            this._ready();
    }

    disable() {
        if (this._startup)
            Main.layoutManager.disconnect(this._startup);
        if (this._hidden)
            Main.overview.disconnect(this._hidden);
        if (this._name)
            Gio.bus_unown_name(this._name);
        this._startup = this._hidden = this._name = 0;
        global.context.unsafe_mode = false;
    }

    _ready() {
        // The shell starts in the overview, where a new window does not take the focus.
        if (!Main.overview.visible) {
            this._announce();
            return;
        }
        this._hidden = Main.overview.connect('hidden', () => this._announce());
        Main.overview.hide();
    }

    _announce() {
        if (!this._name) {
            this._name = Gio.bus_own_name(Gio.BusType.SESSION, 'example.halvora.hx1test',
                Gio.BusNameOwnerFlags.NONE, null, null, null);
        }
    }
}

function init() {
    return new Control();
}
