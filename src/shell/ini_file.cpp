/*
 * Reads and edits INI text in memory and applies those edits to a file. Each text function walks
 * the lines with nextLine, sorts them with classify, and compares trimmed names without regard to
 * ASCII case. Every line a function does not change is copied byte for byte, together with a
 * leading byte order mark and the file's line break style. IniFile loads the whole file, runs one
 * of these functions and writes the result atomically. Its writing methods hold a lock on the
 * folder from the read to the rename.
 */
#include "shell/ini_file.h"

#include "shell/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

namespace hx1 {

namespace {

// UTF-8 byte order mark. It is skipped before the first line and copied to the output unchanged.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Byte offsets of one line. end equals next only on a last line that has no line break.
struct Line {
    size_t begin = 0; // first byte of the line
    size_t end = 0;   // end of its content, before the line break
    size_t next = 0;  // first byte of the next line
};

size_t firstLineStart(std::string_view text)
{
    return text.substr(0, ByteOrderMark.size()) == ByteOrderMark ? ByteOrderMark.size() : 0;
}

// Advances pos by one line and accepts "\n", "\r\n" or a lone "\r" as its end. For "a\r\nb", the
// first call gives begin 0, end 1 and next 3, and the second gives begin 3, end 4 and next 4. It
// returns false once pos reaches the end, so a trailing break yields no empty last line.
bool nextLine(std::string_view text, size_t& pos, Line& line)
{
    if (pos >= text.size())
        return false;
    size_t i = pos;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r')
        ++i;
    line.begin = pos;
    line.end = i;
    if (i < text.size() && text[i] == '\r') {
        ++i;
        if (i < text.size() && text[i] == '\n')
            ++i;
    } else if (i < text.size()) {
        ++i;
    }
    line.next = i;
    pos = i;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters are folded; the bytes of other characters compare exactly.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

enum class Kind { Other, Comment, Section, Entry };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;  // section name or key
    std::string_view value; // entry value
};

// Only a leading ';' makes a comment. A '[' starts a section even without ']', and its name is
// then the rest of the line; text after ']' is ignored. Otherwise the key ends at the first '=',
// so a value may contain '='. A line without '=' or with an empty key is Other. The names and
// values returned point into content.
Parsed classify(std::string_view content)
{
    Parsed p;
    content = trim(content);
    if (content.empty())
        return p;
    if (content.front() == ';') {
        p.kind = Kind::Comment;
        return p;
    }
    if (content.front() == '[') {
        size_t close = content.find(']', 1);
        p.kind = Kind::Section;
        p.name = trim(close == std::string_view::npos ? content.substr(1)
                                                      : content.substr(1, close - 1));
        return p;
    }
    size_t eq = content.find('=');
    if (eq == std::string_view::npos)
        return p;
    p.name = trim(content.substr(0, eq));
    if (p.name.empty())
        return p;
    // The value ends at a NUL, loses its surrounding blanks and then one pair of enclosing quotes.
    // For  Name = " a b "  the key is "Name" and the value is " a b " with its blanks.
    std::string_view value = content.substr(eq + 1);
    size_t nul = value.find('\0');
    if (nul != std::string_view::npos)
        value = value.substr(0, nul);
    value = trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    p.kind = Kind::Entry;
    p.value = value;
    return p;
}

bool hasLineBreakOrNul(std::string_view s)
{
    // The length 3 keeps the NUL in the set; the literal alone would end at it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Accepts only names that read back as the same section and key. A ']' would end the header early,
// an '=' would split the key, and a key starting with '[' or ';' would read as a header or a
// comment. The empty checks come first, so front() is never called on an empty key.
bool storableNames(std::string_view section, std::string_view key)
{
    if (section.empty() || key.empty() || hasLineBreakOrNul(section) || hasLineBreakOrNul(key))
        return false;
    if (section.find(']') != std::string_view::npos)
        return false;
    return key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

// The line break the file already uses, so an edited file stays in one style.
std::string_view lineBreakOf(std::string_view text)
{
    // The first line break decides: "a\r\nb" gives "\r\n", "a\rb" gives "\r", and text without a
    // break gives "\n".
    size_t i = text.find_first_of("\r\n");
    if (i == std::string_view::npos || text[i] == '\n')
        return "\n";
    return (i + 1 < text.size() && text[i + 1] == '\n') ? std::string_view("\r\n")
                                                        : std::string_view("\r");
}

// A value that would lose spaces or quotes on reading is written inside quotes, which the
// reader takes off again.
std::string entryLine(std::string_view key, std::string_view value)
{
    std::string line(key);
    line += '=';
    // Quotes are added when trimming would change the value, or when the value is itself enclosed
    // in quotes that classify would strip. The value " x" is written as key=" x". The value "q",
    // quotes included, is written as key=""q"", and reading removes one pair.
    bool quote = trim(value).size() != value.size() ||
                 (value.size() >= 2 && value.front() == '"' && value.back() == '"');
    if (quote)
        line += '"';
    line += value;
    if (quote)
        line += '"';
    return line;
}

// A section that is not in the file goes at its end, on a line of its own, with its entries.
void appendSection(std::string& out, std::string_view section, std::string_view eol,
                   std::string_view entries)
{
    // A break is added when the text ends mid-line, but not for empty text or text that is only
    // the byte order mark. This way the header always starts a line of its own.
    if (!out.empty() && out.back() != '\n' && out.back() != '\r' && out != ByteOrderMark)
        out += eol;
    out += '[';
    out += section;
    out += ']';
    out += eol;
    out += entries;
}

} // namespace

// Returns the first entry with that key in any section of that name, in file order, because a
// later header of the same name turns inSection on again. The view points into text, which must
// outlive it.
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key)
{
    section = trim(section);
    key = trim(key);
    size_t pos = firstLineStart(text);
    Line line;
    bool inSection = false;
    while (nextLine(text, pos, line)) {
        Parsed p = classify(text.substr(line.begin, line.end - line.begin));
        if (p.kind == Kind::Section)
            inSection = equalNoCase(p.name, section);
        else if (inSection && p.kind == Kind::Entry && equalNoCase(p.name, key))
            return p.value;
    }
    return std::nullopt;
}

std::optional<std::string> EditIniText(std::string_view text, std::string_view section,
                                       std::string_view key, std::optional<std::string_view> value)
{
    section = trim(section);
    key = trim(key);
    if (!storableNames(section, key) || (value && hasLineBreakOrNul(*value)))
        return std::nullopt;

    size_t pos = firstLineStart(text);
    Line line;
    bool inSection = false;
    bool sectionFound = false;
    Line insertAfter;        // last entry (or the header) of the first matching section
    bool insertOpen = false; // still inside that first matching section
    while (nextLine(text, pos, line)) {
        Parsed p = classify(text.substr(line.begin, line.end - line.begin));
        if (p.kind == Kind::Section) {
            inSection = equalNoCase(p.name, section);
            insertOpen = inSection && !sectionFound;
            if (insertOpen) {
                sectionFound = true;
                insertAfter = line;
            }
            continue;
        }
        if (!inSection || p.kind != Kind::Entry)
            continue;
        // The first matching key is rewritten with the caller's spelling of the key.
        // text.substr(line.end) keeps the line's own break and everything after it. A removal
        // drops the line together with its break.
        if (equalNoCase(p.name, key)) {
            std::string out(text.substr(0, line.begin));
            if (value) {
                out += entryLine(key, *value);
                out += text.substr(line.end);
            } else {
                out += text.substr(line.next);
            }
            return out;
        }
        // insertAfter moves only on entries. A new key therefore goes after the last entry of the
        // first matching section, before any comments or blank lines that follow it.
        if (insertOpen)
            insertAfter = line;
    }
    // Removing a key that is absent returns the text unchanged.
    if (!value)
        return std::string(text);

    std::string_view eol = lineBreakOf(text);
    std::string out;
    if (sectionFound) {
        out = text.substr(0, insertAfter.next);
        // For "[S]\na=1", adding b=2 gives "[S]\na=1\nb=2\n".
        if (insertAfter.next == insertAfter.end) // the line had no line break (end of file)
            out += eol;
        out += entryLine(key, *value);
        out += eol;
        out += text.substr(insertAfter.next);
        return out;
    }
    out = text;
    appendSection(out, section, eol, entryLine(key, *value) + std::string(eol));
    return out;
}

// Keys are lower-cased. emplace keeps the first value of a repeated key, as FindIniValue does. The
// values point into text.
std::map<std::string, std::string_view> IniSectionValues(std::string_view text,
                                                         std::string_view section)
{
    section = trim(section);
    std::map<std::string, std::string_view> values;
    size_t pos = firstLineStart(text);
    Line line;
    bool inSection = false;
    while (nextLine(text, pos, line)) {
        Parsed p = classify(text.substr(line.begin, line.end - line.begin));
        if (p.kind == Kind::Section) {
            inSection = equalNoCase(p.name, section);
        } else if (inSection && p.kind == Kind::Entry) {
            std::string key(p.name);
            for (char& c : key)
                c = lower(c);
            values.emplace(std::move(key), p.value);
        }
    }
    return values;
}

// Applies several sets in one pass over the text. The whole batch is refused when any name or
// value cannot be stored. With no entries, the text comes back unchanged without the section being
// checked.
std::optional<std::string>
EditIniEntries(std::string_view text, std::string_view section,
               const std::vector<std::pair<std::string, std::string>>& entries)
{
    section = trim(section);
    // Lower-case key -> index of its last value in `entries`, and whether it is written yet.
    std::map<std::string, std::pair<size_t, bool>> wanted;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string_view key = trim(entries[i].first);
        if (!storableNames(section, key) || hasLineBreakOrNul(entries[i].second))
            return std::nullopt;
        std::string lowered(key);
        for (char& c : lowered)
            c = lower(c);
        // A key given twice keeps only its last index, so its last value wins.
        wanted[lowered] = {i, false};
    }
    if (wanted.empty())
        return std::string(text);

    std::string out;
    out.reserve(text.size() + entries.size() * 24);
    size_t pos = firstLineStart(text);
    out += text.substr(0, pos);
    Line line;
    bool inSection = false;
    bool sectionFound = false;
    bool insertOpen = false;
    size_t insertAt = std::string::npos; // in `out`: after the first section's last entry
    bool insertNeedsBreak = false;
    while (nextLine(text, pos, line)) {
        Parsed p = classify(text.substr(line.begin, line.end - line.begin));
        if (p.kind == Kind::Section) {
            inSection = equalNoCase(p.name, section);
            insertOpen = inSection && !sectionFound;
            out += text.substr(line.begin, line.next - line.begin);
            if (insertOpen) {
                sectionFound = true;
                // insertAt is an offset into out. From here on out only grows at its end, so the
                // offset stays valid until the insert below.
                insertAt = out.size();
                insertNeedsBreak = line.next == line.end;
            }
            continue;
        }
        if (inSection && p.kind == Kind::Entry) {
            std::string lowered(p.name);
            for (char& c : lowered)
                c = lower(c);
            const auto it = wanted.find(lowered);
            // Only the first matching line in the file is replaced; later lines with the same key
            // are copied as they are.
            if (it != wanted.end() && !it->second.second) {
                it->second.second = true;
                const auto& [key, value] = entries[it->second.first];
                out += entryLine(trim(key), value);
                out += text.substr(line.end, line.next - line.end);
            } else {
                out += text.substr(line.begin, line.next - line.begin);
            }
            if (insertOpen) {
                insertAt = out.size();
                insertNeedsBreak = line.next == line.end;
            }
            continue;
        }
        out += text.substr(line.begin, line.next - line.begin);
    }

    const std::string_view eol = lineBreakOf(text);
    std::string added;
    // New keys go in the order they were given.
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string lowered(trim(entries[i].first));
        for (char& c : lowered)
            c = lower(c);
        // Keys not found in the file are added. A duplicated key is added once, at the place of
        // its last value, because index equals only that i.
        auto& [index, done] = wanted[lowered];
        if (done || index != i)
            continue;
        done = true;
        added += entryLine(trim(entries[i].first), entries[i].second);
        added += eol;
    }
    if (added.empty())
        return out;
    if (sectionFound) {
        // When the header or last entry was the file's final line without a break, a break goes
        // before the new lines.
        if (insertNeedsBreak)
            added.insert(0, eol);
        out.insert(insertAt, added);
        return out;
    }
    appendSection(out, section, eol, added);
    return out;
}

// Drops every section of that name, from its header up to the next header. Lines before that and
// the byte order mark stay. A missing section gives an unchanged copy.
std::string RemoveIniSectionText(std::string_view text, std::string_view section)
{
    section = trim(section);
    size_t start = firstLineStart(text);
    std::string out(text.substr(0, start));
    size_t pos = start;
    Line line;
    bool removing = false;
    while (nextLine(text, pos, line)) {
        Parsed p = classify(text.substr(line.begin, line.end - line.begin));
        if (p.kind == Kind::Section)
            removing = equalNoCase(p.name, section);
        if (!removing)
            out += text.substr(line.begin, line.next - line.begin);
    }
    return out;
}

// Lists the entries and the other non-blank lines of every section of that name, skipping
// comments. number counts every line of the text from 1, including lines outside the section.
std::vector<IniSectionLine> IniSectionLines(std::string_view text, std::string_view section)
{
    section = trim(section);
    std::vector<IniSectionLine> lines;
    size_t pos = firstLineStart(text);
    Line line;
    bool inSection = false;
    size_t number = 0;
    while (nextLine(text, pos, line)) {
        ++number;
        const std::string_view content = text.substr(line.begin, line.end - line.begin);
        Parsed p = classify(content);
        if (p.kind == Kind::Section) {
            inSection = equalNoCase(p.name, section);
        } else if (inSection && p.kind == Kind::Entry) {
            lines.push_back({number, true, p.name, p.value});
        } else if (inSection && p.kind == Kind::Other && !trim(content).empty()) {
            lines.push_back({number, false, trim(content), {}});
        }
    }
    return lines;
}

// Returns each comment line of the sections of that name, trimmed and keeping its ';'.
std::vector<std::string_view> IniSectionComments(std::string_view text, std::string_view section)
{
    section = trim(section);
    std::vector<std::string_view> comments;
    size_t pos = firstLineStart(text);
    Line line;
    bool inSection = false;
    while (nextLine(text, pos, line)) {
        const std::string_view content = text.substr(line.begin, line.end - line.begin);
        const Parsed p = classify(content);
        if (p.kind == Kind::Section)
            inSection = equalNoCase(p.name, section);
        else if (inSection && p.kind == Kind::Comment)
            comments.push_back(trim(content));
    }
    return comments;
}

// Only the first header of that name is kept, with its own spelling, and the given lines follow
// it. The lines of every section of that name are dropped, and the given lines are not checked for
// being entries.
std::optional<std::string> ReplaceIniSectionText(std::string_view text, std::string_view section,
                                                 const std::vector<std::string>& lines)
{
    section = trim(section);
    // The dummy key "k" lets storableNames check the section name alone.
    if (!storableNames(section, "k"))
        return std::nullopt;
    for (const std::string& l : lines) {
        if (hasLineBreakOrNul(l))
            return std::nullopt;
    }
    const std::string_view eol = lineBreakOf(text);
    std::string body;
    for (const std::string& l : lines) {
        body += l;
        body += eol;
    }
    size_t start = firstLineStart(text);
    std::string out(text.substr(0, start));
    size_t pos = start;
    Line line;
    bool removing = false;
    bool placed = false;
    while (nextLine(text, pos, line)) {
        Parsed p = classify(text.substr(line.begin, line.end - line.begin));
        if (p.kind == Kind::Section) {
            removing = equalNoCase(p.name, section);
            if (removing && !placed) {
                // The header keeps its own spelling; the entries follow it.
                out += text.substr(line.begin, line.end - line.begin);
                out += eol;
                out += body;
                placed = true;
            }
        }
        if (!removing)
            out += text.substr(line.begin, line.next - line.begin);
    }
    if (!placed)
        appendSection(out, section, eol, body);
    return out;
}

// capacity counts characters including a final terminator, so at most capacity - 1 UTF-8
// characters are kept, and 0 means no limit. For "héllo" with capacity 3, h and the two bytes of é
// make two characters, so "hé" (3 bytes) is returned. A valid multi-byte character is never split.
std::string_view CutToCapacity(std::string_view value, size_t capacity)
{
    if (capacity == 0)
        return value;
    size_t characters = 0;
    size_t i = 0;
    while (i < value.size() && characters < capacity - 1) {
        auto lead = static_cast<unsigned char>(value[i]);
        size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
        // A broken sequence counts its bytes one by one.
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= value.size() ||
                (static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        i += length;
        ++characters;
    }
    return value.substr(0, i);
}

// Reads an optional sign and the leading digits, and ignores what follows: "12ab" gives 12, and
// "abc" or "" gives 0. The magnitude is held at INT_MAX + 1 at each step, so long long never
// overflows. "-99999999999" gives INT_MIN and "99999999999" gives INT_MAX.
int ParseProfileInt(std::string_view value)
{
    value = trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    long long n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-n);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

std::optional<std::string> IniFile::load(bool missingIsEmpty, std::string* error) const
{
    std::error_code ec;
    // A missing file counts as empty text only when the existence check itself succeeded. If the
    // folder cannot be examined, the read below runs and reports its error.
    if (missingIsEmpty && !std::filesystem::exists(m_path, ec) && !ec)
        return std::string();
    auto bytes = ReadWholeFile(m_path, MaxIniFileSize, error);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Reads the file on every call, without the folder lock. A read error and an absent key both give
// nullopt. The found view is copied because the loaded text is local.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    auto text = load(false, nullptr);
    if (!text)
        return std::nullopt;
    auto found = FindIniValue(*text, section, key);
    if (!found)
        return std::nullopt;
    return std::string(*found);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback, size_t capacity) const
{
    auto found = value(section, key);
    return std::string(CutToCapacity(found ? std::string_view(*found) : fallback, capacity));
}

int IniFile::readInt(std::string_view section, std::string_view key, int fallback) const
{
    auto found = value(section, key);
    // An empty value gives the fallback, but a non-numeric one such as "abc" gives 0.
    if (!found || found->empty())
        return fallback;
    return ParseProfileInt(*found);
}

namespace {

// Every writer of a settings file (the window, its dialogs, hx1ctl) rewrites the whole file
// from what it read: the file's folder is locked from that read to the rename, so that no
// write starts from a text another writer is about to replace and undoes its change.
class FolderLock {
public:
    // The folder is locked rather than the file, because each write replaces the file by rename
    // and a lock on the old file would not cover the new one. If the folder cannot be opened, m_fd
    // stays negative and no lock is taken.
    explicit FolderLock(const std::filesystem::path& file)
    {
        const std::filesystem::path folder =
            file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // flock is retried when a signal interrupts the wait. Closing the descriptor in the
        // destructor releases the lock.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

bool IniFile::rewrite(const std::string& text, std::string* error) const
{
    std::error_code ec;
    if (m_path.has_parent_path())
        std::filesystem::create_directories(m_path.parent_path(), ec);
    return WriteFileAtomically(m_path, text, error);
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value,
                          std::string* error) const
{
    // The lock lasts until return, so it covers the read, the edit and the rename in rewrite.
    const FolderLock lock(m_path);
    // true makes a missing file count as empty, so the first write creates it.
    auto text = load(true, error);
    if (!text)
        return false;
    auto edited = EditIniText(*text, section, key, value);
    if (!edited) {
        if (error != nullptr)
            *error = "The name or value cannot be stored in " + m_path.string() + ".";
        return false;
    }
    return rewrite(*edited, error);
}

// Stored in decimal, the form that readInt parses.
bool IniFile::writeInt(std::string_view section, std::string_view key, int value,
                       std::string* error) const
{
    return writeString(section, key, std::to_string(value), error);
}

bool IniFile::removeKey(std::string_view section, std::string_view key, std::string* error) const
{
    const FolderLock lock(m_path);
    auto text = load(true, error);
    if (!text)
        return false;
    auto edited = EditIniText(*text, section, key, std::nullopt);
    if (!edited) {
        if (error != nullptr)
            *error = "The name cannot be stored in " + m_path.string() + ".";
        return false;
    }
    // Nothing is written when the key was absent.
    if (*edited == *text)
        return true;
    return rewrite(*edited, error);
}

bool IniFile::removeSection(std::string_view section, std::string* error) const
{
    const FolderLock lock(m_path);
    auto text = load(true, error);
    if (!text)
        return false;
    std::string edited = RemoveIniSectionText(*text, section);
    if (edited == *text)
        return true;
    return rewrite(edited, error);
}

bool IniFile::replaceSection(std::string_view section, const std::vector<std::string>& lines,
                             std::string* error) const
{
    const FolderLock lock(m_path);
    auto text = load(true, error);
    if (!text)
        return false;
    auto edited = ReplaceIniSectionText(*text, section, lines);
    if (!edited) {
        if (error != nullptr)
            *error = "The section cannot be stored in " + m_path.string() + ".";
        return false;
    }
    if (*edited == *text)
        return true;
    return rewrite(*edited, error);
}

} // namespace hx1
