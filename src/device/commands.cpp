/*
 * Turns each keyboard command into one or more request reports sent through
 * `DeviceLink::Transact`, and each answer's status byte into a result code. Most routines end in
 * `exchange`, which clears the answer buffer, runs the transaction and checks the status. Longer
 * areas go through `readChunked` and `writeChunked`, which call `exchange` once per 56-byte chunk.
 * Profile-indexed key tables are checked before any traffic is sent. `EnterBootMode` alone
 * bypasses `exchange` and sends without waiting for an answer.
 */
#include "device/commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "device/memory_map.h"

namespace hx1 {

namespace {

using Answer = std::array<uint8_t, ReportSize>;

// The common tail of every routine: one transaction, then the answer's status.
int exchange(DeviceLink& link, const CommandReport& request, Answer& answer)
{
    // Bytes the transaction does not write stay zero rather than holding an earlier answer.
    answer.fill(0);
    size_t received = 0;
    const int r =
        link.Transact(request.bytes.data(), ReportSize, answer.data(), answer.size(), &received);
    // A transport failure is passed through unchanged, and the status byte is never examined.
    if (r != result::Success)
        return r;
    // Only the two refusal codes are mapped; any other status value counts as success.
    if (answer[report::Status] == report::StatusRefused)
        return result::StatusFF;
    if (answer[report::Status] == report::StatusBadRequest)
        return result::StatusFE;
    return result::Success;
}

int simple(DeviceLink& link, uint8_t command)
{
    Answer answer;
    // Commands without data send length 0 at address 0, and only the answer's status matters.
    return exchange(link, CommandReport::request(command, 0, 0), answer);
}

// Long transfers go in chunks of 56 bytes at increasing addresses; the first failed chunk
// ends the transfer and leaves the earlier ones done.
int readChunked(DeviceLink& link, uint8_t command, uint16_t base, uint8_t* destination,
                size_t total)
{
    Answer answer;
    // Example: a total of 378 gives offsets 0, 56, ..., 336. The first six chunks are 56 bytes and
    // the last is 378 - 336 = 42, so seven reports are sent.
    for (size_t o = 0; o < total; o += ReportDataSize) {
        const size_t chunk = std::min(ReportDataSize, total - o);
        const int r = exchange(
            link, CommandReport::request(command, chunk, static_cast<uint16_t>(base + o)), answer);
        if (r != result::Success)
            return r;
        // Only `chunk` bytes are copied, so `destination` needs exactly `total` bytes even when
        // the last answer carries more.
        std::memcpy(destination + o, answer.data() + report::Data, chunk);
    }
    return result::Success;
}

int writeChunked(DeviceLink& link, uint8_t command, uint16_t base, const uint8_t* source,
                 size_t total)
{
    Answer answer;
    // Uses the same chunking as `readChunked`; the source pointer advances with the offset, and
    // the answers carry nothing to copy.
    for (size_t o = 0; o < total; o += ReportDataSize) {
        const size_t chunk = std::min(ReportDataSize, total - o);
        const int r = exchange(
            link,
            CommandReport::request(command, chunk, static_cast<uint16_t>(base + o), source + o),
            answer);
        if (r != result::Success)
            return r;
    }
    return result::Success;
}

bool validProfile(int p)
{
    // Accepts 0..MaxProfileIndex, that is 0, 1 and 2.
    return p >= 0 && p <= MaxProfileIndex;
}

} // namespace

int BeginSession(DeviceLink& link)
{
    return simple(link, command::BeginSession);
}

int EndSession(DeviceLink& link)
{
    // The keyboard needs a moment after the last write of a sequence before it closes it.
    std::this_thread::sleep_for(link.timing().endSessionPause);
    return simple(link, command::EndSession);
}

int TestCommand(DeviceLink& link)
{
    return simple(link, command::TestCommand);
}

int ReadSettingsBlock(DeviceLink& link, uint8_t* destination)
{
    Answer answer;
    const int r = exchange(
        link, CommandReport::request(command::ReadSettingsBlock, settings_block::Size, 0), answer);
    // `destination` is written only on success; on failure it keeps its previous contents.
    if (r == result::Success)
        std::memcpy(destination, answer.data() + report::Data, settings_block::Size);
    return r;
}

int WriteSettingsBlock(DeviceLink& link, const uint8_t* source)
{
    Answer answer;
    return exchange(
        link, CommandReport::request(command::WriteSettingsBlock, settings_block::Size, 0, source),
        answer);
}

int ReadMemory(DeviceLink& link, uint8_t* destination, size_t n, uint16_t address)
{
    Answer answer;
    const int r = exchange(link, CommandReport::request(command::ReadMemory, n, address), answer);
    if (r == result::Success)
        std::memcpy(destination, answer.data() + report::Data, ReportDataSize);
    return r;
}

int WriteMemory(DeviceLink& link, const uint8_t* source, size_t n, uint16_t address)
{
    Answer answer;
    return exchange(
        link, CommandReport::request(command::WriteMemory, n, address, n > 0 ? source : nullptr),
        answer);
}

int ReadDefaultKeyTable(DeviceLink& link, uint8_t* destination)
{
    return readChunked(link, command::ReadDefaultKeyTable, 0, destination, KeyTableSize);
}

int ReadKeyTable(DeviceLink& link, uint8_t* destination, int p)
{
    // The range check runs before any report is built, so an absent keyboard still yields
    // BadProfile rather than 0 here.
    if (!validProfile(p))
        return result::BadProfile;
    // Profile p's table starts at p x 378, for example profile 2 at 756.
    return readChunked(link, command::ReadKeyTable, keyTableAddress(p), destination, KeyTableSize);
}

int WriteKeyTable(DeviceLink& link, const uint8_t* source, int p)
{
    if (!validProfile(p))
        return result::BadProfile;
    return writeChunked(link, command::WriteKeyTable, keyTableAddress(p), source, KeyTableSize);
}

int ReadMacroArea(DeviceLink& link, uint8_t* destination, size_t n)
{
    if (n == 0)
        return result::Success;
    return readChunked(link, command::ReadMacroArea, 0, destination, n);
}

int WriteMacroArea(DeviceLink& link, const uint8_t* source, size_t n)
{
    if (n == 0)
        return result::Success;
    return writeChunked(link, command::WriteMacroArea, 0, source, n);
}

int ReadKeyColours(DeviceLink& link, uint8_t* destination, size_t n, int k, int p)
{
    Answer answer;
    const int r = exchange(
        link, CommandReport::request(command::ReadKeyColours, n, keyColourAddress(p, k)), answer);
    if (r == result::Success)
        std::memcpy(destination, answer.data() + report::Data, ReportDataSize);
    return r;
}

int WriteKeyColours(DeviceLink& link, const uint8_t* source, size_t n, int k, int p)
{
    Answer answer;
    return exchange(link,
                    CommandReport::request(command::WriteKeyColours, n, keyColourAddress(p, k),
                                           n > 0 ? source : nullptr),
                    answer);
}

int EnterBootMode(DeviceLink& link)
{
    const CommandReport boot = CommandReport::enterBootMode();
    // The status mapping of `exchange` is skipped; the link's send result is returned as is.
    return link.SendNoAnswer(boot.bytes.data(), ReportSize);
}

} // namespace hx1
