/*
 * These tests check the device command functions against a scripted keyboard. Each test lists the
 * requests it expects (command, length, little-endian address and, where given, data) together
 * with their replies, then calls the command and checks its result and the bytes it copied.
 * Transfers are split into chunks of at most 56 bytes. A result of 1 means success; device status
 * 0xFF gives -102 and 0xFE gives -103, each after three tries; a bad profile index gives -201
 * before any traffic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
#include "support/scripted_exchange.h"

namespace hx1 {
namespace {

using test::Bytes;
using test::ScriptedExchange;

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override { start(test::ShortTiming); }
    // The listener is built on the link, so it is destroyed before the link is replaced. Otherwise
    // it would briefly refer to a destroyed link.
    void start(const LinkTiming& timing)
    {
        listener.reset();
        link = std::make_unique<DeviceLink>(kb.library(), timing);
        listener = std::make_unique<InputListener>(*link, nullptr, nullptr);
        listener->startAnswerListener();
    }
    // Same order as in start: the listener goes before the link it was built on.
    void TearDown() override
    {
        listener.reset();
        link.reset();
    }

    // Data bytes that tell chunk i apart: byte j of chunk i is i * 16 + j.
    static Bytes chunkData(size_t i, size_t n)
    {
        Bytes d(n);
        for (size_t j = 0; j < n; ++j)
            d[j] = static_cast<uint8_t>(i * 16 + j);
        return d;
    }

    ScriptedExchange kb;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<InputListener> listener;
};

// base is the address of the first chunk, total is the byte count over all chunks, and run calls
// the function under test with the link and the destination.
struct ChunkedReadCase {
    const char* name;
    uint8_t command;
    uint16_t base;
    size_t total;
    std::function<int(DeviceLink&, uint8_t*)> run;
};

class ChunkedReadTest : public CommandsTest,
                        public ::testing::WithParamInterface<ChunkedReadCase> {};

TEST_P(ChunkedReadTest, ChunkAddressesLengthsAndAssembledData)
{
    const ChunkedReadCase& c = GetParam();
    Bytes expected;
    size_t i = 0;
    // For example, total 378 gives six 56-byte chunks at base + 0 … base + 280 and a seventh of 42
    // bytes at base + 336. Total 57 gives 56 bytes and then 1 byte at base + 56.
    for (size_t o = 0; o < c.total; o += 56, ++i) {
        const size_t chunk = std::min<size_t>(56, c.total - o);
        const Bytes data = chunkData(i, chunk);
        expected.insert(expected.end(), data.begin(), data.end());
        kb.expect(test::requestHeader(c.command, static_cast<uint8_t>(chunk),
                                      static_cast<uint16_t>(c.base + o)))
            .reply(0, data);
    }
    // Eight guard bytes of 0xEE after the data catch any write beyond total.
    Bytes destination(c.total + 8, 0xEE);
    EXPECT_EQ(c.run(*link, destination.data()), 1);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + c.total), expected);
    EXPECT_EQ(destination[c.total], 0xEE) << "written beyond the destination";
}

// The key tables are 378 bytes each, and profile p's table starts at p × 378 (profile 1 at 378,
// profile 2 at 756). The default table and the macro area start at 0. The macro sizes 16, 57 and
// 112 cover one partial chunk, one full chunk plus one byte, and exactly two full chunks.
INSTANTIATE_TEST_SUITE_P(
    Reads, ChunkedReadTest,
    ::testing::Values(
        ChunkedReadCase{"KeyTableProfile1", command::ReadKeyTable, 378, 378,
                        [](DeviceLink& l, uint8_t* d) { return ReadKeyTable(l, d, 1); }},
        ChunkedReadCase{"KeyTableProfile2", command::ReadKeyTable, 756, 378,
                        [](DeviceLink& l, uint8_t* d) { return ReadKeyTable(l, d, 2); }},
        ChunkedReadCase{"DefaultKeyTable", command::ReadDefaultKeyTable, 0, 378,
                        [](DeviceLink& l, uint8_t* d) { return ReadDefaultKeyTable(l, d); }},
        ChunkedReadCase{"MacroArea16", command::ReadMacroArea, 0, 16,
                        [](DeviceLink& l, uint8_t* d) { return ReadMacroArea(l, d, 16); }},
        ChunkedReadCase{"MacroArea57", command::ReadMacroArea, 0, 57,
                        [](DeviceLink& l, uint8_t* d) { return ReadMacroArea(l, d, 57); }},
        ChunkedReadCase{"MacroArea112", command::ReadMacroArea, 0, 112,
                        [](DeviceLink& l, uint8_t* d) { return ReadMacroArea(l, d, 112); }}),
    [](const ::testing::TestParamInfo<ChunkedReadCase>& p) { return std::string(p.param.name); });

// 378 is 0x017A, sent low byte first. The following chunks step by 56 up to 714, and 714 + 42 =
// 756 ends the table.
TEST_F(CommandsTest, KeyTableOfProfile1StartsAt0x017AAndEndsWith42Bytes)
{
    // The wire facts spelled out: first chunk bytes 5-6 = 0x7A 0x01, last chunk 42 at 714.
    kb.expect({4, test::Any, test::Any, command::ReadKeyTable, 56, 0x7A, 0x01, 0})
        .reply()
        .repeat(1);
    for (int a : {434, 490, 546, 602, 658})
        kb.expect(test::requestHeader(command::ReadKeyTable, 56, static_cast<uint16_t>(a))).reply();
    kb.expect(test::requestHeader(command::ReadKeyTable, 42, 714)).reply();
    KeyTableBytes table{};
    EXPECT_EQ(ReadKeyTable(*link, table.data(), 1), 1);
}

// Profile 2 starts at 756, and each of the seven requests must carry exactly its slice of the
// source.
TEST_F(CommandsTest, WriteKeyTableCarriesEachChunkOfTheSource)
{
    KeyTableBytes table;
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i * 7);
    for (size_t o = 0; o < 378; o += 56) {
        const size_t chunk = std::min<size_t>(56, 378 - o);
        kb.expect(test::requestWithData(test::requestHeader(command::WriteKeyTable,
                                                            static_cast<uint8_t>(chunk),
                                                            static_cast<uint16_t>(756 + o)),
                                        Bytes(table.begin() + o, table.begin() + o + chunk)))
            .reply();
    }
    EXPECT_EQ(WriteKeyTable(*link, table.data(), 2), 1);
}

// The first chunk is accepted. The second is refused three times, so four requests go out in all,
// -103 is returned, and no later chunk is sent.
TEST_F(CommandsTest, FailedSecondChunkStopsTheWriteAfterOneChunk)
{
    KeyTableBytes table{};
    kb.expect(test::requestHeader(command::WriteKeyTable, 56, 0)).reply();
    // Transact tries the refused chunk three times before passing the status up.
    kb.expect(test::requestHeader(command::WriteKeyTable, 56, 56)).reply(0xFE).repeat(3);
    EXPECT_EQ(WriteKeyTable(*link, table.data(), 0), -103);
    EXPECT_EQ(kb.sentCount(), 4u);
}

// The chunk read before the failure stays in the destination, and byte 56 onward is left
// untouched.
TEST_F(CommandsTest, FailedReadChunkKeepsTheEarlierChunks)
{
    Bytes table(378, 0xEE);
    kb.expect(test::requestHeader(command::ReadDefaultKeyTable, 56, 0)).reply(0, chunkData(1, 56));
    kb.expect(test::requestHeader(command::ReadDefaultKeyTable, 56, 56)).reply(0xFF).repeat(3);
    EXPECT_EQ(ReadDefaultKeyTable(*link, table.data()), -102);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 56), chunkData(1, 56));
    EXPECT_EQ(table[56], 0xEE);
}

// Profiles 3, 4 and -1 are rejected before anything is sent, without even asking the library for a
// device count.
TEST_F(CommandsTest, ProfileIndexOutOfRangeGivesMinus201WithoutTraffic)
{
    KeyTableBytes table{};
    for (int p : {3, 4, -1}) {
        EXPECT_EQ(WriteKeyTable(*link, table.data(), p), -201) << p;
        EXPECT_EQ(ReadKeyTable(*link, table.data(), p), -201) << p;
    }
    EXPECT_EQ(kb.sentCount(), 0u);
    const auto calls = kb.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RequestGetDeviceCount"), 0)
        << "the device count was asked";
}

// A zero length needs no buffer: null pointers still give success and no requests.
TEST_F(CommandsTest, EmptyMacroAreaTransfersSucceedWithoutTraffic)
{
    EXPECT_EQ(ReadMacroArea(*link, nullptr, 0), 1);
    EXPECT_EQ(WriteMacroArea(*link, nullptr, 0), 1);
    EXPECT_EQ(kb.sentCount(), 0u);
}

// 57 bytes become a 56-byte chunk at 0 and a 1-byte chunk at 56.
TEST_F(CommandsTest, WriteMacroAreaOf57BytesIsTwoChunks)
{
    Bytes area(57);
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<uint8_t>(200 - i);
    kb.expect(test::requestWithData(test::requestHeader(command::WriteMacroArea, 56, 0),
                                    Bytes(area.begin(), area.begin() + 56)))
        .reply();
    kb.expect(test::requestWithData(test::requestHeader(command::WriteMacroArea, 1, 56),
                                    Bytes(area.begin() + 56, area.end())))
        .reply();
    EXPECT_EQ(WriteMacroArea(*link, area.data(), area.size()), 1);
}

// The request asks for 2 bytes, yet all 56 answer bytes land in the destination, so callers must
// pass a 56-byte buffer.
TEST_F(CommandsTest, ReadMemoryOfTwoBytesStillCopiesAllFiftySix)
{
    kb.expect(test::requestHeader(command::ReadMemory, 2, 84)).reply(0, chunkData(2, 56));
    std::array<uint8_t, 56> destination{};
    EXPECT_EQ(ReadMemory(*link, destination.data(), 2, 84), 1);
    EXPECT_EQ(Bytes(destination.begin(), destination.end()), chunkData(2, 56));
}

// The report stops after two data bytes. The whole 56-byte destination is still written, with zero
// where no data arrived, so none of the 0xEE fill survives.
TEST_F(CommandsTest, ShortAnswerNeverReadsBeyondWhatArrived)
{
    // Echo and status are right, but the report ends after byte 9; the rest reads as zero.
    kb.expect(test::requestHeader(command::ReadMemory, 56, 0))
        .replyRaw({4, 0, 0, command::ReadMemory, 200, 0, 0, 0, 0x11, 0x22});
    std::array<uint8_t, 56> destination;
    destination.fill(0xEE);
    EXPECT_EQ(ReadMemory(*link, destination.data(), 56, 0), 1);
    EXPECT_EQ(destination[0], 0x11);
    EXPECT_EQ(destination[1], 0x22);
    EXPECT_EQ(destination[2], 0x00);
    EXPECT_EQ(destination[55], 0x00);
}

// With length 0 and a null source, the request carries no data bytes. With length 3, it carries
// the three source bytes.
TEST_F(CommandsTest, WriteMemoryCopiesSourceOnlyWhenLengthIsPositive)
{
    kb.expect(test::requestWithData(test::requestHeader(command::WriteMemory, 0, 57), {})).reply();
    kb.expect(test::requestWithData(test::requestHeader(command::WriteMemory, 3, 47),
                                    {0x10, 0x20, 0x30}))
        .reply();
    EXPECT_EQ(WriteMemory(*link, nullptr, 0, 57), 1);
    const uint8_t colour[3] = {0x10, 0x20, 0x30};
    EXPECT_EQ(WriteMemory(*link, colour, 3, 47), 1);
}

// 542 is 0x021E, so the header bytes 5 and 6 are 0x1E and 0x02. The colours are written there and
// then read back from the same address.
TEST_F(CommandsTest, KeyColoursOfSlot10InProfile1GoToAddress542)
{
    const uint8_t rgb[3] = {0xFF, 0x00, 0x80};
    kb.expect(test::requestWithData(
                  {4, test::Any, test::Any, command::WriteKeyColours, 3, 0x1E, 0x02, 0},
                  {0xFF, 0x00, 0x80}))
        .reply();
    kb.expect(test::requestHeader(command::ReadKeyColours, 3, 542)).reply(0, {0xFF, 0x00, 0x80});
    EXPECT_EQ(WriteKeyColours(*link, rgb, 3, 10, 1), 1);
    std::array<uint8_t, 56> back{};
    EXPECT_EQ(ReadKeyColours(*link, back.data(), 3, 10, 1), 1);
    EXPECT_EQ(back[2], 0x80);
}

// The answer holds 56 data bytes with 0x99 after the first 44, and the read must equal the block,
// so only those 44 bytes are copied. The write then sends all 44 back.
TEST_F(CommandsTest, SettingsBlockReadCopiesBytes8To51AndWriteSendsAll44)
{
    SettingsBlock block;
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    Bytes answerData(block.begin(), block.end());
    answerData.resize(56, 0x99);
    kb.expect(test::requestHeader(command::ReadSettingsBlock, 44, 0)).reply(0, answerData);
    kb.expect(test::requestWithData(test::requestHeader(command::WriteSettingsBlock, 44, 0),
                                    Bytes(block.begin(), block.end())))
        .reply();
    SettingsBlock read;
    read.fill(0);
    EXPECT_EQ(ReadSettingsBlock(*link, read.data()), 1);
    EXPECT_EQ(read, block);
    EXPECT_EQ(WriteSettingsBlock(*link, read.data()), 1);
}

struct StatusCase {
    uint8_t status;
    int result;
};

class StatusMappingTest : public CommandsTest, public ::testing::WithParamInterface<StatusCase> {};

// A successful status is answered once. A failing one is scripted three times for the retries, and
// the destination keeps its 0xEE fill.
TEST_P(StatusMappingTest, ReadSettingsBlockUsesTheDataOnlyOnSuccess)
{
    const StatusCase c = GetParam();
    kb.expect(test::requestHeader(command::ReadSettingsBlock, 44, 0))
        .reply(c.status, Bytes(56, 0x42))
        .repeat(c.result == 1 ? 1 : 3);
    SettingsBlock block;
    block.fill(0xEE);
    EXPECT_EQ(ReadSettingsBlock(*link, block.data()), c.result);
    EXPECT_EQ(block[0], c.result == 1 ? 0x42 : 0xEE);
}

// The statuses 0x00, 0x01, 0x80 and 0xFD all count as success; only 0xFE and 0xFF fail.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusMappingTest,
                         ::testing::Values(StatusCase{0x00, 1}, StatusCase{0x01, 1},
                                           StatusCase{0x80, 1}, StatusCase{0xFD, 1},
                                           StatusCase{0xFE, -103}, StatusCase{0xFF, -102}));

// start() rebuilds the link with a 40 ms end-session pause. The request must leave no sooner than
// 40 ms after the call.
TEST_F(CommandsTest, EndSessionReachesTheKeyboardAfterItsPause)
{
    LinkTiming timing = test::ShortTiming;
    timing.endSessionPause = std::chrono::milliseconds(40);
    start(timing);
    kb.expect(test::requestHeader(command::EndSession, 0, 0)).reply();
    const auto called = std::chrono::steady_clock::now();
    EXPECT_EQ(EndSession(*link), 1);
    ASSERT_EQ(kb.sentCount(), 1u);
    EXPECT_GE(kb.sent()[0].at - called, timing.endSessionPause);
}

// Each of these sends a header with length 0, address 0 and no data.
TEST_F(CommandsTest, SimpleCommandsSendOnlyTheirNumber)
{
    for (uint8_t c : {command::BeginSession, command::EndSession, command::TestCommand})
        kb.expect(test::requestWithData(test::requestHeader(c, 0, 0), {})).reply();
    EXPECT_EQ(BeginSession(*link), 1);
    EXPECT_EQ(EndSession(*link), 1);
    EXPECT_EQ(TestCommand(*link), 1);
}

// The boot-mode request has no checksum and gets no answer. The result is the send result: 1 when
// it was sent, 0 when the send was refused.
TEST_F(CommandsTest, EnterBootModeReturnsTheSendResultWithoutWaiting)
{
    const test::Pattern boot = test::bootModeRequest();
    kb.expect(boot).noChecksum().noReply();
    kb.expect(boot).noChecksum().refuse();
    EXPECT_EQ(EnterBootMode(*link), 1);
    EXPECT_EQ(EnterBootMode(*link), 0);
}

} // namespace
} // namespace hx1
