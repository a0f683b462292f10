/*
 * Checks that the hidraw backend, chosen through VELHUB_DEVICE with no keyboard attached, still
 * initialises, counts no devices, accepts standing reads, returns 0 from vendor and status writes
 * and ends exactly once. It also checks that an unrecognised backend name makes Init return 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "notification_log.h"

using namespace velhub::testing;

namespace {

// The build machine has no HX-1 attached: the real backend must start, count none, refuse
// writes and stop again.
TEST(HidrawBackend, WithoutKeyboardCountsNoneAndRefusesWrites)
{
    // Set only around Init and removed right after, so later tests in the same process start the
    // library with no backend choice.
    setenv("VELHUB_DEVICE", "hidraw", 1);
    ASSERT_GT(Init(0), 0);
    unsetenv("VELHUB_DEVICE");
    const uint32_t check = velhub::requestCheck(VendorFilter, nullptr, 0, nullptr, 0);
    EXPECT_EQ(RequestGetDeviceCount(&VendorFilter, nullptr, 0, check, nullptr), 0);
    const uint32_t vendor = Listen(VendorFilter, VELHUB_TAG_CTRL);
    const uint32_t consumer = Listen(ConsumerFilter, VELHUB_TAG_CONS);
    EXPECT_NE(vendor, 0u);
    EXPECT_NE(consumer, 0u);
    std::array<uint8_t, 64> report{};
    report[0] = 4;
    report[3] = 1;
    report[1] = 1;
    EXPECT_EQ(WriteOne(report.data(), 64), 0);
    const uint8_t word[2] = {0x05, 0x03};
    EXPECT_EQ(RequestStatusWrite(&StatusFilter, nullptr, 0, word, 2,
                                 velhub::requestCheck(StatusFilter, nullptr, 0, word, 2), nullptr),
              0);
    EXPECT_EQ(DeleteRequestFromUnitId(vendor), 1);
    EXPECT_EQ(End(), 1);
    // End returns 1 when it stops a running library and 0 when none is left.
    EXPECT_EQ(End(), 0) << "nothing left to end";
}

TEST(HidrawBackend, UnknownDeviceChoiceFailsInit)
{
    setenv("VELHUB_DEVICE", "floppy", 1);
    EXPECT_EQ(Init(0), 0);
    unsetenv("VELHUB_DEVICE");
}

} // namespace
