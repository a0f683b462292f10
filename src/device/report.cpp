/*
 * Builds the 64-byte request reports and their checksum, and turns result codes into short
 * phrases; request() fills the header and data and calls setChecksum() last, so any byte changed
 * afterwards leaves the checksum stale.
 */
#include "device/report.h"

#include <algorithm>
#include <cstring>

namespace hx1 {

CommandReport CommandReport::request(uint8_t command, size_t length, uint16_t address,
                                     const uint8_t* data)
{
    CommandReport r;
    // The length byte and the copy both use the cut length: a length of 60 stores 56 in byte 4 and
    // copies 56 bytes, while null data leaves every data byte zero.
    const size_t n = std::min(length, ReportDataSize);
    r.bytes[report::Id] = report::RequestId;
    r.bytes[report::Command] = command;
    r.bytes[report::Length] = static_cast<uint8_t>(n);
    // The address goes out little-endian: 0x1234 puts 0x34 in byte 5 and 0x12 in byte 6.
    r.bytes[report::AddressLow] = static_cast<uint8_t>(address & 0xFF);
    r.bytes[report::AddressHigh] = static_cast<uint8_t>(address >> 8);
    r.bytes[report::Status] = 0;
    if (data != nullptr && n > 0)
        std::memcpy(r.data(), data, n);
    r.setChecksum();
    return r;
}

// Nothing else is set, so bytes 1-2 and every byte past byte 4 stay zero.
CommandReport CommandReport::enterBootMode()
{
    CommandReport r;
    r.bytes[report::Id] = report::RequestId;
    r.bytes[report::Command] = report::BootModeMark;
    r.bytes[report::Length] = report::BootModeMark;
    return r;
}

uint16_t CommandReport::checksumOf(const uint8_t* report64)
{
    // At most 61 bytes of 255 each are added, 15555 in all, so the sum always fits in 16 bits.
    uint32_t sum = 0;
    for (size_t i = report::ChecksumFirst; i < ReportSize; ++i)
        sum += report64[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

void CommandReport::setChecksum()
{
    const uint16_t sum = checksumOf(bytes.data());
    bytes[report::ChecksumLow] = static_cast<uint8_t>(sum & 0xFF);
    bytes[report::ChecksumHigh] = static_cast<uint8_t>(sum >> 8);
}

std::string DescribeResult(int code)
{
    switch (code) {
    case result::Success:
        return "success";
    case result::NoDevice:
        return "no keyboard is attached, or the wait for its answer failed";
    case result::SendRefused:
        return "the vendor library refused to send";
    case result::NoAnswer:
        return "the keyboard did not answer";
    case result::KeyboardInUse:
        return "another program kept the keyboard busy too long";
    case result::StatusFF:
        return "the keyboard refused the command (status 0xFF)";
    case result::StatusFE:
        return "the keyboard reported a checksum error (status 0xFE)";
    case result::BadProfile:
        return "profile index out of range";
    case result::Mismatch:
        return "the keyboard acknowledged it, but reading it back gave different bytes";
    // A code without a phrase of its own keeps its number: 7 gives "device error 7".
    default:
        return "device error " + std::to_string(code);
    }
}

} // namespace hx1
