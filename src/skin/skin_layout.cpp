/*
 * Turns text values of a layout INI into rectangles, points and key names. ParseInt reads one
 * number at a time for ParseSkinRect. ReadSkinRect falls back to MissingSkinRect on any value that
 * does not parse, and the placement helpers build on ReadSkinRect.
 */
#include "skin/skin_layout.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace hx1 {
namespace {

// One "%d" conversion: white space, an optional sign, at least one decimal digit.
bool ParseInt(std::string_view text, size_t& pos, int& out)
{
    // Only leading white space is skipped, none between the sign and the digits, so "- 5" fails
    // and so does a lone sign.
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    const size_t start = pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    const size_t digits = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos == digits)
        return false;
    // from_chars takes '-' but not '+'.
    const size_t from = text[start] == '+' ? start + 1 : start;
    // from_chars reports a value outside the int range through ec, which makes the call fail.
    const auto result = std::from_chars(text.data() + from, text.data() + pos, out);
    return result.ec == std::errc() && result.ptr == text.data() + pos;
}

} // namespace

std::optional<SkinRect> ParseSkinRect(std::string_view text)
{
    int values[4] = {};
    size_t pos = 0;
    // No white space is skipped before a comma, so "10 ,20,30,40" fails while "10, 20,30,40junk"
    // gives 10,20,30,40.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ',')
                return std::nullopt;
            ++pos;
        }
        if (!ParseInt(text, pos, values[i]))
            return std::nullopt;
    }
    return SkinRect{values[0], values[1], values[2], values[3]};
}

SkinRect ReadSkinRect(const IniFile& layout, std::string_view section, std::string_view key)
{
    const std::string text =
        layout.readString(section, key, skin::MissingRectText, skin::ValueCapacity);
    return ParseSkinRect(text).value_or(MissingSkinRect);
}

SkinButtonPlacement SkinButtonLayout(const IniFile& layout, std::string_view section,
                                     std::string_view key)
{
    const SkinRect rect = ReadSkinRect(layout, section, key);
    // Any rectangle at (1,1) disables the control, whether it was read or defaulted: "1,1,50,20"
    // gives disabled, "10,20,30,40" enabled.
    return {rect, rect.topLeft(), !(rect.x == 1 && rect.y == 1)};
}

SourcedPlacement PlaceWithSourceLayout(const IniFile& layout, std::string_view section,
                                       std::string_view key, std::string_view sourceSection,
                                       std::string_view sourceKey)
{
    // A missing source key gives the source point (1,1).
    return {ReadSkinRect(layout, section, key),
            ReadSkinRect(layout, sourceSection, sourceKey).topLeft()};
}

SkinScreen ReadSkinScreen(const IniFile& layout)
{
    SkinScreen screen;
    // Main is read first because its value is the default for Mask.
    screen.main = layout.readString(skin::ScreenSection, skin::MainKey, "", skin::ValueCapacity);
    screen.mask =
        layout.readString(skin::ScreenSection, skin::MaskKey, screen.main, skin::ValueCapacity);
    screen.link = layout.readString(skin::ScreenSection, skin::LinkKey, skin::DefaultLink,
                                    skin::ValueCapacity);
    return screen;
}

std::string KeyButtonSkinKey(uint16_t entryCode)
{
    char buffer[16];
    // %03X pads to three hex digits but does not cut wider codes: 0x1A2 gives KEY_1A2, and 0x1234
    // gives KEY_1234, which still fits the buffer.
    std::snprintf(buffer, sizeof buffer, "KEY_%03X", unsigned(entryCode));
    return buffer;
}

std::string GKeySkinKey(int number)
{
    return "FUNC_G" + std::to_string(number);
}

std::string ArrowSourceKey(bool flipOn, bool left, int state)
{
    // For example flipOn true, left false and state 2 give UP_ARROW_RIGHT2.
    return std::string(flipOn ? "UP_ARROW_" : "DOWN_ARROW_") + (left ? "LEFT" : "RIGHT") +
           std::to_string(state);
}

} // namespace hx1
