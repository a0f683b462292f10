// The program's persistent settings: the framework's per-user settings (section "PROFILES")
// and the registry key "Software\Brisal_71C" ("dwLanguageId"). Each lives in its own INI file
// in the config folder, keeps the section and value names of the original store, and is
// written atomically.
#pragma once

#include "shell/ini_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hx1 {

/// The framework's per-user settings ("Software\Orvane_Quorix\Halvora HX-1"): the file
/// "Orvane_Quorix/Halvora HX-1.ini" in the config folder. Opened per access, as the framework
/// does; the file and its folder are created by the first write.
class UserSettings {
public:
    static constexpr std::string_view ProfilesSection = "PROFILES";

    explicit UserSettings(std::filesystem::path file) : m_file(std::move(file)) {}
    static UserSettings InConfigFolder(const std::filesystem::path& configFolder);

    const std::filesystem::path& file() const { return m_file.path(); }

    /// GetProfileInt: `fallback` when missing or empty, else the leading decimal number.
    int readInt(std::string_view section, std::string_view entry, int fallback) const
    {
        return m_file.readInt(section, entry, fallback);
    }
    /// GetProfileString: `fallback` when missing; a present empty value gives "".
    std::string readString(std::string_view section, std::string_view entry,
                           std::string_view fallback) const
    {
        return m_file.readString(section, entry, fallback);
    }
    /// WriteProfileInt ("%d") and WriteProfileString. False when the write failed.
    bool writeInt(std::string_view section, std::string_view entry, int value) const
    {
        return m_file.writeInt(section, entry, value);
    }
    bool writeString(std::string_view section, std::string_view entry, std::string_view value) const
    {
        return m_file.writeString(section, entry, value);
    }

private:
    IniFile m_file;
};

/// The registry key "Software\Brisal_71C" of the current user: the file "Brisal_71C.ini" in
/// the config folder, one section named "Brisal_71C". DWORD values are stored as decimal text;
/// a value that is not a number reads as absent (as a value of the wrong type would).
class RegistryKey {
public:
    static constexpr std::string_view KeyName = "Software\\Brisal_71C";
    static constexpr std::string_view Section = "Brisal_71C";
    static constexpr std::string_view LanguageIdValue = "dwLanguageId";

    explicit RegistryKey(std::filesystem::path file) : m_file(std::move(file)) {}
    /// Opens the key in the config folder, creating its file (and folder) when missing;
    /// a failure to create is not reported (reads then give "absent", writes fail).
    static RegistryKey Open(const std::filesystem::path& configFolder);

    const std::filesystem::path& file() const { return m_file.path(); }

    /// The DWORD value: decimal, or hexadecimal with "0x"; nullopt when absent or not a
    /// number in 0..0xFFFFFFFF.
    std::optional<uint32_t> readDword(std::string_view name) const;
    bool writeDword(std::string_view name, uint32_t value) const;

    std::optional<std::string> readString(std::string_view name) const
    {
        return m_file.value(Section, name);
    }
    bool writeString(std::string_view name, std::string_view value) const
    {
        return m_file.writeString(Section, name, value);
    }
    bool removeValue(std::string_view name) const { return m_file.removeKey(Section, name); }

private:
    IniFile m_file;
};

} // namespace hx1
