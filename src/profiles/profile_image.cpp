/*
 * Builds and edits the in-memory byte image of the profile data and fills the committed copy a
 * commit sends on. The header is written word by word and closed with a checksum, beside a
 * constant "KH" block and the G-key ids of group 0. The default body seeds new images and new
 * files. String slots keep a running byte total that the header and the packed area both use. A
 * commit packs the strings first, because packing writes offsets into the image's records, then
 * copies the body and rebuilds its header.
 */
#include "profiles/profile_image.h"

#include <algorithm>
#include <cstring>

#include "shell/atomic_file.h"

namespace hx1 {
namespace {

// memcpy writes at any byte offset with no alignment needed, in native order, which the header's
// static_assert pins to little-endian.
template <typename T> void Put(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

} // namespace

uint8_t ProfileHeaderChecksum(const std::array<uint8_t, ProfileHeaderSize>& header)
{
    uint8_t sum = 0;
    // Sums bytes 0..30 modulo 256: bytes totalling 0x1F4 give 0xF4.
    for (size_t i = 0; i < profile_header::ChecksumAt; ++i) {
        sum = static_cast<uint8_t>(sum + header[i]);
    }
    return sum;
}

uint64_t ProfileFileLength(size_t macroCount, uint64_t stringBytes)
{
    // An image with no macros and no strings gives 32832, the size of a default file.
    return static_cast<uint64_t>(macroCount) * MacroRecordSize + stringBytes + ProfileBodySize;
}

void BuildProfileHeader(ProfileBody& body, uint16_t macroCount, uint32_t stringBytes, uint8_t flag)
{
    namespace h = profile_header;
    auto& hd = body.header;
    // The zero fill keeps the unused bytes 20..29 zero, and the checksum covers them.
    hd.fill(0);
    Put<uint16_t>(&hd[h::MagicAt], h::Magic);
    Put<uint16_t>(&hd[h::HeaderLengthAt], h::HeaderLength);
    Put<uint16_t>(&hd[h::ProfilesAt], h::Profiles);
    Put<uint16_t>(&hd[h::VersionAt], h::Version);
    Put<uint32_t>(&hd[h::TotalLengthAt],
                  static_cast<uint32_t>(ProfileFileLength(macroCount, stringBytes)));
    Put<uint16_t>(&hd[h::EntryCountAt], h::EntryCount);
    Put<uint16_t>(&hd[h::MacroCountAt], macroCount);
    Put<uint32_t>(&hd[h::StringBytesAt], stringBytes);
    hd[h::FlagAt] = flag;
    // Written last because it covers every byte before it; a later write to the header would leave
    // it stale.
    hd[h::ChecksumAt] = ProfileHeaderChecksum(hd);
}

void WriteKhBlock(ProfileBody& body)
{
    auto& kh = body.kh;
    kh.fill(0);
    Put<uint16_t>(&kh[0], kh_block::Magic);
    Put<uint16_t>(&kh[2], kh_block::HeaderLength);
    Put<uint32_t>(&kh[4], kh_block::Length);
    Put<uint16_t>(&kh[8], kh_block::Groups);
    Put<uint16_t>(&kh[10], kh_block::EntriesPerGroup);
    Put<uint16_t>(&kh[16], kh_block::VendorId);
    Put<uint16_t>(&kh[18], kh_block::ProductId);
    Put<uint32_t>(&kh[20], kh_block::Tag);
}

void SetGKeyIds(KeyEntry* group)
{
    for (size_t i = 0; i < GKeyRecordsPerPage; ++i) {
        // For i = 0, record GKeyFirstEntry gets GKeyIdPageA and record GKeyFirstEntry +
        // GKeyRecordsPerPage gets GKeyIdPageB.
        group[GKeyFirstEntry + i].keyId = static_cast<uint16_t>(GKeyIdPageA + i);
        group[GKeyFirstEntry + GKeyRecordsPerPage + i].keyId =
            static_cast<uint16_t>(GKeyIdPageB + i);
    }
}

ProfileBody DefaultProfileBody(uint8_t flag)
{
    ProfileBody body;
    BuildProfileHeader(body, 0, 0, flag);
    WriteKhBlock(body);
    SetGKeyIds(body.group(0));
    return body;
}

void CreateDefaultImage(ProfileImage& image, uint8_t flag)
{
    image.body = DefaultProfileBody(flag);
}

bool CreateDefaultImageFile(const std::filesystem::path& path, uint8_t flag)
{
    const ProfileBody body = DefaultProfileBody(flag);
    // The struct's bytes are the file's bytes, as the layout static_asserts fix them.
    const auto* bytes = reinterpret_cast<const char*>(&body);
    return WriteFileAtomically(path, std::string_view(bytes, sizeof body));
}

void ReleaseImage(ProfileImage& image)
{
    for (StringSlot& slot : image.strings) {
        slot = StringSlot{};
    }
    image.stringTotal = 0;
    image.macros.clear();
    image.macros.shrink_to_fit();
    image.body = ProfileBody{};
}

void ReleaseStringSlot(ProfileImage& image, size_t index)
{
    if (index >= image.strings.size()) {
        return;
    }
    StringSlot& slot = image.strings[index];
    // min keeps the total from wrapping below zero if it is out of step with the slots.
    image.stringTotal -= std::min(image.stringTotal, slot.length);
    slot = StringSlot{};
}

void SetStringSlot(ProfileImage& image, size_t index, std::u16string_view text)
{
    if (index >= image.strings.size()) {
        return;
    }
    // Release first, so the old length leaves the total before the new one is added.
    ReleaseStringSlot(image, index);
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos) {
        text = text.substr(0, nul);
    }
    StringSlot& slot = image.strings[index];
    slot.text = std::u16string(text);
    // The length counts the NUL: "ab" gives (2 + 1) x 2 = 6 bytes.
    slot.length = static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t));
    image.stringTotal += slot.length;
}

std::vector<uint8_t> PackStringArea(ProfileImage& image)
{
    std::vector<uint8_t> area(image.stringTotal, 0);
    size_t offset = 0;
    for (size_t i = 0; i < KeyEntryCount; ++i) {
        const StringSlot& slot = image.strings[i];
        KeyEntry& entry = image.body.entries[i];
        // Skipped records keep whatever value they held, and the offset does not advance, so their
        // bytes stay as a zero tail.
        if (slot.length == 0 || offset + slot.length > area.size()) {
            continue;
        }
        if (entry.kind != kind::Program && entry.kind != kind::TextBlock) {
            continue;
        }
        // The slot's length counts the NUL, which the zero-filled area already holds.
        const size_t units = std::min<size_t>(slot.text.size(), slot.length / 2 - 1);
        std::memcpy(area.data() + offset, slot.text.data(), units * sizeof(char16_t));
        entry.value = static_cast<uint32_t>(offset);
        offset += slot.length;
    }
    return area;
}

void FillCommittedImage(ProfileImage& image, CommittedImage& committed)
{
    // Packing comes first because it stores offsets in image.body, which is then copied.
    committed.stringArea = PackStringArea(image);
    committed.body = image.body;
    BuildProfileHeader(committed.body, image.macroCount(), image.stringTotal, 0);
    committed.macros = image.macros;
    committed.empty = false;
}

} // namespace hx1
