// The language files "Lang%04X.ini" of the program folder and the choice of language.
#pragma once

#include "lang/texts.h"
#include "shell/settings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace hx1 {

/// The window message that tells a window to (re)apply its texts; lParam is the language
/// index. A message with any other wParam changes nothing.
inline constexpr uint32_t LanguageMessage = 0x5041;
inline constexpr uint32_t LanguageTag = 0x4C414E47; // "LANG"

inline constexpr const char* TextSection = "TEXT";
inline constexpr const char* LightSection = "LIGHT";
inline constexpr const char* ModeSection = "MODE";

/// Characters of the buffer a text is read into; longer texts are cut to one less.
inline constexpr size_t TextCapacity = 260;

inline constexpr uint16_t EnglishUnitedStates = 0x0409;

/// The supported languages by index. Only an index of 3 reaches the fourth entry (id 0);
/// GetLanguageIndex never returns 3.
inline constexpr uint16_t SupportedLanguages[4] = {0x0409, 0x0409, 0x0409, 0x0000};

/// The language id whose file serves a system language (Chinese Hong Kong and Singapore take
/// the other Chinese files, every English variant takes United States); other ids are kept.
uint16_t SubstituteLanguageId(uint16_t systemId);

/// LANGID of a POSIX locale name such as "en_GB.UTF-8" or "de_DE@euro". "C", "POSIX", an
/// empty name and names missing from the table give 0x0409; a known language with an unknown
/// territory gives its primary country's id.
uint16_t LocaleToLanguageId(std::string_view locale);

/// The system language from the environment: the first non-empty of LC_ALL, LC_MESSAGES and
/// LANG, through LocaleToLanguageId.
uint16_t SystemLanguageId();

/// "Lang%04X.ini" for an id (four upper-case hexadecimal digits).
std::string LanguageFileName(uint16_t languageId);

/// Texts from the language file of the current language. Nothing is cached: every lookup
/// reads the registry value and the language file again, so a changed file or language takes
/// effect at the next lookup.
class LanguageFiles : public Texts {
public:
    using SystemLanguage = std::function<uint16_t()>;

    LanguageFiles(std::filesystem::path programFolder, RegistryKey registry,
                  SystemLanguage systemLanguage = SystemLanguageId);

    /// "dwLanguageId" when present and not 0; otherwise the system language, substituted,
    /// replaced by 0x0409 when not supported, and stored as "dwLanguageId".
    uint16_t GetLanguageId() const;
    /// Position 0..2 of GetLanguageId in the supported table (first match), 0 when absent.
    int GetLanguageIndex() const;

    /// The language file of supported entry `index` (4 or more, or negative, use entry 0).
    std::filesystem::path languageFile(int index) const;

    /// The key's value in section "TEXT", "LIGHT" or "MODE" of the file of entry `index`,
    /// cut to 259 characters; "#Error" when the file or the key is missing; "" for a key
    /// present with an empty value.
    std::string LoadText(std::string_view key, int index) const;
    std::string LoadLightText(std::string_view key, int index) const;
    std::string LoadModeText(std::string_view key, int index) const;

    std::string text(std::string_view key) const override;
    std::string lightText(std::string_view key) const override;
    std::string modeText(std::string_view key) const override;

private:
    std::string load(const char* section, std::string_view key, int index) const;

    std::filesystem::path m_programFolder;
    RegistryKey m_registry;
    SystemLanguage m_systemLanguage;
};

} // namespace hx1
