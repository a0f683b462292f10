/*
 * Checks how profile files are read, written and validated against their byte layout. The layout
 * is a 32-byte header (magic, lengths, macro count, string byte count, a flag byte and a byte-sum
 * checksum), then 2048 records of 16 bytes from offset 64, then macros and a UTF-16 string area.
 * Each test gets its own scratch folder through the ProfileFile fixture and builds bytes from
 * SampleImage with SerializeProfileImage or WriteProfileFile. It spoils those bytes with Poke,
 * then calls ValidateProfileFile, ValidateProfileBytes, LoadProfileBytes and LoadProfileFile. Each
 * parameterized row pairs one change to the bytes with the answer the functions should give.
 */
#include <gtest/gtest.h>

#include "macro/text_fakes.h"
#include "profiles/profile_file.h"
#include "profiles/profile_files.h"
#include "support/case_name.h"

namespace hx1 {
namespace {

using testing::Bytes;
using testing::FixChecksum;
using testing::Peek;
using testing::Poke;
using testing::RecordAt;

// An image with one macro, a program path on record 5 and a text block on record 700.
ProfileImage SampleImage()
{
    ProfileImage image;
    CreateDefaultImage(image);
    // The kinds are set next to the strings because a slot's text reaches the file only when its
    // record has a string kind, as StringOfARecordOfAnotherKindIsNotWritten shows.
    image.body.entries[5].kind = kind::Program;
    image.body.entries[700].kind = kind::TextBlock;
    image.body.entries[40] = {kind::KeyOrMouse, 0, 0x02A, 0, 0};
    // Record 5 gets offset 0 ("ab" plus NUL, 6 bytes) and record 700 gets offset 6 ("xyz" plus
    // NUL, 8 bytes), so the string area is 14 bytes.
    SetStringSlot(image, 5, u"ab");
    SetStringSlot(image, 700, u"xyz");
    MacroRecord m;
    m.setName(u"macro");
    m.id = 1;
    m.setEventCount(1);
    m.events[0] = {50, 0x01E, 0};
    image.macros.push_back(m);
    return image;
}

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh empty folder, so files left by one test never reach another.
        folder = testing::ScratchFolder();
        // With the format-error text fixed, a rejection message can be matched exactly as this
        // prefix followed by the path.
        texts.overrides["PROFILE_FORMAT_ERROR"] = "Not a profile: %s";
    }
    // Validation goes through a real file. It answers 1 for valid, 0 for invalid or too short, and
    // -2 when the path cannot be read as a file.
    int Validate(const Bytes& bytes)
    {
        testing::WriteBytes(file(), bytes);
        return ValidateProfileFile(file(), prompter, texts);
    }
    std::filesystem::path file() const { return folder / "p.orv"; }

    std::filesystem::path folder;
    testing::KeyEchoTexts texts;
    testing::RecordingPrompter prompter;
};

TEST_F(ProfileFile, DefaultFileIsExactlyTheBodyAndValid)
{
    ASSERT_TRUE(CreateDefaultImageFile(file()));
    const Bytes bytes = testing::ReadBytes(file());
    // 32832 bytes is the 64-byte header block plus 2048 records of 16 bytes, with no macros or
    // strings, so the total at offset 8 equals the file size.
    ASSERT_EQ(bytes.size(), 32832u);
    EXPECT_EQ(Peek<uint16_t>(bytes, 14), 0);
    EXPECT_EQ(Peek<uint32_t>(bytes, 16), 0u);
    EXPECT_EQ(Peek<uint32_t>(bytes, 8), 32832u);
    EXPECT_EQ(ValidateProfileFile(file(), prompter, texts), 1);
    EXPECT_TRUE(prompter.messages.empty());
}

// what names the generated case, spoil edits the serialized bytes in place, fixChecksum recomputes
// byte 31 afterwards, and expected is the validator's answer.
struct HeaderRow {
    const char* what;
    void (*spoil)(Bytes&);
    bool fixChecksum;
    int expected;
};

class HeaderCheck : public ProfileFile, public ::testing::WithParamInterface<HeaderRow> {};

TEST_P(HeaderCheck, Validates)
{
    ProfileImage image = SampleImage();
    Bytes bytes = *SerializeProfileImage(image);
    GetParam().spoil(bytes);
    // Rows that change header fields recompute the checksum so that only the intended field is
    // wrong; rows that leave it stale either test the checksum itself or change bytes outside the
    // header.
    if (GetParam().fixChecksum) {
        FixChecksum(bytes);
    }
    EXPECT_EQ(Validate(bytes), GetParam().expected);
    if (GetParam().expected == 1) {
        EXPECT_TRUE(prompter.messages.empty());
    } else {
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0], "Not a profile: " + file().string());
    }
    // The same bytes in memory get the same answer, and what validates loads.
    prompter.messages.clear();
    // The path is passed only for the message text, so the in-memory check must give the same
    // answer and the same message count as the file check.
    EXPECT_EQ(ValidateProfileBytes(bytes, file().string(), prompter, texts), GetParam().expected);
    EXPECT_EQ(prompter.messages.size(), GetParam().expected == 1 ? 0u : 1u);
    if (GetParam().expected == 1) {
        ProfileImage loaded;
        EXPECT_TRUE(LoadProfileBytes(bytes, loaded));
        EXPECT_EQ(loaded.macros.size(), image.macros.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeaderCheck,
    ::testing::Values(
        HeaderRow{"untouched", [](Bytes&) {}, false, 1},
        HeaderRow{"checksum off by one", [](Bytes& b) { b[31]++; }, false, 0},
        HeaderRow{"magic", [](Bytes& b) { b[0] = 'X'; }, true, 0},
        HeaderRow{"header length", [](Bytes& b) { Poke<uint16_t>(b, 2, 33); }, true, 0},
        HeaderRow{"profiles word", [](Bytes& b) { Poke<uint16_t>(b, 4, 4); }, true, 0},
        HeaderRow{"version", [](Bytes& b) { Poke<uint16_t>(b, 6, 2); }, true, 0},
        HeaderRow{"total below body",
                  [](Bytes& b) {
                      // With no macros and a string count of 0xFFFFFFFF, 32832 + 0xFFFFFFFF wraps
                      // in 32 bits to exactly 32831, so this total agrees with a wrapping sum and
                      // must still be refused.
                      Poke<uint32_t>(b, 8, 32831);
                      Poke<uint16_t>(b, 14, 0);
                      Poke<uint32_t>(b, 16, static_cast<uint32_t>(-1));
                  },
                  true, 0},
        HeaderRow{"entry count", [](Bytes& b) { Poke<uint16_t>(b, 12, 2047); }, true, 0},
        HeaderRow{"macro count 101", [](Bytes& b) { Poke<uint16_t>(b, 14, 101); }, true, 0},
        HeaderRow{"flag 1 accepted", [](Bytes& b) { b[30] = 1; }, true, 1},
        HeaderRow{"flag 2", [](Bytes& b) { b[30] = 2; }, true, 0},
        HeaderRow{"total off by one",
                  [](Bytes& b) { Poke<uint32_t>(b, 8, Peek<uint32_t>(b, 8) + 1); }, true, 0},
        HeaderRow{"longer than total", [](Bytes& b) { b.resize(b.size() + 100, 0xEE); }, false, 1},
        HeaderRow{"shorter than total", [](Bytes& b) { b.resize(b.size() - 1); }, false, 0},
        HeaderRow{"string offset outside area",
                  [](Bytes& b) { Poke<uint32_t>(b, RecordAt(700) + 4, 14); }, false, 0},
        HeaderRow{"string without nul",
                  [](Bytes& b) {
                      // The text block's NUL becomes a character: it runs to the area's end.
                      Poke<uint16_t>(b, b.size() - 2, u'!');
                  },
                  false, 0}),
    test::CaseNameFromWhat{});

TEST_F(ProfileFile, MissingShortOrUnopenableFilesGetNoMessage)
{
    EXPECT_EQ(ValidateProfileFile(folder / "absent.orv", prompter, texts), 0);
    // 32831 bytes is one byte short of the body; like a missing file, it answers 0 without a
    // message, and a folder answers -2, also silently.
    EXPECT_EQ(Validate(Bytes(32831, 0)), 0);
    EXPECT_EQ(ValidateProfileFile(folder, prompter, texts), -2);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(ProfileFile, StringsOnRecordsFiveAndSevenHundredRoundTrip)
{
    ProfileImage image = SampleImage();
    ASSERT_TRUE(WriteProfileFile(file(), image));
    const Bytes bytes = testing::ReadBytes(file());
    // The string area starts after the body and the one macro's 16512 bytes, and the file ends 14
    // bytes after that.
    const size_t area = 32832 + 16512;
    ASSERT_EQ(bytes.size(), area + 14);
    EXPECT_EQ(Peek<uint32_t>(bytes, 16), 14u);
    // The value at +4 of a string record is its byte offset in the area: 0 for record 5, and 6 for
    // record 700, after the 6 bytes of "ab".
    EXPECT_EQ(Peek<uint32_t>(bytes, RecordAt(5) + 4), 0u);
    EXPECT_EQ(Peek<uint32_t>(bytes, RecordAt(700) + 4), 6u);
    const Bytes strings(bytes.begin() + area, bytes.end());
    EXPECT_EQ(strings, (Bytes{'a', 0, 'b', 0, 0, 0, 'x', 0, 'y', 0, 'z', 0, 0, 0}));

    // Loaded over an image that held other strings, as the program reloads its own image.
    ProfileImage loaded = SampleImage();
    // Slot 5 holds different text and slot 9 holds text the file lacks, so a load must replace and
    // clear slots rather than merge them.
    SetStringSlot(loaded, 5, u"older text");
    SetStringSlot(loaded, 9, u"gone");
    ASSERT_TRUE(LoadProfileFile(file(), loaded));
    EXPECT_TRUE(loaded.strings[9].text.empty());
    EXPECT_EQ(loaded.strings[9].length, 0u);
    EXPECT_EQ(loaded.strings[5].text, u"ab");
    // length counts bytes including the NUL: 2 characters plus NUL is 6, and 3 plus NUL is 8.
    EXPECT_EQ(loaded.strings[5].length, 6u);
    EXPECT_EQ(loaded.strings[700].text, u"xyz");
    EXPECT_EQ(loaded.strings[700].length, 8u);
    EXPECT_EQ(loaded.stringTotal, 14u);
    EXPECT_EQ(loaded.body.entries, image.body.entries);
    ASSERT_EQ(loaded.macros.size(), 1u);
    // memcmp compares the whole record byte by byte, unused events included.
    EXPECT_EQ(std::memcmp(&loaded.macros[0], &image.macros[0], sizeof(MacroRecord)), 0);
}

TEST_F(ProfileFile, StringOfARecordOfAnotherKindIsNotWritten)
{
    ProfileImage image = SampleImage();
    // Record 5 keeps its string slot but no longer has a string kind.
    image.body.entries[5] = {kind::KeyOrMouse, 0, 0x01E, 0, 0};
    ASSERT_TRUE(WriteProfileFile(file(), image));
    const Bytes bytes = testing::ReadBytes(file());
    // The header still counts the slot's bytes; the area holds only the text block.
    EXPECT_EQ(Peek<uint32_t>(bytes, 16), 14u);
    // Record 5's value is now its key code, and record 700, the only string written, moves to
    // offset 0; the 6 bytes still counted for record 5 become zeros at the area's end.
    EXPECT_EQ(Peek<uint32_t>(bytes, RecordAt(5) + 4), 0x01Eu);
    EXPECT_EQ(Peek<uint32_t>(bytes, RecordAt(700) + 4), 0u);
    const Bytes strings(bytes.end() - 14, bytes.end());
    EXPECT_EQ(strings, (Bytes{'x', 0, 'y', 0, 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ProfileFile, OnlyTheTotalLengthIsLoadedAndAnOddOffsetIsRoundedDown)
{
    ProfileImage image = SampleImage();
    Bytes bytes = *SerializeProfileImage(image);
    // Offset 7 is rounded down to 6, the start of "xyz"; the 64 trailing 0x41 bytes lie past the
    // header's total and are not read, so the string total stays 14.
    Poke<uint32_t>(bytes, RecordAt(700) + 4, 7);
    bytes.resize(bytes.size() + 64, 0x41);
    testing::WriteBytes(file(), bytes);
    ProfileImage loaded;
    ASSERT_TRUE(LoadProfileFile(file(), loaded));
    EXPECT_EQ(loaded.strings[700].text, u"xyz");
    EXPECT_EQ(loaded.stringTotal, 14u);
}

// what names the case and spoil edits the serialized bytes in place.
struct RefusedRow {
    const char* what;
    void (*spoil)(Bytes&);
};

class RefusedLoad : public ProfileFile, public ::testing::WithParamInterface<RefusedRow> {};

// A file that does not hold what its header announces is refused whole, and the image the
// caller passed keeps what it had.
TEST_P(RefusedLoad, LeavesTheImageAsItWas)
{
    ProfileImage image = SampleImage();
    Bytes bytes = *SerializeProfileImage(image);
    GetParam().spoil(bytes);
    testing::WriteBytes(file(), bytes);
    ProfileImage target;
    // The target starts as a default image with a string in slot 3, so any partial load would show
    // as a changed body, a lost slot or added macros.
    CreateDefaultImage(target);
    SetStringSlot(target, 3, u"keep");
    const ProfileBody before = target.body;
    // The in-memory load and the file load are both refused for the same bytes and the same
    // target.
    EXPECT_FALSE(LoadProfileBytes(bytes, target));
    EXPECT_FALSE(LoadProfileFile(file(), target));
    EXPECT_EQ(std::memcmp(&target.body, &before, sizeof before), 0);
    EXPECT_EQ(target.strings[3].text, u"keep");
    EXPECT_TRUE(target.macros.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedLoad,
    ::testing::Values(
        RefusedRow{"StringAreaCut", [](Bytes& b) { b.resize(b.size() - 4); }},
        RefusedRow{"MacrosCut", [](Bytes& b) { b.resize(32832 + 100); }},
        RefusedRow{"BodyCut", [](Bytes& b) { b.resize(32000); }},
        RefusedRow{"OffsetOutside", [](Bytes& b) { Poke<uint32_t>(b, RecordAt(5) + 4, 1000); }},
        RefusedRow{"NoNul", [](Bytes& b) { Poke<uint16_t>(b, b.size() - 2, u'!'); }},
        RefusedRow{"HugeStringBytes", [](Bytes& b) { Poke<uint32_t>(b, 16, 0xFFFFFFF0u); }},
        RefusedRow{"MacroCountAboveHundred", [](Bytes& b) { Poke<uint16_t>(b, 14, 0xFFFF); }}),
    [](const auto& testRow) { return std::string(testRow.param.what); });

TEST_F(ProfileFile, CacheIsWrittenOnlyWhenItExists)
{
    ProfileImage image = SampleImage();
    const auto cache = folder / "$Profile0";
    // SaveProfileCache does not create the cache: while the file is absent it returns false and
    // leaves nothing behind.
    EXPECT_FALSE(SaveProfileCache(cache, image));
    EXPECT_FALSE(std::filesystem::exists(cache));
    ASSERT_TRUE(CreateDefaultImageFile(cache));
    EXPECT_TRUE(SaveProfileCache(cache, image));
    // Once the file exists, it is overwritten with exactly the serialized image.
    EXPECT_EQ(testing::ReadBytes(cache), *SerializeProfileImage(image));
    // Nothing but the cache file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

} // namespace
} // namespace hx1
