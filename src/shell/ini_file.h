// INI files read and written the way the Windows profile-string functions do it: skin layouts,
// language files, "mrkb.ini", colour files and the settings files that stand in for the
// registry all go through here.
//
// How a file is read. Files come from outside the program, so every byte sequence is accepted
// and read as follows:
// - A UTF-8 byte order mark at the very start is skipped.
// - Lines end at "\r\n", "\n" or a lone "\r". A very long line is read like any other.
// - Spaces and tabs around a line, a section name, a key and a value are ignored.
// - A line whose first character is ';' is a comment.
// - A line beginning with '[' starts a section; its name runs to the first ']', or to the end
//   of the line when no ']' follows (an unterminated header still names its section).
//   Anything after the ']' is ignored.
// - Any other line is an entry when it holds a '=': the key is the text before the first '=',
//   the value the text after it. A value enclosed in one pair of double quotes loses them.
//   A line without '=' (or with an empty key) is no entry and is kept untouched by writes.
// - A NUL byte ends the value it stands in (as in a C string); elsewhere bytes are data.
// - Section and key names compare without regard to ASCII case. Sections of the same name are
//   read as one, in file order; when a key appears more than once, the first one wins (and
//   is the one a write replaces).
// - Lines before the first section header belong to no section and are never found.
// - A file larger than MaxIniFileSize reads as missing and refuses writes (nothing is lost).
//
// No cache: each read opens and scans the file once, without allocating per line, so callers
// may read per lookup (the language texts do).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hx1 {

inline constexpr size_t MaxIniFileSize = 16u << 20;

/// Value of `key` in `section` of the INI text, or nullopt when the section or the key is
/// missing. A key present with an empty value gives an empty view. The view points into `text`.
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key);

/// Returns `text` with `key` of `section` set to `value`, or removed when `value` is nullopt.
/// Every other line (comments, order, other sections, odd lines, line endings, the byte order
/// mark) is kept byte for byte. A missing section is appended at the end, a missing key is
/// added after the last entry of its section. Returns nullopt when the names or the value
/// cannot be stored in an INI line (line breaks or NUL anywhere; '=' or a leading '[' or ';'
/// in the key; ']' in the section; an empty section or key).
std::optional<std::string> EditIniText(std::string_view text, std::string_view section,
                                       std::string_view key, std::optional<std::string_view> value);

/// Every entry of the sections named `section`, in one pass: keys in lower case, values as
/// FindIniValue gives them (the first of a repeated key wins). The views point into `text`.
std::map<std::string, std::string_view> IniSectionValues(std::string_view text,
                                                         std::string_view section);

/// EditIniText for several keys of one section at once, in one pass: each key is set as one
/// EditIniText call would set it; keys given twice take the last value. Returns nullopt when
/// any name or value cannot be stored (and then changes nothing).
std::optional<std::string>
EditIniEntries(std::string_view text, std::string_view section,
               const std::vector<std::pair<std::string, std::string>>& entries);

/// Returns `text` without the header and the lines of every section named `section`.
std::string RemoveIniSectionText(std::string_view text, std::string_view section);

/// One line of a section as IniSectionLines gives it: its line number in the file (from 1),
/// and for an entry its key and value (as FindIniValue reads them). Lines without '=' are
/// given with `entry` false and the whole trimmed line as `key`; blank lines and comments are
/// left out.
struct IniSectionLine {
    size_t number = 0;
    bool entry = false;
    std::string_view key;
    std::string_view value;
};

/// Every line of the sections named `section`, in file order, repeated keys included. The
/// views point into `text`.
std::vector<IniSectionLine> IniSectionLines(std::string_view text, std::string_view section);

/// The comment lines (starting with ';') of the sections named `section`, trimmed, in file
/// order, so that a rewrite of the section can keep them. The views point into `text`.
std::vector<std::string_view> IniSectionComments(std::string_view text, std::string_view section);

/// Returns `text` with every section named `section` replaced by one section, at the place of
/// the first, holding `lines` (each without a line break) in the file's line-break style;
/// a missing section is appended at the end. Nullopt when the name or a line cannot be stored.
std::optional<std::string> ReplaceIniSectionText(std::string_view text, std::string_view section,
                                                 const std::vector<std::string>& lines);

/// Cuts `value` to at most `capacity` - 1 characters (UTF-8 sequences are never split), as a
/// read into a buffer of `capacity` characters does. A capacity of 0 leaves it whole.
std::string_view CutToCapacity(std::string_view value, size_t capacity);

/// Reads a GetProfileInt-style number: spaces, an optional sign, then the leading decimal
/// digits; no digits gives 0; values beyond the int range are held at its limits.
int ParseProfileInt(std::string_view value);

/// One INI file on disk. Reads re-read the file every time; writes go through
/// WriteFileAtomically, creating the file (and its folder) when missing.
class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    /// The value, or nullopt when the file (or section, or key) is missing or unreadable.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    /// GetPrivateProfileString: the value, else `fallback`; cut to `capacity` - 1 characters
    /// when `capacity` is not 0. A present empty value gives "" (not the fallback).
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback, size_t capacity = 0) const;

    /// GetPrivateProfileInt: `fallback` when the key is missing or its value empty, else
    /// ParseProfileInt of the value.
    int readInt(std::string_view section, std::string_view key, int fallback) const;

    /// Each returns false, with a sentence in `error` when given, if the file could not be
    /// read or written or the names/value cannot be stored; the file is then unchanged.
    bool writeString(std::string_view section, std::string_view key, std::string_view value,
                     std::string* error = nullptr) const;
    bool writeInt(std::string_view section, std::string_view key, int value,
                  std::string* error = nullptr) const;
    bool removeKey(std::string_view section, std::string_view key,
                   std::string* error = nullptr) const;
    bool removeSection(std::string_view section, std::string* error = nullptr) const;
    /// Replaces a whole section by `lines` (ReplaceIniSectionText).
    bool replaceSection(std::string_view section, const std::vector<std::string>& lines,
                        std::string* error = nullptr) const;
    /// The whole text, or nullopt when the file cannot be read; a missing file gives "".
    std::optional<std::string> text(std::string* error = nullptr) const
    {
        return load(true, error);
    }

private:
    bool rewrite(const std::string& text, std::string* error) const;
    std::optional<std::string> load(bool missingIsEmpty, std::string* error) const;

    std::filesystem::path m_path;
};

} // namespace hx1
