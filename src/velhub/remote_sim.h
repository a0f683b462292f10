// Another process's link to the emulator of a running program, over the emulator's control
// socket: a second process naming the same `sim:PATH` (hx1ctl beside the program) uses the one
// keyboard the first process emulates instead of a second emulator on the same memory file.
// After the line "attach PATH" and the answer "ok plugged=N", both sides exchange frames of
// one type byte, one length byte and the bytes: the attached process sends vendor reports (W)
// and the status word (S); the emulator sends every vendor input report (V), consumer report
// (C) and presence change (P, one byte: the count), to every attached process as a real
// keyboard's node gives them to every reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velhub/backend.h"

namespace velhub {

namespace frame {
inline constexpr uint8_t VendorInput = 'V';
inline constexpr uint8_t ConsumerInput = 'C';
inline constexpr uint8_t Presence = 'P';
inline constexpr uint8_t VendorWrite = 'W';
inline constexpr uint8_t StatusWrite = 'S';
} // namespace frame

/// Writes one frame; without `wait` it gives up rather than block (a reader that does not
/// read). False when the connection is gone or the frame did not fit.
bool SendFrame(int fd, uint8_t type, const uint8_t* data, size_t length, bool wait);
/// Reads one frame, waiting as long as it takes; false at the end of the connection.
bool ReadFrame(int fd, uint8_t& type, std::vector<uint8_t>& bytes);

/// Attaches to the emulator serving `socketPath` with the memory file `memoryFile`. Null with
/// the reason in `error` when nobody serves it in time or it emulates another memory file.
std::unique_ptr<Backend> AttachToEmulator(const std::string& socketPath,
                                          const std::string& memoryFile, std::string* error);

} // namespace velhub
