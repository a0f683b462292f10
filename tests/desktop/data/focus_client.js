// A client window for the desktop tests: gjs focus_client.js APP_ID TITLE [LATER_TITLE] opens
// one GTK window whose Wayland app id (and X11 class) is APP_ID, and runs until it is ended;
// SIGUSR1 gives it LATER_TITLE.
imports.gi.versions.Gtk = '3.0';
const { GLib, Gtk } = imports.gi;

const [appId, title, laterTitle] = ARGV;
// GTK takes the app id from the program name, which must be set before it starts.
GLib.set_prgname(appId);
Gtk.init(null);
const window = new Gtk.Window({ title });
window.set_default_size(240, 120);
window.connect('destroy', () => Gtk.main_quit());
window.show_all();
if (laterTitle) {
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 10 /* SIGUSR1 */, () => {
        window.set_title(laterTitle);
        return GLib.SOURCE_CONTINUE;
    });
}
Gtk.main();
