// Enabled in the KWin test's private configuration: KWin runs it once its scripting
// interface is exported, which KWin tells no other way.
callDBus("example.halvora.hx1test", "/", "example.halvora.hx1test", "Ready");
