#include "shell/single_instance.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace hx1 {
namespace {

constexpr InstanceMessages Messages{0x5350, 0x4F50454E, 0x4D4B, 0x4C4C494B};
constexpr auto Limit = std::chrono::seconds(10);

// A runtime folder of its own per test, and a "first instance" whose handler records what
// other instances deliver; KILL releases the instance as the exit sequence does.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/hx1-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
        m_places = InstancePlaces::InFolder(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::unique_ptr<SingleInstance> startFirst()
    {
        InstanceDecision first = ResolveInstance({}, m_places, Messages, Limit);
        EXPECT_EQ(first.kind, InstanceDecision::Kind::FirstInstance);
        if (!first.instance)
            return nullptr;
        SingleInstance* instance = first.instance.get();
        EXPECT_TRUE(first.instance->listen([this, instance](uint32_t message, uint32_t tag) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.emplace_back(message, tag);
            if (message == Messages.killMessage && tag == Messages.killTag)
                instance->release();
            return uint32_t{1};
        }));
        return std::move(first.instance);
    }

    std::vector<std::pair<uint32_t, uint32_t>> received()
    {
        std::lock_guard<std::mutex> lock(m_lock);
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
    EXPECT_EQ(before, (std::set<std::string>{"QX52T71C.lock", "QX52T71C.sock"}));

    InstanceDecision second = ResolveInstance({}, m_places, Messages, Limit);
    EXPECT_EQ(second.kind, InstanceDecision::Kind::HandedOver);
    EXPECT_EQ(second.delivery, DeliverResult::Answered);
    EXPECT_FALSE(second.instance);
    // Delivered synchronously: the first instance saw OPEN before the second one returned.
    EXPECT_EQ(received(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x5350, 0x4F50454E}}));
    EXPECT_EQ(folderEntries(), before);
    EXPECT_FALSE(first->released());
}

TEST_F(SingleInstanceTest, KillEndsTheFirstBeforeTheClientReturns)
{
    for (const char* kill : {"/Kill", "/kill"}) {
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
        EXPECT_EQ(alone.kind, InstanceDecision::Kind::FirstInstance);
        EXPECT_TRUE(alone.autoOpenDone);
        EXPECT_TRUE(alone.instance);
    }
    // With an instance running "/Kill" acts wherever it stands.
    auto first = startFirst();
    ASSERT_TRUE(first);
    InstanceDecision killer =
        ResolveInstance(ParseCommandLine({"/Start", "/Kill"}), m_places, Messages, Limit);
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
        std::FILE* f = std::fopen(m_places.socketFile.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    auto first = startFirst();
    ASSERT_TRUE(first);
    EXPECT_EQ(DeliverToInstance(m_places, 0x5350, 0x4F50454E, Limit), DeliverResult::Answered);
}

TEST_F(SingleInstanceTest, NoListenerMeansNoInstance)
{
    EXPECT_FALSE(InstanceRunning(m_places));
    EXPECT_EQ(DeliverToInstance(m_places, 0x5350, 0x4F50454E, Limit), DeliverResult::NoInstance);
}

TEST(SingleInstancePeers, OnlyTheSameUser)
{
    EXPECT_TRUE(PeerAllowed(1000, 1000));
    EXPECT_TRUE(PeerAllowed(0, 0));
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
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(first->released());
}

} // namespace
} // namespace hx1
