// Reading a window's skin layout file: control rectangles, the window's pictures, the arrow
// picture sources, and where a skinned control takes its faces from. Pure functions over the
// layout INI, so every placement decision can be checked without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ini_file.h"

namespace hx1 {

namespace skin {
inline constexpr std::string_view ScreenSection = "SCREEN";
inline constexpr std::string_view ButtonSection = "BUTTONINFO";
inline constexpr std::string_view SourceSection = "BUTTONINFO2";
inline constexpr std::string_view MainKey = "Main";
inline constexpr std::string_view MaskKey = "Mask";
inline constexpr std::string_view LinkKey = "Link";
/// Values are read through a buffer of this many characters (the last one is the terminator).
inline constexpr size_t ValueCapacity = 260;
/// What a missing key reads as: the rectangle 1,1,1,1.
inline constexpr std::string_view MissingRectText = "1,1,1,1,x";
/// Address of the maker link when the layout file names none.
inline constexpr std::string_view DefaultLink = "https://halvora.example/hx-1";
/// State surfaces are larger than the window's client area by this much in each direction.
inline constexpr int SurfaceMargin = 100;
} // namespace skin

struct SkinPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const SkinPoint&, const SkinPoint&) = default;
};

/// Left, top, width and height in pixels of the window's client area.
struct SkinRect {
    int x = 1;
    int y = 1;
    int width = 1;
    int height = 1;
    SkinPoint topLeft() const { return {x, y}; }
    friend bool operator==(const SkinRect&, const SkinRect&) = default;
};

/// The rectangle a missing key or an unreadable value gives.
inline constexpr SkinRect MissingSkinRect{1, 1, 1, 1};

/// Parses "%d,%d,%d,%d": four decimal integers, each after optional white space and with an
/// optional sign, separated by single commas; anything after the fourth number is ignored.
/// Returns nullopt when the four numbers are not all there or one is outside the int range.
std::optional<SkinRect> ParseSkinRect(std::string_view text);

/// The rectangle of `key` in `section`, read through a 260-character buffer with the default
/// text "1,1,1,1,x". A missing file or key gives 1,1,1,1; so does a value that does not parse
/// completely (fewer than four numbers, a number out of range, a stray character where a
/// comma or a digit belongs), so a broken value behaves exactly like a missing one.
SkinRect ReadSkinRect(const IniFile& layout, std::string_view section, std::string_view key);

/// What `SkinButton` does to a control: place it at `rect`, give it the five surfaces with
/// `source` as source point, and disable it when the rectangle starts at (1, 1).
struct SkinButtonPlacement {
    SkinRect rect;
    SkinPoint source;
    bool enabled = true;
    friend bool operator==(const SkinButtonPlacement&, const SkinButtonPlacement&) = default;
};
SkinButtonPlacement SkinButtonLayout(const IniFile& layout, std::string_view section,
                                     std::string_view key);

/// `PlaceControl`: the rectangle the control is moved and sized to.
inline SkinRect PlaceControlLayout(const IniFile& layout, std::string_view section,
                                   std::string_view key)
{
    return ReadSkinRect(layout, section, key);
}

/// `MoveControl`: the point the control is moved to; it keeps its own size.
inline SkinPoint MoveControlLayout(const IniFile& layout, std::string_view section,
                                   std::string_view key)
{
    return ReadSkinRect(layout, section, key).topLeft();
}

/// `PlaceWithSource`: moved and sized to the first key's rectangle, faces taken from one image
/// at the top-left corner of the second key's rectangle (another section). Nothing disables it.
struct SourcedPlacement {
    SkinRect rect;
    SkinPoint source;
    friend bool operator==(const SourcedPlacement&, const SourcedPlacement&) = default;
};
SourcedPlacement PlaceWithSourceLayout(const IniFile& layout, std::string_view section,
                                       std::string_view key, std::string_view sourceSection,
                                       std::string_view sourceKey);

/// The area of a state surface a control of `width` x `height` with source point `source`
/// shows: it begins one pixel up and to the left of the source point.
inline SkinRect FaceSourceRect(SkinPoint source, int width, int height)
{
    return {source.x - 1, source.y - 1, width, height};
}

/// [SCREEN] of a layout file. "Mask" defaults to the value read for "Main", "Link" to
/// skin::DefaultLink; all three are read through 260-character buffers.
struct SkinScreen {
    std::string main;
    std::string mask;
    std::string link;
};
SkinScreen ReadSkinScreen(const IniFile& layout);

struct SkinSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const SkinSize&, const SkinSize&) = default;
};

/// A skinned window takes exactly the size of its background picture.
inline SkinSize WindowSizeFromBackground(int imageWidth, int imageHeight)
{
    return {imageWidth, imageHeight};
}

/// A state surface covers the client area plus skin::SurfaceMargin in width and height.
inline SkinSize StateSurfaceSize(SkinSize client)
{
    return {client.width + skin::SurfaceMargin, client.height + skin::SurfaceMargin};
}

/// "KEY_%03X" of a key button's entry code, for example KEY_01E for 0x1E.
std::string KeyButtonSkinKey(uint16_t entryCode);

/// "FUNC_G%d" for G keys 1 to 9.
std::string GKeySkinKey(int number);

/// Key of section "BUTTONINFO2" giving the picture of an arrow: "UP_ARROW_" when the flip
/// setting is on, else "DOWN_ARROW_"; then "LEFT" or "RIGHT"; then the state number 1 or 2.
std::string ArrowSourceKey(bool flipOn, bool left, int state);

} // namespace hx1
