// A headless X11 session for the watcher tests: Xvfb on a free display and openbox, which
// keeps _NET_ACTIVE_WINDOW as every EWMH window manager does; plus client windows the test
// creates and activates as a pager would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "child_process.h"

namespace hx1::test {

inline xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

inline uint32_t WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                               xcb_atom_t type)
{
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1), nullptr);
    uint32_t value = 0;
    if (r != nullptr && xcb_get_property_value_length(r) >= 4)
        std::memcpy(&value, xcb_get_property_value(r), 4);
    std::free(r);
    return value;
}

/// Xvfb and openbox on a display of their own.
class X11Session {
public:
    /// Starts both; an empty `skipReason` after it means the session is up.
    X11Session()
    {
        if (!OnPath("Xvfb") || !OnPath("openbox")) {
            skipReason = "Xvfb or openbox is not installed (scripts/deps.sh installs them)";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            skipReason = "no pipe";
            return;
        }
        // Xvfb picks a free display and writes its number to the descriptor.
        m_xvfb = Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                        "0", "640x480x24"},
                       {}, fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char ch = 0;
        while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 1000) >= 0 &&
               ::read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(fds[0]);
        if (number.empty()) {
            failure = "Xvfb did not start";
            return;
        }
        display = ":" + number;
        c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c) != 0) {
            failure = "cannot connect to Xvfb on " + display;
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        m_wm = Child({"openbox", "--sm-disable"}, {"DISPLAY=" + display});
        // openbox names its check window before it manages anything; the client list comes
        // once it does.
        const xcb_atom_t clients = Atom(c, "_NET_CLIENT_LIST");
        if (!waitForRoot([&] { return hasProperty(root, clients); }, std::chrono::seconds(30)))
            failure = "openbox did not take the display";
        // The first window may come while openbox still starts; one here keeps that wait out
        // of the tests.
        else
            xcb_destroy_window(c, createWindow("probe", "Probe", "probe", 0));
        xcb_flush(c);
    }
    ~X11Session()
    {
        if (c != nullptr)
            xcb_disconnect(c);
    }

    /// Waits (bounded) until `done` holds, re-checking on each property change of the root.
    template <class Done> bool waitForRoot(Done done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            // done() reads replies, and events that came with them wait in xcb's queue.
            if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c)) {
                std::free(e);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            while (xcb_generic_event_t* e = xcb_poll_for_event(c))
                std::free(e);
        }
        return true;
    }

    /// A mapped top-level window with the given WM_CLASS, title and _NET_WM_PID.
    xcb_window_t createWindow(const std::string& instance, const std::string& cls,
                              const std::string& title, uint32_t pid)
    {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string wmClass = instance + '\0' + cls + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wmClass.size()), wmClass.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_NAME"),
                            Atom(c, "UTF8_STRING"), 8, static_cast<uint32_t>(title.size()),
                            title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        xcb_map_window(c, w);
        xcb_flush(c);
        // Activation is honoured only for windows the window manager already manages.
        EXPECT_TRUE(waitUntilManaged(w)) << "openbox did not manage the window " << title;
        return w;
    }

    /// Waits until the window manager manages `w`. A window mapped while openbox still starts
    /// up can stay unmanaged; mapping it again once more brings it a map request.
    bool waitUntilManaged(xcb_window_t w)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                xcb_unmap_window(c, w);
                xcb_map_window(c, w);
                xcb_flush(c);
            }
            if (waitForRoot([&] { return managed(w); },
                            std::chrono::seconds(attempt == 0 ? 3 : 10)))
                return true;
        }
        return false;
    }

    bool hasProperty(xcb_window_t w, xcb_atom_t property)
    {
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        const bool present = r != nullptr && r->type != XCB_ATOM_NONE;
        std::free(r);
        return present;
    }

    /// Whether `w` is in the window manager's _NET_CLIENT_LIST.
    bool managed(xcb_window_t w)
    {
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        bool found = false;
        if (r != nullptr) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            for (int i = 0; i < n; ++i)
                found = found || ids[i] == w;
        }
        std::free(r);
        return found;
    }

    /// Asks the window manager to activate `w`, as a pager does (source indication 2).
    void activate(xcb_window_t w)
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = Atom(c, "_NET_ACTIVE_WINDOW");
        m.data.data32[0] = 2;
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
        xcb_flush(c);
    }

    xcb_window_t activeWindow()
    {
        return WindowProperty(c, root, Atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    }

    /// Activates `w` and waits (bounded) until the window manager names it active.
    bool focus(xcb_window_t w, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        activate(w);
        return waitForRoot([&] { return activeWindow() == w; }, limit);
    }

    pid_t xvfbPid() const { return m_xvfb.pid(); }
    pid_t wmPid() const { return m_wm.pid(); }

    std::string skipReason;
    std::string failure;
    std::string display;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

private:
    Child m_xvfb;
    Child m_wm;
};

} // namespace hx1::test
