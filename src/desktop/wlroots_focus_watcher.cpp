/*
 * Watches window focus on compositors that offer the wlr foreign toplevel management protocol.
 * Connect opens the display and binds the manager through the registry. Each announced toplevel
 * gets a Toplevel record in State, whose listener gathers the title, app id and state until the
 * compositor's done event, when OnDone reports a newly activated or renamed active window. start
 * hands State to a thread running run, which dispatches the Wayland queue while polling the
 * display beside the stop pipe. stop wakes and joins that thread, then frees State, which destroys
 * the remaining proxies and disconnects.
 */
#include "desktop/wlroots_focus_watcher.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace hx1::desktop {

namespace {

// The version this watcher knows; a newer compositor talks this one with it.
constexpr uint32_t ProtocolVersion = 3;

// Held in a std::list because each element's address is its listener's user data; inserting or
// erasing list elements never moves the others.
struct Toplevel {
    WlrootsFocusWatcher::State* state = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string title, appId;
    bool activated = false;
    // What the last "done" made of it: a focus is reported when it becomes activated, and
    // again when the active window's title or app id changes.
    std::string doneTitle, doneAppId;
    bool doneActivated = false;
};

} // namespace

struct WlrootsFocusWatcher::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::list<Toplevel> toplevels;
    Sink sink;

    ~State()
    {
        for (Toplevel& t : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
        if (manager != nullptr)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (registry != nullptr)
            wl_registry_destroy(registry);
        if (display != nullptr)
            wl_display_disconnect(display);
    }
};

namespace {

void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
{
    static_cast<Toplevel*>(data)->title = title != nullptr ? title : "";
}

void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
{
    static_cast<Toplevel*>(data)->appId = appId != nullptr ? appId : "";
}

void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

// Each state event replaces the whole previous set, so activated is cleared first and set again
// only when an entry is the activated value.
void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
{
    auto* t = static_cast<Toplevel*>(data);
    t->activated = false;
    const size_t count = states->size / sizeof(uint32_t);
    const auto* values = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < count; ++i) {
        if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            t->activated = true;
    }
}

void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    auto* t = static_cast<Toplevel*>(data);
    // For example, an activated window titled "a" reports at its first done, and a later done with
    // title "b" reports again. A done while inactive only records the values, so the next
    // activation reports even with the same title. An empty sink records without reporting.
    const bool report =
        t->activated && (!t->doneActivated || t->title != t->doneTitle || t->appId != t->doneAppId);
    t->doneActivated = t->activated;
    t->doneTitle = t->title;
    t->doneAppId = t->appId;
    if (report && t->state->sink) {
        focus::FocusedWindow w;
        w.backend = "wlroots";
        w.appId = t->appId;
        w.title = t->title;
        t->state->sink(w);
    }
}

// The record is found by its address and erased. The proxy is taken from the event argument
// because `t` dangles after the erase.
void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* t = static_cast<Toplevel*>(data);
    auto& list = t->state->toplevels;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (&*it == t) {
            list.erase(it);
            break;
        }
    }
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// Entries follow the protocol's event order: title, app id, output enter, output leave, state,
// done, closed, parent. OnOutput fills both output slots.
const zwlr_foreign_toplevel_handle_v1_listener ToplevelListener = {
    OnTitle, OnAppId, OnOutput, OnOutput, OnState, OnDone, OnClosed, OnParent,
};

void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* state = static_cast<WlrootsFocusWatcher::State*>(data);
    Toplevel& t = state->toplevels.emplace_back();
    t.state = state;
    t.handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &ToplevelListener, &t);
}

void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
{
    auto* state = static_cast<WlrootsFocusWatcher::State*>(data);
    // Nulling the manager keeps State's destructor from destroying it a second time.
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    state->manager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener ManagerListener = {OnToplevel, OnFinished};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version)
{
    auto* state = static_cast<WlrootsFocusWatcher::State*>(data);
    // Only the first announced manager is bound, at the lower of the compositor's version and
    // ProtocolVersion; for example, a version-2 compositor is bound at 2.
    if (state->manager == nullptr &&
        std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
        state->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             version < ProtocolVersion ? version : ProtocolVersion));
        zwlr_foreign_toplevel_manager_v1_add_listener(state->manager, &ManagerListener, state);
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

// Connects and binds the manager; null with a sentence in `error` when either fails.
std::unique_ptr<WlrootsFocusWatcher::State> Connect(const std::string& display, std::string* error)
{
    auto state = std::make_unique<WlrootsFocusWatcher::State>();
    state->display = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (state->display == nullptr) {
        if (error != nullptr)
            *error = "no Wayland compositor answers";
        return nullptr;
    }
    state->registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(state->registry, &RegistryListener, state.get());
    // The roundtrip returns after OnGlobal has seen every global, so a null manager here means the
    // protocol is absent. Returning frees State, which disconnects.
    if (wl_display_roundtrip(state->display) < 0 || state->manager == nullptr) {
        if (error != nullptr)
            *error = "the compositor does not offer the foreign toplevel management protocol";
        return nullptr;
    }
    return state;
}

} // namespace

WlrootsFocusWatcher::WlrootsFocusWatcher(std::string display) : m_display(std::move(display)) {}

WlrootsFocusWatcher::~WlrootsFocusWatcher()
{
    stop();
}

bool WlrootsFocusWatcher::Available(const std::string& display)
{
    return Connect(display, nullptr) != nullptr;
}

bool WlrootsFocusWatcher::start(Sink sink, std::string* error)
{
    // Calling start again first ends the running thread and frees its State.
    stop();
    auto state = Connect(m_display, error);
    if (!state)
        return false;
    if (!m_stopPipe.open(error))
        return false;
    // The sink and State are in place before the thread starts, because OnDone calls the sink from
    // that thread.
    state->sink = std::move(sink);
    m_state = std::move(state);
    m_thread = std::thread([this] { run(); });
    return true;
}

void WlrootsFocusWatcher::stop()
{
    if (m_thread.joinable()) {
        // The byte makes the thread's poll return. The pipe and State are released only after the
        // join, once the thread no longer uses them.
        m_stopPipe.signal();
        m_thread.join();
    }
    m_stopPipe.close();
    m_state.reset();
}

void WlrootsFocusWatcher::run()
{
    wl_display* display = m_state->display;
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {m_stopPipe.readEnd(), POLLIN, 0}};
    // The toplevels already open arrive with the first dispatch, the active one among them.
    while (true) {
        // prepare_read fails while events are already queued, so these are dispatched first and
        // none sits unseen through the blocking poll.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return;
        }
        wl_display_flush(display);
        fds[0].revents = fds[1].revents = 0;
        // Waits without a timeout: an idle desktop costs this thread nothing.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            return;
        }
        // A stop request wins over pending display data. cancel_read gives up the read intent
        // taken by prepare_read.
        if (fds[1].revents != 0) {
            wl_display_cancel_read(display);
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            if (wl_display_read_events(display) < 0)
                return;
        } else {
            // Woken without input, by an interrupt or an error: the read intent is dropped before
            // the loop prepares again.
            wl_display_cancel_read(display);
            if ((fds[0].revents & (POLLERR | POLLHUP)) != 0)
                return; // the compositor went away
        }
        if (wl_display_dispatch_pending(display) < 0)
            return;
    }
}

} // namespace hx1::desktop
