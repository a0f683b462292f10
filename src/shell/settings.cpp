/*
 * Places the settings files in the config folder and keeps the registry key's values in an
 * IniFile. Open makes sure the key's file exists with its section header, readDword parses the
 * stored text as an unsigned 32-bit number, and writeDword stores decimal text.
 */
#include "shell/settings.h"

#include "shell/atomic_file.h"

#include <system_error>

namespace hx1 {

UserSettings UserSettings::InConfigFolder(const std::filesystem::path& configFolder)
{
    return UserSettings(configFolder / "Orvane_Quorix" / "Halvora HX-1.ini");
}

RegistryKey RegistryKey::Open(const std::filesystem::path& configFolder)
{
    RegistryKey key(configFolder / "Brisal_71C.ini");
    std::error_code ec;
    // Creation happens only when the file is known to be absent; the results of creating the
    // folder and writing the file are ignored.
    if (!std::filesystem::exists(key.file(), ec) && !ec) {
        std::filesystem::create_directories(configFolder, ec);
        WriteFileAtomically(key.file(), std::string_view("[Brisal_71C]\n"));
    }
    return key;
}

std::optional<uint32_t> RegistryKey::readDword(std::string_view name) const
{
    auto text = m_file.value(Section, name);
    if (!text || text->empty())
        return std::nullopt;
    std::string_view s = *text;
    unsigned base = 10;
    // A bare "0x" (size 2) stays decimal and fails on 'x'; "0x1F" gives 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t value = 0;
    for (char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // Checked after every digit, so "4294967296" is rejected at its last digit.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool RegistryKey::writeDword(std::string_view name, uint32_t value) const
{
    return m_file.writeString(Section, name, std::to_string(value));
}

} // namespace hx1
