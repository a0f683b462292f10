// Loaded into KWin by halvora-hx1 through KWin's D-Bus scripting interface while it runs:
// tells the program which window has the focus, so that it can switch the keyboard's profile.
// KWin 6 names the signal windowActivated, KWin 5 clientActivated.
var activated = workspace.windowActivated || workspace.clientActivated;
var watched = null;

function report(window) {
    if (!window)
        return;
    callDBus("example.halvora.hx1", "/example/halvora/hx1", "example.halvora.hx1",
             "FocusChanged", String(window.resourceClass || ""), String(window.caption || ""),
             window.pid > 0 ? window.pid : 0);
}

function onCaption() {
    report(watched);
}

activated.connect(function (window) {
    if (watched && watched.captionChanged)
        watched.captionChanged.disconnect(onCaption);
    watched = window;
    if (window && window.captionChanged)
        window.captionChanged.connect(onCaption);
    report(window);
});

report(workspace.activeWindow || workspace.activeClient);
