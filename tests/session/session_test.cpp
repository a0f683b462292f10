// The keyboard session driven through its intents, its real worker and write queue, against
// the in-process keyboard with injected faults: every intent gets one result in order, the
// exit lets queued writes reach a keyboard that answers, the shared lock's time-out is told,
// a profile chosen during the switch question joins it, and one failure is told once.
#include "session/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "device/memory_map.h"
#include "device/report.h"
#include "keyboard/key_entry.h"
#include "lighting/panel_model.h"
#include "sim/in_process.h"
#include "support/fake_texts.h"
#include "support/recording_prompter.h"

namespace hx1::session {
namespace {

// One bound for every wait in these tests; a hang fails the test after this long instead of
// blocking it.
constexpr auto Limit = std::chrono::seconds(30);

// Every event, as a client's own thread would receive them.
class RecordingListener : public SessionListener {
public:
    // Called from the session's threads. It notifies after the lock is released, so a woken waiter
    // can take the lock at once.
    void sessionEvent(const SessionEvent& event) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }
    // True once done holds within Limit. done runs while m_lock is held, so it sees a consistent
    // list, but it must not call events() or resultOf(), because std::mutex is not recursive.
    bool waitFor(const std::function<bool(const std::vector<SessionEvent>&)>& done)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, Limit, [&] { return done(m_events); });
    }
    std::vector<SessionEvent> events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    // The value of the first IntentDone for id, or nullopt while that intent has not finished.
    std::optional<int> resultOf(uint64_t id) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const SessionEvent& e : m_events)
            if (e.kind == SessionEvent::Kind::IntentDone && e.intent == id)
                return e.value;
        return std::nullopt;
    }
    bool waitDone(uint64_t id)
    {
        return waitFor([&](const std::vector<SessionEvent>& events) {
            for (const SessionEvent& e : events)
                if (e.kind == SessionEvent::Kind::IntentDone && e.intent == id)
                    return true;
            return false;
        });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SessionEvent> m_events;
};

// mkdtemp fills in the XXXXXX in place and creates the folder; on failure the empty path makes
// SetUp's assertion fail.
std::filesystem::path MakeScratch()
{
    std::string name = "/tmp/hx1-session-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        return {};
    return name;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = MakeScratch();
        ASSERT_FALSE(m_folder.empty());
        // Known wording lets tests match what the prompter shows, such as the switch question in
        // the onShow hooks, against these texts.
        m_texts.setText("PROFILE_SELECT_PROMPT", "Apply the changes first?");
        m_texts.setText("PROFILE_SWITCH_NOT_APPLIED", "The profile was not switched.");
        m_texts.setText("LIGHTING_WRITE_FAILED", "The lighting change failed: %s.");
        m_texts.setText("WRITE_FAILED_BACKUP", "Cannot write %s.");
    }
    void TearDown() override
    {
        // The session is destroyed before the folder is removed, because its runtime folder and
        // user paths are inside m_folder.
        m_session.reset();
        std::filesystem::remove_all(m_folder);
    }

    // A session over the keyboard, its arrival read.
    void open(std::chrono::milliseconds shareWait = std::chrono::milliseconds(10000))
    {
        // The setup holds pointers to fixture members; TearDown resets the session before those
        // members go away.
        SessionSetup setup;
        setup.entries = m_keyboard.library();
        setup.program = ProgramPaths::ForExecutableFolder(HX1_PROGRAM_DIR);
        setup.user = UserPaths::ForFolders(m_folder / "data", m_folder / "config");
        setup.imageLock = &m_imageLock;
        setup.commitLock = &m_commitLock;
        setup.prompter = &m_prompter;
        setup.texts = &m_texts;
        setup.autoOpenDone = &m_autoOpenDone;
        setup.runtimeFolder = m_folder;
        setup.shareWait = shareWait;
        m_session = Session::Open(std::move(setup));
        ASSERT_TRUE(m_session);
        // The listener is added and the view marked ready before start, so events from the
        // keyboard's arrival are recorded too.
        m_session->addListener(m_listener);
        m_session->setViewReady();
        m_session->start();
        // Waits for the presence worker and then for the session to leave busy, so each test
        // begins after the arrival has been read in full.
        ASSERT_TRUE(m_session->presence()->waitIdle(Limit));
        ASSERT_TRUE(waitIdle());
    }
    bool waitIdle()
    {
        // The predicate ignores the events and reads the session's state; it is checked at once
        // and again on each event, and the trailing test checks the state once more after a wait
        // that returned false.
        return m_listener.waitFor([&](const std::vector<SessionEvent>&) {
            return !m_session->state().busy;
        }) || !m_session->state().busy;
    }
    std::vector<uint8_t> lightingRecord(int profile)
    {
        // Reads the profile's lighting record from the emulator's memory at offset profile ×
        // LightingRecordSize, which is what the keyboard holds rather than what the session
        // thinks.
        return m_keyboard.emulator().readArea(sim::Area::SettingsMemory,
                                              static_cast<size_t>(profile) * LightingRecordSize,
                                              LightingRecordSize);
    }
    void addRules(const std::string& text)
    {
        std::string error;
        // A parse error fails the test with the parser's message.
        const auto rules = sim::ParseFaultRules(text, &error);
        ASSERT_TRUE(rules) << error;
        sim::Faults faults = m_keyboard.emulator().faults();
        // Appends the rules, so latency and other faults already set stay in force.
        faults.rules.insert(faults.rules.end(), rules->begin(), rules->end());
        m_keyboard.emulator().setFaults(faults);
    }
    int keyboardProfile()
    {
        // Reads the active profile from the emulator's settings block, so tests check the keyboard
        // itself and not the session's state.
        return m_keyboard.emulator().readArea(
            sim::Area::SettingsBlock)[settings_block::ActiveProfile];
    }
    // The values of the events of `kind` from the `from`th event on.
    std::vector<int> valuesOf(SessionEvent::Kind kind, size_t from = 0) const
    {
        std::vector<int> values;
        const std::vector<SessionEvent> events = m_listener.events();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == kind)
                values.push_back(events[i].value);
        return values;
    }
    std::vector<std::string> failures() const
    {
        std::vector<std::string> texts;
        for (const SessionEvent& e : m_listener.events())
            if (e.kind == SessionEvent::Kind::Failure)
                texts.push_back(e.text);
        return texts;
    }
    // A brightness slider position other than the one the keyboard holds.
    int otherBrightness()
    {
        const auto state = m_session->state().lighting;
        const int now = state ? BrightnessSliderPosition(state->brightness) : 0;
        // Six slider positions, shifted by three, never give back the current one; for example 4
        // gives 1. Without a lighting state it gives 3.
        return (now + 3) % 6;
    }

    std::filesystem::path m_folder;
    sim::InProcessKeyboard m_keyboard;
    ImageLock m_imageLock;
    CommitLock m_commitLock;
    test::RecordingPrompter m_prompter;
    test::FakeTexts m_texts;
    std::atomic<bool> m_autoOpenDone{true};
    RecordingListener m_listener;
    std::unique_ptr<Session> m_session;
};

TEST_F(SessionTest, EveryIntentRunsInOrderWithOneResult)
{
    open();
    // Marked modified so that the Apply has something to clear, as checked below.
    m_session->profiles().setModified(true);
    const auto before = lightingRecord(0);
    const uint64_t apply = m_session->send(MakeIntent(Intent::Kind::Apply));
    Intent change = MakeIntent(Intent::Kind::Lighting);
    change.lighting = MakeChange(LightingChange::Kind::Brightness, otherBrightness());
    const uint64_t light = m_session->send(change);
    Intent backup = MakeIntent(Intent::Kind::Backup);
    // A folder that does not exist makes the backup fail with result 0 and one failure event.
    backup.path = m_folder / "missing" / "b.orv";
    const uint64_t failedBackup = m_session->send(backup);
    // send returns 0 for an intent it refuses (see the exit test), so three non-zero ids mean all
    // three were queued.
    ASSERT_TRUE(apply && light && failedBackup);
    // If the intents finish in order, waiting for the last one covers all three; the order itself
    // is checked below.
    ASSERT_TRUE(m_listener.waitDone(failedBackup));
    ASSERT_TRUE(waitIdle());
    // Flushes the queued lighting write before the record is compared.
    m_session->lighting().drainDeviceWrites();

    EXPECT_EQ(m_listener.resultOf(apply), 1);
    EXPECT_EQ(m_listener.resultOf(light), 1);
    EXPECT_EQ(m_listener.resultOf(failedBackup), 0);
    EXPECT_FALSE(m_session->state().modified);
    EXPECT_NE(lightingRecord(0), before);
    // In order, one result each, and the failed backup told once.
    std::vector<uint64_t> done;
    int busyOn = 0;
    for (const SessionEvent& e : m_listener.events()) {
        // Relies on send handing out growing ids, so results of intents sent before apply, such as
        // those of the arrival, are skipped.
        if (e.kind == SessionEvent::Kind::IntentDone && e.intent >= apply)
            done.push_back(e.intent);
        if (e.kind == SessionEvent::Kind::Busy && e.value == 1)
            ++busyOn;
    }
    EXPECT_EQ(done, (std::vector<uint64_t>{apply, light, failedBackup}));
    EXPECT_GE(busyOn, 1);
    EXPECT_EQ(failures().size(), 1u);
}

// The exit gives writes already queued their budget: a keyboard answering late still gets
// them; a silent one is cut off when the budget ends.
TEST_F(SessionTest, ExitSendsQueuedLightingWritesToAKeyboardThatAnswers)
{
    open();
    const auto before = lightingRecord(0);
    sim::Faults faults = m_keyboard.emulator().faults();
    // Each answer comes 200 ms late, so the queued write is still pending when shutDown begins.
    faults.latency = std::chrono::milliseconds(200);
    m_keyboard.emulator().setFaults(faults);
    Intent change = MakeIntent(Intent::Kind::Lighting);
    change.lighting = MakeChange(LightingChange::Kind::Brightness, otherBrightness());
    const uint64_t id = m_session->send(change);
    ASSERT_TRUE(m_listener.waitDone(id));
    // The 20-second budget is long enough for the late answers.
    m_session->shutDown(std::chrono::seconds(20));
    EXPECT_NE(lightingRecord(0), before);
    // After shutDown, send refuses with 0.
    EXPECT_EQ(m_session->send(MakeIntent(Intent::Kind::Apply)), 0u);
}

TEST_F(SessionTest, ExitCutsASilentKeyboardOffAndTellsNothing)
{
    open();
    const auto before = lightingRecord(0);
    sim::Faults faults = m_keyboard.emulator().faults();
    // So many lost answers that the keyboard stays silent for the rest of the test.
    faults.loseAnswers = 1000000;
    m_keyboard.emulator().setFaults(faults);
    Intent change = MakeIntent(Intent::Kind::Lighting);
    change.lighting = MakeChange(LightingChange::Kind::Brightness, otherBrightness());
    ASSERT_TRUE(m_listener.waitDone(m_session->send(change)));
    // Failures already told before the exit, so that any new ones can be seen.
    const size_t told = failures().size();
    // A 100 ms budget, which the silent keyboard outlasts.
    m_session->shutDown(std::chrono::milliseconds(100));
    EXPECT_EQ(lightingRecord(0), before);
    EXPECT_EQ(failures().size(), told);
}

// hx1ctl holding the keyboard past the wait: the change is lost, and the user is told.
TEST_F(SessionTest, TheSharedLocksTimeOutIsTold)
{
    // A short shared-lock wait makes the time-out come quickly.
    open(std::chrono::milliseconds(200));
    // Opens the shared sequence lock file that the session uses, as another program would.
    const int other = ::open(SharedSequenceLockFile(m_folder).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    // Taken once the session's own sequence (the arrival's last writes) let go.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    Intent change = MakeIntent(Intent::Kind::Lighting);
    change.lighting = MakeChange(LightingChange::Kind::Brightness, otherBrightness());
    m_session->send(change);
    // The failure text is the lighting template with the KeyboardInUse description filled in, so a
    // substring match finds it.
    const bool told = m_listener.waitFor([](const std::vector<SessionEvent>& events) {
        for (const SessionEvent& e : events)
            if (e.kind == SessionEvent::Kind::Failure &&
                e.text.find(DescribeResult(result::KeyboardInUse)) != std::string::npos)
                return true;
        return false;
    });
    ::flock(other, LOCK_UN);
    ::close(other);
    EXPECT_TRUE(told);
}

// A profile chosen while the switch question is open joins it: one question, and after an
// Apply that failed, one box (the write's), not a second "not switched".
TEST_F(SessionTest, AChoiceDuringTheSwitchQuestionJoinsIt)
{
    open();
    const int active = m_session->profiles().GetActiveProfile();
    ASSERT_GE(active, 0);
    {
        // A real edit: Apply writes only what changed, so an unchanged image writes nothing.
        std::lock_guard<ImageLock> hold(m_imageLock);
        m_session->image().body.entries[RecordIndex(static_cast<size_t>(active), 0x1E)] = {
            kind::Disabled, 0, 0};
    }
    m_session->profiles().setModified(true);
    // The injected fault rule makes the Apply that the yes answer starts fail, as the heading
    // above describes.
    addRules("status-ff@8");
    uint64_t joined = 0;
    // Runs when the prompter shows a text; on the first switch question it sends a second switch
    // to another profile, which must join the open question instead of asking again.
    m_prompter.setOnShow([&](const std::string& text) {
        if (text == m_texts.text("PROFILE_SELECT_PROMPT") && joined == 0) {
            Intent second = MakeIntent(Intent::Kind::SwitchProfile, (active + 2) % 3);
            joined = m_session->send(second);
        }
    });
    // Two yes answers are queued, so a second question would still be answered instead of
    // blocking; the count check below catches it.
    m_prompter.answerNext(true);
    m_prompter.answerNext(true);
    const uint64_t first =
        m_session->send(MakeIntent(Intent::Kind::SwitchProfile, (active + 1) % 3));
    ASSERT_TRUE(m_listener.waitDone(first));
    ASSERT_NE(joined, 0u);
    ASSERT_TRUE(m_listener.waitDone(joined));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m_prompter.questions().size(), 1u);
    // Both switches fail with the Apply, so the edits stay modified and the keyboard stays on the
    // active profile.
    EXPECT_EQ(m_listener.resultOf(first), 0);
    EXPECT_EQ(m_listener.resultOf(joined), 0);
    const auto messages = m_prompter.messages();
    // The one box is the write failure; no "not switched" box is added for either switch.
    EXPECT_EQ(messages.size(), 1u);
    for (const std::string& m : messages)
        EXPECT_NE(m, m_texts.text("PROFILE_SWITCH_NOT_APPLIED"));
    EXPECT_TRUE(m_session->state().modified);
    EXPECT_EQ(m_session->profiles().GetActiveProfile(), active);
}

TEST_F(SessionTest, AChoiceDuringTheSwitchQuestionSwitchesOnceTheAnswerApplied)
{
    open();
    const int active = m_session->profiles().GetActiveProfile();
    ASSERT_GE(active, 0);
    m_session->profiles().setModified(true);
    // Differs from the first target; for example active 0 sends the first switch to 1 and the
    // joined one to 2.
    const int last = (active + 2) % 3;
    uint64_t joined = 0;
    m_prompter.setOnShow([&](const std::string& text) {
        if (text == m_texts.text("PROFILE_SELECT_PROMPT") && joined == 0)
            joined = m_session->send(MakeIntent(Intent::Kind::SwitchProfile, last));
    });
    m_prompter.answerNext(true);
    const uint64_t first =
        m_session->send(MakeIntent(Intent::Kind::SwitchProfile, (active + 1) % 3));
    ASSERT_TRUE(m_listener.waitDone(first));
    ASSERT_TRUE(joined != 0 && m_listener.waitDone(joined));
    EXPECT_EQ(m_prompter.questions().size(), 1u);
    // The joined switch runs after the applied answer, so it succeeds with no message and the
    // keyboard ends on last.
    EXPECT_EQ(m_listener.resultOf(joined), 1);
    EXPECT_TRUE(m_prompter.messages().empty());
    EXPECT_EQ(m_session->profiles().GetActiveProfile(), last);
}

// Automatic switching and D-Bus move the keyboard without asking. Without edits the edited
// profile follows; with edits not yet applied they stay, the edited profile stays theirs, and
// Apply writes them there while the keyboard stays where it was sent.
TEST_F(SessionTest, SetActiveProfileNeverAsksAndKeepsEditsWithTheirProfile)
{
    open();
    const int first = m_session->profiles().GetActiveProfile();
    ASSERT_GE(first, 0);
    const uint16_t keyA = 0x1E;
    struct Row {
        const char* name;
        bool edits;
    };
    int edited = first;
    int target = first;
    // Each row moves one profile further; starting from 0 the rows target 1, then 2.
    for (const Row& row : {Row{"without edits", false}, Row{"with edits", true}}) {
        target = (target + 1) % 3;
        if (row.edits) {
            std::lock_guard<ImageLock> hold(m_imageLock);
            // Changes the A key of the edited profile so that Apply has a real change to write.
            m_session->image().body.entries[RecordIndex(static_cast<size_t>(edited), keyA)] = {
                kind::Disabled, 0, 0};
        }
        m_session->profiles().setModified(row.edits);
        // The number of events so far, so only the ActiveProfile events of this row are counted.
        const size_t from = m_listener.events().size();
        const uint64_t id = m_session->send(MakeIntent(Intent::Kind::SetActiveProfile, target));
        ASSERT_TRUE(m_listener.waitDone(id)) << row.name;
        ASSERT_TRUE(waitIdle()) << row.name;
        EXPECT_EQ(m_listener.resultOf(id), 1) << row.name;
        EXPECT_TRUE(m_prompter.questions().empty()) << row.name;
        EXPECT_EQ(keyboardProfile(), target) << row.name;
        EXPECT_EQ(valuesOf(SessionEvent::Kind::ActiveProfile, from), std::vector<int>{target})
            << row.name;
        // Without edits, the edited profile follows the keyboard; with edits it stays where they
        // were made.
        if (!row.edits)
            edited = target;
        EXPECT_EQ(m_session->state().editedProfile, edited) << row.name;
        EXPECT_EQ(m_session->mirror().currentProfile.load(), edited) << row.name;
        EXPECT_EQ(m_session->state().modified, row.edits) << row.name;
    }
    // Reads one profile's key table from the emulator at profile × KeyTableStride.
    const auto table = [&](int profile) {
        return m_keyboard.emulator().readArea(
            sim::Area::KeyTables, static_cast<size_t>(profile) * KeyTableStride, KeyTableSize);
    };
    const auto editedBefore = table(edited);
    const auto targetBefore = table(target);
    // The Apply writes the edits into the edited profile's table, leaves the target's table as it
    // was, and leaves the keyboard on the target.
    ASSERT_TRUE(m_listener.waitDone(m_session->send(MakeIntent(Intent::Kind::Apply))));
    EXPECT_FALSE(m_session->state().modified);
    EXPECT_NE(table(edited), editedBefore);
    EXPECT_EQ(table(target), targetBefore);
    EXPECT_EQ(keyboardProfile(), target);
}

// Every switch the keyboard takes is reported, whoever asked for it and even when it was on
// that profile already, so that D-Bus clients hear of switches made in the window too.
TEST_F(SessionTest, EverySwitchTheKeyboardTakesIsReported)
{
    open();
    const int first = m_session->profiles().GetActiveProfile();
    ASSERT_GE(first, 0);
    struct Row {
        const char* name;
        Intent::Kind kind;
        int target;
    };
    // The third row targets the profile that the second row already switched to, and is still
    // reported once.
    const Row rows[] = {
        {"the profile menu", Intent::Kind::SwitchProfile, (first + 1) % 3},
        {"a profile button", Intent::Kind::PressProfile, (first + 2) % 3},
        {"D-Bus, to the same profile", Intent::Kind::SetActiveProfile, (first + 2) % 3},
    };
    for (const Row& row : rows) {
        const size_t from = m_listener.events().size();
        const uint64_t id = m_session->send(MakeIntent(row.kind, row.target));
        ASSERT_TRUE(m_listener.waitDone(id)) << row.name;
        EXPECT_EQ(m_listener.resultOf(id), 1) << row.name;
        EXPECT_EQ(keyboardProfile(), row.target) << row.name;
        EXPECT_EQ(valuesOf(SessionEvent::Kind::ActiveProfile, from), std::vector<int>{row.target})
            << row.name;
        EXPECT_EQ(m_session->state().activeProfile, row.target) << row.name;
    }
}

// A profile another program made active is reported when a reload finds it, once: the
// window's title and D-Bus clients follow the keyboard, not the last switch made here.
TEST_F(SessionTest, ASwitchMadeByAnotherProgramIsReportedOnceByTheReload)
{
    open();
    const int first = m_session->profiles().GetActiveProfile();
    ASSERT_GE(first, 0);
    const int outside = (first + 1) % 3;
    // The active profile is changed in the emulator's settings block directly, without the
    // session, as another program would.
    std::vector<uint8_t> block = m_keyboard.emulator().readArea(sim::Area::SettingsBlock);
    block[settings_block::ActiveProfile] = static_cast<uint8_t>(outside);
    m_keyboard.emulator().writeArea(sim::Area::SettingsBlock, 0, block);
    // The first reload finds the change and reports it once; the second finds nothing new and
    // reports nothing, and the state stays on outside in both.
    for (const std::vector<int>& expected : {std::vector<int>{outside}, std::vector<int>{}}) {
        const size_t from = m_listener.events().size();
        const uint64_t id = m_session->send(MakeIntent(Intent::Kind::Reload));
        ASSERT_TRUE(m_listener.waitDone(id));
        EXPECT_EQ(valuesOf(SessionEvent::Kind::ActiveProfile, from), expected);
        EXPECT_EQ(m_session->state().activeProfile, outside);
    }
}

// A listener removed is never called again, even while device threads keep reporting.
TEST_F(SessionTest, NoEventReachesARemovedListener)
{
    open();
    RecordingListener late;
    m_session->addListener(late);
    // Five reloads are queued, so events keep arriving while the listener is removed.
    for (int i = 0; i < 5; ++i)
        m_session->send(MakeIntent(Intent::Kind::Reload));
    m_session->removeListener(late);
    // Taken after removal; anything added later would have reached a removed listener.
    const size_t seen = late.events().size();
    // Waits until the reloads have finished, so any late event would already be recorded.
    ASSERT_TRUE(m_listener.waitFor(
        [&](const std::vector<SessionEvent>&) { return !m_session->state().busy; }));
    EXPECT_EQ(late.events().size(), seen);
}

} // namespace
} // namespace hx1::session
