/*
 * Drives the library's exported calls against a keyboard emulated in the same process. Each test
 * sends vendor reports or status words with a check value from velhub::requestCheck, then reads
 * the emulator's counters and what NotificationLog::Callback recorded. Together the tests fix
 * these rules: a wrong check sends nothing; answers and presence changes reach every standing
 * request on a thread of the library's own; short writes are padded; consumer usages go only to
 * the consumer request; and writes on another collection or product are refused.
 */
#include <gtest/gtest.h>

#include "notification_log.h"
#include "sim/emulator.h"
#include "sim/in_process.h"

using namespace velhub::testing;
using hx1::sim::InProcessKeyboard;

namespace {

// Builds a 64-byte vendor request with the report id at byte 0, the command at byte 3 and the
// payload length at byte 4. The emulator's checksum goes low byte first into bytes 1 and 2, and it
// is computed before those two bytes are filled, while they are still zero.
std::array<uint8_t, 64> Frame(uint8_t cmd, uint8_t length = 0)
{
    std::array<uint8_t, 64> r{};
    r[0] = hx1::report::RequestId;
    r[3] = cmd;
    r[4] = length;
    const uint16_t sum = hx1::sim::ReportChecksum(r.data());
    r[1] = static_cast<uint8_t>(sum);
    r[2] = static_cast<uint8_t>(sum >> 8);
    return r;
}

// gtest builds a new fixture, and so a new emulated keyboard, for every test. The log is one
// object for the whole process, so it is cleared before and after each test to keep deliveries
// from leaking between tests.
class Library : public ::testing::Test {
protected:
    void SetUp() override { NotificationLog::instance().clear(); }
    void TearDown() override { NotificationLog::instance().clear(); }

    InProcessKeyboard kb;
    NotificationLog& log = NotificationLog::instance();
};

TEST_F(Library, AllTwelveEntryPointsAreLinked)
{
    // library() returns the table of entry points; every one of the twelve must be linked to a
    // non-null function.
    const auto t = kb.library();
    const void* points[] = {
        reinterpret_cast<const void*>(t.init),
        reinterpret_cast<const void*>(t.end),
        reinterpret_cast<const void*>(t.debug),
        reinterpret_cast<const void*>(t.requestGetDeviceCount),
        reinterpret_cast<const void*>(t.requestAsyncRead),
        reinterpret_cast<const void*>(t.deleteRequestFromUnitId),
        reinterpret_cast<const void*>(t.deleteRequestFromHandle),
        reinterpret_cast<const void*>(t.requestWriteOne),
        reinterpret_cast<const void*>(t.requestWrite),
        reinterpret_cast<const void*>(t.requestStatusWrite),
        reinterpret_cast<const void*>(t.requestStatusGet),
        reinterpret_cast<const void*>(t.requestStatusSetFeature),
    };
    for (const void* p : points)
        EXPECT_NE(p, nullptr);
    EXPECT_GT(t.init(0), 0) << "a second Init keeps the running library";
}

// Each refused call is off from its true check in a different way: plus one, one flipped bit,
// minus one, plus seven, and a bare 1 for the device count. Each must return 0. The emulator
// counters then show that neither a report nor a status word arrived, and the last call, with the
// true check, proves the report itself was acceptable.
TEST_F(Library, CallWithAWrongCheckIsRefusedAndSendsNothing)
{
    const auto report = Frame(hx1::command::BeginSession);
    const uint32_t good = velhub::requestCheck(VendorFilter, nullptr, 0, report.data(), 64);
    const uint32_t listenGood =
        velhub::requestCheck(VendorFilter, &NotificationLog::Callback, VELHUB_TAG_CTRL, nullptr, 0);
    const uint8_t word[2] = {0x05, 0x03};
    const uint32_t ledGood = velhub::requestCheck(StatusFilter, nullptr, 0, word, 2);
    uint32_t handle = 0;

    EXPECT_EQ(RequestWriteOne(&VendorFilter, nullptr, 0, report.data(), 64, good + 1, nullptr), 0);
    EXPECT_EQ(RequestWrite(&VendorFilter, nullptr, 0, report.data(), 64, good ^ 0x100, nullptr), 0);
    EXPECT_EQ(RequestAsyncRead(&VendorFilter, &NotificationLog::Callback, VELHUB_TAG_CTRL,
                               listenGood - 1, &handle),
              0);
    // A refused read leaves the handle it was given at 0.
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(RequestStatusWrite(&StatusFilter, nullptr, 0, word, 2, ledGood + 7, nullptr), 0);
    // Returns 0 even though the emulated keyboard is present, because the check is wrong.
    EXPECT_EQ(RequestGetDeviceCount(&VendorFilter, nullptr, 0, 1, nullptr), 0);
    EXPECT_EQ(kb.emulator().reportsSeen(), 0u);
    EXPECT_EQ(kb.emulator().ledStatusWrites(), 0u);

    EXPECT_EQ(RequestWriteOne(&VendorFilter, nullptr, 0, report.data(), 64, good, nullptr), 1);
    EXPECT_EQ(kb.emulator().reportsSeen(), 1u);
}

TEST_F(Library, AnswerReachesTheStandingRequestOnTheLibrarysThread)
{
    const uint32_t handle = Listen(VendorFilter, VELHUB_TAG_CTRL);
    ASSERT_NE(handle, 0u);
    const auto report = Frame(hx1::command::ReadSettingsBlock, 44);
    ASSERT_EQ(WriteOne(report.data(), 64), 1);
    const auto got =
        log.waitFor(1, [](const Delivered& d) { return d.kind == VELHUB_NOTIFY_INPUT; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, uint32_t{VELHUB_TAG_CTRL});
    EXPECT_EQ(got[0].handle, handle);
    EXPECT_EQ(got[0].length, 64u);
    ASSERT_EQ(got[0].bytes.size(), 64u);
    EXPECT_EQ(got[0].bytes[3], hx1::command::ReadSettingsBlock);
    EXPECT_EQ(got[0].bytes[8 + 11], 0x80) << "settings block byte 11 in answer byte 19";
    // The callback ran on a thread the library started, not on the test's thread that made the
    // write.
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
}

// Only the first 8 bytes are passed. Every frame byte after byte 4 is zero, so padding with zeros
// to 64 rebuilds exactly the frame whose checksum Frame computed.
TEST_F(Library, ShortWriteIsSentAsAFullReport)
{
    Listen(VendorFilter, VELHUB_TAG_CTRL);
    const auto report = Frame(hx1::command::BeginSession);
    ASSERT_EQ(WriteOne(report.data(), 8), 1);
    const auto got =
        log.waitFor(1, [](const Delivered& d) { return d.kind == VELHUB_NOTIFY_INPUT; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes[7], hx1::sim::status::Ok) << "the checksum matched the padded report";
}

TEST_F(Library, PresenceChangesReachEveryStandingRequest)
{
    const uint32_t vendor = Listen(VendorFilter, VELHUB_TAG_CTRL);
    const uint32_t consumer = Listen(ConsumerFilter, VELHUB_TAG_CONS);
    const uint32_t check = velhub::requestCheck(VendorFilter, nullptr, 0, nullptr, 0);
    EXPECT_EQ(RequestGetDeviceCount(&VendorFilter, nullptr, 0, check, nullptr), 1);

    kb.unplug();
    // Unplugging notifies each of the two standing requests once, with length 0 and no bytes. The
    // device count then drops to 0 and vendor writes return 0.
    auto gone = log.waitFor(2, [](const Delivered& d) { return d.kind == VELHUB_NOTIFY_PRESENCE; });
    ASSERT_EQ(gone.size(), 2u);
    for (const auto& d : gone) {
        EXPECT_EQ(d.length, 0u);
        EXPECT_TRUE(d.bytes.empty());
        EXPECT_TRUE(d.handle == vendor || d.handle == consumer);
    }
    EXPECT_EQ(RequestGetDeviceCount(&VendorFilter, nullptr, 0, check, nullptr), 0);
    const auto report = Frame(hx1::command::BeginSession);
    EXPECT_EQ(WriteOne(report.data(), 64), 0) << "nothing to send to";
    EXPECT_EQ(kb.emulator().reportsSeen(), 0u);

    kb.plug();
    // waitFor counts every presence entry in the log, so the two from the unplug plus the two from
    // the plug make four. Entries 2 and 3 are the plug ones and carry length 1.
    auto back = log.waitFor(4, [](const Delivered& d) { return d.kind == VELHUB_NOTIFY_PRESENCE; });
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[2].length, 1u);
    EXPECT_EQ(back[3].length, 1u);
    EXPECT_EQ(RequestGetDeviceCount(&VendorFilter, nullptr, 0, check, nullptr), 1);
}

TEST_F(Library, ConsumerUsageGoesToTheConsumerRequestOnly)
{
    Listen(VendorFilter, VELHUB_TAG_CTRL);
    Listen(ConsumerFilter, VELHUB_TAG_CONS);
    // The first four input deliveries must be these usages in sending order, each under the
    // consumer request's tag, so a copy sent to the vendor request would fail the tag check.
    for (uint16_t usage : {uint16_t{0x02FF}, uint16_t{0x0401}, uint16_t{0x1811}, uint16_t{0x1810}})
        ASSERT_TRUE(kb.sendConsumer(usage));
    const auto got =
        log.waitFor(4, [](const Delivered& d) { return d.kind == VELHUB_NOTIFY_INPUT; });
    ASSERT_EQ(got.size(), 4u);
    const uint16_t expected[] = {0x02FF, 0x0401, 0x1811, 0x1810};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].tag, uint32_t{VELHUB_TAG_CONS});
        EXPECT_EQ(got[i].consumerUsage, expected[i]);
    }
}

TEST_F(Library, DeletedRequestGetsNothingMore)
{
    const uint32_t first = Listen(VendorFilter, VELHUB_TAG_CTRL);
    // Deleting succeeds once; a second delete of the same handle and a delete of handle 0 both
    // return 0.
    EXPECT_EQ(DeleteRequestFromUnitId(first), 1);
    EXPECT_EQ(DeleteRequestFromUnitId(first), 0) << "already gone";
    EXPECT_EQ(DeleteRequestFromUnitId(0), 0);
    // The second request uses the empty tag. Every logged delivery after the write must carry its
    // handle, which shows the deleted first request got nothing.
    const uint32_t second = Listen(VendorFilter, VELHUB_TAG_NONE);
    const auto report = Frame(hx1::command::BeginSession);
    ASSERT_EQ(WriteOne(report.data(), 64), 1);
    ASSERT_EQ(log.waitFor(1, [](const Delivered&) { return true; }).size(), 1u);
    for (const auto& d : log.items())
        EXPECT_EQ(d.handle, second);
    // The second request is removed through the other delete call, which also returns 1.
    EXPECT_EQ(DeleteRequestFromHandle(second), 1);
}

TEST_F(Library, StatusWordReachesTheKeyboard)
{
    const uint8_t word[2] = {0x05, 0x03};
    uint32_t handle = 0;
    // Callback and tag are part of the check here, since the status write is made with them. A
    // successful write returns 1, fills a non-zero handle and leaves the emulator holding the two
    // bytes in the order given.
    const uint32_t check =
        velhub::requestCheck(StatusFilter, &NotificationLog::Callback, VELHUB_TAG_LED, word, 2);
    EXPECT_EQ(RequestStatusWrite(&StatusFilter, &NotificationLog::Callback, VELHUB_TAG_LED, word, 2,
                                 check, &handle),
              1);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(kb.emulator().ledStatus(), (std::array<uint8_t, 2>{0x05, 0x03}));
}

TEST_F(Library, WriteOnTheWrongCollectionIsRefused)
{
    const auto report = Frame(hx1::command::BeginSession);
    // Each check is correct for the filter it is sent with, so the refusals come from the filters
    // themselves: neither the consumer collection nor a vendor filter with a different product id
    // takes a vendor report.
    const uint32_t check = velhub::requestCheck(ConsumerFilter, nullptr, 0, report.data(), 64);
    EXPECT_EQ(RequestWriteOne(&ConsumerFilter, nullptr, 0, report.data(), 64, check, nullptr), 0);
    VelhubFilter other = VendorFilter;
    other.productId = 0x1234;
    const uint32_t otherCheck = velhub::requestCheck(other, nullptr, 0, report.data(), 64);
    EXPECT_EQ(RequestWriteOne(&other, nullptr, 0, report.data(), 64, otherCheck, nullptr), 0);
    EXPECT_EQ(kb.emulator().reportsSeen(), 0u);
}

} // namespace
