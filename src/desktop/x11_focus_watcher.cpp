/*
 * Watches window focus on X11 through the window manager's _NET_ACTIVE_WINDOW property on the
 * root. start connects with xcb, interns the atoms, selects property changes on the root, and
 * starts a thread in run. run reports the active window at once, then reports again whenever the
 * root names a different window or the followed window's title changes. Connection holds the xcb
 * link, the atoms and the followed window. stop wakes the thread through the stop pipe, joins it,
 * and only then frees the connection and sink.
 */
#include "desktop/x11_focus_watcher.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace hx1::desktop {

namespace {

// Blocks for the server's reply; a failed request gives XCB_ATOM_NONE.
xcb_atom_t Intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The bytes of a property, at most 64 KiB of it; empty when it is missing.
std::string PropertyBytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type)
{
    // The length argument counts 32-bit units, so 16384 of them is the 64 KiB limit.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, 16384), nullptr);
    if (reply == nullptr)
        return {};
    std::string bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return bytes;
}

} // namespace

struct X11FocusWatcher::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0, wmName = 0, utf8 = 0, wmPid = 0;
    xcb_window_t watched = 0; // the active window, whose title changes are followed

    ~Connection()
    {
        if (c != nullptr)
            xcb_disconnect(c);
    }

    // Takes the first window id in the property, or 0 when the property is missing or too short;
    // report skips 0.
    xcb_window_t active()
    {
        const std::string bytes = PropertyBytes(c, root, activeWindow, XCB_ATOM_WINDOW);
        xcb_window_t w = 0;
        if (bytes.size() >= sizeof w)
            std::memcpy(&w, bytes.data(), sizeof w);
        return w;
    }

    focus::FocusedWindow describe(xcb_window_t w)
    {
        focus::FocusedWindow fw;
        fw.backend = "x11";
        // WM_CLASS holds two NUL-terminated strings: the instance, then the class.
        const std::string cls = PropertyBytes(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        // For example, "xterm\0XTerm\0" gives instance "xterm" and class "XTerm". Without a NUL,
        // the whole value is the instance and the class stays empty.
        const size_t nul = cls.find('\0');
        fw.instance = cls.substr(0, nul);
        if (nul != std::string::npos) {
            std::string rest = cls.substr(nul + 1);
            fw.windowClass = rest.substr(0, rest.find('\0'));
        }
        fw.appId = fw.windowClass;
        fw.title = PropertyBytes(c, w, wmName, utf8);
        if (fw.title.empty())
            fw.title = PropertyBytes(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        const std::string pid = PropertyBytes(c, w, wmPid, XCB_ATOM_CARDINAL);
        // Reads the first four bytes as a 32-bit value; a shorter or missing property leaves pid
        // unset.
        if (pid.size() >= 4) {
            uint32_t p = 0;
            std::memcpy(&p, pid.data(), 4);
            fw.pid = p;
        }
        return fw;
    }

    // Follows the title of the newly active window and stops following the previous one.
    void follow(xcb_window_t w)
    {
        // Clearing the mask drops this client's interest in the previous window. The flush sends
        // the requests now, since no reply is awaited.
        if (watched != 0 && watched != w) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, watched, XCB_CW_EVENT_MASK, &none);
        }
        watched = w;
        if (w != 0) {
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_flush(c);
    }
};

X11FocusWatcher::X11FocusWatcher(std::string display) : m_display(std::move(display)) {}

X11FocusWatcher::~X11FocusWatcher()
{
    stop();
}

bool X11FocusWatcher::Available(const std::string& display)
{
    // xcb_connect returns a connection object even on failure, so it is disconnected on both
    // paths.
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    bool ok = false;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // An EWMH window manager names its check window on the root.
        ok =
            !PropertyBytes(c, root, Intern(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
    }
    xcb_disconnect(c);
    return ok;
}

bool X11FocusWatcher::start(Sink sink, std::string* error)
{
    stop();
    auto conn = std::make_unique<Connection>();
    conn->c = xcb_connect(m_display.empty() ? nullptr : m_display.c_str(), nullptr);
    if (xcb_connection_has_error(conn->c) != 0) {
        if (error != nullptr)
            *error = "no X server answers on display \"" +
                     (m_display.empty()
                          ? std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                          : m_display) +
                     "\"";
        return false;
    }
    conn->root = xcb_setup_roots_iterator(xcb_get_setup(conn->c)).data->root;
    conn->activeWindow = Intern(conn->c, "_NET_ACTIVE_WINDOW");
    conn->wmName = Intern(conn->c, "_NET_WM_NAME");
    conn->utf8 = Intern(conn->c, "UTF8_STRING");
    conn->wmPid = Intern(conn->c, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The checked request makes a refusal show up here, while `conn` is still freed on return,
    // instead of later in the event loop.
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(conn->c, conn->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* e = xcb_request_check(conn->c, cookie)) {
        std::free(e);
        if (error != nullptr)
            *error = "the root window's property changes cannot be watched";
        return false;
    }
    if (!m_stopPipe.open(error))
        return false;
    m_connection = std::move(conn);
    m_sink = std::move(sink);
    m_thread = std::thread([this] { run(); });
    return true;
}

void X11FocusWatcher::stop()
{
    if (m_thread.joinable()) {
        // The connection and sink are dropped only after the join, since the thread uses them
        // until it returns.
        m_stopPipe.signal();
        m_thread.join();
    }
    m_stopPipe.close();
    m_connection.reset();
    m_sink = nullptr;
}

void X11FocusWatcher::run()
{
    Connection& x = *m_connection;
    auto report = [&](xcb_window_t w) {
        if (w != 0)
            m_sink(x.describe(w));
    };
    // The window that is active at start is reported once, before any event arrives.
    xcb_window_t current = x.active();
    x.follow(current);
    report(current);
    pollfd fds[2] = {{xcb_get_file_descriptor(x.c), POLLIN, 0}, {m_stopPipe.readEnd(), POLLIN, 0}};
    while (true) {
        // Waits without a timeout: an idle desktop costs this thread nothing.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.c)) {
            // The top bit marks events sent by another client with SendEvent; masking it treats
            // those like server events.
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (p->window == x.root && p->atom == x.activeWindow) {
                    const xcb_window_t now = x.active();
                    // A rewrite that names the same window reports nothing.
                    if (now != current) {
                        current = now;
                        x.follow(current);
                        report(current);
                    }
                } else if (p->window == current && current != 0 &&
                           (p->atom == x.wmName || p->atom == XCB_ATOM_WM_NAME)) {
                    // Events still queued for a previously followed window fail the window test
                    // and are dropped.
                    report(current);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(x.c) != 0)
            return; // the X server went away
        // The queue is drained first because xcb may already have read events into its buffer,
        // where poll cannot see them. EINTR loops back to the drain.
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
    }
}

} // namespace hx1::desktop
