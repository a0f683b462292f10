#include "session/session.h"

#include <algorithm>
#include <future>
#include <utility>

#include "assign/assignment.h"
#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "lighting/key_button_map.h"
#include "velhub/hidraw_nodes.h"

namespace hx1::session {

// Per-key user colours: the effect whose keys the colour sets paint.
constexpr int UserColoursEffect = 20;

// The client's prompter as the session's work sees it. Within one item of work a failure is
// told once: "PROFILE_SWITCH_NOT_APPLIED" only repeats what the box before it said (the write
// failure, the cache file, or the user's own No to applying).
class Session::FailurePrompter : public Prompter {
public:
    FailurePrompter(Prompter& client, const Texts& texts) : m_client(client), m_texts(texts) {}

    /// Worker: a new item of work begins.
    void beginItem()
    {
        m_told = false;
        m_declined = false;
    }

    void message(const std::string& text) override
    {
        const std::string notApplied = m_texts.text("PROFILE_SWITCH_NOT_APPLIED");
        if ((m_told || m_declined) && text == notApplied && notApplied != MissingText)
            return;
        m_told = true;
        m_client.message(text);
    }

    bool askYesNo(const std::string& text, bool defaultNo) override
    {
        const bool yes = m_client.askYesNo(text, defaultNo);
        if (!yes)
            m_declined = true;
        return yes;
    }

    int askChoice(const std::string& text, const std::vector<std::string>& answers,
                  int defaultAnswer) override
    {
        return m_client.askChoice(text, answers, defaultAnswer);
    }

private:
    Prompter& m_client;
    const Texts& m_texts;
    // Set on the worker; the presence thread may ask too.
    std::atomic<bool> m_told{false};
    std::atomic<bool> m_declined{false};
};

Session::Session(SessionSetup setup, SessionView* view) : m_setup(std::move(setup)), m_view(view)
{
    m_prompter = std::make_unique<FailurePrompter>(*m_setup.prompter, *m_setup.texts);
}

std::unique_ptr<Session> Session::Open(SessionSetup setup, SessionView* view)
{
    std::unique_ptr<Session> session(new Session(std::move(setup), view));
    if (!session->bind())
        return nullptr;
    return session;
}

bool Session::bind()
{
    m_mirror = std::make_unique<ConfigMirror>(BuiltInDefaultMatrix());
    m_mirror->activeProfileCache = -1;
    if (m_setup.entries) {
        m_entries = *m_setup.entries;
    } else {
        m_library = VendorLibrary::load(m_setup.libraryFolder.string());
        if (!m_library)
            return false;
        m_entries = m_library->entries();
    }
    if (!m_entries.complete() || m_entries.init(0) <= 0)
        return false;

    m_link = std::make_unique<DeviceLink>(m_entries, m_setup.linkTiming);
    // hx1ctl may use the same keyboard meanwhile; sequences of the two never interleave.
    if (!m_setup.runtimeFolder.empty())
        m_link->shareSequences(SharedSequenceLockFile(m_setup.runtimeFolder));
    m_link->setShareWait(m_setup.shareWait);
    m_trayIcons = std::make_unique<TrayIcons>(port());
    m_consumer = std::make_unique<ConsumerHandler>(m_entries, *m_mirror, port(), *m_trayIcons);

    // The image and the objects that rebuild it exist before the presence handler may ask
    // for a reload; the default image is in place before the first presence event.
    {
        std::lock_guard<ImageLock> lock(*m_setup.imageLock);
        CreateDefaultImage(m_image);
    }
    m_profiles = std::make_unique<ProfileManager>(
        *m_link, *m_mirror, m_image, m_committed, *m_setup.imageLock, *m_setup.commitLock,
        m_setup.user, *m_prompter, *m_setup.texts, profileWindow());
    m_profiles->setModifiedObserver(
        [this](bool on) { emitKind(SessionEvent::Kind::Modified, on ? 1 : 0); });
    m_lighting = std::make_unique<ui::LightingBinding>(
        *m_link, *m_mirror, *m_setup.texts, m_setup.user.settingsFile(),
        m_setup.user.userColourPrefix(), m_setup.program.colourTemplatePrefix());
    m_mirror->lightingView = m_lighting->readLightingView();
    m_lighting->setWriteFailureHandler([this](int rc) { lightingWriteFailed(rc); });
    m_lighting->setFileFailureHandler([this](const std::filesystem::path& path) {
        tell(FormatText(m_setup.texts->text("COLOUR_FILE_WRITE_FAILED"),
                        {FormatArg(path.string())}));
    });
    m_presence =
        std::make_unique<PresenceHandler>(*m_link, *m_mirror, port(), *m_trayIcons, *m_prompter,
                                          *m_setup.texts, *m_setup.autoOpenDone);
    m_presence->setAccessCheck([] { return velhub::KeyboardPresentButUnopenable(); });
    m_listener = std::make_unique<InputListener>(*m_link, m_consumer.get(), m_presence.get());
    m_worker = std::thread([this] { workerLoop(); });
    return true;
}

void Session::start()
{
    m_listener->startConsumerListener();
    m_listener->startAnswerListener();
    const int count = m_link->DeviceCount();
    m_startDeviceCount = count;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_state.devices = count;
    }
    m_presence->post(count);
    if (count == 0)
        *m_setup.autoOpenDone = true;
}

void Session::setViewReady()
{
    m_started = true;
}

Session::~Session()
{
    shutDown(std::chrono::milliseconds(0));
    // The device threads go before the objects they call into. A presence event in progress
    // (the reload on arrival) ends first, while the listener still delivers its answers.
    if (m_presence)
        m_presence->stop();
    m_listener.reset();
    m_presence.reset();
    m_consumer.reset();
    m_trayIcons.reset();
    // The lighting objects go before the link they write through.
    m_lighting.reset();
    m_profiles.reset();
}

void Session::releaseImages()
{
    {
        std::lock_guard<ImageLock> lock(*m_setup.imageLock);
        ReleaseImage(m_image);
    }
    std::lock_guard<CommitLock> lock(*m_setup.commitLock);
    m_committed.macros.clear();
    m_committed.stringArea.clear();
    m_committed.body = ProfileBody{};
    m_committed.empty = true;
}

void Session::stopWaiting()
{
    if (m_link)
        m_link->abort();
}

void Session::shutDown(std::chrono::milliseconds budget)
{
    // Questions closed by the end answer nothing: the edits stay for the recovery file.
    if (m_profiles)
        m_profiles->setEnding();
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return;
        m_stopping = true;
        dropped.swap(m_queue);
        m_pending -= static_cast<int>(dropped.size());
    }
    m_wake.notify_all();
    for (const Item& item : dropped)
        done(item.id, 0);
    // Changes already queued for the keyboard go out while it answers; a keyboard that does
    // not is cut off when the budget ends, and the item in progress ends with it.
    const bool drained = !m_lighting || m_lighting->drainDeviceWrites(budget);
    stopWaiting();
    if (m_worker.joinable())
        m_worker.join();
    if (!drained && m_lighting)
        m_lighting->drainDeviceWrites();
    std::unique_lock<std::mutex> lock(m_lock);
    m_listenersFree.wait(lock, [this] { return m_delivering == 0; });
    m_listeners.clear();
}

// --- Listeners ---------------------------------------------------------------------------

void Session::addListener(SessionListener& listener)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_listeners.push_back(&listener);
}

void Session::removeListener(SessionListener& listener)
{
    std::unique_lock<std::mutex> lock(m_lock);
    std::erase(m_listeners, &listener);
    m_listenersFree.wait(lock, [this] { return m_delivering == 0; });
}

void Session::publish(SessionEvent event)
{
    std::vector<SessionListener*> listeners;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        switch (event.kind) {
        case SessionEvent::Kind::Presence:
            m_state.devices = event.value;
            break;
        case SessionEvent::Kind::ActiveProfile:
            m_state.activeProfile = event.value;
            break;
        case SessionEvent::Kind::EditedProfile:
            m_state.editedProfile = event.value;
            break;
        case SessionEvent::Kind::Modified:
            m_state.modified = event.value != 0;
            break;
        case SessionEvent::Kind::Lighting:
            m_state.lighting = event.lighting;
            break;
        case SessionEvent::Kind::Keys:
            m_state.keys = event.keys;
            break;
        default:
            break;
        }
        listeners = m_listeners;
        ++m_delivering;
    }
    for (SessionListener* listener : listeners)
        listener->sessionEvent(event);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_delivering;
    }
    m_listenersFree.notify_all();
}

void Session::emitKind(SessionEvent::Kind kind, int value, std::string text)
{
    SessionEvent event;
    event.kind = kind;
    event.value = value;
    event.text = std::move(text);
    publish(std::move(event));
}

void Session::done(uint64_t id, int ok)
{
    SessionEvent event;
    event.kind = SessionEvent::Kind::IntentDone;
    event.intent = id;
    event.value = ok;
    publish(std::move(event));
}

void Session::tell(const std::string& text)
{
    emitKind(SessionEvent::Kind::Failure, 0, text);
}

SessionState Session::state() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    SessionState state = m_state;
    state.busy = m_pending > 0;
    return state;
}

// --- The worker --------------------------------------------------------------------------

uint64_t Session::queue(std::function<bool()> work)
{
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return 0;
        id = m_nextId++;
        m_queue.push_back({id, std::move(work)});
        ++m_pending;
    }
    m_wake.notify_one();
    // Told even when the item already ran: the caller may have shown itself busy meanwhile.
    publishBusy(true);
    return id;
}

bool Session::post(std::function<void()> work)
{
    return queue([work = std::move(work)] {
               work();
               return true;
           }) != 0;
}

uint64_t Session::send(Intent intent)
{
    if (intent.kind == Intent::Kind::SwitchProfile) {
        // A profile chosen while the question of a switch is open joins that question: the
        // answer decides for the newest choice, and nothing asks twice.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_switchRunning && m_profiles->switchGuard() && !m_stopping) {
            m_joinedSwitch = intent.value;
            const uint64_t id = m_nextId++;
            m_joinedIds.push_back(id);
            return id;
        }
    }
    return queue([this, intent = std::move(intent)] { return run(intent); });
}

void Session::publishBusy(bool always)
{
    // Reports go out one at a time and each tells the state at its moment, so the last one
    // a client hears is the state the session is in.
    std::lock_guard<std::mutex> order(m_busyOrder);
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        busy = m_pending > 0;
        if (busy == m_busyReported && !always)
            return;
        m_busyReported = busy;
    }
    emitKind(SessionEvent::Kind::Busy, busy ? 1 : 0);
}

void Session::workerLoop()
{
    m_workerId = std::this_thread::get_id();
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                m_workerEnded = true;
                return;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_prompter->beginItem();
        const bool ok = item.work();
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            stopping = m_stopping;
        }
        if (!stopping) {
            // The window draws the keys and the panel from these copies, never from the
            // image under the worker's lock.
            SessionEvent keys;
            keys.kind = SessionEvent::Kind::Keys;
            keys.keys = makeKeyView();
            const int edited = keys.keys->profile;
            publish(std::move(keys));
            refreshLightingPanel();
            // A profile button of the keyboard's own profile moves the window there without a
            // switch, which reports nothing else.
            if (m_mirror->activeProfileCache.load() >= 0 && edited != state().editedProfile)
                emitKind(SessionEvent::Kind::EditedProfile, edited);
        }
        done(item.id, ok ? 1 : 0);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            --m_pending;
        }
        publishBusy(false);
    }
}

bool Session::run(const Intent& intent)
{
    switch (intent.kind) {
    case Intent::Kind::Apply:
        return m_profiles->Apply();
    case Intent::Kind::SwitchProfile: {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_switchRunning = true;
        }
        bool ok = m_profiles->SelectProfile(intent.value);
        std::optional<int> joined;
        std::vector<uint64_t> ids;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_switchRunning = false;
            joined = std::exchange(m_joinedSwitch, std::nullopt);
            ids.swap(m_joinedIds);
        }
        if (joined) {
            // The answer was given: after a Yes that applied or a No that discarded nothing
            // is pending, so the newest choice switches without asking; after a failed
            // Apply it fails with the same, already told, failure.
            ok = ok && !m_profiles->modified() && m_profiles->SelectProfile(*joined);
            for (uint64_t id : ids)
                done(id, ok ? 1 : 0);
        }
        return ok;
    }
    case Intent::Kind::PressProfile:
        return m_profiles->PressProfileButton(intent.value);
    case Intent::Kind::Restore: {
        bool committed = false;
        return m_profiles->Restore(intent.path, &committed) && committed;
    }
    case Intent::Kind::Backup:
        if (m_profiles->Backup(intent.path))
            return true;
        if (intent.value != 1)
            tell(FormatText(m_setup.texts->text("WRITE_FAILED_BACKUP"),
                            {FormatArg(intent.path.string())}));
        return false;
    case Intent::Kind::Default:
        return m_profiles->Default(intent.codes);
    case Intent::Kind::Lighting:
        return runLighting(intent.lighting);
    case Intent::Kind::Reload:
        m_profiles->ReloadOnArrival();
        return true;
    case Intent::Kind::SetActiveProfile:
        // Nothing asks: edits not yet applied stay in the image, and the window goes on
        // showing the profile they were made in, so that Apply writes them there.
        if (m_profiles->SetActiveProfile(intent.value) != result::Success)
            return false;
        if (!m_profiles->modified())
            m_profiles->FollowActiveProfile();
        m_profiles->BuildProfileMenu(false);
        return true;
    }
    return false;
}

bool Session::runLighting(const LightingChange& change)
{
    using K = LightingChange::Kind;
    ui::LightingBinding& l = *m_lighting;
    switch (change.kind) {
    case K::SelectEffect:
        return l.selectEffect(change.value).has_value();
    case K::Brightness:
        l.setBrightness(change.value);
        return true;
    case K::Speed:
        l.setSpeedPosition(change.value);
        return true;
    case K::Direction:
        l.setDirection(change.value != 0);
        return true;
    case K::RandomColour:
        l.toggleRandomColour(change.value != 0);
        return true;
    case K::EffectColour:
        l.setEffectColour(change.colour);
        return true;
    case K::ReactionColour:
        l.setReactionColour(change.colour);
        return true;
    case K::ColourChoice:
        l.setColourChoice(change.value);
        return true;
    case K::ReportRate:
        l.setReportRate(change.value);
        return true;
    case K::ColourSet:
        l.chooseColourSet(change.value);
        return true;
    case K::RenameColourSet:
        l.renameColourSet(change.text);
        return true;
    case K::PaintColour:
        l.choosePaintColour(change.colour);
        return true;
    case K::BaseColour:
        l.chooseBaseColour(change.colour);
        return true;
    case K::PaintTool:
        l.chooseTool(change.value);
        return true;
    case K::PaintKey:
        return l.paintKey(change.value, change.value2);
    case K::LightingView:
        if (change.value != 0 && !m_profiles->SelectProfile(m_mirror->currentProfile.load()))
            return false;
        m_mirror->lightingView = change.value != 0;
        return l.setLightingView(change.value != 0);
    case K::Reset:
        l.resetLighting();
        return true;
    }
    return false;
}

void Session::lightingWriteFailed(int rc)
{
    // Write queue thread. Without a keyboard the next arrival reads the lighting again: a
    // write that found none is not news to the user.
    if (rc == result::NoDevice)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return;
    }
    // The panel shows what the keyboard holds again: read on the worker, once for a burst.
    startLightingReread();
    tell(FormatText(m_setup.texts->text("LIGHTING_WRITE_FAILED"), {DescribeResult(rc)}));
}

// --- Copies for the clients --------------------------------------------------------------

std::shared_ptr<const KeyView> Session::makeKeyView(bool wait)
{
    std::unique_lock<ImageLock> lock(*m_setup.imageLock, std::defer_lock);
    if (wait)
        lock.lock();
    else if (!lock.try_lock())
        return nullptr;
    auto view = std::make_shared<KeyView>();
    view->profile = std::clamp(m_mirror->currentProfile.load(), 0, 2);
    view->gKeyPage = m_mirror->gKeyPage() != 0 ? 1 : 0;
    const KeyEntry* group = m_image.body.group(static_cast<size_t>(view->profile));
    auto add = [&](uint16_t entryCode) {
        const KeyEntry& entry = group[entryCode];
        KeyView::Key key;
        key.entryCode = entryCode;
        key.assigned = entry.kind != 0;
        key.summary =
            AssignmentSummary(*m_setup.texts, SummaryKeyForEntry(entryCode), entry, m_image.macros)
                .text;
        view->keys.push_back(std::move(key));
    };
    for (const KeyButton& key : KeyButtons())
        add(ButtonEntryCode(key.scanCode));
    for (int page = 0; page < 2; ++page)
        for (int j = 0; j < GKeysPerPage; ++j)
            add(GKeyEntryCode(j, page != 0));
    return view;
}

std::shared_ptr<const LightingState> Session::makeLightingState() const
{
    const ui::LightingBinding& l = *m_lighting;
    auto state = std::make_shared<LightingState>();
    state->effectCodes = l.effectCodes();
    for (int code : state->effectCodes)
        state->effectNames.push_back(l.effectName(code));
    state->effect = l.effect();
    state->brightness = l.brightness();
    state->speed = l.speed();
    state->direction = l.direction();
    state->randomColour = l.randomColour();
    state->breathColour = l.breathColour();
    state->reactionColour = l.reactionColour();
    state->colourChoice = l.colourChoice();
    state->reportRate = l.reportRate();
    state->lightingView = m_mirror->lightingView.load();
    state->colourSet = l.colourSet();
    state->colourSetNames = l.setNames();
    state->paintColour = l.paintColour();
    state->baseColour = l.baseColour();
    state->paintTool = l.paintTool();
    for (const ui::KeyColour& k : l.overlays())
        state->keyColours.emplace_back(k.controlId, k.colour);
    const auto colours = l.userColours();
    state->userColours.assign(colours.begin(), colours.end());
    return state;
}

// --- MainWindowPort ----------------------------------------------------------------------

void Session::sendReload()
{
    // Presence thread: the reload waits its turn on the worker, so it never runs beside an
    // Apply or a profile switch; the presence handler goes on once it is done.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    const uint64_t id = queue([this, done] {
        m_profiles->ReloadOnArrival();
        done->set_value();
        return true;
    });
    if (id == 0)
        return;
    // Edits an earlier exit kept are offered once the keyboard they are for is read; the
    // presence thread does not wait for that answer.
    queue([this] {
        m_profiles->OfferRecovery();
        return true;
    });
    // Work dropped by the shut-down breaks the promise, which ends the wait as well; once the
    // worker has ended nothing runs the reload, so the presence thread stops waiting then too.
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (m_workerEnded.load())
            return;
}

void Session::sendCloseChildren()
{
    // Presence thread: the window closes its child dialogs when it renders the event. Nothing
    // here needs them gone first: a key settings dialog still open applies its edits to the
    // image under the ImageLock, before or after the reload, and they count as edits.
    emitKind(SessionEvent::Kind::CloseChildren, 0);
}

void Session::hideWindow()
{
    emitKind(SessionEvent::Kind::HideWindow, 0);
}

void Session::postOpen()
{
    emitKind(SessionEvent::Kind::ShowWindow, 0);
}

void Session::presenceChanged(int count)
{
    // Presence thread, after every arrival or removal: clients hear each change once.
    emitKind(SessionEvent::Kind::Presence, count);
}

void Session::sendLedChanged()
{
    // The library's thread, which also delivers the keyboard's answers: the page goes with
    // relabelGKeys, which follows at once.
}

void Session::relabelGKeys(int page)
{
    emitKind(SessionEvent::Kind::GKeyPage, page != 0 ? 1 : 0);
}

void Session::startLightingReread()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_rereadQueued)
            return;
        m_rereadQueued = true;
    }
    // Notifications and refused writes come in bursts: one read answers all of them.
    queue([this] {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_rereadQueued = false;
        }
        m_lighting->readLightingState(false);
        return true;
    });
}

void Session::setTrayIcon(int id)
{
    emitKind(SessionEvent::Kind::TrayIcon, id);
}

// --- ProfileWindow -----------------------------------------------------------------------

bool Session::keySettingsOpen() const
{
    return m_view && m_view->keySettingsOpen();
}

bool Session::profileDialogOpen() const
{
    return m_view && m_view->profileDialogOpen();
}

bool Session::profileDialogModified() const
{
    return m_view && m_view->profileDialogModified();
}

void Session::markProfileDialogRow(int index)
{
    emitKind(SessionEvent::Kind::ProfileDialogRow, index);
}

bool Session::runApply(ProfileManager& manager)
{
    // Profile switches and Default run on the worker: the Apply runs right there.
    return manager.Apply();
}

void Session::redrawKeyButtons()
{
    // Called with the ImageLock held: the copy is made once the lock is free, after the item.
}

void Session::profileMenuBuilt(const ProfileMenu& menu, bool)
{
    auto view = std::make_shared<ProfileMenuView>();
    for (const auto& item : menu.items)
        view->items.push_back({item.separator ? 0 : item.command, item.text});
    view->checkedPosition = menu.checkedPosition;
    view->caption = menu.caption;
    view->tooltip = menu.tooltip;
    SessionEvent event;
    event.kind = SessionEvent::Kind::ProfileMenu;
    event.menu = std::move(view);
    publish(std::move(event));
}

void Session::checkProfileButton(int index)
{
    emitKind(SessionEvent::Kind::EditedProfile, index);
}

void Session::activeProfileSwitched(int index)
{
    emitKind(SessionEvent::Kind::ActiveProfile, index);
}

void Session::readLightingState(bool deviceDetected)
{
    m_lighting->readLightingState(deviceDetected);
}

bool Session::colourSetsOffered() const
{
    return m_lighting->positionOf(UserColoursEffect) >= 0;
}

void Session::reloadColourSets()
{
    m_lighting->fillColourSetList();
    m_lighting->loadColourSet();
}

void Session::refreshLightingPanel()
{
    SessionEvent event;
    event.kind = SessionEvent::Kind::Lighting;
    event.lighting = makeLightingState();
    publish(std::move(event));
}

bool Session::lightingView() const
{
    return m_mirror->lightingView.load();
}

void Session::leaveLightingView()
{
    // Worker: the model and the keyboard leave the view here; the window hides the panel
    // when it renders the event, and the worker goes on without waiting for it.
    if (!m_mirror->lightingView.exchange(false))
        return;
    m_lighting->setLightingView(false);
    emitKind(SessionEvent::Kind::LeaveLightingView, 0);
}

void Session::resetLighting()
{
    // Worker: the reset record goes out with the selection of effect 1; the window runs the
    // rest of that selection when it renders the event.
    m_lighting->resetLighting();
    emitKind(SessionEvent::Kind::LightingReset, 0);
}

void Session::recomputeBaseFlags()
{
    m_lighting->recomputeBaseFlags();
}

void Session::profileStoreCreated()
{
    m_lighting->seedProfileStore(m_setup.user.profileStore());
}

} // namespace hx1::session
