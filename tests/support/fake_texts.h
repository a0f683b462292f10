// Texts from maps, for tests: a key not set reads "#Error", like a missing language entry.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "lang/texts.h"

namespace hx1::test {

// Each map backs one lookup (text, lightText, modeText), so a key set for one section is not found
// through the others.
class FakeTexts : public Texts {
public:
    FakeTexts() = default;
    /// Texts of section "TEXT".
    explicit FakeTexts(std::map<std::string, std::string, std::less<>> text)
        : m_text(std::move(text))
    {
    }

    // operator[] inserts or overwrites, so setting a key twice keeps the last value.
    void setText(std::string key, std::string value) { m_text[std::move(key)] = std::move(value); }
    void setLightText(std::string key, std::string value)
    {
        m_light[std::move(key)] = std::move(value);
    }
    void setModeText(std::string key, std::string value)
    {
        m_mode[std::move(key)] = std::move(value);
    }

    std::string text(std::string_view key) const override { return find(m_text, key); }
    std::string lightText(std::string_view key) const override { return find(m_light, key); }
    std::string modeText(std::string_view key) const override { return find(m_mode, key); }

private:
    using Map = std::map<std::string, std::string, std::less<>>;
    // The transparent std::less<> comparator lets find take the string_view directly, with no
    // std::string built per lookup; an unset key yields MissingText.
    static std::string find(const Map& map, std::string_view key)
    {
        const auto it = map.find(key);
        return it == map.end() ? std::string(MissingText) : it->second;
    }
    Map m_text;
    Map m_light;
    Map m_mode;
};

} // namespace hx1::test
