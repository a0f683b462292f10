/*
 * Runs one session against an in-process keyboard with VELHUB_TRACE pointing at a temporary file,
 * then reads the file back. Each line must be a timestamp with three decimals followed by a kind
 * and lowercase hex, or by a presence count. The write, its answer, one consumer usage, one status
 * word and the unplug must each give exactly one line. The outgoing report comes first and the
 * presence line last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "notification_log.h"
#include "sim/emulator.h"
#include "sim/in_process.h"

using namespace velhub::testing;
namespace fs = std::filesystem;

namespace {

TEST(Trace, OneLinePerReportWithTimeKindAndHex)
{
    // The file name carries the process id so concurrent runs do not share it, and any leftover
    // file is removed first.
    const fs::path file = fs::temp_directory_path() / ("hx1-trace-" + std::to_string(getpid()));
    fs::remove(file);
    setenv("VELHUB_TRACE", file.c_str(), 1);
    NotificationLog::instance().clear();
    std::array<uint8_t, 64> report{};
    {
        hx1::sim::InProcessKeyboard kb;
        // Removed as soon as the keyboard exists, so only this library start sees it.
        unsetenv("VELHUB_TRACE");
        Listen(VendorFilter, VELHUB_TAG_CTRL);
        Listen(ConsumerFilter, VELHUB_TAG_CONS);
        report[0] = 4;
        report[3] = hx1::command::BeginSession;
        report[1] = 1; // checksum of the one non-zero byte 3
        ASSERT_EQ(WriteOne(report.data(), 64), 1);
        kb.sendConsumer(0x02FF);
        const uint8_t word[2] = {0x05, 0x03};
        RequestStatusWrite(&StatusFilter, nullptr, 0, word, 2,
                           velhub::requestCheck(StatusFilter, nullptr, 0, word, 2), nullptr);
        // Waits for the answer and the consumer usage before unplugging, so their lines are
        // written ahead of the presence line.
        ASSERT_EQ(NotificationLog::instance()
                      .waitFor(2, [](const Delivered& d) { return d.kind == VELHUB_NOTIFY_INPUT; })
                      .size(),
                  2u);
        kb.unplug();
        ASSERT_EQ(
            NotificationLog::instance()
                .waitFor(2, [](const Delivered& d) { return d.kind == VELHUB_NOTIFY_PRESENCE; })
                .size(),
            2u)
            << "both standing requests hear of it";
    }
    // The file is read only after the keyboard has gone out of scope at the end of the block.
    NotificationLog::instance().clear();

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    fs::remove(file);

    const std::regex shape(R"(^\d+\.\d{3} ((OUT|IN|CONS|LED) [0-9a-f]+|PRESENCE \d+)$)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, shape)) << line;

    auto body = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    std::vector<std::string> bodies;
    for (const auto& line : lines)
        bodies.push_back(body(line));
    // The OUT body is the whole 64-byte report in hex: bytes 04 01 00 01, then 60 zero bytes
    // written as 120 zeros.
    const std::string out = "OUT 040100" + std::string("01") + std::string(120, '0');
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(bodies[0], out);
    // The answer, the consumer usage and the status word arrive on different threads, so
    // their order is free.
    const auto answer = std::find_if(bodies.begin(), bodies.end(),
                                 [](const std::string& b) { return b.rfind("IN ", 0) == 0; });
    ASSERT_NE(answer, bodies.end());
    EXPECT_EQ(answer->substr(0, 11), "IN 04010001");
    // Three characters of "IN " plus 128 hex digits, two for each of the 64 answer bytes.
    EXPECT_EQ(answer->size(), 3u + 128u);
    EXPECT_TRUE(std::count(bodies.begin(), bodies.end(), "CONS 02ff") == 1);
    EXPECT_TRUE(std::count(bodies.begin(), bodies.end(), "LED 0503") == 1);
    // There is a single presence line, though both standing requests heard of the unplug, so the
    // trace records the event once.
    EXPECT_EQ(bodies[4], "PRESENCE 0");
}

} // namespace
