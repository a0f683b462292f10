// The two routines that move the whole key configuration between the committed image and
// the keyboard: the device writer and the snapshot of the keyboard into a profile file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "profiles/profile_file.h"
#include "profiles/profile_image.h"

namespace hx1 {

class DeviceLink;
struct ConfigMirror;
class Prompter;
class Texts;

/// Profile p's new key table from the committed image: the default table, with each key
/// slot's record formed from the committed record of its key; kind 3 keys and the fixed
/// slots keep `current`, the record the keyboard holds now. With `keepUnmatchedSlots` (the
/// default table is the built-in stand-in) every slot it does not cover keeps `current`
/// too. Call with the CommitLock held.
ProfileKeyTable EncodeCommittedTable(const ProfileKeyTable& defaults,
                                     const ProfileKeyTable& current,
                                     const CommittedImage& committed, size_t profile,
                                     bool keepUnmatchedSlots = false);

/// The step of a key-configuration write that failed.
enum class WriteStep {
    None,          ///< every step succeeded and read back equal
    NoMemory,      ///< the committed image could not be built; nothing sent
    MacroTooLong,  ///< the macros do not fit even without names; nothing sent
    ActiveProfile, ///< the active profile is unknown; nothing sent
    ReadKeyTable,  ///< reading a profile's current table failed; nothing sent
    BeginSession,
    MacroArea,     ///< writing the macro area failed; no key table was written
    KeyTables,     ///< writing `profile`'s key table failed; later tables were not written
    EndSession,
    VerifyMacroArea, ///< the macro area read back failed or differs from what was written
    VerifyKeyTable,  ///< `profile`'s key table read back failed or differs
};

/// What a key-configuration write did. Decided under the locks, shown after they are
/// released (`ReportWriteResult`).
struct WriteResult {
    WriteStep failed = WriteStep::None;
    /// The device result of the failed step (report.h), `result::Mismatch` when a read-back
    /// differed; 1 on success.
    int code = 1;
    /// The profile (0..2) of a failed key-table step; -1 otherwise.
    int profile = -1;
    /// The macro area went without its names ("EXTRA_PROFILE_SPACE_TIGHT" is due).
    bool namesDropped = false;

    bool ok() const { return failed == WriteStep::None; }
    explicit operator bool() const { return ok(); }
};

/// A sentence naming the failed part, e.g. "Writing the macro area failed: the keyboard
/// refused it (status 0xFF)." Empty on success.
std::string DescribeWriteResult(const WriteResult& result);

/// The language key (section "TEXT") of the message for a failed step; null on success.
const char* WriteFailureTextKey(WriteStep step);

/// Shows what a write result calls for: the failure's message (with the sentence of
/// `DescribeWriteResult` after it when the language text has no "%s"), and
/// "EXTRA_PROFILE_SPACE_TIGHT" after a successful write whose names were dropped. Call with
/// no lock held: the boxes wait for the user.
void ReportWriteResult(const WriteResult& result, Prompter& prompter, const Texts& texts);

/// Writes the committed image to the keyboard: the macro area and the key table of the
/// active profile (`mirror.activeProfileCache`), or of all three with `allProfiles`.
/// 1. Sizes the macro area against `mirror.macroCapacity` (under `commitLock`).
/// 2. Reads the current table of each profile to write; when a read fails (or the active
///    profile is unknown) nothing is written.
/// 3. Encodes under `commitLock`, then sends outside it, holding the link's sequence:
///    BeginSession, WriteMacroArea, WriteKeyTable per profile, EndSession, stopping at the
///    first failed step (no key table may point at macros the keyboard refused).
/// 4. Reads back the macro area and every table written and compares them with what was
///    sent; a failed read or a difference is a failure.
/// Shows nothing: the caller passes the result to `ReportWriteResult` once its locks are
/// released. May be called with the ImageLock and the CommitLock held (the CommitLock is
/// re-entrant).
WriteResult WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                                  const CommittedImage& committed, CommitLock& commitLock,
                                  bool allProfiles);

/// Reads back `n` bytes of the macro area and compares them with `expected`. 1 when equal,
/// `result::Mismatch` when they differ, else the read's result.
int VerifyMacroArea(DeviceLink& link, const uint8_t* expected, size_t n);
/// Reads back profile p's key table and compares it with `expected` (378 bytes).
int VerifyKeyTable(DeviceLink& link, const uint8_t* expected, int p);

/// Reads the three key tables and the macro area and writes the profile file built from
/// them (with `mirror.defaultKeyTable` as the default table) to `path`, atomically. False
/// when the active profile is unknown, a read fails, the area points outside itself, or the
/// file cannot be written; `path` is then left as it was.
/// `exact` (optional) tells whether the file's image, encoded as the writer encodes it, gives
/// back every table and the macro area the keyboard holds. It does not when they hold what
/// the image cannot express (a record or a macro area torn by a write cut short, a key
/// playing a macro position the area does not have): the file then shows what an Apply would
/// write, not the keyboard.
bool SnapshotDeviceToFile(DeviceLink& link, const ConfigMirror& mirror,
                          const std::filesystem::path& path, bool* exact = nullptr);

} // namespace hx1
