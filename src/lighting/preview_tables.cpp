#include "lighting/preview_tables.h"

#include "lighting/key_button_map.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace hx1 {

namespace {

constexpr std::array<int, 32> kRising = {1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,
                                         44,  50,  57,  65,  73,  81,  89,  99,  109, 119, 129,
                                         140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
constexpr std::array<int, 32> kFalling = {248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124,
                                          114, 104, 94,  85,  77,  69,  61,  53,  47,  41,  35,
                                          29,  24,  20,  16,  12,  8,   6,   4,   2,   0};

// The rising half of the breath curve; the curve is these 64 values, then the same reversed.
constexpr std::array<int, 64> kBreathRise = {
    3,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  16,  18,  20,
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};
constexpr int kTriangleFrom = 16; // kBreathRise[16] is 22

constexpr std::array<int, 17> kPulseRise = {0,  4,   8,   14,  22,  33,  45,  61, 77,
                                            94, 114, 134, 158, 182, 206, 234, 255};
constexpr int kPulseFallTo = 15; // the falling part runs down the breath curve to 20
constexpr std::array<int, 16> kPulseTail = {18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 1, 0};

// The key grid, one string per cell, "" for an empty cell.
// clang-format off
const std::array<std::array<const char*, GridColumns>, GridRows> kGridLabels = {{
    {"", "", "Esc", "F1", "F2", "F3", "F4", "", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
     "Print Screen", "Scroll Lock", "Pause", "", "", "", ""},
    {"", "Grave", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Minus", "Equals",
     "Backspace", "Backspace", "Insert", "Home", "Page Up", "Num Lock", "Num /", "Num *", "Num -"},
    {"", "Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "Left bracket",
     "Right bracket", "Backslash", "Backslash", "Delete", "End", "Page Down", "Num 7", "Num 8",
     "Num 9", ""},
    {"", "Caps Lock", "A", "S", "D", "F", "G", "H", "J", "K", "L", "Semicolon", "Quote", "Enter",
     "", "", "", "", "", "Num 4", "Num 5", "Num 6", "Num +"},
    {"", "Left Shift", "Z", "X", "C", "V", "B", "N", "M", "Comma", "Period", "Slash", "", "",
     "Right Shift", "Right Shift", "", "Up", "", "Num 1", "Num 2", "Num 3", "Num Enter"},
    {"Left Ctrl", "Left Win", "Left Alt", "", "", "", "Space", "", "", "Right Alt", "Right Alt",
     "Fn", "App", "", "Right Ctrl", "Right Ctrl", "Left", "Down", "Right", "Num 0", "Num 0",
     "Num .", ""},
}};

// Round the edge from Pause: the top row leftwards, down the left edge, along the bottom row,
// up the right edge, then the same inwards. Right Win, which has no cell in the grid, sits
// between Space and Right Alt.
const std::array<const char*, 104> kSpiralLabels = {
    "Pause", "Scroll Lock", "Print Screen", "F12", "F11", "F10", "F9", "F8", "F7", "F6", "F5",
    "F4", "F3", "F2", "F1", "Esc",
    "Grave", "Tab", "Caps Lock", "Left Shift", "Left Ctrl",
    "Left Win", "Left Alt", "Space", "Right Win", "Right Alt", "App", "Right Ctrl", "Left",
    "Down", "Right", "Num 0", "Num .",
    "Num Enter", "Num +", "Num 9", "Num -",
    "Num *", "Num /", "Num Lock", "Page Up", "Home", "Insert", "Backspace", "Equals", "Minus",
    "0", "9", "8", "7", "6", "5", "4", "3", "2", "1",
    "Q", "A", "Z",
    "X", "C", "V", "B", "N", "M", "Comma", "Period", "Slash", "Right Shift", "Up", "Num 1",
    "Num 2", "Num 3",
    "Num 6", "Num 8",
    "Num 7", "Page Down", "End", "Delete", "Backslash", "Right bracket", "Left bracket", "P",
    "O", "I", "U", "Y", "T", "R", "E", "W",
    "S", "D", "F", "G", "H", "J", "K", "L", "Semicolon", "Quote", "Enter", "Num 4", "Num 5",
};

// Rings 0, 1, 2 and 11 as fixed lists; every other key falls into ring 3..10 by its distance
// from O (below).
const std::array<std::vector<const char*>, RingCount> kFixedRings = {{
    {"O"},
    {"9", "I", "K", "L", "P", "0"},
    {"F8", "8", "U", "J", "M", "Comma", "Period", "Semicolon", "Left bracket", "Minus"},
    {}, {}, {}, {}, {}, {}, {}, {},
    {"Enter", "Num +", "Num -"},
}};
// clang-format on

constexpr int kRingCentreRow = 2;
constexpr int kRingCentreColumn = 10;
// Right Win has no grid cell; for the rings it stands between Space and Right Alt.
constexpr int kRightWinRow = 5;
constexpr int kRightWinColumn = 8;

int IndexOrAbort(const char* label)
{
    const int index = PreviewIndexOf(label);
    if (index < 0) {
        // A label missing from the key button map is a fault in the tables above; stop at
        // once rather than draw with a wrong index. The tests build every table.
        std::abort();
    }
    return index;
}

} // namespace

int PreviewIndexOf(const char* label)
{
    const std::string_view name(label);
    if (name == "Fn") {
        return FnPreviewIndex;
    }
    const auto& buttons = KeyButtons();
    for (int i = 0; i < KeyButtonCount; ++i) {
        if (name == buttons[i].label) {
            return i;
        }
    }
    return -1;
}

const std::array<Colour, WheelSize>& ColourWheel()
{
    static const std::array<Colour, WheelSize> wheel = [] {
        std::array<Colour, WheelSize> w{};
        for (int k = 0; k < 32; ++k) {
            const int up = kRising[k];
            const int down = kFalling[k];
            w[0 * 32 + k] = MakeColour(255, up, 0);   // red -> yellow
            w[1 * 32 + k] = MakeColour(down, 255, 0); // yellow -> green
            w[2 * 32 + k] = MakeColour(0, 255, up);   // green -> cyan
            w[3 * 32 + k] = MakeColour(0, down, 255); // cyan -> blue
            w[4 * 32 + k] = MakeColour(up, 0, 255);   // blue -> magenta
            w[5 * 32 + k] = MakeColour(255, 0, down); // magenta -> red
        }
        return w;
    }();
    return wheel;
}

const std::array<Colour, Wheel256Size>& ColourWheel256()
{
    static const std::array<Colour, Wheel256Size> wheel = [] {
        std::array<Colour, Wheel256Size> w{};
        for (int i = 0; i < Wheel256Size; ++i) {
            w[i] = ColourWheel()[i % WheelSize];
        }
        return w;
    }();
    return wheel;
}

const std::array<int, 128>& BreathLevels()
{
    static const std::array<int, 128> levels = [] {
        std::array<int, 128> l{};
        for (int i = 0; i < 64; ++i) {
            l[i] = kBreathRise[i];
            l[127 - i] = kBreathRise[i];
        }
        return l;
    }();
    return levels;
}

const std::array<int, 96>& TriangleLevels()
{
    static const std::array<int, 96> levels = [] {
        std::array<int, 96> l{};
        for (int i = 0; i < 48; ++i) {
            l[i] = kBreathRise[kTriangleFrom + i];
            l[95 - i] = kBreathRise[kTriangleFrom + i];
        }
        return l;
    }();
    return levels;
}

const std::array<int, 128>& PulseLevels()
{
    static const std::array<int, 128> levels = [] {
        std::array<int, 128> l{};
        size_t n = 0;
        for (int v : kPulseRise) {
            l[n++] = v;
        }
        for (int i = 62; i >= kPulseFallTo; --i) {
            l[n++] = kBreathRise[i];
        }
        for (int v : kPulseTail) {
            l[n++] = v;
        }
        return l; // the rest stays zero
    }();
    return levels;
}

const std::array<std::array<int, GridColumns>, GridRows>& KeyGrid()
{
    static const std::array<std::array<int, GridColumns>, GridRows> grid = [] {
        std::array<std::array<int, GridColumns>, GridRows> g{};
        for (int r = 0; r < GridRows; ++r) {
            for (int c = 0; c < GridColumns; ++c) {
                const char* label = kGridLabels[r][c];
                g[r][c] = label[0] == '\0' ? NoKey : IndexOrAbort(label);
            }
        }
        return g;
    }();
    return grid;
}

const std::array<int, 104>& SpiralOrder()
{
    static const std::array<int, 104> order = [] {
        std::array<int, 104> o{};
        for (size_t k = 0; k < o.size(); ++k) {
            o[k] = IndexOrAbort(kSpiralLabels[k]);
        }
        return o;
    }();
    return order;
}

const std::array<int, 104>& ShuffledOrder()
{
    static const std::array<int, 104> order = [] {
        std::array<int, 104> o{};
        for (int k = 0; k < 104; ++k) {
            o[k] = (37 * k + 11) % 104; // 37 is prime to 104, so this is a permutation
        }
        return o;
    }();
    return order;
}

const std::array<std::vector<int>, RingCount>& KeyRings()
{
    static const std::array<std::vector<int>, RingCount> rings = [] {
        std::array<std::vector<int>, RingCount> r{};
        std::array<bool, KeyButtonCount> placed{};
        for (int i = 0; i < RingCount; ++i) {
            for (const char* label : kFixedRings[i]) {
                const int index = IndexOrAbort(label);
                r[i].push_back(index);
                placed[index] = true;
            }
        }
        // Every other key: Chebyshev distance of its nearest cell from O, held to 3..10.
        std::array<int, KeyButtonCount> distance;
        distance.fill(1000);
        const auto& grid = KeyGrid();
        for (int row = 0; row < GridRows; ++row) {
            for (int col = 0; col < GridColumns; ++col) {
                const int key = grid[row][col];
                if (key == NoKey || key >= KeyButtonCount) {
                    continue;
                }
                const int d =
                    std::max(std::abs(row - kRingCentreRow), std::abs(col - kRingCentreColumn));
                distance[key] = std::min(distance[key], d);
            }
        }
        distance[IndexOrAbort("Right Win")] = std::max(
            std::abs(kRightWinRow - kRingCentreRow), std::abs(kRightWinColumn - kRingCentreColumn));
        for (int key = 0; key < KeyButtonCount; ++key) {
            if (!placed[key]) {
                r[std::clamp(distance[key], 3, 10)].push_back(key);
            }
        }
        return r;
    }();
    return rings;
}

} // namespace hx1
