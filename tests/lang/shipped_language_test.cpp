// The English language file shipped with the program holds every key the program reads, and
// each format text takes exactly the arguments its caller passes.
#include "lang/format.h"
#include "lang/language_files.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include "shell/ini_file.h"
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace hx1 {
namespace {

// Section "TEXT": key and the argument kinds its caller formats into it ("" = used as is).
struct TextKey {
    // Key read from section TEXT of the shipped file.
    const char* key;
    // Expected FormatSignature of the text: one letter per argument the caller passes, in order;
    // an empty string means the text must hold no specifier.
    const char* arguments;
};

// Each window and message key with the argument kinds its caller formats into it; a text that
// adds, drops or reorders a specifier fails here, instead of showing a copied, unfilled specifier
// at run time.
const TextKey WindowAndMessageKeys[] = {
    // Main window, tray and menus
    {"MAIN_CAPTION", ""},
    {"MAIN_HELP_PROMPT", ""},
    {"MAIN_CLOSE_PROMPT", ""},
    {"MAIN_MINIMIZE_PROMPT", ""},
    {"MAIN_MENU_PROMPT", ""},
    {"PROFILE_1", ""},
    {"PROFILE_2", ""},
    {"PROFILE_3", ""},
    {"PROFILE_MACRO", ""},
    {"PROFILE_DEFAULT", ""},
    {"PROFILE_OK", ""},
    {"PROFILE_CANCLE", ""},
    {"PROFILE_APPLY", ""},
    {"MAIN_NO_DEVICE_PROMPT", ""},
    {"MAIN_PROMPT_DEFAULT", ""},
    {"MAIN_PROMPT_INPORT", ""},
    {"KEYBOARD_TRAY_DESC", ""},
    {"IDS_TrayTip_Keyboard", ""},
    {"MENU_11", ""},
    {"MENU_22", ""},
    {"MENU_33", ""},
    {"MENU_1", ""},
    {"MENU_2", ""},
    {"MENU_3", ""},
    {"MENU_4", ""},
    // Profiles and keyboard arrival
    {"DEFAULT_PROFILE_NAME", ""},
    {"PROFILE_TIP", ""},
    {"PROFILE_NEW", ""},
    {"PROFILE_SELECT_PROMPT", ""},
    {"PROFILE_RELOAD_PROMPT", ""},
    {"RECOVERY_PROMPT", ""},
    {"RECOVERY_UNREADABLE", "ss"},
    {"EXIT_UNAPPLIED_PROMPT", ""},
    {"EXIT_APPLY", ""},
    {"EXIT_DISCARD", ""},
    {"EXIT_CANCEL", ""},
    {"PROFILE_SEELCT_PROMPT2", ""},
    {"PROFILE_SWITCH_NOT_APPLIED", ""},
    {"PROFILE_SWITCH_FAILED", ""},
    {"PROFILE_FORMAT_ERROR", "s"},
    {"PROFILE_NEW_FAILED", "s"},
    {"PROFILE_LIST_SAVE_FAILED", "s"},
    {"MAIN_DEFAULT_MATRIX_PROMPT", ""},
    {"MAIN_OPEN_FAILED", "s"},
    {"MAIN_NO_TRAY_PROMPT", ""},
    {"MAIN_EDITING_OTHER_PROFILE", "ss"},
    {"ABOUT_VERSION", "s"},
    {"MAIN_DEVICE_ACCESS_PROMPT", ""},
    // Writing the keyboard
    {"WRITE_FAILED_NOTHING_SENT", "s"},
    {"WRITE_FAILED_SESSION", "s"},
    {"WRITE_FAILED_MACRO_AREA", "s"},
    {"WRITE_FAILED_KEY_TABLE", "s"},
    {"WRITE_FAILED_VERIFY", "s"},
    {"WRITE_FAILED_BACKUP", "s"},
    {"LIGHTING_WRITE_FAILED", "s"},
    {"COLOUR_FILE_WRITE_FAILED", "s"},
    {"SNAPSHOT_FAILED", ""},
    {"SNAPSHOT_APPLY_CONFIRM", ""},
    // Key settings window, macro editor and recorder
    {"SINGLE_KEY", ""},
    {"MULTI_MEDIA", ""},
    {"FUNCTION_KEY", ""},
    {"MACRO_SETTING", ""},
    {"SINGLE_STATIC", ""},
    {"MACRO_NAME_SETTING", ""},
    {"KEY_SETTING_TISHI", ""},
    {"MACRO_EDIT_TISHI", ""},
    {"MEDIA_EDIT_TISHI", ""},
    {"FUNCTION_TISHI", ""},
    {"MACRO_CYCLES", ""},
    {"RECORD_DELAY", ""},
    {"IDS_MACRO_KB_KEY", ""},
    {"IDS_MACRO_MOU_KEY", ""},
    {"A_TOP", ""},
    {"A_UP", ""},
    {"A_DOWN", ""},
    {"A_BOTTOM", ""},
    {"A_RECORD", ""},
    {"A_DELETE", ""},
    {"A_CLEAR", ""},
    {"MACRO_OK", ""},
    {"MACRO_CANCLE", ""},
    {"COMPOSITE_PROMPT_CLEAR", ""},
    {"COMPOSITE_PROMPT_OSK", ""},
    {"MACRO_ACTION_CLEAR_CONFIRM", ""},
    {"MACRO_ACTION_ERR_DELAY_MAX", "i"},
    {"MACRO_ACTION_ERR_MODIFY", ""},
    {"MACRO_ACTION_RECORD", ""},
    {"MACRO_ACTION_RECORD_DELAY", ""},
    {"MACRO_ACTION_STOP_RECORD", ""},
    {"MACRO_ERR_MAX", "i"},
    {"MACRO_NEW_PREFIX", ""},
    {"MACRO_DELETE_CONFIRM_OF_KEYS", ""},
    {"MACRO_KEYS_TISHI", ""},
    {"MACRO_ACTION_TISHI", ""},
    {"MACRO_DELAY_MS", ""},
    // The macro memory meter of the key settings dialog
    {"MACRO_MEMORY", ""},
    {"MACRO_MEMORY_USED", "ii"},
    {"MACRO_MEMORY_FITS", ""},
    {"MACRO_MEMORY_NO_NAMES", "i"},
    {"MACRO_MEMORY_TOO_LARGE", "i"},
    {"MACRO_MEMORY_UNKNOWN", ""},
    // Assignment summaries and writing to the keyboard
    {"KEY_PROMPT_SET", ""},
    {"KEY_PROMPT_SINGLE", ""},
    {"KEY_PROMPT_MACRO", ""},
    {"KEY_PROMPT_MEDIA", ""},
    {"KEY_PROMPT_FUNCTION", ""},
    {"KEY_KEPT_RECORD", "s"},
    {"EXTRA_MACRO_TOO_LONG", ""},
    {"EXTRA_PROFILE_SPACE_TIGHT", ""},
    // About box
    {"LANG_ABOUT_TITLE", ""},
    {"GUANYU_JIESHAO", ""},
    {"GUANYU_BANQUAN", ""},
    {"LANG_ABOUT_OK", ""},
    // Key names
    {"UNKNOWN_KEY", "i"},
};

// Name keys of the key catalogue (besides letters, digits and F1-F12) and the media list.
const char* const CatalogueNameKeys[] = {
    "IDS_KEYBOARD_ESC",
    "IDS_KEYBOARD_MINUS",
    "IDS_KEYBOARD_EQU",
    "IDS_KEYBOARD_BS",
    "IDS_KEYBOARD_TAB",
    "IDS_KEYBOARD_SB1",
    "IDS_KEYBOARD_SB2",
    "IDS_KEYBOARD_ENTER",
    "IDS_KEYBOARD_LCTRL",
    "IDS_KEYBOARD_SEM",
    "IDS_KEYBOARD_QUOT",
    "IDS_KEYBOARD_AID1",
    "IDS_KEYBOARD_LSHIFT",
    "IDS_KEYBOARD_AV",
    "IDS_KEYBOARD_COMMA",
    "IDS_KEYBOARD_PER",
    "IDS_KEYBOARD_VIR",
    "IDS_KEYBOARD_RSHIFT",
    "IDS_KEYBOARD_S_AST",
    "IDS_KEYBOARD_LALT",
    "IDS_KEYBOARD_SPACE",
    "IDS_KEYBOARD_CAPS",
    "IDS_KEYBOARD_PAUSE",
    "IDS_KEYBOARD_SCROLL",
    "IDS_KEYBOARD_S_7",
    "IDS_KEYBOARD_S_8",
    "IDS_KEYBOARD_S_9",
    "IDS_KEYBOARD_S_MINUS",
    "IDS_KEYBOARD_S_4",
    "IDS_KEYBOARD_S_5",
    "IDS_KEYBOARD_S_6",
    "IDS_KEYBOARD_S_PLUS",
    "IDS_KEYBOARD_S_1",
    "IDS_KEYBOARD_S_2",
    "IDS_KEYBOARD_S_3",
    "IDS_KEYBOARD_S_0",
    "IDS_KEYBOARD_S_DEL",
    "IDS_KEYBOARD_SYSREQ",
    "IDS_KEYBOARD_K45",
    "IDS_KEYBOARD_ROMA",
    "IDS_KEYBOARD_KL",
    "IDS_KEYBOARD_KR",
    "IDS_KEYBOARD_K56",
    "IDS_KEYBOARD_CHG",
    "IDS_KEYBOARD_N_CHG",
    "IDS_KEYBOARD_K14",
    "IDS_KEYBOARD_K107",
    "MEDIA_PREV_TRACK_4",
    "MEDIA_Next_TRACK_5",
    "IDS_KEYBOARD_S_ENTER",
    "IDS_KEYBOARD_RCTRL",
    "MEDIA_MUTE_8",
    "MEDIA_CALC_17",
    "MEDIA_PALY_PAUSE_2",
    "MEDIA_STOP_PALY_3",
    "MEDIA_V_LOW_6",
    "MEDIA_V_ADD_7",
    "MEDIA_WWW_HOME_9",
    "IDS_KEYBOARD_S_VIR",
    "IDS_KEYBOARD_PRINT",
    "IDS_KEYBOARD_RALT",
    "IDS_KEYBOARD_NUM",
    "IDS_KEYBOARD_BREAK",
    "IDS_KEYBOARD_HOME",
    "IDS_KEYBOARD_UP",
    "IDS_KEYBOARD_PAGE_UP",
    "IDS_KEYBOARD_LEFT",
    "IDS_KEYBOARD_RIGHT",
    "IDS_KEYBOARD_END",
    "IDS_KEYBOARD_DOWN",
    "IDS_KEYBOARD_PAGE_DOWN",
    "IDS_KEYBOARD_INSERT",
    "IDS_KEYBOARD_DELETE",
    "IDS_KEYBOARD_LWIN",
    "IDS_KEYBOARD_RWIN",
    "IDS_KEYBOARD_APP",
    "IDS_KEYBOARD_POWER",
    "IDS_KEYBOARD_SLEEP",
    "IDS_KEYBOARD_ROLL_UP",
    "IDS_KEYBOARD_ROLL_DOWN",
    "IDS_KEYBOARD_WAKE",
    "MEDIA_WWW_SEARCH_15",
    "MEDIA_WWW_FAVORITE_14",
    "MEDIA_WWW_REFRESH_10",
    "MEDIA_WWW_STOP_11",
    "MEDIA_WWW_FORWARD_13",
    "MEDIA_WWW_BACK_12",
    "MEDIA_MY_PC_16",
    "MEDIA_MAIL_18",
    "MEDIA_PALYER_1",
    "IDS_KEYBOARD_MOU_PANLEFT",
    "IDS_KEYBOARD_MOU_PANRIGHT",
    "IDS_KEYBOARD_MOU_DBCLICK",
    "IDS_KEYBOARD_MOU_LEFT",
    "IDS_KEYBOARD_MOU_RIGHT",
    "IDS_KEYBOARD_MOU_MIDDLE",
    "IDS_KEYBOARD_FUNC_ZOOMOUT",
    "IDS_KEYBOARD_FUNC_ZOOMIN",
    "IDS_KEYBOARD_FUNC_COPY",
    "IDS_KEYBOARD_FUNC_CUT",
    "IDS_KEYBOARD_FUNC_PASTE",
    "IDS_KEYBOARD_FUNC_MINI",
    "IDS_KEYBOARD_FUNC_MAXI",
    "IDS_KEYBOARD_FUNC_WORD",
    "IDS_KEYBOARD_FUNC_EXCEL",
    "IDS_KEYBOARD_FUNC_POWERPOINT",
    "IDS_KEYBOARD_FUNC_CALENDAR",
};

// Keys of section LIGHT that the lighting page reads.
const char* const LightKeys[] = {"Usb",   "Deng",   "Light", "FX",  "Speed",
                                 "Color", "JColor", "DC",    "Tool"};

// Reads the language files shipped in HX1_SHIPPED_PROGRAM_DIR, with the system language fixed at
// 0x0409 so the English file is the one read.
class ShippedLanguage : public ::testing::Test {
protected:
    // Declared before lang so the folder exists when the registry key is opened in it.
    test::TempFolder temp;
    // The registry key lives in the temporary folder, so storing the resolved language writes
    // nothing outside it.
    LanguageFiles lang{HX1_SHIPPED_PROGRAM_DIR, RegistryKey::Open(temp.path()),
                       [] { return uint16_t{0x0409}; }};

    // A usable text: present, not empty, not cut by the 260-character buffer.
    void expectText(const std::string& value, const std::string& what)
    {
        // MissingText is what a lookup returns for a key or section the file lacks.
        EXPECT_NE(value, MissingText) << what << " is missing";
        EXPECT_FALSE(value.empty()) << what << " is empty";
        // Strictly below TextCapacity - 1, because a value of that length may already have been
        // cut by the read, as a 300-character value comes back as 259.
        EXPECT_LT(value.size(), TextCapacity - 1) << what << " is too long";
    }
};

TEST_F(ShippedLanguage, HoldsEveryTextWithItsArguments)
{
    // Each key must read a usable text whose specifiers give exactly the listed signature.
    for (const TextKey& k : WindowAndMessageKeys) {
        std::string value = lang.text(k.key);
        expectText(value, k.key);
        // For example, a text with %s%s under a key listed with s gives ss and fails, with the
        // value shown.
        EXPECT_EQ(FormatSignature(value), k.arguments) << k.key << ": " << value;
    }
}

TEST_F(ShippedLanguage, NamesEveryKeyOfTheCatalogue)
{
    // The fixed list is completed below with names formed at run time: letters A to Z, digits 0 to
    // 9, F1 to F12 and the eleven function descriptions.
    std::vector<std::string> keys(std::begin(CatalogueNameKeys), std::end(CatalogueNameKeys));
    for (char c = 'A'; c <= 'Z'; ++c)
        keys.push_back(std::string("IDS_KEYBOARD_") + c);
    for (char c = '0'; c <= '9'; ++c)
        keys.push_back(std::string("IDS_KEYBOARD_") + c);
    for (int f = 1; f <= 12; ++f)
        keys.push_back("IDS_KEYBOARD_F" + std::to_string(f));
    for (int i = 1; i <= 11; ++i)
        keys.push_back("FUNC_KEY_DESC" + std::to_string(i));
    for (const std::string& key : keys) {
        std::string value = lang.text(key);
        expectText(value, key);
        // Key names are shown as they are, so any specifier, even a stray percent sign followed by
        // a letter, would give a non-empty signature and fail.
        EXPECT_EQ(FormatSignature(value), "") << key;
    }
}

// Checks texts the program joins with other text or uses in other roles: the tray tip length
// limit, the UNKNOWN_KEY format, the record-delays text as a settings value name, the new-macro
// prefix, the trailing space of the profile tooltip, and the pieces of a key summary.
TEST_F(ShippedLanguage, TextsThatTheProgramUsesAsPartsFitTheirUse)
{
    // The tray tip holds at most 127 characters.
    EXPECT_LE(lang.text("KEYBOARD_TRAY_DESC").size(), 127u);
    // The unknown-key text names the code.
    EXPECT_EQ(FormatText(lang.text("UNKNOWN_KEY"), {int64_t{0x200}}), "Key 0x200");
    // The record-delays text is a value name in the settings file.
    EXPECT_TRUE(EditIniText("", "PROFILES", lang.text("MACRO_ACTION_RECORD_DELAY"), "1"));
    // A new macro is named by the prefix followed by its number.
    EXPECT_EQ(FormatText("%s%d", {lang.text("MACRO_NEW_PREFIX"), int64_t{1}}), "Macro 1");
    // The profile tooltip is followed directly by the profile's name.
    EXPECT_EQ(lang.text("PROFILE_TIP").back(), ' ');
    // A key summary: name, then these texts.
    EXPECT_EQ("A" + lang.text("KEY_PROMPT_SET") + lang.text("KEY_PROMPT_SINGLE") + "B)",
              "A - reassigned to key (B)");
}

TEST_F(ShippedLanguage, HoldsLightingTextsAndEffectNames)
{
    // Each lighting key must read a usable text from section LIGHT.
    for (const char* key : LightKeys)
        expectText(lang.lightText(key), key);
    std::set<std::string> names;
    // Effect codes 1 to 20 are looked up by their plain decimal text, since mode keys match only
    // exactly.
    for (int code = 1; code <= 20; ++code) {
        std::string name = lang.modeText(std::to_string(code));
        expectText(name, "effect " + std::to_string(code));
        names.insert(name);
    }
    // The set has fewer than 20 names only if two effect codes read the same text.
    EXPECT_EQ(names.size(), 20u) << "two effects share a name";
}

// Every key the program's sources look up by name with a literal is in the shipped file, so no
// message the program shows reads "#Error". Keys formed at run time are listed above.
TEST_F(ShippedLanguage, HoldsEveryKeyTheSourcesLookUp)
{
    // Group 1 is the lookup function and group 2 the literal key; calls whose key is not a plain
    // literal do not match, which is why the run-time names are listed explicitly.
    const std::regex lookup(R"re(\b(text|lightText|modeText)\("([A-Za-z0-9_]+)"\))re");
    size_t found = 0;
    // Walks every file under HX1_SOURCE_DIR, keeping only regular .cpp and .h files, and reads
    // each one whole into memory.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(HX1_SOURCE_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), lookup), end; it != end; ++it) {
            const std::string section = (*it)[1];
            const std::string key = (*it)[2];
            // Each key is looked up in the section its function reads, with text as the case for
            // anything that is not lightText or modeText.
            const std::string value = section == "lightText"  ? lang.lightText(key)
                                      : section == "modeText" ? lang.modeText(key)
                                                              : lang.text(key);
            // Only presence is checked here; the lists above check the argument kinds.
            EXPECT_NE(value, MissingText) << key << " read in " << entry.path().string();
            ++found;
        }
    }
    // The scan itself must see the lookups, or it proves nothing.
    EXPECT_GT(found, 50u);
}

} // namespace
} // namespace hx1
