/*
 * Reads, checks, describes, loads and writes profile files. A file holds a fixed body with header
 * and key entries, then macro records, then a string area of NUL-terminated 16-bit strings.
 * ReadProfileBytes reads only what the header announces, never more than the file holds.
 * CheckProfileBytes decides validity, and DescribeProfileProblem runs the same checks in the same
 * order to name the first failing field. Loading changes the ProfileImage only after every
 * allocation has succeeded. Serializing rebuilds the header, then lays out body, macros and packed
 * strings; BuildSnapshotFile assembles such an image from the keyboard's tables.
 */
#include "profiles/profile_file.h"

#include <algorithm>

#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>
#include <type_traits>

#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "macro/macro_area.h"
#include "shell/atomic_file.h"
#include "shell/prompter.h"

namespace hx1 {

// Tables can pass between the keyboard model and this code without conversion only while the
// spelled-out array type is the model's own.
static_assert(std::is_same_v<ProfileKeyTable, KeyTable>);

namespace {

// memcpy reads a value at any byte offset, aligned or not, in the host's byte order.
template <typename T> T Get(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

struct HeaderValues {
    uint16_t macroCount = 0;
    uint32_t stringBytes = 0;
};

HeaderValues ReadHeaderValues(const uint8_t* header)
{
    return {Get<uint16_t>(header + profile_header::MacroCountAt),
            Get<uint32_t>(header + profile_header::StringBytesAt)};
}

bool HeaderValid(const uint8_t* h)
{
    namespace ph = profile_header;
    // The header is copied because ProfileHeaderChecksum takes a fixed-size array.
    std::array<uint8_t, ProfileHeaderSize> header;
    std::memcpy(header.data(), h, header.size());
    const uint32_t total = Get<uint32_t>(h + ph::TotalLengthAt);
    const HeaderValues v = ReadHeaderValues(h);
    // The conditions are joined with &&, so the first false one decides and the checksum is
    // computed last.
    return Get<uint16_t>(h + ph::MagicAt) == ph::Magic &&
           Get<uint16_t>(h + ph::HeaderLengthAt) == ph::HeaderLength &&
           Get<uint16_t>(h + ph::ProfilesAt) == ph::Profiles &&
           Get<uint16_t>(h + ph::VersionAt) == ph::Version && total >= ProfileBodySize &&
           Get<uint16_t>(h + ph::EntryCountAt) == ph::EntryCount &&
           v.macroCount <= ProfileMaxMacros && h[ph::FlagAt] <= 1 &&
           total == ProfileFileLength(v.macroCount, v.stringBytes) &&
           ProfileHeaderChecksum(header) == h[ph::ChecksumAt];
}

bool IsStringKind(uint16_t k)
{
    return k == kind::Program || k == kind::TextBlock;
}

/// Length in bytes, NUL included, of the string at `offset` (rounded down to even) of the
/// area; 0 when the offset is outside or no NUL follows inside the area.
size_t MeasureString(std::span<const uint8_t> area, uint32_t offset)
{
    // The scan steps in whole 16-bit units from the even start. Example: with offset 3 and zero
    // bytes at 4 and 5, at starts at 2 and the result is 4 + 2 - 2 = 4.
    for (size_t at = offset & ~static_cast<size_t>(1); at + 2 <= area.size(); at += 2) {
        if (area[at] == 0 && area[at + 1] == 0) {
            // The length counts from the rounded start, not from the offset as given.
            return at + 2 - (offset & ~static_cast<size_t>(1));
        }
    }
    return 0;
}

/// Reads the body and then what the header announces for macros and strings, never more
/// than the file holds. Returns the bytes read; `size` receives the file's size.
enum class ReadOutcome { Ok, Missing, CannotOpen, NoMemory };

ReadOutcome ReadProfileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                             uint64_t& size)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return ReadOutcome::Missing;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ec)) {
        return ReadOutcome::CannotOpen;
    }
    size = std::filesystem::file_size(path, ec);
    if (ec) {
        return ReadOutcome::CannotOpen;
    }
    try {
        // Only the fixed body is read first, because the header inside it says how much more to
        // read; a shorter file is read whole.
        bytes.assign(static_cast<size_t>(std::min<uint64_t>(size, ProfileBodySize)), 0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (static_cast<size_t>(in.gcount()) != bytes.size()) {
            return ReadOutcome::CannotOpen;
        }
        if (bytes.size() < ProfileBodySize) {
            // A short file is returned as read, and the caller reports it as too short.
            return ReadOutcome::Ok;
        }
        const HeaderValues v = ReadHeaderValues(bytes.data());
        // Taking the smaller value means a file shorter than its header claims is read to its end
        // and later judged Truncated. Bytes past the announced length are never read.
        const uint64_t wanted =
            std::min<uint64_t>(size, ProfileFileLength(v.macroCount, v.stringBytes));
        if (wanted > std::numeric_limits<uint32_t>::max()) {
            return ReadOutcome::Ok; // too large to be a profile file; judged by the caller
        }
        bytes.resize(static_cast<size_t>(wanted));
        // The subtraction assumes wanted is at least the body size; size is at least that here.
        const auto rest = static_cast<std::streamsize>(wanted - ProfileBodySize);
        in.read(reinterpret_cast<char*>(bytes.data() + ProfileBodySize), rest);
        if (in.gcount() != rest) {
            return ReadOutcome::CannotOpen;
        }
    } catch (const std::bad_alloc&) {
        return ReadOutcome::NoMemory;
    }
    return ReadOutcome::Ok;
}

} // namespace

ProfileFileCheck CheckProfileBytes(std::span<const uint8_t> bytes, bool checkHeader)
{
    if (bytes.size() < ProfileBodySize) {
        return ProfileFileCheck::TooShort;
    }
    // macroCount is checked again below, because the header check can be skipped.
    if (checkHeader && !HeaderValid(bytes.data())) {
        return ProfileFileCheck::BadHeader;
    }
    const HeaderValues v = ReadHeaderValues(bytes.data());
    if (v.macroCount > ProfileMaxMacros) {
        return ProfileFileCheck::BadHeader;
    }
    // This check is what lets the subspan below take all stringBytes bytes.
    if (bytes.size() < ProfileFileLength(v.macroCount, v.stringBytes)) {
        return ProfileFileCheck::Truncated;
    }
    const size_t areaAt = ProfileBodySize + v.macroCount * MacroRecordSize;
    const std::span<const uint8_t> area = bytes.subspan(areaAt, v.stringBytes);
    for (size_t i = 0; i < KeyEntryCount; ++i) {
        // Each entry holds its 16-bit kind at offset 0 and its 32-bit string offset at offset 4.
        const uint8_t* record =
            bytes.data() + offsetof(ProfileBody, entries) + i * sizeof(KeyEntry);
        if (IsStringKind(Get<uint16_t>(record)) &&
            MeasureString(area, Get<uint32_t>(record + 4)) == 0) {
            return ProfileFileCheck::BadString;
        }
    }
    return ProfileFileCheck::Valid;
}

namespace {

std::string HexWord(uint64_t value)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    do {
        // Digits are prepended from the lowest nibble up; do/while makes 0 give "0x0", and 255
        // gives "0xFF".
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

std::string FieldProblem(const char* field, size_t offset, uint64_t found, uint64_t wanted,
                         bool hex)
{
    const auto show = [hex](uint64_t v) { return hex ? HexWord(v) : std::to_string(v); };
    return std::string("the ") + field + " at offset " + std::to_string(offset) + " is " +
           show(found) + ", not " + show(wanted);
}

} // namespace

std::string DescribeProfileProblem(std::span<const uint8_t> bytes)
{
    namespace ph = profile_header;
    if (bytes.size() < ProfileBodySize) {
        return "the file has " + std::to_string(bytes.size()) + " bytes, fewer than the " +
               std::to_string(ProfileBodySize) + " of a profile file's fixed part";
    }
    const uint8_t* h = bytes.data();
    struct Word {
        const char* field;
        size_t offset;
        uint16_t wanted;
        bool hex;
    };
    // The words are checked in this order, which is HeaderValid's order, so the first mismatch is
    // the one reported.
    const Word words[] = {{"magic word", ph::MagicAt, ph::Magic, true},
                          {"header length", ph::HeaderLengthAt, ph::HeaderLength, false},
                          {"profile count", ph::ProfilesAt, ph::Profiles, false},
                          {"version", ph::VersionAt, ph::Version, false},
                          {"key entry count", ph::EntryCountAt, ph::EntryCount, false}};
    for (const Word& w : words) {
        const uint16_t found = Get<uint16_t>(h + w.offset);
        if (found != w.wanted)
            return FieldProblem(w.field, w.offset, found, w.wanted, w.hex);
    }
    const HeaderValues v = ReadHeaderValues(h);
    if (v.macroCount > ProfileMaxMacros) {
        return "the macro count at offset " + std::to_string(ph::MacroCountAt) + " is " +
               std::to_string(v.macroCount) + ", more than " + std::to_string(ProfileMaxMacros);
    }
    if (h[ph::FlagAt] > 1) {
        return "the flag at offset " + std::to_string(ph::FlagAt) + " is " +
               std::to_string(h[ph::FlagAt]) + ", not 0 or 1";
    }
    const uint32_t total = Get<uint32_t>(h + ph::TotalLengthAt);
    const uint64_t wantedTotal = ProfileFileLength(v.macroCount, v.stringBytes);
    if (total != wantedTotal) {
        // Both values are shown in decimal, since they are byte counts.
        return FieldProblem("total length", ph::TotalLengthAt, total, wantedTotal, false) +
               " (the length its macro count and string bytes give)";
    }
    std::array<uint8_t, ProfileHeaderSize> header;
    std::memcpy(header.data(), h, header.size());
    if (ProfileHeaderChecksum(header) != h[ph::ChecksumAt]) {
        // The stored checksum is shown as found and the computed one as wanted, both in hex.
        return FieldProblem("header checksum", ph::ChecksumAt, h[ph::ChecksumAt],
                            ProfileHeaderChecksum(header), true);
    }
    // This is reached only after the header agrees with itself, so it is the Truncated case.
    if (bytes.size() < wantedTotal) {
        return "the file ends at byte " + std::to_string(bytes.size()) + ", but its header (" +
               std::to_string(v.macroCount) + " macros, " + std::to_string(v.stringBytes) +
               " string bytes) announces " + std::to_string(wantedTotal);
    }
    // The area starts after the fixed body and all macro records.
    const size_t areaAt = ProfileBodySize + v.macroCount * MacroRecordSize;
    const std::span<const uint8_t> area = bytes.subspan(areaAt, v.stringBytes);
    for (size_t i = 0; i < KeyEntryCount; ++i) {
        const size_t at = offsetof(ProfileBody, entries) + i * sizeof(KeyEntry);
        if (IsStringKind(Get<uint16_t>(bytes.data() + at)) &&
            MeasureString(area, Get<uint32_t>(bytes.data() + at + 4)) == 0) {
            return "the key entry at offset " + std::to_string(at) +
                   " names a string outside the string area, or one without its end";
        }
    }
    if (CheckProfileBytes(bytes) != ProfileFileCheck::Valid)
        return "the header is not valid"; // every check is named above; kept as a backstop
    return {};
}

std::string DescribeProfileFileProblem(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    switch (ReadProfileBytes(path, bytes, size)) {
    case ReadOutcome::Missing:
        return "reading failed: no such file";
    case ReadOutcome::CannotOpen:
        return "reading failed: the file cannot be opened or read";
    case ReadOutcome::NoMemory:
        return "reading failed: not enough memory for its contents";
    case ReadOutcome::Ok:
        break;
    }
    // ReadProfileBytes returns Ok without reading past the body for such a file, so this is
    // reported apart.
    if (size > std::numeric_limits<uint32_t>::max())
        return "the file is larger than any profile file can be";
    return DescribeProfileProblem(bytes);
}

int ValidateProfileBytes(std::span<const uint8_t> bytes, const std::string& name,
                         Prompter& prompter, const Texts& texts)
{
    // These bounds reject without any message; only a failed structural check shows one.
    if (bytes.size() > std::numeric_limits<uint32_t>::max() || bytes.size() < ProfileBodySize) {
        return 0;
    }
    if (CheckProfileBytes(bytes) == ProfileFileCheck::Valid) {
        return 1;
    }
    prompter.message(FormatText(texts.text("PROFILE_FORMAT_ERROR"), {name}));
    return 0;
}

int ValidateProfileFile(const std::filesystem::path& path, Prompter& prompter, const Texts& texts)
{
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    switch (ReadProfileBytes(path, bytes, size)) {
    case ReadOutcome::Missing:
        return 0;
    case ReadOutcome::CannotOpen:
        return -2;
    case ReadOutcome::NoMemory:
        return -3;
    case ReadOutcome::Ok:
        break;
    }
    // The file's own size decides, not the part of it that was read.
    if (size > std::numeric_limits<uint32_t>::max() || size < ProfileBodySize) {
        return 0;
    }
    return ValidateProfileBytes(bytes, path.string(), prompter, texts);
}

bool LoadProfileBytes(std::span<const uint8_t> bytes, ProfileImage& image)
{
    // The header is not checked here, which is why callers validate first. Macro count, truncation
    // and strings are still checked.
    if (CheckProfileBytes(bytes, false) != ProfileFileCheck::Valid) {
        return false;
    }
    try {
        const HeaderValues v = ReadHeaderValues(bytes.data());
        ProfileBody body;
        std::memcpy(&body, bytes.data(), ProfileBodySize);
        MacroList macros(v.macroCount);
        if (v.macroCount > 0) {
            std::memcpy(macros.data(), bytes.data() + ProfileBodySize,
                        v.macroCount * MacroRecordSize);
        }
        for (MacroRecord& macro : macros) {
            // Each loaded macro's delays are clamped before it reaches the image.
            macro.clampDelays();
        }
        const std::span<const uint8_t> area(
            bytes.data() + ProfileBodySize + v.macroCount * MacroRecordSize, v.stringBytes);
        // Few keys carry strings: they are gathered apart, and the image's own table is
        // reused, so a load costs nothing per empty slot. Everything that allocates happens
        // before the image changes, which a failed load leaves as it was.
        std::vector<std::pair<size_t, std::u16string>> found;
        for (size_t i = 0; i < KeyEntryCount; ++i) {
            if (!IsStringKind(body.entries[i].kind)) {
                continue;
            }
            const size_t start = body.entries[i].value & ~static_cast<size_t>(1);
            const size_t length = MeasureString(area, body.entries[i].value);
            // The preceding check guarantees length is at least 2. Example: length 6 gives a
            // 2-character string built from 4 bytes, leaving out the NUL.
            std::u16string text(length / 2 - 1, u'\0');
            std::memcpy(text.data(), area.data() + start, length - 2);
            found.emplace_back(i, std::move(text));
        }
        // The table is resized only when its size differs, so slots that already exist are reused.
        if (image.strings.size() != KeyEntryCount) {
            image.strings.resize(KeyEntryCount);
        }
        image.body = body;
        image.macros = std::move(macros);
        for (StringSlot& slot : image.strings) {
            if (slot.length != 0 || !slot.text.empty()) {
                // Swapping with an empty string releases the old text's storage, which clear()
                // would keep.
                std::u16string().swap(slot.text);
                slot.length = 0;
            }
        }
        uint32_t total = 0;
        for (auto& [i, text] : found) {
            // Stored lengths count the NUL in bytes, so "AB" is recorded as 6; stringTotal is the
            // sum over all strings.
            image.strings[i].length = static_cast<uint32_t>(text.size() * 2 + 2);
            image.strings[i].text = std::move(text);
            total += image.strings[i].length;
        }
        image.stringTotal = total;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool LoadProfileFile(const std::filesystem::path& path, ProfileImage& image)
{
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    // Any outcome other than Ok, including a missing file, is reported only as false.
    if (ReadProfileBytes(path, bytes, size) != ReadOutcome::Ok) {
        return false;
    }
    return LoadProfileBytes(bytes, image);
}

std::optional<std::vector<uint8_t>> SerializeProfileImage(ProfileImage& image)
{
    if (image.macros.size() > ProfileMaxMacros) {
        return std::nullopt;
    }
    try {
        // The header is rebuilt in place with flag 0, so the image itself changes even when
        // serialization later fails.
        BuildProfileHeader(image.body, image.macroCount(), image.stringTotal, 0);
        const std::vector<uint8_t> strings = PackStringArea(image);
        std::vector<uint8_t> out(
            static_cast<size_t>(ProfileFileLength(image.macros.size(), strings.size())));
        std::memcpy(out.data(), &image.body, ProfileBodySize);
        if (!image.macros.empty()) {
            std::memcpy(out.data() + ProfileBodySize, image.macros.data(),
                        image.macros.size() * MacroRecordSize);
        }
        if (!strings.empty()) {
            std::memcpy(out.data() + ProfileBodySize + image.macros.size() * MacroRecordSize,
                        strings.data(), strings.size());
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool WriteProfileFile(const std::filesystem::path& path, ProfileImage& image)
{
    const auto bytes = SerializeProfileImage(image);
    // When serialization fails, nothing is written.
    return bytes && WriteFileAtomically(path, *bytes);
}

bool SaveProfileCache(const std::filesystem::path& cachePath, ProfileImage& image)
{
    std::error_code ec;
    // A missing cache file, or one whose status cannot be read, gives false, so this function
    // never creates the cache.
    if (!std::filesystem::is_regular_file(cachePath, ec)) {
        return false;
    }
    return WriteProfileFile(cachePath, image);
}

std::optional<std::vector<uint8_t>> BuildSnapshotFile(const std::array<ProfileKeyTable, 3>& tables,
                                                      const ProfileKeyTable& defaultKeyTable,
                                                      std::span<const uint8_t> macroArea)
{
    MacroList macros;
    if (!macroArea.empty()) {
        const MacroAreaResult r = UnpackMacroArea(macroArea, macros);
        // An area without the magic is accepted like Ok; any other result refuses the snapshot.
        if (r != MacroAreaResult::Ok && r != MacroAreaResult::NoMagic) {
            return std::nullopt;
        }
    }
    ProfileImage image;
    // The string byte count is 0 because no strings are built; SerializeProfileImage rebuilds the
    // header anyway.
    BuildProfileHeader(image.body, static_cast<uint16_t>(macros.size()), 0, 0);
    WriteKhBlock(image.body);
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        KeyEntry* group = image.body.group(p);
        // Each group is zeroed before its G-key ids are set and the profile's table is decoded
        // into it.
        std::fill(group, group + KeyEntriesPerGroup, KeyEntry{});
        SetGKeyIds(group);
        DecodeTable(tables[p], defaultKeyTable, group);
    }
    image.macros = std::move(macros);
    return SerializeProfileImage(image);
}

} // namespace hx1
