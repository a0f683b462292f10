// The link's waits end at once when the program ends, and its sequences keep another
// process's (here: another link's, through the same lock file) out.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "device/commands.h"
#include "device/listener.h"
#include "device/transact.h"
#include "sim/in_process.h"

namespace hx1 {
namespace {

constexpr auto Bound = std::chrono::seconds(30);

// Waits, with a bound, until the emulator has seen `count` reports.
bool WaitForReports(sim::Emulator& emulator, unsigned count)
{
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    while (emulator.reportsSeen() < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(LinkAbort, EndsTheWaitForASilentKeyboardAtOnceAndLaterTransactionsSendNothing)
{
    sim::InProcessKeyboard kb;
    sim::Faults faults;
    faults.loseAnswers = 1000;
    kb.emulator().setFaults(faults);
    // Without the abort a single attempt would wait ten minutes.
    const LinkTiming slow{std::chrono::minutes(10), std::chrono::milliseconds(5),
                          std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    DeviceLink link(kb.library(), slow);
    InputListener listener(link, nullptr, nullptr);
    listener.startAnswerListener();

    auto reading = std::async(std::launch::async, [&] {
        SettingsBlock block{};
        return ReadSettingsBlock(link, block.data());
    });
    ASSERT_TRUE(WaitForReports(kb.emulator(), 1));
    link.abort();
    ASSERT_EQ(reading.wait_for(Bound), std::future_status::ready);
    EXPECT_EQ(reading.get(), result::NoDevice);

    const unsigned seen = kb.emulator().reportsSeen();
    EXPECT_EQ(TestCommand(link), result::NoDevice);
    EXPECT_EQ(kb.emulator().reportsSeen(), seen);
}

TEST(LinkSharing, ASequenceKeepsTheOtherLinksTransactionsOutUntilItEnds)
{
    char name[] = "/tmp/hx1-link-share-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    const std::filesystem::path lockFile = SharedSequenceLockFile(folder);

    sim::InProcessKeyboard kb;
    DeviceLink program(kb.library(), LinkTiming{});
    // The other side stands for hx1ctl: its answers go to the program's listener here, so
    // its own transaction ends without an answer; what counts is when it is sent.
    DeviceLink tool(kb.library(), LinkTiming{std::chrono::milliseconds(20),
                                             std::chrono::milliseconds(5),
                                             std::chrono::milliseconds(1),
                                             std::chrono::milliseconds(1)});
    ASSERT_TRUE(program.shareSequences(lockFile));
    ASSERT_TRUE(tool.shareSequences(lockFile));
    InputListener listener(program, nullptr, nullptr);
    listener.startAnswerListener();

    std::future<int> other;
    {
        auto sequence = program.lockSequence();
        EXPECT_EQ(BeginSession(program), result::Success);
        other = std::async(std::launch::async, [&] { return TestCommand(tool); });
        const uint8_t rate = 2;
        EXPECT_EQ(WriteMemory(program, &rate, 1, 15), result::Success);
        EXPECT_EQ(EndSession(program), result::Success);
        // Only the sequence's three reports reached the keyboard.
        EXPECT_EQ(kb.emulator().reportsSeen(), 3u);
    }
    EXPECT_TRUE(WaitForReports(kb.emulator(), 4));
    ASSERT_EQ(other.wait_for(Bound), std::future_status::ready);
    other.get();
    std::filesystem::remove_all(folder);
}

TEST(LinkSharing, TheLockFileIsNeverFollowedThroughALink)
{
    char name[] = "/tmp/hx1-link-share-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    std::filesystem::create_symlink(folder / "elsewhere", SharedSequenceLockFile(folder));
    sim::InProcessKeyboard kb;
    DeviceLink link(kb.library(), LinkTiming{});
    EXPECT_FALSE(link.shareSequences(SharedSequenceLockFile(folder)));
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace hx1
