/*
 * Tests LanguageFiles, which works out a language id, stores it in a registry value and reads
 * texts from the matching Lang file in the program folder. A stored id wins. A missing or zero
 * value is resolved from the system language and stored on the first lookup, not at construction.
 * The file is read again on every lookup, so changes to it show at once. The free functions tested
 * below map locale names and the environment to ids, substitute ids and build file names.
 */
#include "lang/language_files.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

namespace hx1 {
namespace {

using test::ScopedEnv;
using test::TempFolder;
using test::WriteText;

// A program folder with a small Lang0409.ini and a registry key file in a config folder.
class LanguageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file holds a value longer than the read limit, a key with an empty value, and one
        // key each in sections LIGHT and MODE.
        std::filesystem::create_directories(temp / "prog");
        WriteText(temp / "prog" / "Lang0409.ini",
                  "[TEXT]\nMAIN_CAPTION=Keyboard\nEMPTY=\nLONG=" + std::string(300, 'x') +
                      "\n[LIGHT]\nUsb=Report rate\n[MODE]\n5=Breathing\n");
    }

    LanguageFiles files(uint16_t systemLanguage)
    {
        // The injected function fixes the system language that the object resolves from.
        return LanguageFiles(temp / "prog", registry, [systemLanguage] { return systemLanguage; });
    }

    TempFolder temp;
    // The registry key is kept under the temporary folder, so each test starts with no stored
    // language.
    RegistryKey registry = RegistryKey::Open(temp / "config");
};

TEST_F(LanguageFilesTest, SystemLanguageIsResolvedAndStored)
{
    struct Row {
        uint16_t system;
        uint16_t stored;
    };
    // English variants are substituted, unsupported languages fall back to US English.
    for (const Row& row : {Row{0x0409, 0x0409}, Row{0x0809, 0x0409}, Row{0x2C09, 0x0409},
                           Row{0x0407, 0x0409}, Row{0x0C04, 0x0409}, Row{0x0411, 0x0409}}) {
        // Removing the stored value first makes each row resolve from its own system language, not
        // from the previous row's stored result.
        ASSERT_TRUE(registry.removeValue(RegistryKey::LanguageIdValue));
        LanguageFiles lang = files(row.system);
        // With only the English file in this folder, every listed system language ends as 0x0409,
        // both when read and when stored.
        EXPECT_EQ(lang.GetLanguageId(), row.stored) << std::hex << row.system;
        EXPECT_EQ(registry.readDword(RegistryKey::LanguageIdValue), row.stored);
        EXPECT_EQ(lang.text("MAIN_CAPTION"), "Keyboard");
    }
}

TEST_F(LanguageFilesTest, StoredLanguageWinsAndStaysStored)
{
    ASSERT_TRUE(registry.writeDword(RegistryKey::LanguageIdValue, 0x0407));
    LanguageFiles lang = files(0x0409);
    EXPECT_EQ(lang.GetLanguageId(), 0x0407);
    // An id without its own entry maps to index 0, so texts still come from that entry's file.
    EXPECT_EQ(lang.GetLanguageIndex(), 0);
    EXPECT_EQ(lang.text("MAIN_CAPTION"), "Keyboard"); // entry 0's file
    EXPECT_EQ(registry.readDword(RegistryKey::LanguageIdValue), 0x0407u);

    ASSERT_TRUE(registry.writeDword(RegistryKey::LanguageIdValue, 0)); // 0 = not chosen
    // The registry is read again on this call; the zero is treated as unset, resolved from the
    // system language 0x0409 and stored.
    EXPECT_EQ(lang.GetLanguageId(), 0x0409);
    EXPECT_EQ(registry.readDword(RegistryKey::LanguageIdValue), 0x0409u);
}

TEST_F(LanguageFilesTest, FirstLookupStoresTheLanguage)
{
    LanguageFiles lang = files(0x0809);
    // Constructing the object stores nothing; the first lookup resolves 0x0809 to 0x0409 and
    // stores it.
    EXPECT_FALSE(registry.readDword(RegistryKey::LanguageIdValue).has_value());
    EXPECT_EQ(lang.lightText("Usb"), "Report rate");
    EXPECT_EQ(registry.readDword(RegistryKey::LanguageIdValue), 0x0409u);
}

TEST_F(LanguageFilesTest, LookupsFollowTheFileWithoutCache)
{
    LanguageFiles lang = files(0x0409);
    struct Row {
        std::string actual;
        std::string expected;
    };
    // Key lookup ignores case. The 300-character value comes back as 259. Missing keys and keys
    // looked up in the wrong section give #Error. Mode keys must match as text, so 05 does not
    // find 5.
    for (const Row& row : {
             Row{lang.text("main_caption"), "Keyboard"}, Row{lang.text("EMPTY"), ""},
             Row{lang.text("MISSING"), "#Error"}, Row{lang.text("LONG"), std::string(259, 'x')},
             Row{lang.lightText("Usb"), "Report rate"},
             Row{lang.lightText("MAIN_CAPTION"), "#Error"}, Row{lang.modeText("5"), "Breathing"},
             Row{lang.modeText("05"), "#Error"},
             Row{lang.LoadText("MAIN_CAPTION", 7), "Keyboard"},  // 4 or more: entry 0
             Row{lang.LoadText("MAIN_CAPTION", -1), "Keyboard"}, // negative: entry 0
             Row{lang.LoadText("MAIN_CAPTION", 3), "#Error"},    // entry 3: Lang0000.ini
         }) {
        EXPECT_EQ(row.actual, row.expected);
    }

    // A rewrite of the file shows at the next lookup, and removing it turns every section's lookup
    // into #Error.
    WriteText(temp / "prog" / "Lang0409.ini", "[TEXT]\nMAIN_CAPTION=Changed\n");
    EXPECT_EQ(lang.text("MAIN_CAPTION"), "Changed");
    std::filesystem::remove(temp / "prog" / "Lang0409.ini");
    EXPECT_EQ(lang.text("MAIN_CAPTION"), "#Error");
    EXPECT_EQ(lang.lightText("Usb"), "#Error");
    EXPECT_EQ(lang.modeText("5"), "#Error");
}

TEST(LanguageIds, FileNamesAndSubstitution)
{
    EXPECT_EQ(LanguageFileName(0x0409), "Lang0409.ini");
    // The id is written as four upper-case hex digits whatever the case of the input.
    EXPECT_EQ(LanguageFileName(0x0c04), "Lang0C04.ini");
    // Only the listed English and Chinese variants change; any other id, such as 0x0407, comes
    // back as given.
    EXPECT_EQ(SubstituteLanguageId(0x0C04), 0x0804);
    EXPECT_EQ(SubstituteLanguageId(0x1004), 0x0404);
    EXPECT_EQ(SubstituteLanguageId(0x2409), 0x0409);
    EXPECT_EQ(SubstituteLanguageId(0x0407), 0x0407);
}

TEST(LanguageIds, LocaleNames)
{
    struct Row {
        const char* locale;
        uint16_t id;
    };
    // Encoding and @ modifier are ignored. An unknown territory of a known language gives that
    // language's main id, as de_XX gives 0x0407. Unknown languages, C, POSIX and an empty name
    // give 0x0409.
    for (const Row& row :
         {Row{"en_US.UTF-8", 0x0409},   Row{"en_GB.UTF-8", 0x0809}, Row{"en_AU", 0x0C09},
          Row{"en_CA", 0x1009},         Row{"en_NZ", 0x1409},       Row{"en_IE", 0x1809},
          Row{"en_ZA", 0x1C09},         Row{"en_JM", 0x2009},       Row{"en_BZ", 0x2809},
          Row{"en_TT", 0x2C09},         Row{"de_DE@euro", 0x0407},  Row{"fr_FR.ISO-8859-1", 0x040C},
          Row{"zh_CN.GB18030", 0x0804}, Row{"zh_TW.Big5", 0x0404},  Row{"zh_HK", 0x0C04},
          Row{"zh_SG", 0x1004},         Row{"ja_JP.eucJP", 0x0411}, Row{"C", 0x0409},
          Row{"POSIX", 0x0409},         Row{"C.UTF-8", 0x0409},     Row{"", 0x0409},
          Row{"de_XX", 0x0407},         Row{"xx_YY", 0x0409}}) {
        EXPECT_EQ(LocaleToLanguageId(row.locale), row.id) << row.locale;
    }
}

TEST(LanguageIds, SystemLanguagePrecedence)
{
    // An empty LC_ALL is passed over, so LC_MESSAGES decides before LANG.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
    ScopedEnv lang("LANG", "en_GB.UTF-8");
    EXPECT_EQ(SystemLanguageId(), 0x0407);
    {
        ScopedEnv allSet("LC_ALL", "ja_JP.UTF-8");
        EXPECT_EQ(SystemLanguageId(), 0x0411);
    }
    // Once LC_MESSAGES is unset, LANG decides; the expectation also relies on LC_ALL being empty
    // again after the inner block.
    ScopedEnv noMessages("LC_MESSAGES", std::nullopt);
    EXPECT_EQ(SystemLanguageId(), 0x0809);
}

TEST(LanguageIds, EnglishUkLocaleStoresUsEnglish)
{
    TempFolder temp;
    ScopedEnv all("LC_ALL", "en_GB.UTF-8");
    RegistryKey registry = RegistryKey::Open(temp / "config");
    // Without an injected function the object reads the system language from the environment; its
    // 0x0809 is stored as 0x0409.
    LanguageFiles lang(temp.path(), registry);
    EXPECT_EQ(lang.GetLanguageId(), 0x0409);
    // dwLanguageId is the registry value name the stored id is read from here.
    EXPECT_EQ(registry.readDword("dwLanguageId"), 0x0409u);
    EXPECT_EQ(lang.languageFile(lang.GetLanguageIndex()), temp / "Lang0409.ini");
}

} // namespace
} // namespace hx1
