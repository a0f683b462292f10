/*
 * Exercises the single-instance handover. Each fixture test gets its own temporary folder, and
 * startFirst claims a first instance whose listener records every (message, tag) pair under a
 * mutex and releases the instance when the KILL pair arrives. Later ResolveInstance or
 * DeliverToInstance calls then act as second instances. The tests check the decision kind each
 * call returns, what the first instance received and which files remain in the folder. Other tests
 * cover the same-user peer check, peers served concurrently, a claim that is not yet listening,
 * and the rules a runtime folder must meet before it is used.
 */
#include "shell/single_instance.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <thread>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace hx1 {
namespace {

// The first two values form the pair delivered as OPEN, and the last two are killMessage and
// killTag. The tests below compare received pairs against the same raw numbers, so changing one
// here needs matching edits there.
constexpr InstanceMessages Messages{0x5350, 0x4F50454E, 0x4D4B, 0x4C4C494B};
// Upper bound on each delivery's wait; tests that need a shorter wait pass their own.
constexpr auto Limit = std::chrono::seconds(10);

// A runtime folder of its own per test, and a "first instance" whose handler records what
// other instances deliver; KILL releases the instance as the exit sequence does.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so afterwards name holds the created
        // path.
        char name[] = "/tmp/hx1-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
        // All lock and socket paths derive from this folder, so tests never share files with each
        // other.
        m_places = InstancePlaces::InFolder(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::unique_ptr<SingleInstance> startFirst()
    {
        // An empty command line stands for a plain start with no switches.
        InstanceDecision first = ResolveInstance({}, m_places, Messages, Limit);
        EXPECT_EQ(first.kind, InstanceDecision::Kind::FirstInstance);
        if (!first.instance)
            return nullptr;
        // The raw pointer is captured so the handler can release the instance from inside the
        // listener; moving the unique_ptr out below does not change the object it points to.
        SingleInstance* instance = first.instance.get();
        EXPECT_TRUE(first.instance->listen([this, instance](uint32_t message, uint32_t tag) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.emplace_back(message, tag);
            // Only the KILL pair releases. Releasing before returning means the lock and socket
            // are already gone when the killer gets its answer.
            if (message == Messages.killMessage && tag == Messages.killTag)
                instance->release();
            // The handler's return value goes back to the deliverer as its answer (the test with
            // answer 7 shows this).
            return uint32_t{1};
        }));
        return std::move(first.instance);
    }

    std::vector<std::pair<uint32_t, uint32_t>> received()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Returns a copy taken under the lock, since the listener thread may append while the test
        // reads.
        return m_received;
    }

    std::set<std::string> folderEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::filesystem::path m_folder;
    InstancePlaces m_places;
    std::mutex m_lock;
    std::vector<std::pair<uint32_t, uint32_t>> m_received;
};

TEST_F(SingleInstanceTest, SecondInstanceHandsOverAndLeavesNothingBehind)
{
    auto first = startFirst();
    ASSERT_TRUE(first);
    const auto before = folderEntries();
    // A listening first instance creates exactly these two entries in the folder.
    EXPECT_EQ(before, (std::set<std::string>{"QX52T71C.lock", "QX52T71C.sock"}));

    InstanceDecision second = ResolveInstance({}, m_places, Messages, Limit);
    EXPECT_EQ(second.kind, InstanceDecision::Kind::HandedOver);
    EXPECT_EQ(second.delivery, DeliverResult::Answered);
    EXPECT_FALSE(second.instance);
    // Delivered synchronously: the first instance saw OPEN before the second one returned.
    EXPECT_EQ(received(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x5350, 0x4F50454E}}));
    EXPECT_EQ(folderEntries(), before);
    // An OPEN never releases the first instance; only the KILL pair does.
    EXPECT_FALSE(first->released());
}

TEST_F(SingleInstanceTest, KillEndsTheFirstBeforeTheClientReturns)
{
    // Both spellings must act as kill, so the switch is matched regardless of case.
    for (const char* kill : {"/Kill", "/kill"}) {
        // Each round starts a fresh first instance; the previous one was released by its KILL, so
        // the claim succeeds again.
        m_received.clear();
        auto first = startFirst();
        ASSERT_TRUE(first);
        InstanceDecision killer =
            ResolveInstance(ParseCommandLine({kill}), m_places, Messages, Limit);
        EXPECT_EQ(killer.kind, InstanceDecision::Kind::Killed) << kill;
        EXPECT_EQ(killer.delivery, DeliverResult::Answered) << kill;
        EXPECT_EQ(received(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x4D4B, 0x4C4C494B}}));
        // The first instance had let go of the lock and its socket when the answer came.
        EXPECT_TRUE(first->released());
        EXPECT_FALSE(InstanceRunning(m_places));
        EXPECT_FALSE(std::filesystem::exists(m_places.socketFile));
    }
}

TEST_F(SingleInstanceTest, StartAndKillTogether)
{
    // No instance: "/Kill" finds nothing, "/Start" still takes effect.
    {
        InstanceDecision alone =
            ResolveInstance(ParseCommandLine({"/Kill", "/Start"}), m_places, Messages, Limit);
        // /Kill found nothing to stop, so this start becomes the first instance.
        EXPECT_EQ(alone.kind, InstanceDecision::Kind::FirstInstance);
        // Shows the /Start switch was acted on even though /Kill came first.
        EXPECT_TRUE(alone.autoOpenDone);
        // The decision is destroyed at the end of this scope, which frees the claim so startFirst
        // can become first.
        EXPECT_TRUE(alone.instance);
    }
    // With an instance running "/Kill" acts wherever it stands.
    auto first = startFirst();
    ASSERT_TRUE(first);
    InstanceDecision killer =
        ResolveInstance(ParseCommandLine({"/Start", "/Kill"}), m_places, Messages, Limit);
    // Killed even though /Start comes before /Kill in the arguments.
    EXPECT_EQ(killer.kind, InstanceDecision::Kind::Killed);
    EXPECT_EQ(received(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x4D4B, 0x4C4C494B}}));
}

TEST_F(SingleInstanceTest, AStaleSocketFileIsReplaced)
{
    {
        auto gone = startFirst();
        ASSERT_TRUE(gone);
    }
    // A crashed instance leaves its socket file; the lock went with the process.
    ASSERT_TRUE(std::filesystem::exists(m_places.lockFile));
    {
        // An ordinary file at the socket path stands for what a crashed instance leaves behind.
        std::FILE* f = std::fopen(m_places.socketFile.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    auto first = startFirst();
    ASSERT_TRUE(first);
    // Answered shows the new first instance replaced the leftover file with a live socket.
    EXPECT_EQ(DeliverToInstance(m_places, 0x5350, 0x4F50454E, Limit), DeliverResult::Answered);
}

TEST_F(SingleInstanceTest, NoListenerMeansNoInstance)
{
    EXPECT_FALSE(InstanceRunning(m_places));
    // With no lock holder, the result is NoInstance rather than Failed.
    EXPECT_EQ(DeliverToInstance(m_places, 0x5350, 0x4F50454E, Limit), DeliverResult::NoInstance);
}

TEST(SingleInstancePeers, OnlyTheSameUser)
{
    EXPECT_TRUE(PeerAllowed(1000, 1000));
    EXPECT_TRUE(PeerAllowed(0, 0));
    // Only equal user ids pass; user id 0 is refused too when the ids differ.
    EXPECT_FALSE(PeerAllowed(0, 1000));
    EXPECT_FALSE(PeerAllowed(1001, 1000));
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    auto first = startFirst();
    ASSERT_TRUE(first);
    // Let the other user reach the socket, so only the credential check stands in its way.
    ::chmod(m_folder.c_str(), 0755);
    ::chmod(m_places.socketFile.c_str(), 0777);
    // The child changes its own ids, so the parent keeps root and the listener keeps running
    // there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid must come first, because once the user id drops, the group can no longer be
        // changed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const DeliverResult result =
            DeliverToInstance(m_places, 0x4D4B, 0x4C4C494B, std::chrono::seconds(5));
        ::_exit(result == DeliverResult::Failed ? 0 : result == DeliverResult::Answered ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A refused peer's message never reaches the handler.
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(first->released());
}

// One peer whose message waits (a KILL while a modal box is open, an OPEN before the keyboard is
// known) holds up no other peer.
TEST_F(SingleInstanceTest, EachPeerIsServedWithoutWaitingForAnother)
{
    InstanceDecision first = ResolveInstance({}, m_places, Messages, Limit);
    ASSERT_TRUE(first.instance);
    std::mutex lock;
    std::condition_variable changed;
    bool letGo = false;
    // OPEN messages block in the handler until letGo is set; every other message is answered at
    // once with 7.
    ASSERT_TRUE(first.instance->listen([&](uint32_t message, uint32_t) {
        if (message == 0x5350) {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return letGo; });
        }
        return uint32_t{7};
    }));
    // This thread's OPEN stays held in the handler until after the loop below.
    std::thread waiting([&] {
        uint32_t answer = 0;
        EXPECT_EQ(DeliverToInstance(m_places, 0x5350, 0x4F50454E, Limit, &answer),
                  DeliverResult::Answered);
        EXPECT_EQ(answer, 7u);
    });
    // Each of these must be answered while the OPEN is still held; if peers were served one at a
    // time, they would stall behind it.
    for (int i = 0; i < 3; ++i) {
        uint32_t answer = 0;
        EXPECT_EQ(DeliverToInstance(m_places, 0x5452, 0x50524F46, Limit, &answer),
                  DeliverResult::Answered);
        EXPECT_EQ(answer, 7u);
    }
    {
        // letGo is set under the mutex so the wait predicate cannot miss the change.
        std::lock_guard<std::mutex> hold(lock);
        letGo = true;
    }
    changed.notify_all();
    waiting.join();
}

// A second start during the first one's start-up: the lock is held but nobody listens yet. The
// delivery waits (within its limit) for the socket instead of giving up.
TEST_F(SingleInstanceTest, DeliveryWaitsForAnInstanceThatIsStillStarting)
{
    // A claim that is not yet listening, as during start-up.
    auto claimed = SingleInstance::TryClaim(m_places);
    ASSERT_TRUE(claimed);
    DeliverResult delivered = DeliverResult::NoInstance;
    // The asker starts before listen is called, so its delivery first finds the lock held and no
    // socket.
    std::thread asker(
        [&] { delivered = DeliverToInstance(m_places, 0x5350, 0x4F50454E, Limit); });
    EXPECT_TRUE(claimed->listen([](uint32_t, uint32_t) { return uint32_t{1}; }));
    asker.join();
    EXPECT_EQ(delivered, DeliverResult::Answered);
    // Held, never listening: bounded, and said to have failed.
    auto other = InstancePlaces::InFolder(m_folder, "other");
    auto silent = SingleInstance::TryClaim(other);
    ASSERT_TRUE(silent);
    // With the lock held and only 300 ms allowed, the delivery ends as Failed, not NoInstance.
    EXPECT_EQ(DeliverToInstance(other, 0x5350, 0x4F50454E, std::chrono::milliseconds(300)),
              DeliverResult::Failed);
}

TEST_F(SingleInstanceTest, UpdateIsDeliveredAsCommand32780OrKeptForTheFirstInstance)
{
    // With no instance running, /Update is kept as openUpdate for the first instance itself.
    InstanceDecision alone = ResolveInstance(ParseCommandLine({"/Update"}), m_places, Messages, Limit);
    EXPECT_EQ(alone.kind, InstanceDecision::Kind::FirstInstance);
    EXPECT_TRUE(alone.openUpdate);
    // Frees the claim so startFirst can take it.
    alone.instance.reset();

    auto first = startFirst();
    ASSERT_TRUE(first);
    InstanceDecision second =
        ResolveInstance(ParseCommandLine({"/update"}), m_places, Messages, Limit);
    EXPECT_EQ(second.kind, InstanceDecision::Kind::HandedOver);
    EXPECT_EQ(second.delivery, DeliverResult::Answered);
    // Once the update is handed over, the flag stays unset in this process; the first instance
    // receives the pair below instead.
    EXPECT_FALSE(second.openUpdate);
    EXPECT_EQ(received(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x0111, 32780}}));
}

TEST_F(SingleInstanceTest, KillWaitsForTheInstancesProcessToEnd)
{
    // Forking puts the first instance in another process, so instanceEnded can reflect that
    // process ending.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto claimed = SingleInstance::TryClaim(m_places);
        if (!claimed)
            ::_exit(3);
        SingleInstance* instance = claimed.get();
        claimed->listen([instance](uint32_t message, uint32_t) {
            if (message == 0x4D4B)
                instance->release();
            return uint32_t{1};
        });
        // The handler runs on the listener's thread, so the main thread learns of the release only
        // by polling released().
        while (!instance->released())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // As the program does: the answer goes out before the process ends.
        claimed->shutdown();
        ::_exit(0);
    }
    // The child holds the lock once it is running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 seconds for the socket file, which appears once the child has claimed and
    // started listening.
    while (!std::filesystem::exists(m_places.socketFile) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    InstanceDecision killer = ResolveInstance(ParseCommandLine({"/Kill"}), m_places, Messages, Limit);
    EXPECT_EQ(killer.kind, InstanceDecision::Kind::Killed);
    // The answer is the value returned by the child's listener.
    EXPECT_EQ(killer.answer, 1u);
    EXPECT_TRUE(killer.instanceEnded);
    siginfo_t info{};
    // With WNOHANG, si_pid equals the child only if it had already exited, which proves the kill
    // waited for the process to end.
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG), 0);
    EXPECT_EQ(info.si_pid, child);
}

// One folder-check case: a label, how to create the path and whether the check should accept it.
struct FolderRow {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool usable;
};

TEST(RuntimeFolderCheck, OnlyAPrivateDirectoryOfTheUserIsUsed)
{
    char name[] = "/tmp/hx1-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path base = name;
    const FolderRow rows[] = {
        {"private", [](const auto& p) { ::mkdir(p.c_str(), 0700); }, true},
        {"group may enter", [](const auto& p) { ::mkdir(p.c_str(), 0750); ::chmod(p.c_str(), 0750); }, false},
        {"anyone may write", [](const auto& p) { ::mkdir(p.c_str(), 0777); ::chmod(p.c_str(), 01777); }, false},
        {"a file", [](const auto& p) { std::FILE* f = std::fopen(p.c_str(), "w"); if (f) std::fclose(f); }, false},
        {"a link to a private folder",
         [&](const auto& p) {
             ::mkdir((base / "target").c_str(), 0700);
             // The target itself is private, so the refusal comes from the path being a link.
             std::filesystem::create_directory_symlink(base / "target", p);
         },
         false},
        {"missing", [](const auto&) {}, false},
    };
    // Each row gets its own path, f0, f1 and so on, under base.
    int n = 0;
    for (const FolderRow& row : rows) {
        const auto folder = base / ("f" + std::to_string(n++));
        row.make(folder);
        std::string why;
        EXPECT_EQ(PrivateFolderUsable(folder, ::getuid(), &why), row.usable) << row.name;
        // A reason is given exactly when the folder is unusable.
        EXPECT_EQ(why.empty(), row.usable) << row.name << ": " << why;
    }
    // Another user's folder, whatever its mode.
    const auto mine = base / "mine";
    ::mkdir(mine.c_str(), 0700);
    std::string why;
    // Passing a different uid makes an otherwise private folder count as another user's.
    EXPECT_FALSE(PrivateFolderUsable(mine, ::getuid() + 1, &why));
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
    std::filesystem::remove_all(base);
}

TEST(RuntimeFolderCheck, TheFallbackIsCreatedPrivateAndRefusedWhenNot)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    // The path expected when XDG_RUNTIME_DIR is unset.
    const std::filesystem::path fallback = "/tmp/hx1-" + std::to_string(::getuid());
    struct stat before {};
    const bool existed = ::lstat(fallback.c_str(), &before) == 0;
    std::string why;
    const auto folder = RuntimeFolder(&why);
    // The fallback may survive from earlier runs. If it is absent, or is a directory with no group
    // or other bits, it must be used with mode 0700; otherwise it must be refused with a reason.
    // lstat means a link there does not count as a directory.
    if (!existed || (S_ISDIR(before.st_mode) && (before.st_mode & 077) == 0)) {
        ASSERT_TRUE(folder) << why;
        EXPECT_EQ(*folder, fallback);
        struct stat st {};
        ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
    } else {
        EXPECT_FALSE(folder);
        EXPECT_FALSE(why.empty());
    }
    // Restores the caller's environment; the variable stays unset if it was unset before.
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST_F(SingleInstanceTest, TheLockFileIsNeverFollowedThroughALink)
{
    // The link points to a name that does not exist yet.
    std::filesystem::create_symlink(m_folder / "elsewhere", m_places.lockFile);
    bool unavailable = false;
    EXPECT_FALSE(SingleInstance::TryClaim(m_places, &unavailable));
    EXPECT_TRUE(unavailable);
    // TryClaim neither followed the link nor created its target.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "elsewhere"));
}

} // namespace
} // namespace hx1
