/*
 * Tests DeviceLink::Transact and the command functions built on it against a scripted keyboard.
 * The fixture's start creates the link with a chosen timing and starts the answer listener,
 * without which no answer reaches the link. Tests cover how requests are sized to 64 bytes, the
 * no-device result, how each kind of bad answer is retried and mapped to a result code, how
 * answers are cut to the caller's capacity, and that transactions from several threads or outside
 * a held sequence never interleave.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/commands.h"
#include "device/listener.h"
#include "device/transact.h"
#include "support/scripted_exchange.h"

namespace hx1 {
namespace {

using test::Any;
using test::Bytes;
using test::ScriptedExchange;

// Attempts that time out (noReply) wait this long; answers that do come arrive well within it.
const LinkTiming MixedTiming{std::chrono::milliseconds(300), std::chrono::milliseconds(5),
                             std::chrono::milliseconds(1), std::chrono::milliseconds(1)};

class TransactTest : public ::testing::Test {
protected:
    // The link is built first because the listener takes it by reference.
    void start(const LinkTiming& timing)
    {
        link = std::make_unique<DeviceLink>(kb.library(), timing);
        listener = std::make_unique<InputListener>(*link, nullptr, nullptr);
        listener->startAnswerListener();
    }
    void TearDown() override
    {
        // The listener goes first because it refers to the link; resetting the link first would
        // leave it dangling.
        listener.reset();
        link.reset();
    }

    ScriptedExchange kb;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<InputListener> listener;
};

TEST_F(TransactTest, EightByteRequestIsSentAsSixtyFourWithZerosAfterByte7)
{
    // Bytes 1-2 are arbitrary rather than a checksum, so the scripted match uses noChecksum. The
    // request must arrive as these 8 bytes followed by 56 zeros.
    const uint8_t request[8] = {4, 0x12, 0x34, command::TestCommand, 0, 0, 0, 0};
    test::Pattern whole(request, request + 8);
    whole.resize(64, 0);
    kb.expect(whole).noChecksum().reply();
    start(test::ShortTiming);
    std::array<uint8_t, 64> answer{};
    size_t received = 0;
    EXPECT_EQ(link->Transact(request, sizeof request, answer.data(), answer.size(), &received), 1);
    EXPECT_EQ(received, 64u);
}

TEST_F(TransactTest, LongerRequestIsCutAfterSixtyFourBytes)
{
    std::array<uint8_t, 80> request{};
    request.fill(0xAB);
    // Only the first 64 of the 80 bytes are expected on the wire.
    kb.expect(test::Pattern(64, 0xAB)).noChecksum().reply();
    start(test::ShortTiming);
    std::array<uint8_t, 64> answer{};
    EXPECT_EQ(link->Transact(request.data(), request.size(), answer.data(), 64, nullptr), 1);
}

TEST_F(TransactTest, NoKeyboardGivesZeroAndSendsNothing)
{
    kb.setDeviceCount(0);
    start(test::ShortTiming);
    const CommandReport r = CommandReport::request(command::TestCommand, 0, 0);
    std::array<uint8_t, 64> answer{};
    size_t received = 99;
    // With no device, the call gives 0, resets received from 99 to 0, and sends nothing.
    // TestCommand behaves the same way.
    EXPECT_EQ(link->Transact(r.bytes.data(), 64, answer.data(), 64, &received), 0);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(kb.sentCount(), 0u);
    EXPECT_EQ(TestCommand(*link), 0);
    EXPECT_EQ(kb.sentCount(), 0u);
}

// How the keyboard answers each attempt.
enum class Attempt { Good, Silent, WrongEcho, StatusFE, StatusFF, Refused, TooShort };

// One scripted scenario: how the keyboard treats each attempt, what Transact returns, what
// TestCommand returns on the same script, and the status byte Transact leaves in answer byte 7.
struct RetryCase {
    const char* name;
    std::vector<Attempt> attempts;
    int transactResult;
    int commandResult; // TestCommand on the same script
    uint8_t answerStatus;
};

class TransactRetryTest : public TransactTest, public ::testing::WithParamInterface<RetryCase> {
protected:
    void script()
    {
        // Queues one TestCommand expectation per attempt in the case. A short report is scripted
        // as a raw four-byte reply.
        for (Attempt a : GetParam().attempts) {
            auto& step = kb.expect(test::requestHeader(command::TestCommand, 0, 0));
            switch (a) {
            case Attempt::Good:
                step.reply(0x00);
                break;
            case Attempt::Silent:
                step.noReply();
                break;
            case Attempt::WrongEcho:
                step.wrongEcho(command::BeginSession);
                break;
            case Attempt::StatusFE:
                step.reply(0xFE);
                break;
            case Attempt::StatusFF:
                step.reply(0xFF);
                break;
            case Attempt::Refused:
                step.refuse();
                break;
            case Attempt::TooShort:
                step.replyRaw({4, 0, 0, command::TestCommand});
                break;
            }
        }
    }
};

TEST_P(TransactRetryTest, ResultAndNumberOfSends)
{
    const RetryCase& c = GetParam();
    // Short reports count as silence, so attempts with no usable answer need the longer timing.
    // All silent uses TimeoutTiming, a mix uses MixedTiming (300 ms), and none uses ShortTiming.
    const auto silent = [](Attempt a) { return a == Attempt::Silent || a == Attempt::TooShort; };
    const bool allSilent = std::all_of(c.attempts.begin(), c.attempts.end(), silent);
    const bool anySilent = std::any_of(c.attempts.begin(), c.attempts.end(), silent);
    start(allSilent ? test::TimeoutTiming : anySilent ? MixedTiming : test::ShortTiming);

    script();
    const CommandReport r = CommandReport::request(command::TestCommand, 0, 0);
    std::array<uint8_t, 64> answer{};
    size_t received = 0;
    EXPECT_EQ(link->Transact(r.bytes.data(), 64, answer.data(), 64, &received), c.transactResult);
    // The number of sends equals the number of scripted attempts. A refused send stops after one,
    // and an FE or FF status is retried until three attempts are used.
    EXPECT_EQ(kb.sentCount(), c.attempts.size());
    // On success, byte 7 holds the last attempt's status. On failure, received is left at 0.
    if (c.transactResult == 1)
        EXPECT_EQ(answer[7], c.answerStatus);
    else
        EXPECT_EQ(received, 0u);

    // The same script again for TestCommand. It sends as often as Transact did, but maps a final
    // FE status to -103 and FF to -102 where Transact returns 1.
    script();
    EXPECT_EQ(TestCommand(*link), c.commandResult);
    EXPECT_EQ(kb.sentCount(), 2 * c.attempts.size());
}

using A = Attempt;
INSTANTIATE_TEST_SUITE_P(
    Attempts, TransactRetryTest,
    ::testing::Values(
        RetryCase{"GoodFirst", {A::Good}, 1, 1, 0x00},
        RetryCase{"ThreeTimeOuts", {A::Silent, A::Silent, A::Silent}, -2, -2, 0},
        RetryCase{"GoodOnSecond", {A::Silent, A::Good}, 1, 1, 0x00},
        RetryCase{"ThreeWrongEchoes", {A::WrongEcho, A::WrongEcho, A::WrongEcho}, -2, -2, 0},
        RetryCase{"WrongEchoThenGood", {A::WrongEcho, A::Good}, 1, 1, 0x00},
        RetryCase{"ThreeFE", {A::StatusFE, A::StatusFE, A::StatusFE}, 1, -103, 0xFE},
        RetryCase{"ThreeFF", {A::StatusFF, A::StatusFF, A::StatusFF}, 1, -102, 0xFF},
        RetryCase{"FEThenGood", {A::StatusFE, A::Good}, 1, 1, 0x00},
        RetryCase{"FFThenFEThenGood", {A::StatusFF, A::StatusFE, A::Good}, 1, 1, 0x00},
        RetryCase{"SendRefused", {A::Refused}, -1, -1, 0},
        RetryCase{"ShortReportsAreNoAnswer", {A::TooShort, A::TooShort, A::TooShort}, -2, -2, 0}),
    [](const ::testing::TestParamInfo<RetryCase>& p) { return std::string(p.param.name); });

TEST_F(TransactTest, AnswerLongerThanCapacityIsCutToCapacity)
{
    Bytes raw(64);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(0x40 + i);
    raw[3] = command::TestCommand;
    raw[7] = 0;
    kb.expect(test::requestHeader(command::TestCommand, 0, 0)).replyRaw(raw);
    start(test::ShortTiming);
    const CommandReport r = CommandReport::request(command::TestCommand, 0, 0);
    std::array<uint8_t, 24> answer;
    answer.fill(0xEE);
    size_t received = 0;
    // A capacity of 16 inside a 24-byte buffer. Exactly 16 bytes are copied, and byte 16 keeps its
    // 0xEE fill.
    EXPECT_EQ(link->Transact(r.bytes.data(), 64, answer.data(), 16, &received), 1);
    EXPECT_EQ(received, 16u);
    EXPECT_EQ(answer[15], raw[15]);
    EXPECT_EQ(answer[16], 0xEE) << "written beyond the capacity";
}

TEST_F(TransactTest, ReportedLengthBeyondSixtyFourNeverOverrunsTheAnswerBuffer)
{
    // A 300-byte raw reply. The copy stops at 64 even though the buffer holds 80.
    Bytes raw(300, 0x77);
    raw[3] = command::TestCommand;
    raw[7] = 0;
    kb.expect(test::requestHeader(command::TestCommand, 0, 0)).replyRaw(raw);
    start(test::ShortTiming);
    const CommandReport r = CommandReport::request(command::TestCommand, 0, 0);
    std::array<uint8_t, 80> answer;
    answer.fill(0xEE);
    size_t received = 0;
    EXPECT_EQ(link->Transact(r.bytes.data(), 64, answer.data(), answer.size(), &received), 1);
    EXPECT_EQ(received, 64u);
    EXPECT_EQ(answer[64], 0xEE);
}

TEST_F(TransactTest, TransactionStartedWhileAnotherWaitsSendsOnlyAfterItsAnswer)
{
    // The BeginSession answer is held until releaseHeld, which keeps the first transaction
    // waiting.
    kb.expect(test::requestHeader(command::BeginSession, 0, 0)).reply().holdAnswer();
    kb.expect(test::requestHeader(command::EndSession, 0, 0)).reply();
    start(test::ShortTiming);

    std::atomic<int> first{99};
    std::atomic<int> second{99};
    std::thread a([&] { first = BeginSession(*link); });
    ASSERT_TRUE(kb.waitForSent(1));
    std::thread b([&] {
        const CommandReport r = CommandReport::request(command::EndSession, 0, 0);
        std::array<uint8_t, 64> answer{};
        second = link->Transact(r.bytes.data(), 64, answer.data(), 64, nullptr);
    });
    // The second transaction has asked for the device count once it is under way.
    EXPECT_TRUE(kb.waitForCalls("RequestGetDeviceCount", 2));
    // While the first answer is outstanding the second request stays back, however long.
    EXPECT_FALSE(kb.waitForSent(2, std::chrono::milliseconds(100)));
    kb.releaseHeld();
    a.join();
    b.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    const auto sent = kb.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[3], command::BeginSession);
    const auto deliveries = kb.deliverySequences();
    ASSERT_FALSE(deliveries.empty());
    // Sequence numbers order sends and deliveries on one scale, so the second send must come after
    // the first delivery.
    EXPECT_GT(sent[1].sequence, deliveries[0])
        << "the second request went out before the first answer arrived";
}

TEST_F(TransactTest, TwoThreadsTransactingAtOnceNeverMixAnswers)
{
    constexpr int PerThread = 25;
    // The keyboard answers each read with its address in the first two data bytes.
    kb.expect({4, Any, Any, command::ReadMemory})
        .respondWith([](const test::Report64& request) {
            const test::Report64 a = test::answerTo(request, 0, {request[5], request[6]});
            return Bytes(a.begin(), a.end());
        })
        .repeat(2 * PerThread);
    start(test::ShortTiming);

    std::atomic<int> mixed{0};
    std::atomic<int> failed{0};
    auto worker = [&](uint16_t base) {
        for (int i = 0; i < PerThread; ++i) {
            const uint16_t address = static_cast<uint16_t>(base + i);
            std::array<uint8_t, 56> data{};
            // A failed read and an answer carrying another thread's address are counted
            // separately.
            if (ReadMemory(*link, data.data(), 2, address) != 1)
                ++failed;
            else if ((data[0] | (data[1] << 8)) != address)
                ++mixed;
        }
    };
    // Distinct address ranges, 0x100 and 0x200, so the two threads' answers can never look alike.
    std::thread a(worker, uint16_t{0x100});
    std::thread b(worker, uint16_t{0x200});
    a.join();
    b.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mixed, 0);
}

TEST_F(TransactTest, SequenceLockKeepsAnotherThreadsTransactionOutOfTheSequence)
{
    kb.expect(test::requestHeader(command::BeginSession, 0, 0)).reply();
    kb.expect(test::requestHeader(command::WriteMemory, 1, 15)).reply();
    kb.expect(test::requestHeader(command::EndSession, 0, 0)).reply();
    // TestCommand is scripted after the whole sequence, so the other thread's request only matches
    // if it is sent after EndSession.
    kb.expect(test::requestHeader(command::TestCommand, 0, 0)).reply();
    start(test::ShortTiming);

    std::thread other;
    {
        // The sequence lock is held until the end of this block, so the TestCommand started inside
        // it must wait for EndSession.
        auto sequence = link->lockSequence();
        EXPECT_EQ(BeginSession(*link), 1);
        other = std::thread([&] { EXPECT_EQ(TestCommand(*link), 1); });
        // The other thread is under way once it asked for the device count.
        EXPECT_TRUE(kb.waitForCalls("RequestGetDeviceCount", 2));
        const uint8_t rate = 2;
        EXPECT_EQ(WriteMemory(*link, &rate, 1, 15), 1);
        EXPECT_EQ(EndSession(*link), 1);
    }
    other.join();
}

} // namespace
} // namespace hx1
