// The command set: one routine per command of the keyboard. Each frames its request, runs
// `Transact` and maps the answer's status; none keeps state between calls or shows a
// message. Every routine returns a result code of report.h: 1 success; 0 no keyboard (or
// the wait failed); -1 send refused; -2 no matching answer; -102 status 0xFF; -103 status
// 0xFE; -201 profile index out of range. With the keyboard absent each returns 0 at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/transact.h"

namespace hx1 {

/// Opens a bracketed sequence of writes (or the lighting read).
int BeginSession(DeviceLink& link);
/// Closes the sequence; waits `LinkTiming::endSessionPause` (10 ms) before it sends.
int EndSession(DeviceLink& link);
/// The hidden test command; status only.
int TestCommand(DeviceLink& link);

/// Reads the 44-byte settings block into `destination` (44 bytes).
int ReadSettingsBlock(DeviceLink& link, uint8_t* destination);
/// Writes the 44-byte settings block from `source` (44 bytes).
int WriteSettingsBlock(DeviceLink& link, const uint8_t* source);

/// Asks for n (at most 56) bytes of `SettingsMemory` at `address`; all 56 answer data bytes
/// are copied to `destination` (56 bytes), whatever n is.
int ReadMemory(DeviceLink& link, uint8_t* destination, size_t n, uint16_t address);
/// Writes n (at most 56) bytes from `source` at `address`; `source` is read only when n > 0.
int WriteMemory(DeviceLink& link, const uint8_t* source, size_t n, uint16_t address);

/// Reads the keyboard's 378-byte factory key table into `destination`, seven reports.
int ReadDefaultKeyTable(DeviceLink& link, uint8_t* destination);
/// Reads profile p's 378-byte key table; -201 without traffic when p is not 0..2.
int ReadKeyTable(DeviceLink& link, uint8_t* destination, int p);
/// Writes profile p's 378-byte key table; -201 without traffic when p is not 0..2.
int WriteKeyTable(DeviceLink& link, const uint8_t* source, int p);

/// Reads n bytes of the macro area from address 0; n = 0 returns 1 without traffic.
int ReadMacroArea(DeviceLink& link, uint8_t* destination, size_t n);
/// Writes n bytes of the macro area at address 0; n = 0 returns 1 without traffic.
int WriteMacroArea(DeviceLink& link, const uint8_t* source, size_t n);

/// Reads n (at most 56) colour bytes of key slot k of profile p; all 56 answer data bytes
/// are copied to `destination` (56 bytes).
int ReadKeyColours(DeviceLink& link, uint8_t* destination, size_t n, int k, int p);
/// Writes n (at most 56) colour bytes from `source` at key slot k of profile p; the caller
/// passes `ConfigMirror::currentProfile` as p.
int WriteKeyColours(DeviceLink& link, const uint8_t* source, size_t n, int k, int p);

/// Sends the boot-mode report without waiting for an answer; returns the library's send
/// result (exactly 1 means sent).
int EnterBootMode(DeviceLink& link);

} // namespace hx1
