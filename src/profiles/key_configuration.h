// The two routines that move the whole key configuration between the committed image and
// the keyboard: the device writer and the snapshot of the keyboard into a profile file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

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
    ReadMacroArea, ///< reading the macro area before the write failed; nothing sent
    BeginSession,
    MacroArea, ///< writing the macro area failed; no key table was written
    KeyTables, ///< writing `profile`'s key table failed; later tables were not written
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

    /// After a failed step that had sent a write: whether the macro area and key tables the
    /// keyboard held before were written back and read back equal, so the keyboard holds its
    /// previous configuration. False when nothing had been sent.
    bool restored = false;
    /// Writing the previous configuration back failed too (`restoreCode` its device result):
    /// the keyboard may hold a mix. `affectedMacros` are the macro positions (0-based) whose
    /// contents now differ from before, `affectedKeys` the keys (profile 0..2, key code) whose
    /// record differs from before or that play an affected macro. `affectedExact`: read back
    /// from the keyboard; false when it could not be read, so the lists name everything the
    /// write may have changed.
    bool restoreFailed = false;
    int restoreCode = 1;
    bool affectedExact = false;
    std::vector<int> affectedMacros;
    struct AffectedKey {
        int profile;
        uint16_t keyCode;
        bool operator==(const AffectedKey&) const = default;
    };
    std::vector<AffectedKey> affectedKeys;
    /// Profiles whose tables could not be read to find the keys that play affected macros.
    std::vector<int> uncheckedProfiles;

    /// The profiles whose key tables were sent (in order); the macro area was sent too.
    std::vector<int> tablesWritten;
    bool macroAreaWritten = false;

    bool ok() const { return failed == WriteStep::None; }
    explicit operator bool() const { return ok(); }
};

/// A sentence naming the failed part, e.g. "Writing the macro area failed: the keyboard
/// refused it (status 0xFF).", followed by what the keyboard holds now: its previous
/// configuration, written back, or the macros and keys that now differ from it. Keys are
/// named from `texts` when given, else by their key codes. Empty on success.
std::string DescribeWriteResult(const WriteResult& result, const Texts* texts = nullptr);

/// The language key (section "TEXT") of the message for a failed step; null on success.
const char* WriteFailureTextKey(WriteStep step);

/// Shows what a write result calls for: the failure's message (with the sentence of
/// `DescribeWriteResult` after it when the language text has no "%s"), and
/// "EXTRA_PROFILE_SPACE_TIGHT" after a successful write whose names were dropped. Call with
/// no lock held: the boxes wait for the user.
void ReportWriteResult(const WriteResult& result, Prompter& prompter, const Texts& texts);

/// Writes the committed image to the keyboard: the macro area and the key tables of
/// `profiles` (each 0..2).
/// 1. Sizes the macro area against `mirror.macroCapacity` (under `commitLock`).
/// 2. Reads the current table of each profile to write and the macro area as the keyboard
///    holds it; when a read fails nothing is written.
/// 3. Encodes under `commitLock`; a table equal to the one the keyboard holds, and an area
///    equal to its own, is not sent. Then sends outside the lock, holding the link's
///    sequence: BeginSession, WriteMacroArea, WriteKeyTable per profile, EndSession, stopping
///    at the first failed step (no key table may point at macros the keyboard refused).
/// 4. Reads back the macro area and every table written and compares them with what was
///    sent; a failed read or a difference is a failure.
/// 5. After a failure once something was sent, writes back the area and tables read in
///    step 2 and reads them back (`restored`); when that fails too, finds out what the
///    keyboard now holds (`affectedMacros`, `affectedKeys`).
/// Shows nothing: the caller passes the result to `ReportWriteResult` once its locks are
/// released. May be called with the ImageLock and the CommitLock held (the CommitLock is
/// re-entrant).
WriteResult WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                                  const CommittedImage& committed, CommitLock& commitLock,
                                  const std::vector<int>& profiles);
/// The same for the active profile (`mirror.activeProfileCache`), or all three with
/// `allProfiles`.
WriteResult WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                                  const CommittedImage& committed, CommitLock& commitLock,
                                  bool allProfiles);

/// The same steps, read-back and undo for a macro area and key tables made elsewhere (a
/// configuration text): reads the current table of each profile in `tables` and, when
/// `macroArea` is given, the area; sends the area when it differs and each table that
/// differs; after a failure writes back what the keyboard held, or names what now differs.
/// The caller has already sized the area against the keyboard's capacity. Shows nothing.
WriteResult WriteKeyTables(DeviceLink& link, const ConfigMirror& mirror,
                           const std::vector<uint8_t>* macroArea,
                           const std::vector<std::pair<int, ProfileKeyTable>>& tables);

/// Reads the macro area as the keyboard holds it: its header, then the whole of its total
/// length when the header starts with the magic word, and at least `atLeast` bytes; never
/// more than `capacity` bytes. 1 with the bytes in `area`, else the read's result.
int ReadWholeMacroArea(DeviceLink& link, size_t capacity, std::vector<uint8_t>& area,
                       size_t atLeast = 0);

/// The bytes of the macro at `position` in an area (its offset-table entry up to the next
/// block, or the area's end); nullopt when the area has no such macro or points outside.
std::optional<std::vector<uint8_t>> MacroBlockBytes(std::span<const uint8_t> area, size_t position);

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
