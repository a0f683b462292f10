// A late answer is never taken for a later request: a chunked read returns the keyboard's
// bytes or fails, whether the keyboard echoes the address in answer bytes 5-6 or not.
#include <gtest/gtest.h>

#include <vector>

#include "device/commands.h"
#include "device/listener.h"
#include "sim/in_process.h"

namespace hx1 {
namespace {

sim::FaultRule Late(unsigned nth, int milliseconds)
{
    sim::FaultRule rule;
    rule.kind = sim::FaultRule::Kind::Late;
    rule.command = command::ReadMacroArea;
    rule.nth = nth;
    rule.late = std::chrono::milliseconds(milliseconds);
    return rule;
}

class LateAnswer : public ::testing::TestWithParam<bool> {
protected:
    // Long enough waits that a loaded machine keeps the order of the events below.
    static LinkTiming Timing()
    {
        LinkTiming t;
        t.answerWait = std::chrono::milliseconds(500);
        t.handOver = std::chrono::milliseconds(501);
        t.retryPause = std::chrono::milliseconds(1);
        t.endSessionPause = std::chrono::milliseconds(1);
        return t;
    }

    void SetUp() override { listener.startAnswerListener(); }

    sim::InProcessKeyboard kb;
    DeviceLink link{kb.library(), Timing()};
    InputListener listener{link, nullptr, nullptr};
};

// The answer to chunk 11's first attempt comes 700 ms late, after the retry's answer: it
// arrives while chunk 12 waits (its answer comes 350 ms late), carrying chunk 11's bytes
// with chunk 12's command byte. Taken, it would shift chunk 12 by one chunk.
TEST_P(LateAnswer, AChunkedReadGetsEveryChunkFromItsOwnAnswer)
{
    std::vector<uint8_t> area(20 * ReportDataSize);
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<uint8_t>(i / ReportDataSize * 13 + i % 7);
    ASSERT_TRUE(kb.emulator().writeArea(sim::Area::MacroArea, 0, area));

    sim::Faults faults;
    faults.echoAddress = GetParam();
    // Report 11 is chunk 11's first attempt, 12 its retry, 13 chunk 12's first attempt.
    faults.rules = {Late(11, 700), Late(13, 350)};
    kb.emulator().setFaults(faults);

    std::vector<uint8_t> read(area.size(), 0);
    const int rc = ReadMacroArea(link, read.data(), read.size());
    ASSERT_EQ(rc, result::Success);
    for (size_t chunk = 0; chunk < 20; ++chunk) {
        const auto at = static_cast<ptrdiff_t>(chunk * ReportDataSize);
        EXPECT_TRUE(std::equal(read.begin() + at, read.begin() + at + ReportDataSize,
                               area.begin() + at))
            << "chunk " << chunk;
    }
}

std::string EchoName(const ::testing::TestParamInfo<bool>& param)
{
    return param.param ? "AddressEchoed" : "AddressNotEchoed";
}

INSTANTIATE_TEST_SUITE_P(EchoingAndNot, LateAnswer, ::testing::Values(true, false), EchoName);

} // namespace
} // namespace hx1
