// Profile files: the profile image on disk (body, macro records, packed strings), their
// validation and loading, and the file built from the keyboard's own tables and macro area.
//
// Files that claim more than they hold are refused whole: a file shorter than the length its
// header gives for its macros and strings, or with a launch-program / text-block record
// whose string offset lies outside the string area or whose string has no NUL inside it, is
// invalid for ValidateProfileFile (format message, result 0) and is not loaded by
// LoadProfileFile (failure, image untouched). Nothing is ever read beyond the file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "profiles/profile_image.h"

namespace hx1 {

class Prompter;
class Texts;

/// One profile's key table as the keyboard holds it: 126 records of 3 bytes (the keyboard
/// model's KeyTable). Spelled out so that this header does not pull in the keyboard model.
using ProfileKeyTable = std::array<uint8_t, 378>;

/// Result of the structural check of a profile file's bytes.
enum class ProfileFileCheck {
    Valid,
    TooShort,  // fewer than 32832 bytes
    BadHeader, // a header word, the checksum or the total length is wrong
    Truncated, // fewer bytes than the header's macros and strings need
    BadString, // a kind 3 or 6 record's string lies outside the area or lacks its NUL
};

/// Checks a file's bytes: every header check when `checkHeader` is set (magic, lengths,
/// counts, flag, checksum, total), then that the macros and strings are all there and every
/// string of a kind 3 or 6 record lies inside the string area with its NUL.
ProfileFileCheck CheckProfileBytes(std::span<const uint8_t> bytes, bool checkHeader = true);

/// Why a file's bytes are refused: the first check that fails, in the order the checks run,
/// as a sentence naming the field and its byte offset ("the magic word at offset 0 is 0x1234,
/// not 0x4446"). Empty when the bytes are a valid profile file.
std::string DescribeProfileProblem(std::span<const uint8_t> bytes);

/// DescribeProfileProblem of a file; a file that cannot be read gives the reason it cannot.
std::string DescribeProfileFileProblem(const std::filesystem::path& path);

/// 1 valid; 0 missing, shorter than 32832 bytes, larger than 32 bits, or invalid (the last
/// after showing "PROFILE_FORMAT_ERROR" formatted with the path); -2 when it exists but
/// cannot be opened or read; -3 when no memory can be had for its contents.
int ValidateProfileFile(const std::filesystem::path& path, Prompter& prompter, const Texts& texts);

/// `ValidateProfileFile` for a file's bytes already in memory (`name` goes into the format
/// message): 1 valid; 0 shorter than 32832 bytes, larger than 32 bits or invalid.
int ValidateProfileBytes(std::span<const uint8_t> bytes, const std::string& name,
                         Prompter& prompter, const Texts& texts);

/// `LoadProfileFile` for a file's bytes already in memory.
bool LoadProfileBytes(std::span<const uint8_t> bytes, ProfileImage& image);

/// Replaces the image's body, macros and strings with the file's. Only the first total-length
/// bytes are read. The header itself is trusted (validate first), but a file that does not
/// hold what its header announces, or whose strings are out of place, is refused: the result
/// is false and the image is left as it was.
bool LoadProfileFile(const std::filesystem::path& path, ProfileImage& image);

/// The file's bytes: rebuilds the image's header (flag 0) and string offsets in place, then
/// body, macros and packed strings. nullopt when the image holds more than 100 macros.
std::optional<std::vector<uint8_t>> SerializeProfileImage(ProfileImage& image);

/// Writes the image to `path` (through a temporary file renamed into place).
bool WriteProfileFile(const std::filesystem::path& path, ProfileImage& image);

/// Writes the image to the profile cache file only when that file already exists.
bool SaveProfileCache(const std::filesystem::path& cachePath, ProfileImage& image);

/// The file built from the keyboard: the three profiles' tables decoded against the default
/// table into groups 0..2, group 3 zero, no strings, and the macros of `macroArea` (no macros
/// when it does not start with 0x55AA or is empty). nullopt when the area is refused as
/// pointing outside itself.
std::optional<std::vector<uint8_t>> BuildSnapshotFile(const std::array<ProfileKeyTable, 3>& tables,
                                                      const ProfileKeyTable& defaultKeyTable,
                                                      std::span<const uint8_t> macroArea);

} // namespace hx1
