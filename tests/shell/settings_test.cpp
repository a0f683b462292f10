/*
 * Tests UserSettings, an INI file in a subfolder of the config folder, and RegistryKey, a
 * one-section INI file read and written as named values. The tests cover a round trip with
 * case-insensitive names, and a write that a read-only folder refuses, which must leave the old
 * file. They also cover a reader racing a writer and the parsing of stored DWORD text.
 */
#include "shell/settings.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace hx1 {
namespace {

using test::ReadText;
using test::TempFolder;
using test::WriteText;

TEST(UserSettings, RoundTripInTheConfigFolder)
{
    TempFolder temp;
    UserSettings settings = UserSettings::InConfigFolder(temp.path());
    EXPECT_EQ(settings.file(), temp / "Orvane_Quorix" / "Halvora HX-1.ini");
    EXPECT_EQ(settings.readInt(UserSettings::ProfilesSection, "Flip", 0), 0);
    EXPECT_EQ(settings.readString(UserSettings::ProfilesSection, "PROFILE01", "none"), "none");

    ASSERT_TRUE(settings.writeInt(UserSettings::ProfilesSection, "Flip", 1));
    ASSERT_TRUE(settings.writeString(UserSettings::ProfilesSection, "PROFILE01", "/p/a b.orv"));
    UserSettings again = UserSettings::InConfigFolder(temp.path());
    // A fresh object reading lower-case names finds what was written, so the values are in the
    // file and names match in any case.
    EXPECT_EQ(again.readInt("profiles", "flip", 0), 1);
    EXPECT_EQ(again.readString("PROFILES", "PROFILE01", ""), "/p/a b.orv");
    EXPECT_EQ(ReadText(settings.file()), "[PROFILES]\nFlip=1\nPROFILE01=/p/a b.orv\n");
}

TEST(UserSettings, WriteIsAtomicWhenTheFolderRefusesNewFiles)
{
    TempFolder temp;
    UserSettings settings = UserSettings::InConfigFolder(temp.path());
    ASSERT_TRUE(settings.writeInt("PROFILES", "Flip", 1));
    std::filesystem::path folder = settings.file().parent_path();
    // With write permission removed the folder accepts no new file, and the write must fail with
    // the old content intact.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    bool written = settings.writeInt("PROFILES", "Flip", 0);
    // Permission is restored before any check or skip so the temporary folder can still be
    // removed.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // Root ignores folder permissions, so the write may succeed and the check would not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadText(settings.file()), "[PROFILES]\nFlip=1\n");
}

TEST(UserSettings, ReaderNeverSeesAHalfWrittenFile)
{
    TempFolder temp;
    UserSettings settings = UserSettings::InConfigFolder(temp.path());
    // Each write swaps a 200000-byte value between a and b; the reader counts any result that is
    // neither, the default included.
    const std::string a(200000, 'a');
    const std::string b(200000, 'b');
    ASSERT_TRUE(settings.writeString("PROFILES", "Big", a));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            std::string v = settings.readString("PROFILES", "Big", "missing");
            if (v != a && v != b)
                ++torn;
        }
    });
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(settings.writeString("PROFILES", "Big", i % 2 ? a : b));
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(RegistryKey, OpenCreatesTheKeyFile)
{
    TempFolder temp;
    RegistryKey key = RegistryKey::Open(temp / "cfg");
    // The file is named after the key, and its section has the same name, as the rows written
    // below show.
    EXPECT_EQ(key.file(), temp / "cfg" / "Brisal_71C.ini");
    EXPECT_TRUE(std::filesystem::exists(key.file()));
    EXPECT_FALSE(key.readDword(RegistryKey::LanguageIdValue).has_value());
}

TEST(RegistryKey, DwordRoundTripAndWrongTypes)
{
    TempFolder temp;
    RegistryKey key = RegistryKey::Open(temp.path());
    ASSERT_TRUE(key.writeDword("dwLanguageId", 0x0409));
    EXPECT_EQ(key.readDword("DWLANGUAGEID"), 0x0409u);
    ASSERT_TRUE(key.writeDword("dwLanguageId", 0xFFFFFFFFu));
    EXPECT_EQ(key.readDword("dwLanguageId"), 0xFFFFFFFFu);

    struct Row {
        const char* text;
        std::optional<uint32_t> expected;
    };
    // readDword accepts decimal or 0x/0X hex up to 0xFFFFFFFF. It refuses empty text, trailing
    // letters, a sign, 4294967296 (one past the 32-bit range) and a bare 0x.
    for (const Row& row :
         {Row{"1033", 1033u}, Row{"0x0809", 0x0809u}, Row{"0X1f", 0x1Fu}, Row{"", std::nullopt},
          Row{"12ab", std::nullopt}, Row{"-1", std::nullopt}, Row{"4294967296", std::nullopt},
          Row{"0x", std::nullopt}}) {
        WriteText(key.file(), std::string("[Brisal_71C]\ndwLanguageId=") + row.text + "\n");
        EXPECT_EQ(key.readDword("dwLanguageId"), row.expected) << row.text;
    }
}

TEST(RegistryKey, StringsAndRemoval)
{
    TempFolder temp;
    RegistryKey key = RegistryKey::Open(temp.path());
    ASSERT_TRUE(key.writeString("Name", "value"));
    EXPECT_EQ(key.readString("name"), "value");
    ASSERT_TRUE(key.removeValue("Name"));
    EXPECT_FALSE(key.readString("Name").has_value());
}

} // namespace
} // namespace hx1
