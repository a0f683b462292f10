// The keyboard session as the program builds it: it binds the vendor library, owns the link
// and every device object, runs device work on its one worker, and tells its clients what
// changed through `SessionListener`.
//
// Locks (each guards only what is named; none is held while a listener or view runs):
//   m_lock          the worker's queue, the listeners, the state the session reports.
//   ImageLock       the image (held by the worker across a write and its read-back; the
//                   window never takes it while device work runs: it draws from `KeyView`).
//   CommitLock      the committed image (ImageLock first when both are needed).
//   SequenceLock    one sequence of reports on the link (shared with hx1ctl).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/consumer.h"
#include "device/listener.h"
#include "device/main_window_port.h"
#include "device/memory_map.h"
#include "device/presence.h"
#include "device/transact.h"
#include "device/tray_icons.h"
#include "device/vendor_library.h"
#include "profiles/profile_manager.h"
#include "session/keyboard_session.h"
#include "session/lighting_binding.h"
#include "shell/paths.h"
#include "shell/prompter.h"

namespace hx1::session {

/// What the session asks of the window that shows it and that only the window can answer at
/// the moment of asking: three flags, read on the worker (any session thread), so each must
/// be an atomic read that never waits for the window thread. What the window must do in
/// answer to device work reaches it as events (ProfileDialogRow, LeaveLightingView,
/// LightingReset, CloseChildren); no session thread waits for the window.
class SessionView {
public:
    virtual ~SessionView() = default;
    virtual bool keySettingsOpen() const { return false; }
    virtual bool profileDialogOpen() const { return false; }
    virtual bool profileDialogModified() const { return false; }
};

/// What the session needs to bind the keyboard.
struct SessionSetup {
    /// The vendor library's entry points; without them libVelhub.so is loaded from
    /// `libraryFolder`.
    std::optional<VendorEntryTable> entries;
    std::filesystem::path libraryFolder;
    ProgramPaths program;
    UserPaths user;
    ImageLock* imageLock = nullptr;
    CommitLock* commitLock = nullptr;
    Prompter* prompter = nullptr;
    const Texts* texts = nullptr;
    std::atomic<bool>* autoOpenDone = nullptr;
    /// When set, the link shares its sequences with hx1ctl through a lock file in it.
    std::filesystem::path runtimeFolder;
    LinkTiming linkTiming;
    /// How long another program may hold the shared sequence lock (10 s).
    std::chrono::milliseconds shareWait{10000};
};

class Session final : public KeyboardSession, private MainWindowPort, private ProfileWindow {
public:
    /// Binds the keyboard. Null when the library is missing, an entry point is missing or
    /// its Init answers <= 0 (the program then ends).
    static std::unique_ptr<Session> Open(SessionSetup setup, SessionView* view = nullptr);
    ~Session() override;

    // KeyboardSession.
    uint64_t send(Intent intent) override;
    SessionState state() const override;
    void addListener(SessionListener& listener) override;
    void removeListener(SessionListener& listener) override;
    void shutDown(std::chrono::milliseconds budget) override;

    /// Starts presence handling and the input listeners; events flow from then on. Call
    /// after the first listener is added.
    void start();
    /// The client is ready to be asked (its window exists): presence handling waits for
    /// it before the first arrival is handled.
    void setViewReady();
    /// Any thread: the keyboard side of the exit that needs no window (waits end at once).
    void stopWaiting();
    /// After shutDown: the image and the committed image give their memory back.
    void releaseImages();

    /// Client threads: runs `work` on the worker in order with the intents (the profile
    /// dialog's and the key view's own steps). False once shutDown began.
    bool post(std::function<void()> work);

    // The objects the window still reads on its own thread (outside device work).
    ProfileManager& profiles() { return *m_profiles; }
    ConfigMirror& mirror() { return *m_mirror; }
    ui::LightingBinding& lighting() { return *m_lighting; }
    PresenceHandler* presence() { return m_presence.get(); }
    DeviceLink& link() { return *m_link; }
    ProfileImage& image() { return m_image; }
    CommittedImage& committed() { return m_committed; }
    int startDeviceCount() const { return m_startDeviceCount; }
    /// Worker thread: true while it runs.
    bool onWorker() const { return std::this_thread::get_id() == m_workerId.load(); }

    /// The copies the session sends, made on the calling thread (ImageLock taken briefly;
    /// without `wait`, null when device work holds it).
    std::shared_ptr<const KeyView> makeKeyView(bool wait = true);
    std::shared_ptr<const LightingState> makeLightingState() const;

private:
    Session(SessionSetup setup, SessionView* view);
    bool bind();
    void publish(SessionEvent event);
    void emitKind(SessionEvent::Kind kind, int value, std::string text = {});
    void workerLoop();
    uint64_t queue(std::function<bool()> work);
    bool run(const Intent& intent);
    bool runLighting(const LightingChange& change);
    void lightingWriteFailed(int rc);
    void tell(const std::string& text);
    void done(uint64_t id, int ok);
    /// Any thread: tells the clients when the session became busy or idle (`always`: also
    /// when it did not change since the last report).
    void publishBusy(bool always);
    MainWindowPort& port() { return *this; }
    ProfileWindow& profileWindow() { return *this; }

    // MainWindowPort (presence thread, library thread, tray-icon threads).
    void sendReload() override;
    void sendCloseChildren() override;
    void hideWindow() override;
    void postOpen() override;
    void sendLedChanged() override;
    void relabelGKeys(int page) override;
    void startLightingReread() override;
    void setTrayIcon(int id) override;
    bool windowReady() const override { return m_started.load(); }
    void presenceChanged(int count) override;

    // ProfileWindow (worker).
    bool keySettingsOpen() const override;
    bool profileDialogOpen() const override;
    bool profileDialogModified() const override;
    void markProfileDialogRow(int index) override;
    bool runApply(ProfileManager& manager) override;
    void redrawKeyButtons() override;
    void profileMenuBuilt(const ProfileMenu& menu, bool create) override;
    void checkProfileButton(int index) override;
    void activeProfileSwitched(int index) override;
    void readLightingState(bool deviceDetected) override;
    bool colourSetsOffered() const override;
    void reloadColourSets() override;
    void refreshLightingPanel() override;
    bool lightingView() const override;
    void leaveLightingView() override;
    void resetLighting() override;
    void recomputeBaseFlags() override;
    void profileStoreCreated() override;

    class FailurePrompter;

    SessionSetup m_setup;
    SessionView* m_view = nullptr;
    std::unique_ptr<FailurePrompter> m_prompter;

    // The keyboard binding, in the order it is made (and destroyed in reverse).
    std::optional<VendorLibrary> m_library;
    VendorEntryTable m_entries;
    std::unique_ptr<ConfigMirror> m_mirror;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<TrayIcons> m_trayIcons;
    std::unique_ptr<ConsumerHandler> m_consumer;
    std::unique_ptr<PresenceHandler> m_presence;
    std::unique_ptr<InputListener> m_listener;
    ProfileImage m_image;
    CommittedImage m_committed;
    std::unique_ptr<ProfileManager> m_profiles;
    std::unique_ptr<ui::LightingBinding> m_lighting;
    int m_startDeviceCount = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_listenersFree;
    struct Item {
        uint64_t id = 0;
        std::function<bool()> work;
        int switchTarget = -1; ///< profile of a SwitchProfile intent, else -1
    };
    std::deque<Item> m_queue;                  // under m_lock
    std::vector<SessionListener*> m_listeners; // under m_lock
    int m_delivering = 0;                      // under m_lock: listener calls in progress
    uint64_t m_nextId = 1;                     // under m_lock
    int m_pending = 0;                         // under m_lock: queued or running items
    bool m_busyReported = false;               // under m_lock: the last Busy event's value
    std::mutex m_busyOrder;                    // one Busy event at a time, taken before m_lock
    bool m_stopping = false;                   // under m_lock
    /// A profile chosen while a switch's question is open: the switch in progress takes it.
    std::optional<int> m_joinedSwitch; // under m_lock
    std::vector<uint64_t> m_joinedIds; // under m_lock: ids of the joined intents
    bool m_switchRunning = false;      // under m_lock
    bool m_rereadQueued = false;       // under m_lock
    SessionState m_state;              // under m_lock
    std::atomic<bool> m_started{false};
    std::atomic<std::thread::id> m_workerId{};
    std::atomic<bool> m_workerEnded{false}; ///< the worker left its loop: nothing queued runs
    std::thread m_worker;
};

} // namespace hx1::session
