// The report-rate buttons of the main window and the flip setting that swaps F1-F4 for D1-D6.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace hx1 {

/// The four report-rate buttons, in order: index k of a button is the byte written at offset
/// 15 of the current profile's lighting record.
inline constexpr std::array<int, 4> ReportRateControls = {1147, 1168, 1169, 1170};
inline constexpr int ReportRateButtonCount = 4;
inline constexpr int MaxReportRate = ReportRateButtonCount - 1;

/// The rates the four buttons stand for, in reports per second, as the skin's pictures of the
/// buttons show them; tools that have no pictures print them beside the index.
inline constexpr std::array<int, 4> ReportRateHz = {125, 250, 500, 1000};
/// "2 (500 Hz)": the index with its rate; a value above 3 reads as 3.
std::string DescribeReportRate(int index);

/// The index 0..3 a record byte shows: values above 3 count as 3.
int ReportRateIndex(int recordValue);
/// The index of a report-rate button, or nullopt for any other control.
std::optional<int> ReportRateFromControl(int controlId);
/// Which of the four buttons is marked for a report rate: exactly one.
std::array<bool, ReportRateButtonCount> ReportRateMarks(int reportRate);

/// The flip setting: "Flip" in section "PROFILES" of the per-user settings, default 0. Any
/// value other than 0 counts as flipped (F1-F4 disabled, D1-D6 enabled); only 0 and 1 are ever
/// stored.
class FlipSetting {
public:
    static constexpr std::string_view Section = "PROFILES";
    static constexpr std::string_view Entry = "Flip";

    explicit FlipSetting(UserSettings settings) : m_settings(std::move(settings)) {}

    /// The stored value as read (may be any number a hand-edited file holds).
    int stored() const;
    /// True when the stored value is not 0.
    bool flipped() const { return stored() != 0; }
    /// Stores `value` ("%d"); values other than 0 and 1 are stored as 0. False when the file
    /// could not be written (the old value stays).
    bool store(int value) const;
    /// The flip switch: inverts the setting (not 0 becomes 0, 0 becomes 1), stores it and
    /// returns the new value.
    int toggle() const;

private:
    UserSettings m_settings;
};

} // namespace hx1
