// Frames command reports for the emulator tests.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/emulator.h"

namespace hx1::sim::testing {

// Length is written as given rather than taken from data, and data past ReportDataSize is dropped,
// so tests can frame inconsistent requests; address 378 gives low byte 0x7A and high byte 0x01.
inline Report Frame(uint8_t cmd, uint8_t length = 0, uint16_t address = 0,
                    const std::vector<uint8_t>& data = {})
{
    Report r{};
    r[report::Id] = report::RequestId;
    r[report::Command] = cmd;
    r[report::Length] = length;
    r[report::AddressLow] = static_cast<uint8_t>(address);
    r[report::AddressHigh] = static_cast<uint8_t>(address >> 8);
    for (size_t i = 0; i < data.size() && i < ReportDataSize; ++i)
        r[report::Data + i] = data[i];
    // The checksum is taken once every other field is set, so changing the report afterwards
    // leaves it stale.
    const uint16_t sum = ReportChecksum(r.data());
    r[report::ChecksumLow] = static_cast<uint8_t>(sum);
    r[report::ChecksumHigh] = static_cast<uint8_t>(sum >> 8);
    return r;
}

inline std::optional<Report> Send(Emulator& e, const Report& r)
{
    return e.handleReport(r.data(), r.size());
}

inline std::vector<uint8_t> DataOf(const Report& answer, size_t n)
{
    return {answer.begin() + report::Data,
            answer.begin() + static_cast<ptrdiff_t>(report::Data + n)};
}

} // namespace hx1::sim::testing
