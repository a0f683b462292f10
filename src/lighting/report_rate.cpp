/*
 * Maps the report-rate byte of a lighting record to one of four buttons, their rates and their
 * marks, and reads and writes the flip setting in the user settings. Each record value passes
 * through ReportRateIndex before it indexes a table.
 */
#include "lighting/report_rate.h"

#include <algorithm>

namespace hx1 {

int ReportRateIndex(int recordValue)
{
    // The record byte is unsigned, so only the upper end needs holding.
    return std::clamp(recordValue, 0, MaxReportRate);
}

std::string DescribeReportRate(int index)
{
    // Clamping first keeps the table index in range: 7 gives "3 (1000 Hz)".
    const int k = ReportRateIndex(index);
    return std::to_string(k) + " (" + std::to_string(ReportRateHz[static_cast<size_t>(k)]) +
           " Hz)";
}

std::optional<int> ReportRateFromControl(int controlId)
{
    for (int k = 0; k < ReportRateButtonCount; ++k) {
        if (ReportRateControls[static_cast<size_t>(k)] == controlId) {
            return k;
        }
    }
    return std::nullopt;
}

std::array<bool, ReportRateButtonCount> ReportRateMarks(int reportRate)
{
    std::array<bool, ReportRateButtonCount> marks{};
    // An out-of-range rate marks the last button, so exactly one entry is true.
    marks[static_cast<size_t>(ReportRateIndex(reportRate))] = true;
    return marks;
}

int FlipSetting::stored() const
{
    return m_settings.readInt(Section, Entry, 0);
}

bool FlipSetting::store(int value) const
{
    return m_settings.writeInt(Section, Entry, value == 1 ? 1 : 0);
}

int FlipSetting::toggle() const
{
    // Any nonzero stored value counts as flipped, so a stored 5 toggles to 0.
    const int next = flipped() ? 0 : 1;
    store(next);
    return next;
}

} // namespace hx1
