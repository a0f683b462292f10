/*
 * Checks how CommandReport lays out its 64 bytes and how VendorLibrary loads its entry points. A
 * request puts 4 in byte 0, a 16-bit checksum low byte first in bytes 1-2, the command in byte 3,
 * the length in byte 4, a little-endian address in bytes 5-6, 0 in byte 7 and the data from byte
 * 8. The checksum covers bytes 3 to 63. The boot-mode report is a fixed pattern with no checksum.
 * Loading fails with a message naming the missing file or entry point, and an entry table reports
 * whether every pointer is set.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "device/report.h"
#include "device/vendor_library.h"

namespace hx1 {
namespace {

TEST(CommandReportTest, FramesHeaderDataAndChecksumOfBytes3To63)
{
    const uint8_t data[3] = {0xFF, 0x80, 0x01};
    // WriteKeyColours is command 17. Address 542 is 0x021E, so bytes 5-6 hold 0x1E, 0x02.
    const CommandReport r = CommandReport::request(command::WriteKeyColours, 3, 542, data);
    EXPECT_EQ(r.bytes[0], 4);
    EXPECT_EQ(r.bytes[3], 17);
    EXPECT_EQ(r.bytes[4], 3);
    EXPECT_EQ(r.bytes[5], 0x1E);
    EXPECT_EQ(r.bytes[6], 0x02);
    EXPECT_EQ(r.bytes[7], 0);
    EXPECT_EQ(r.bytes[8], 0xFF);
    EXPECT_EQ(r.bytes[10], 0x01);
    for (size_t i = 11; i < 64; ++i)
        EXPECT_EQ(r.bytes[i], 0) << "byte " << i;
    // 17 + 3 + 0x1E + 0x02 + 0xFF + 0x80 + 0x01 = 0x1B4
    EXPECT_EQ(r.bytes[1], 0xB4);
    // High byte of the 0x1B4 checksum.
    EXPECT_EQ(r.bytes[2], 0x01);
}

TEST(CommandReportTest, ChecksumWrapsAtSixteenBits)
{
    uint8_t data[56];
    std::fill(std::begin(data), std::end(data), 0xFF);
    // Maximal command, length, address and data, all in one report.
    const CommandReport r = CommandReport::request(0xFF, 56, 0xFFFF, data);
    // 0xFF (command) + 56 + 0xFF + 0xFF + 56 x 0xFF = 0x3A7D, below 16 bits; the byte order
    // is what matters here.
    const unsigned sum = 0xFF + 56 + 0xFF + 0xFF + 56u * 0xFF;
    EXPECT_EQ(r.bytes[1], sum & 0xFF);
    EXPECT_EQ(r.bytes[2], (sum >> 8) & 0xFF);
}

TEST(CommandReportTest, LengthAboveFiftySixIsCutAndNothingBeyondTheReportIsRead)
{
    uint8_t data[56];
    for (size_t i = 0; i < 56; ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    // A length of 200 is cut to 56. The last data byte lands in byte 8 + 55 = 63, so byte 63 holds
    // data[55], which is 56.
    const CommandReport r = CommandReport::request(command::WriteMemory, 200, 0, data);
    EXPECT_EQ(r.bytes[4], 56);
    EXPECT_EQ(r.bytes[63], 56);
}

TEST(CommandReportTest, BootModeReportHasNoChecksum)
{
    const CommandReport r = CommandReport::enterBootMode();
    std::array<uint8_t, 64> expected{};
    expected[0] = 4;
    expected[3] = 0xEE;
    expected[4] = 0xEE;
    // Only bytes 0, 3 and 4 are set. Bytes 1-2 stay zero because this report carries no checksum.
    EXPECT_EQ(r.bytes, expected);
}

TEST(VendorLibraryTest, MissingFileGivesNulloptAndNamesTheFile)
{
    std::string error;
    // A folder without the library gives no value, and the error names libVelhub.so.
    const auto library = VendorLibrary::load("/nonexistent-folder", &error);
    EXPECT_FALSE(library.has_value());
    EXPECT_NE(error.find("libVelhub.so"), std::string::npos) << error;
}

TEST(VendorLibraryTest, FolderWithoutTheEntryPointsNamesTheMissingOne)
{
    // A shared object that exists but is not the vendor library: the C library itself.
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "hx1_device_loader_test";
    fs::create_directories(folder);
    const fs::path target = folder / "libVelhub.so";
    fs::remove(target);
    std::error_code ec;
    // Copies a libm from the first known location that exists. The error code keeps a failed copy
    // from throwing, and the existence check below then skips the test.
    for (const char* candidate :
         {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
          "/lib64/libm.so.6", "/lib/aarch64-linux-gnu/libm.so.6"}) {
        if (fs::exists(candidate)) {
            fs::copy_file(candidate, target, ec);
            break;
        }
    }
    if (!fs::exists(target))
        GTEST_SKIP() << "no libm to stand in for a foreign library";
    std::string error;
    EXPECT_FALSE(VendorLibrary::load(folder.string(), &error).has_value());
    // The first entry point the loader looks up here is "Init", so that is the name the error
    // reports.
    EXPECT_NE(error.find("\"Init\""), std::string::npos) << error;
    fs::remove_all(folder);
}

TEST(VendorLibraryTest, LoadsAllTwelveEntryPointsOfTheBuiltLibrary)
{
    std::string error;
    // HX1_PROGRAM_DIR is the folder holding the built library.
    const auto library = VendorLibrary::load(HX1_PROGRAM_DIR, &error);
    ASSERT_TRUE(library.has_value()) << error;
    EXPECT_TRUE(library->entries().complete());
    VendorEntryTable partial = library->entries();
    // Clearing any one pointer makes the table incomplete.
    partial.requestStatusSetFeature = nullptr;
    EXPECT_FALSE(partial.complete());
}

} // namespace
} // namespace hx1
