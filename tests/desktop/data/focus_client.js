// A client window for the desktop tests: gjs focus_client.js APP_ID TITLE opens one GTK
// window whose Wayland app id (and X11 class) is APP_ID, and runs until it is ended.
imports.gi.versions.Gtk = '3.0';
const { GLib, Gtk } = imports.gi;

const [appId, title] = ARGV;
// GTK takes the app id from the program name, which must be set before it starts.
GLib.set_prgname(appId);
Gtk.init(null);
const window = new Gtk.Window({ title });
window.set_default_size(240, 120);
window.connect('destroy', () => Gtk.main_quit());
window.show_all();
Gtk.main();
