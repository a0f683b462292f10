// The profile image: every key assignment of the three on-board profiles, all macros and the
// strings of launch-program and text-block keys, as the program edits them; the committed
// copy handed to the device writer; and the two locks that guard them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/key_entry.h"
#include "macro/macro_record.h"

namespace hx1 {

// The body is stored and read by copying its bytes; its fields are little-endian.
static_assert(std::endian::native == std::endian::little,
              "profile images are kept in memory in their file byte order");

inline constexpr size_t ProfileHeaderSize = 32;
inline constexpr size_t KhBlockSize = 32;
inline constexpr size_t ProfileBodySize = 32832;
inline constexpr size_t ImageProfileCount = 3;
inline constexpr size_t ProfileMaxMacros = MacroMaxCount;

/// Fixed words of the 32-byte header.
namespace profile_header {
inline constexpr uint16_t Magic = 0x4446; // "FD"
inline constexpr uint16_t HeaderLength = 32;
inline constexpr uint16_t Profiles = 3;
inline constexpr uint16_t Version = 1;
inline constexpr uint16_t EntryCount = KeyEntryCount;
// Byte offsets.
inline constexpr size_t MagicAt = 0;
inline constexpr size_t HeaderLengthAt = 2;
inline constexpr size_t ProfilesAt = 4;
inline constexpr size_t VersionAt = 6;
inline constexpr size_t TotalLengthAt = 8;
inline constexpr size_t EntryCountAt = 12;
inline constexpr size_t MacroCountAt = 14;
inline constexpr size_t StringBytesAt = 16;
inline constexpr size_t FlagAt = 30;
inline constexpr size_t ChecksumAt = 31;
} // namespace profile_header

/// Constant words of the "KH" block, written as they stand and never read back.
namespace kh_block {
inline constexpr uint16_t Magic = 0x484B; // "KH"
inline constexpr uint16_t HeaderLength = 32;
inline constexpr uint32_t Length = 32800; // this block plus the key entries
inline constexpr uint16_t Groups = KeyEntryGroups;
inline constexpr uint16_t EntriesPerGroup = KeyEntriesPerGroup;
inline constexpr uint16_t VendorId = 0x0C45;
inline constexpr uint16_t ProductId = 0x5004;
inline constexpr uint32_t Tag = 0x000E1C4F;
} // namespace kh_block

inline constexpr uint16_t GKeyIdPageA = 0x0301;
inline constexpr uint16_t GKeyIdPageB = 0x1301;

/// The body: header, "KH" block and the 2048 key entries, laid out as in a file.
struct ProfileBody {
    std::array<uint8_t, ProfileHeaderSize> header{};
    std::array<uint8_t, KhBlockSize> kh{};
    std::array<KeyEntry, KeyEntryCount> entries{};

    /// The 512 records of group p (profile p for p = 0..2).
    KeyEntry* group(size_t p) { return entries.data() + p * KeyEntriesPerGroup; }
    const KeyEntry* group(size_t p) const { return entries.data() + p * KeyEntriesPerGroup; }
};
static_assert(sizeof(ProfileBody) == ProfileBodySize);
static_assert(offsetof(ProfileBody, kh) == 32);
static_assert(offsetof(ProfileBody, entries) == 64);

/// The record index of a key: profile x 512 + entry code; also its string slot.
constexpr size_t RecordIndex(size_t profile, size_t entryCode)
{
    return profile * KeyEntriesPerGroup + entryCode;
}

/// One slot of the string table: the text without its NUL, and its length in bytes
/// including the NUL (0 = no string).
struct StringSlot {
    std::u16string text;
    uint32_t length = 0;
};

struct ProfileImage {
    ProfileBody body;
    MacroList macros; // the macro count is macros.size(), 0..100
    std::vector<StringSlot> strings = std::vector<StringSlot>(KeyEntryCount);
    uint32_t stringTotal = 0; // sum of the slot lengths

    uint16_t macroCount() const { return static_cast<uint16_t>(macros.size()); }
};

/// The copy last handed to the device writer: same body and macros, strings packed into one
/// area with offsets in the records. Empty until the first commit.
struct CommittedImage {
    ProfileBody body;
    MacroList macros;
    std::vector<uint8_t> stringArea;
    bool empty = true;
};

/// Guards the ProfileImage and its string table. Taken before the CommitLock when both are
/// needed.
class ImageLock {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

/// Guards the CommittedImage; the thread holding it may take it again (the commit holds it
/// across the device writer, which takes it too).
class CommitLock {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

/// 8-bit sum of header bytes 0..30.
uint8_t ProfileHeaderChecksum(const std::array<uint8_t, ProfileHeaderSize>& header);

/// The total length of a file with this content: macros x 16512 + string bytes + 32832.
uint64_t ProfileFileLength(size_t macroCount, uint64_t stringBytes);

/// Fills the header from the three values and the constants, checksum last. The total
/// length word keeps the low 32 bits of ProfileFileLength.
void BuildProfileHeader(ProfileBody& body, uint16_t macroCount, uint32_t stringBytes, uint8_t flag);
/// Writes the constant "KH" block.
void WriteKhBlock(ProfileBody& body);
/// Sets the key ids of the G-key records 256..273 of one group.
void SetGKeyIds(KeyEntry* group);

/// The default body: header for no macros and no strings with `flag`, the "KH" block, all
/// entries zero except the G-key ids of group 0.
ProfileBody DefaultProfileBody(uint8_t flag = 0);
/// Replaces the image's body by the default body; macros and strings are left to the caller.
void CreateDefaultImage(ProfileImage& image, uint8_t flag = 0);
/// Writes the default body as a file of exactly 32832 bytes. Returns false when it cannot be
/// written (the previous file, if any, is kept).
bool CreateDefaultImageFile(const std::filesystem::path& path, uint8_t flag = 0);

/// Frees the strings (every slot empty, total 0), then the macros, then clears the body to
/// zeros. The string table itself stays.
void ReleaseImage(ProfileImage& image);
/// Frees slot `index`'s string and subtracts its length from the total.
void ReleaseStringSlot(ProfileImage& image, size_t index);
/// Puts a string into slot `index` (replacing what was there) and adds its length to the
/// total. The text ends at its first NUL, if it holds one.
void SetStringSlot(ProfileImage& image, size_t index, std::u16string_view text);

/// Packs the strings of the records of kinds 3 and 6, in record order, into an area of
/// `image.stringTotal` bytes and stores each string's offset in its record's value. Slots
/// whose record has another kind, or that would not fit, are skipped.
std::vector<uint8_t> PackStringArea(ProfileImage& image);

/// The copy step of a commit: body with its header rebuilt (flag 0), macros, packed strings.
void FillCommittedImage(ProfileImage& image, CommittedImage& committed);

} // namespace hx1
