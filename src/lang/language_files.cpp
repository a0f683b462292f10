/*
 * Maps the POSIX locale environment to a Windows-style language id, decides which language file
 * serves it, and reads texts from that file. The text, lightText and modeText calls each ask
 * GetLanguageIndex, which asks GetLanguageId. GetLanguageId returns the registry value
 * "dwLanguageId" when it is set. Otherwise it takes the injected system-language function,
 * substitutes the id, checks it against SupportedLanguages and stores the result, so later calls
 * read the stored value. The index then names "Lang%04X.ini" in the program folder, and load reads
 * the key through IniFile, with "#Error" when the file or key is missing.
 */
#include "lang/language_files.h"

#include "shell/ini_file.h"

#include <cstdio>
#include <cstdlib>

namespace hx1 {

namespace {

// lookupLocale compares names exactly, so case and separators matter: "EN_us" or "en-US" find no
// row.
struct LocaleRow {
    const char* name; // "ll_CC", or "ll" for the language's primary country
    uint16_t id;
};

// Common locale names and their Windows language ids.
constexpr LocaleRow LocaleTable[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_JM", 0x2009}, {"en_BZ", 0x2809}, {"en_TT", 0x2C09},
    {"en_IN", 0x4009}, {"en_SG", 0x4809}, {"en_PH", 0x3409}, {"en", 0x0409},    {"de_DE", 0x0407},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"de", 0x0407},
    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"fr", 0x040C},    {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004},
    {"zh_MO", 0x1404}, {"zh", 0x0804},    {"ja_JP", 0x0411}, {"ja", 0x0411},    {"ko_KR", 0x0412},
    {"ko", 0x0412},    {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es", 0x0C0A},    {"it_IT", 0x0410},
    {"it_CH", 0x0810}, {"it", 0x0410},    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"pt", 0x0816},
    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"nl", 0x0413},    {"ru_RU", 0x0419}, {"ru", 0x0419},
    {"pl_PL", 0x0415}, {"pl", 0x0415},    {"sv_SE", 0x041D}, {"sv", 0x041D},    {"da_DK", 0x0406},
    {"da", 0x0406},    {"nb_NO", 0x0414}, {"nb", 0x0414},    {"fi_FI", 0x040B}, {"fi", 0x040B},
    {"cs_CZ", 0x0405}, {"cs", 0x0405},    {"hu_HU", 0x040E}, {"hu", 0x040E},    {"tr_TR", 0x041F},
    {"tr", 0x041F},    {"el_GR", 0x0408}, {"el", 0x0408},    {"uk_UA", 0x0422}, {"uk", 0x0422},
    {"ar_SA", 0x0401}, {"ar", 0x0401},    {"he_IL", 0x040D}, {"he", 0x040D},    {"th_TH", 0x041E},
    {"th", 0x041E},    {"vi_VN", 0x042A}, {"vi", 0x042A},
};

// A linear scan that returns 0 for an unknown name; callers can test the result as a bool because
// no row in the table has id 0.
uint16_t lookupLocale(std::string_view name)
{
    for (const LocaleRow& row : LocaleTable) {
        if (name == row.name)
            return row.id;
    }
    return 0;
}

} // namespace

uint16_t SubstituteLanguageId(uint16_t systemId)
{
    // Example: en_AU gives 0x0C09, which becomes 0x0409; zh_HK gives 0x0C04, which becomes 0x0804;
    // an id not listed, such as 0x0407, passes through unchanged.
    switch (systemId) {
    case 0x0C04:
        return 0x0804;
    case 0x1004:
        return 0x0404;
    case 0x0809:
    case 0x0C09:
    case 0x1009:
    case 0x1409:
    case 0x1809:
    case 0x1C09:
    case 0x2009:
    case 0x2409:
    case 0x2809:
    case 0x2C09:
        return 0x0409;
    default:
        return systemId;
    }
}

uint16_t LocaleToLanguageId(std::string_view locale)
{
    // "ll_CC.codeset@modifier": the codeset and modifier do not change the language.
    size_t cut = locale.find_first_of(".@");
    // "en_GB.UTF-8" becomes "en_GB" and "de_DE@euro" becomes "de_DE"; a name that starts with '.'
    // becomes empty and falls to 0x0409.
    if (cut != std::string_view::npos)
        locale = locale.substr(0, cut);
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return EnglishUnitedStates;
    if (uint16_t id = lookupLocale(locale))
        return id;
    // A known language with an unknown territory falls back to the bare "ll" row: "fr_MA" finds no
    // row, then "fr" gives 0x040C.
    size_t underscore = locale.find('_');
    if (underscore != std::string_view::npos) {
        if (uint16_t id = lookupLocale(locale.substr(0, underscore)))
            return id;
    }
    return EnglishUnitedStates;
}

uint16_t SystemLanguageId()
{
    // LC_ALL is checked first, then LC_MESSAGES, then LANG. The first non-empty variable decides
    // even when its name is unknown: LC_ALL=xx_YY gives 0x0409 without looking at LANG. An empty
    // variable is skipped.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            return LocaleToLanguageId(value);
    }
    return EnglishUnitedStates;
}

std::string LanguageFileName(uint16_t languageId)
{
    // "Lang" plus four hex digits plus ".ini" is 12 characters plus the terminator, which fits 16.
    // A uint16_t never needs more than four digits; for example, 0x0409 gives "Lang0409.ini".
    char name[16];
    std::snprintf(name, sizeof name, "Lang%04X.ini", static_cast<unsigned>(languageId));
    return name;
}

// An empty std::function passed in is replaced by SystemLanguageId, so m_systemLanguage can always
// be called.
LanguageFiles::LanguageFiles(std::filesystem::path programFolder, RegistryKey registry,
                             SystemLanguage systemLanguage)
    : m_programFolder(std::move(programFolder)), m_registry(std::move(registry)),
      m_systemLanguage(systemLanguage ? std::move(systemLanguage)
                                      : SystemLanguage(SystemLanguageId))
{
}

uint16_t LanguageFiles::GetLanguageId() const
{
    // A stored 0 counts as absent. A stored value is cut to 16 bits and returned without the
    // supported check, so a hand-set id is kept as it is.
    auto stored = m_registry.readDword(RegistryKey::LanguageIdValue);
    if (stored && *stored != 0)
        return static_cast<uint16_t>(*stored);
    uint16_t id = SubstituteLanguageId(m_systemLanguage());
    bool supported = false;
    // Only entries 0..2 are compared. For example, a system id of 0x0407 matches none and becomes
    // 0x0409. Because the result is written back, a later change of the system locale has no
    // effect while the registry value stays.
    for (int i = 0; i < 3; ++i)
        supported = supported || SupportedLanguages[i] == id;
    if (!supported)
        id = EnglishUnitedStates;
    m_registry.writeDword(RegistryKey::LanguageIdValue, id);
    return id;
}

int LanguageFiles::GetLanguageIndex() const
{
    uint16_t id = GetLanguageId();
    // With the current table, all three entries are 0x0409, so the first match is index 0.
    for (int i = 0; i < 3; ++i) {
        if (SupportedLanguages[i] == id)
            return i;
    }
    return 0;
}

std::filesystem::path LanguageFiles::languageFile(int index) const
{
    // An index outside 0..3 is replaced by entry 0 rather than refused.
    if (index < 0 || index >= 4)
        index = 0;
    return m_programFolder / LanguageFileName(SupportedLanguages[index]);
}

std::string LanguageFiles::load(const char* section, std::string_view key, int index) const
{
    // Each call opens the file again and reads at most TextCapacity characters, with MissingText
    // as the fallback.
    return IniFile(languageFile(index)).readString(section, key, MissingText, TextCapacity);
}

std::string LanguageFiles::LoadText(std::string_view key, int index) const
{
    return load(TextSection, key, index);
}

std::string LanguageFiles::LoadLightText(std::string_view key, int index) const
{
    return load(LightSection, key, index);
}

std::string LanguageFiles::LoadModeText(std::string_view key, int index) const
{
    return load(ModeSection, key, index);
}

std::string LanguageFiles::text(std::string_view key) const
{
    return LoadText(key, GetLanguageIndex());
}

std::string LanguageFiles::lightText(std::string_view key) const
{
    return LoadLightText(key, GetLanguageIndex());
}

std::string LanguageFiles::modeText(std::string_view key) const
{
    return LoadModeText(key, GetLanguageIndex());
}

} // namespace hx1
