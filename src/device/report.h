// The 64-byte report of every exchange with the keyboard, its command numbers and the result
// codes that every device operation returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hx1 {

/// Size of every report on the vendor collection, in both directions.
inline constexpr size_t ReportSize = 64;
/// Data bytes a report carries (bytes 8-63).
inline constexpr size_t ReportDataSize = 56;

/// Byte offsets inside a `CommandReport`.
namespace report {
inline constexpr size_t Id = 0;
inline constexpr size_t ChecksumLow = 1;
inline constexpr size_t ChecksumHigh = 2;
inline constexpr size_t Command = 3;
inline constexpr size_t Length = 4;
inline constexpr size_t AddressLow = 5;
inline constexpr size_t AddressHigh = 6;
inline constexpr size_t Status = 7;
inline constexpr size_t Data = 8;
/// The checksum covers bytes 3..63.
inline constexpr size_t ChecksumFirst = 3;
inline constexpr uint8_t RequestId = 4;
/// Answer status bytes that mean failure; every other value is success.
inline constexpr uint8_t StatusRefused = 0xFF;
inline constexpr uint8_t StatusBadRequest = 0xFE;
/// Bytes 3 and 4 of the boot-mode report.
inline constexpr uint8_t BootModeMark = 0xEE;
} // namespace report

/// Command numbers (byte 3 of a request; the answer echoes it).
namespace command {
inline constexpr uint8_t BeginSession = 1;
inline constexpr uint8_t EndSession = 2;
inline constexpr uint8_t ReadSettingsBlock = 3;
inline constexpr uint8_t WriteSettingsBlock = 4;
inline constexpr uint8_t ReadMemory = 5;
inline constexpr uint8_t WriteMemory = 6;
inline constexpr uint8_t ReadDefaultKeyTable = 7;
inline constexpr uint8_t WriteKeyTable = 8;
inline constexpr uint8_t ReadMacroArea = 9;
inline constexpr uint8_t WriteMacroArea = 10;
inline constexpr uint8_t TestCommand = 13;
inline constexpr uint8_t ReadKeyTable = 15;
inline constexpr uint8_t ReadKeyColours = 16;
inline constexpr uint8_t WriteKeyColours = 17;
} // namespace command

/// Result codes of every device operation.
namespace result {
inline constexpr int Success = 1;
/// No keyboard attached (nothing sent), or the wait for the answer failed.
inline constexpr int NoDevice = 0;
/// The vendor library refused to send.
inline constexpr int SendRefused = -1;
/// No answer with the right command echo within three attempts.
inline constexpr int NoAnswer = -2;
/// Another program (hx1ctl) held the keyboard's shared sequence lock past the wait; nothing
/// was sent.
inline constexpr int KeyboardInUse = -3;
/// The keyboard answered with status 0xFF.
inline constexpr int StatusFF = -102;
/// The keyboard answered with status 0xFE.
inline constexpr int StatusFE = -103;
/// Profile index greater than 2.
inline constexpr int BadProfile = -201;
/// What was read back after a write differs from what was written: the keyboard
/// acknowledged the write but does not hold it.
inline constexpr int Mismatch = -301;
} // namespace result

/// A short English phrase for a result code ("the keyboard did not answer").
std::string DescribeResult(int code);

/// One request or answer report.
struct CommandReport {
    std::array<uint8_t, ReportSize> bytes{};

    /// A framed request: id 4, the command, length (cut to 56), address, status 0, `length`
    /// bytes of `data` (may be null when length is 0), zero beyond, checksum last.
    static CommandReport request(uint8_t command, size_t length, uint16_t address,
                                 const uint8_t* data = nullptr);

    /// The report that puts the keyboard into boot mode: bytes 3 and 4 = 0xEE, no checksum.
    static CommandReport enterBootMode();

    /// Sum of bytes 3..63, as stored in bytes 1-2.
    static uint16_t checksumOf(const uint8_t* report64);

    /// Recomputes bytes 1-2 from bytes 3..63.
    void setChecksum();

    uint8_t* data() { return bytes.data() + report::Data; }
    const uint8_t* data() const { return bytes.data() + report::Data; }
};

} // namespace hx1
