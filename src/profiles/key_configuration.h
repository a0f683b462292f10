// The two routines that move the whole key configuration between the committed image and
// the keyboard: the device writer and the snapshot of the keyboard into a profile file.
#pragma once

#include <cstddef>
#include <filesystem>

#include "profiles/profile_file.h"
#include "profiles/profile_image.h"

namespace hx1 {

class DeviceLink;
struct ConfigMirror;
class Prompter;
class Texts;

/// Profile p's new key table from the committed image: the default table, with each key
/// slot's record formed from the committed record of its key; kind 3 keys and the fixed
/// slots keep `current`, the record the keyboard holds now. Call with the CommitLock held.
ProfileKeyTable EncodeCommittedTable(const ProfileKeyTable& defaults,
                                     const ProfileKeyTable& current,
                                     const CommittedImage& committed, size_t profile);

/// Writes the committed image to the keyboard: the macro area and the key table of the
/// active profile (`mirror.activeProfileCache`), or of all three with `allProfiles`.
/// 1. Sizes the macro area against `mirror.macroCapacity`; too large even without names:
///    "EXTRA_MACRO_TOO_LONG", nothing written, false.
/// 2. Reads the current table of each profile to write; when a read fails (or the active
///    profile is unknown) nothing is written and the result is false.
/// 3. Encodes under `commitLock`, then sends outside it: BeginSession, WriteMacroArea,
///    WriteKeyTable per profile, EndSession.
/// 4. Shows "EXTRA_PROFILE_SPACE_TIGHT" when the names were left out.
/// Returns true when the last key-table write succeeded.
bool WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                           const CommittedImage& committed, CommitLock& commitLock,
                           bool allProfiles, Prompter& prompter, const Texts& texts);

/// Reads the three key tables and the macro area and writes the profile file built from
/// them (with `mirror.defaultKeyTable` as the default table) to `path`, atomically. False
/// when the active profile is unknown, a read fails, the area points outside itself, or the
/// file cannot be written; `path` is then left as it was.
bool SnapshotDeviceToFile(DeviceLink& link, const ConfigMirror& mirror,
                          const std::filesystem::path& path);

} // namespace hx1
