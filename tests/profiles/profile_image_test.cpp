/*
 * Checks the in-memory profile image. It covers the default body's header, KH block and key
 * records, the header checksum and total length, and record indexing. It also covers byte counting
 * in string slots, releasing an image, the two locks, and the packed copy that FillCommittedImage
 * builds. Multi-byte fields are read little-endian through U16 and U32.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "profiles/profile_image.h"

namespace hx1 {
namespace {

uint16_t U16(const uint8_t* p)
{
    // Bytes are assembled low first, so the result does not depend on the host's byte order.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(U16(p) | U16(p + 2) << 16);
}

TEST(ProfileImage, DefaultBodyFields)
{
    const ProfileBody body = DefaultProfileBody();
    const uint8_t* h = body.header.data();
    EXPECT_EQ(h[0], 'F');
    EXPECT_EQ(h[1], 'D');
    EXPECT_EQ(U16(h + 2), 32);
    EXPECT_EQ(U16(h + 4), 3);
    EXPECT_EQ(U16(h + 6), 1);
    EXPECT_EQ(U32(h + 8), 32832u);
    EXPECT_EQ(U16(h + 12), 2048);
    EXPECT_EQ(U16(h + 14), 0);
    EXPECT_EQ(U32(h + 16), 0u);
    EXPECT_EQ(h[30], 0);
    EXPECT_EQ(h[31], ProfileHeaderChecksum(body.header));

    const uint8_t* kh = body.kh.data();
    EXPECT_EQ(kh[0], 'K');
    EXPECT_EQ(kh[1], 'H');
    EXPECT_EQ(U32(kh + 4), 32800u);
    EXPECT_EQ(U16(kh + 8), 4);
    EXPECT_EQ(U16(kh + 10), 512);
    EXPECT_EQ(U16(kh + 16), 0x0C45);
    EXPECT_EQ(U16(kh + 18), 0x5004);
    EXPECT_EQ(U32(kh + 20), 0x000E1C4Fu);

    for (size_t i = 0; i < KeyEntryCount; ++i) {
        KeyEntry expected;
        // Only records 256 to 273 differ from an empty KeyEntry, each carrying the next key id of
        // its run.
        if (i >= 256 && i < 265) {
            expected.keyId = static_cast<uint16_t>(0x0301 + i - 256);
        } else if (i >= 265 && i < 274) {
            expected.keyId = static_cast<uint16_t>(0x1301 + i - 265);
        }
        ASSERT_EQ(body.entries[i], expected) << i;
    }
}

TEST(ProfileImage, ChecksumIsTheByteSumOfTheHeader)
{
    ProfileBody body;
    BuildProfileHeader(body, 3, 14, 1);
    unsigned sum = 0;
    for (size_t i = 0; i < 31; ++i) {
        sum += body.header[i];
    }
    EXPECT_EQ(body.header[31], sum & 0xFF);
    // With 3 macros and 14 string bytes, the total is 3 × 16512 + 14 + 32832 = 82382.
    EXPECT_EQ(U32(body.header.data() + 8), 3u * 16512 + 14 + 32832);
    body.header[31] = static_cast<uint8_t>(body.header[31] + 1);
    EXPECT_NE(body.header[31], ProfileHeaderChecksum(body.header));
}

TEST(ProfileImage, RecordIndexOfAKeyInProfileOneIsItsStringSlot)
{
    // 542 is 512 + 0x1E, the index for key 0x1E in profile 1.
    EXPECT_EQ(RecordIndex(1, 0x1E), 542u);
    ProfileImage image;
    SetStringSlot(image, RecordIndex(1, 0x1E), u"notepad");
    // "notepad" is 7 characters plus NUL at 2 bytes each, giving 16.
    EXPECT_EQ(image.strings[542].length, 16u);
}

TEST(ProfileImage, StringSlotsKeepTheTotal)
{
    ProfileImage image;
    SetStringSlot(image, 5, u"ab");
    SetStringSlot(image, 700, u"xyz");
    EXPECT_EQ(image.stringTotal, 14u);
    SetStringSlot(image, 5, u"abcd"); // replacing releases the old one first
    // "abcd" is 10 bytes replacing 6, so 14 − 6 + 10 = 18.
    EXPECT_EQ(image.stringTotal, 18u);
    ReleaseStringSlot(image, 700);
    EXPECT_EQ(image.stringTotal, 10u);
    EXPECT_EQ(image.strings[700].length, 0u);
    // Releasing a slot that is already empty leaves the total alone.
    ReleaseStringSlot(image, 700);
    EXPECT_EQ(image.stringTotal, 10u);
}

TEST(ProfileImage, ReleaseEmptiesStringsMacrosAndBody)
{
    ProfileImage image;
    CreateDefaultImage(image);
    image.macros.resize(2);
    SetStringSlot(image, 9, u"x");
    ReleaseImage(image);
    EXPECT_EQ(image.stringTotal, 0u);
    // Releasing keeps one empty slot per record instead of shrinking the vector.
    EXPECT_EQ(image.strings.size(), static_cast<size_t>(KeyEntryCount));
    EXPECT_EQ(image.strings[9].length, 0u);
    EXPECT_TRUE(image.macros.empty());
    EXPECT_EQ(image.body.header[0], 0);
}

TEST(ProfileImage, LocksAreTheirOwnObjectsAndTheCommitLockReenters)
{
    ImageLock imageLock;
    CommitLock commitLock;
    std::lock_guard<ImageLock> a(imageLock);
    std::lock_guard<CommitLock> b(commitLock);
    // The commit lock re-enters: the thread that already holds it gets it again, even while the
    // image lock is also held.
    EXPECT_TRUE(commitLock.try_lock());
    commitLock.unlock();
}

TEST(ProfileImage, CommittedCopyCarriesPackedStringsAndAFreshHeader)
{
    ProfileImage image;
    CreateDefaultImage(image);
    image.body.entries[5].kind = kind::Program;
    image.body.entries[700].kind = kind::TextBlock;
    SetStringSlot(image, 700, u"xyz");
    SetStringSlot(image, 5, u"ab");
    image.macros.resize(1);
    CommittedImage committed;
    EXPECT_TRUE(committed.empty);
    FillCommittedImage(image, committed);
    EXPECT_FALSE(committed.empty);
    EXPECT_EQ(committed.stringArea.size(), 14u);
    // Slots are packed in record order, not in the order they were set: record 5's 6 bytes come
    // first, so record 700 lands at 6.
    EXPECT_EQ(committed.body.entries[700].value, 6u);
    // The header is rebuilt from the image: 1 macro and 14 string bytes.
    EXPECT_EQ(U16(committed.body.header.data() + 14), 1);
    EXPECT_EQ(U32(committed.body.header.data() + 16), 14u);
    EXPECT_EQ(committed.macros.size(), 1u);
}

} // namespace
} // namespace hx1
