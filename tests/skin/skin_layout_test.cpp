// Checks the delivered skin of the program folder: every control the windows place has a
// rectangle inside its window picture, the keys of the keyboard picture do not overlap, and
// every picture the program loads is there with the size its control expects.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// HX1_PROGRAM_DIR comes from the build; every layout file and picture is looked up under its Skins
// folder.
const std::string SkinDir = std::string(HX1_PROGRAM_DIR) + "/Skins/";

// Holds a control's left, top, width and height as written in a layout file; all zero is what
// failed lookups return.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// Reads the whole file as raw bytes, so it serves both text layouts and binary pictures; a file
// that cannot be opened gives nullopt.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strips spaces, tabs and carriage returns from both ends, the last so that CRLF files parse; a
// string of only those characters becomes empty.
std::string trim(std::string s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Lines are trimmed first, so indented headers and keys still parse. Blank lines and lines
// starting with ';' are skipped, and keys before any header go to a section with an empty name.
// Lines without '=' are dropped, and a key repeated in a section keeps its last value.
Ini parseIni(const std::string& text)
{
    Ini ini;
    std::string section;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            ini[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return ini;
}

// A missing file is a non-fatal failure and yields an empty Ini, so the caller's own checks report
// what is absent.
Ini loadIni(const std::string& name)
{
    const auto text = readFile(SkinDir + name);
    EXPECT_TRUE(text.has_value()) << "missing layout file " << SkinDir + name;
    return text ? parseIni(*text) : Ini{};
}

// A value counts only when all four numbers parse, as the program reads it.
std::optional<Rect> parseRect(const std::string& value)
{
    Rect r;
    char c1 = 0, c2 = 0, c3 = 0;
    std::istringstream in(value);
    // Extraction skips leading blanks and ignores anything after the fourth number, so "1,1,1,1,x"
    // parses as 1, 1, 1, 1 while "10;20;80;24" fails at the first separator.
    if (!(in >> r.x >> c1 >> r.y >> c2 >> r.w >> c3 >> r.h) || c1 != ',' || c2 != ',' || c3 != ',')
        return std::nullopt;
    return r;
}

struct Size {
    int w = 0, h = 0;
};

// Width and height from the frame header of a baseline or progressive JPEG.
std::optional<Size> jpegSize(const std::string& bytes)
{
    // Only data starting with the JPEG start marker 0xFF 0xD8 is read; anything else yields
    // nullopt.
    if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF ||
        static_cast<uint8_t>(bytes[1]) != 0xD8)
        return std::nullopt;
    size_t i = 2;
    // Running only while byte i + 9 exists keeps every read below, up to i + 8, inside the data; a
    // stream that ends first yields nullopt.
    while (i + 9 < bytes.size()) {
        if (static_cast<uint8_t>(bytes[i]) != 0xFF)
            return std::nullopt;
        const uint8_t marker = static_cast<uint8_t>(bytes[i + 1]);
        const size_t length =
            (static_cast<uint8_t>(bytes[i + 2]) << 8) | static_cast<uint8_t>(bytes[i + 3]);
        // Markers 0xC0 to 0xC2 are taken as frame headers: after the length and one precision
        // byte, height comes before width, both big-endian, so 0x01D2 then 0x04D8 gives 1240 wide
        // by 466 high.
        if (marker >= 0xC0 && marker <= 0xC2) {
            const int h =
                (static_cast<uint8_t>(bytes[i + 5]) << 8) | static_cast<uint8_t>(bytes[i + 6]);
            const int w =
                (static_cast<uint8_t>(bytes[i + 7]) << 8) | static_cast<uint8_t>(bytes[i + 8]);
            return Size{w, h};
        }
        // Every other marker is treated as having a big-endian length that counts its own two
        // bytes, so the next marker is 2 + length on; each pass advances at least two bytes, so
        // the loop ends.
        i += 2 + length;
    }
    return std::nullopt;
}

std::optional<Size> bmpSize(const std::string& bytes)
{
    // The 26-byte minimum covers the signed little-endian 32-bit width at offset 18 and height at
    // offset 22.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    auto i32 = [&](size_t at) {
        return static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
            static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
            static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
            static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    // A negative height marks rows stored top-down, so its magnitude is taken; -466 gives 466.
    const int32_t h = i32(22);
    return Size{i32(18), h < 0 ? -h : h};
}

std::optional<Size> imageSize(const std::string& name)
{
    const auto bytes = readFile(SkinDir + name);
    if (!bytes)
        return std::nullopt;
    // Only a lowercase ".bmp" ending selects the bitmap reader; a bitmap named ".BMP" goes to
    // jpegSize and yields nullopt because it does not start with 0xFF.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp")
        return bmpSize(*bytes);
    return jpegSize(*bytes);
}

// Scan codes of the 104 key buttons of the main window's key button map (E0 keys carry 0x100).
constexpr std::array<int, 104> KeyScanCodes = {
    0x03B, 0x03C, 0x03D, 0x03E, 0x03F, 0x040, 0x001, 0x041, 0x042, 0x043, 0x044, 0x057, 0x058,
    0x029, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x008, 0x009, 0x00A, 0x00B, 0x00C, 0x00D,
    0x02B, 0x00E, 0x010, 0x011, 0x012, 0x013, 0x014, 0x015, 0x016, 0x017, 0x018, 0x019, 0x01A,
    0x01B, 0x00F, 0x01E, 0x01F, 0x020, 0x021, 0x022, 0x023, 0x024, 0x025, 0x026, 0x027, 0x028,
    0x03A, 0x01C, 0x02C, 0x02D, 0x02E, 0x02F, 0x030, 0x031, 0x032, 0x033, 0x034, 0x035, 0x036,
    0x02A, 0x01D, 0x15B, 0x038, 0x138, 0x15C, 0x15D, 0x11D, 0x039, 0x137, 0x046, 0x045, 0x152,
    0x147, 0x149, 0x153, 0x14F, 0x151, 0x14B, 0x150, 0x14D, 0x148, 0x145, 0x135, 0x037, 0x04A,
    0x047, 0x048, 0x049, 0x04E, 0x04B, 0x04C, 0x04D, 0x04F, 0x050, 0x051, 0x11C, 0x053, 0x052};

// The entry code of a key code: below 0x100 unchanged, 0x100-0x1FF to 0x80 + low byte, from
// 0x200 up minus 0x100.
int foldScanCode(int code)
{
    if (code < 0x100)
        return code;
    // For example 0x038 stays 0x38 and 0x15B becomes 0x80 + 0x5B = 0xDB.
    if (code < 0x200)
        return 0x80 + (code & 0xFF);
    return code - 0x100;
}

std::string keyName(int entryCode)
{
    char name[16];
    // Three hex digits, zero-padded: entry code 0xDB gives KEY_0DB and 0x1C gives KEY_01C, and the
    // buffer holds the name of any int code.
    std::snprintf(name, sizeof name, "KEY_%03X", entryCode);
    return name;
}

std::vector<std::string> keyboardKeys()
{
    // The 104 scan-code keys, G1 to G9 and Fn make the 114 names the main window test expects.
    std::vector<std::string> keys;
    for (int code : KeyScanCodes)
        keys.push_back(keyName(foldScanCode(code)));
    for (int g = 1; g <= 9; ++g)
        keys.push_back("FUNC_G" + std::to_string(g));
    keys.push_back("KEY_FN");
    return keys;
}

// Main window controls other than keys; each must have a rectangle inside the window picture.
const std::vector<std::string> MainButtons = {
    "PARVEL_LINK",     "FUNC_PROFILES",    "FUNC_MACRO",      "CONTROL_OK",
    "CONTROL_CANCEL",  "CONTROL_HELP",     "CONTROL_CLOSE",   "CONTROL_MINIMIZE",
    "CONTROL_MENU",    "CONTROL2_APPLY",   "LOCK_CAPS",       "LOCK_NUM",
    "LOCK_SCROLL",     "LOCK_AB",          "FLIP_0",          "FLIP_1",
    "FLIP_2",          "PARVEL_VER",       "FUNC_PROFILE1",   "FUNC_PROFILE2",
    "FUNC_PROFILE3",   "FUNC_DEFAULT",     "FUNC_SWITCH",     "FUNC_REPORT1",
    "FUNC_REPORT2",    "FUNC_REPORT3",     "FUNC_REPORT4",    "COLOR_R",
    "COLOR_G",         "COLOR_B",          "LEFT_ARROW",      "RIGHT_ARROW",
    "CONTROL_Network", "CONTROL_Facebook", "CONTROL_twitter", "CONTROL_UsbStatic",
    "FUNC_D1",         "FUNC_D2",          "FUNC_D3",         "FUNC_D4",
    "FUNC_D5",         "FUNC_D6"};

// Lighting panel controls checked the same way; the names must match the layout file's keys
// exactly.
const std::vector<std::string> LightingPanel = {
    "CONTROL_Add",           "CONTROL_Add2",          "CONTROL_BLFXLStaPic",
    "CONTROL_BLFXRStaPic",   "CONTROL_BLFXStatic",    "CONTROL_BLFXLStaPic2",
    "CONTROL_BLFXRStaPic2",  "CONTROL_BLFXStatic2",   "CONTROL_BLFXLStaPic3",
    "CONTROL_BLFXRStaPic3",  "CONTROL_BLFXStatic3",   "CONTROL_CDsjsStaPic",
    "CONTROL_CDsjsStatic",   "CONTROL_CDysButton",    "CONTROL_CDysStatic",
    "CONTROL_DengStaPic",    "CONTROL_DengStatic",    "CONTROL_FYCFStatic",
    "CONTROL_FYSJSStaPic",   "CONTROL_FYSJSStatic",   "CONTROL_FYYSButton",
    "CONTROL_FYYSStatic",    "CONTROL_FYdjcfStaPic",  "CONTROL_FYdjcfStatic",
    "CONTROL_FYggcfStaPic",  "CONTROL_FYggcfStatc",   "CONTROL_HONGPIC",
    "CONTROL_HUANGPIC",      "CONTROL_HXsjsStaPic",   "CONTROL_HXsjsStatic",
    "CONTROL_HXysButton",    "CONTROL_HXysStatic",    "CONTROL_JDTStatic",
    "CONTROL_JTysButton",    "CONTROL_JTysStatic",    "CONTROL_LANPIC",
    "CONTROL_LVPIC",         "CONTROL_LightSlider",   "CONTROL_LightStatic",
    "CONTROL_RGBStatic",     "CONTROL_SpeedSlider",   "CONTROL_SpeedStatic",
    "CONTROL_Sub",           "CONTROL_Sub2",          "CONTROL_TSsjsStaPic",
    "CONTROL_TSsjsStatic",   "CONTROL_TSysButton",    "CONTROL_TSysStatic",
    "CONTROL_USERgjStaPic1", "CONTROL_USERgjStaPic2", "CONTROL_USERgjStatic",
    "CONTROL_USERjsButton",  "CONTROL_USERjsStatic",  "CONTROL_USERysButton",
    "CONTROL_USERysStatic",  "CONTROL_XGcombox",      "CONTROL_umCombo"};

// Shared lookups and checks for the layout tests. rectOf and windowSize report with non-fatal
// failures and fall back to zero values, so one bad entry does not hide the rest.
class SkinLayout : public ::testing::Test {
protected:
    static Rect rectOf(const Ini& ini, const std::string& section, const std::string& key)
    {
        // A missing section or key and an unparsable value each add a failure and give an all-zero
        // Rect, which then also fails expectInside's size checks.
        const auto s = ini.find(section);
        if (s == ini.end() || !s->second.count(key)) {
            ADD_FAILURE() << "no " << section << "/" << key;
            return {};
        }
        const auto r = parseRect(s->second.at(key));
        if (!r)
            ADD_FAILURE() << section << "/" << key << " does not parse: " << s->second.at(key);
        return r.value_or(Rect{});
    }

    // Every key has a rectangle of at least one pixel lying inside the window picture and not
    // on the 1,1 corner that marks a missing entry.
    static void expectInside(const Ini& ini, const std::vector<std::string>& keys, Size window)
    {
        // Each right and bottom edge may reach but not pass the window's size: in a window 1240
        // wide, x 1200 passes with width 40 and fails with 41.
        for (const auto& key : keys) {
            const Rect r = rectOf(ini, "BUTTONINFO", key);
            EXPECT_FALSE(r.x == 1 && r.y == 1) << key;
            EXPECT_GT(r.w, 0) << key;
            EXPECT_GT(r.h, 0) << key;
            // The button's face is cut one pixel up and left of its rectangle.
            EXPECT_GE(r.x, 1) << key;
            EXPECT_GE(r.y, 1) << key;
            EXPECT_LE(r.x + r.w, window.w) << key;
            EXPECT_LE(r.y + r.h, window.h) << key;
        }
    }

    static Size windowSize(const Ini& ini)
    {
        // at() throws if SCREEN or its Main entry is missing; the main window and dialog tests
        // check for SCREEN before calling this.
        const auto main = ini.at("SCREEN").at("Main");
        const auto size = imageSize(main);
        EXPECT_TRUE(size.has_value()) << "background " << main << " unreadable";
        return size.value_or(Size{});
    }

    static void expectImages(const std::vector<std::string>& names, Size window)
    {
        for (const auto& name : names) {
            const auto size = imageSize(name);
            // ASSERT inside this helper returns only from the helper, so the calling test carries
            // on after a missing picture.
            ASSERT_TRUE(size.has_value()) << name << " missing or unreadable";
            EXPECT_EQ(size->w, window.w) << name;
            EXPECT_EQ(size->h, window.h) << name;
        }
    }
};

TEST_F(SkinLayout, MainWindowPlacesEveryControlInsideItsPicture)
{
    const Ini ini = loadIni("Main.ini");
    ASSERT_TRUE(ini.count("SCREEN"));
    const Size window = windowSize(ini);
    // A zero width means the background did not load, and every bound check would then fail for
    // reasons unrelated to the layout.
    ASSERT_GT(window.w, 0);
    expectInside(ini, keyboardKeys(), window);
    expectInside(ini, MainButtons, window);
    expectInside(ini, LightingPanel, window);
    EXPECT_EQ(keyboardKeys().size(), 114u);
}

TEST_F(SkinLayout, KeyboardKeysAreDistinctAndDoNotOverlap)
{
    const Ini ini = loadIni("Main.ini");
    std::vector<std::string> keys = keyboardKeys();
    // The six FUNC_D controls sit among the keys, so they join the 114 key names: 120 rectangles
    // and 7140 pairs.
    for (int d = 1; d <= 6; ++d)
        keys.push_back("FUNC_D" + std::to_string(d));
    std::vector<std::pair<std::string, Rect>> rects;
    for (const auto& key : keys)
        rects.emplace_back(key, rectOf(ini, "BUTTONINFO", key));
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& a = rects[i].second;
            const Rect& b = rects[j].second;
            EXPECT_NE(rects[i].first, rects[j].first);
            // Two rectangles are apart when one lies wholly left, right, above or below the other;
            // shared edges such as a.x + a.w == b.x are allowed.
            const bool apart =
                a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            EXPECT_TRUE(apart) << rects[i].first << " overlaps " << rects[j].first;
        }
}

TEST_F(SkinLayout, MainWindowImagesMatchTheBackground)
{
    const Ini ini = loadIni("Main.ini");
    const Size window = windowSize(ini);
    // The state pictures, the arrow image and the mask named in SCREEN must all be exactly the
    // background's size.
    expectImages({"main_normal.jpg", "main_over.jpg", "main_down.jpg", "main_disable.jpg",
                  "Arrow.jpg", "main_color0.jpg", "main_color1.jpg", ini.at("SCREEN").at("Mask")},
                 window);
    // Arrow pictures lie inside the arrow image and are as large as the arrow controls.
    const Rect left = rectOf(ini, "BUTTONINFO", "LEFT_ARROW");
    const Rect right = rectOf(ini, "BUTTONINFO", "RIGHT_ARROW");
    // The eight BUTTONINFO2 entries give only each arrow picture's top-left corner; its size is
    // the matching arrow control's, and that size must fit in the picture from there.
    for (const std::string form : {"UP", "DOWN"})
        for (const std::string side : {"LEFT", "RIGHT"})
            for (const std::string state : {"1", "2"}) {
                const std::string key = form + "_ARROW_" + side + state;
                const Rect r = rectOf(ini, "BUTTONINFO2", key);
                const Rect& control = side == "LEFT" ? left : right;
                EXPECT_GE(r.x, 1) << key;
                EXPECT_GE(r.y, 1) << key;
                EXPECT_LE(r.x + control.w, window.w) << key;
                EXPECT_LE(r.y + control.h, window.h) << key;
            }
    EXPECT_FALSE(ini.at("SCREEN").at("Link").empty());
}

// Each lighting picture is drawn for the control that shows it, so its size is that control's.
TEST_F(SkinLayout, LightingPicturesExistAtTheirControlSize)
{
    const Ini ini = loadIni("Main.ini");
    std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
        {"CONTROL_DengStaPic", {"dengup.bmp", "dengdown.bmp"}},
        {"CONTROL_Add", {"add.bmp", "sub.bmp"}},
        {"CONTROL_Sub2", {"add.bmp", "sub.bmp"}},
        {"CONTROL_BLFXLStaPic",
         {"leftup.bmp", "rightup.bmp", "leftdown.bmp", "rightdown.bmp", "upup.bmp", "downup.bmp",
          "updown.bmp", "downdown.bmp", "kuosan.bmp", "julong.bmp", "kuosandown.bmp",
          "julongdown.bmp"}},
        {"CONTROL_BLFXRStaPic2", {"rightup.bmp", "rightdown.bmp"}},
        {"CONTROL_BLFXLStaPic3", {"upup.bmp", "updown.bmp"}},
        {"CONTROL_HXsjsStaPic", {"sjsup.bmp", "sjsdown.bmp"}},
        {"CONTROL_FYSJSStaPic", {"sjsup.bmp", "sjsdown.bmp"}},
        {"CONTROL_HONGPIC",
         {"hong.bmp", "huang.bmp", "lv.bmp", "lan.bmp", "hongok.bmp", "huangok.bmp", "lvok.bmp",
          "lanok.bmp"}},
        {"CONTROL_USERgjStaPic2", {"user1up.bmp", "user2up.bmp", "user1down.bmp", "user2down.bmp"}},
        {"CONTROL_LightSlider", {}},
        {"CONTROL_SpeedSlider", {}},
        {"CONTROL_JDTStatic", {}},
    };
    // Indices 10, 11 and 12 are the LightSlider, SpeedSlider and JDTStatic entries, so reordering
    // the list would attach these pictures to other controls.
    for (int i = 0; i <= 25; ++i)
        sets[10].second.push_back(std::to_string(i) + ".bmp");
    // 6.bmp to 11.bmp are listed for both sliders, so the two slider controls must share one size
    // for both checks to pass.
    for (int i = 6; i <= 11; ++i)
        sets[11].second.push_back(std::to_string(i) + ".bmp");
    for (int i = 1; i <= 10; ++i)
        sets[12].second.push_back("jdt" + std::to_string(i) + ".bmp");
    for (const auto& [control, names] : sets) {
        const Rect r = rectOf(ini, "BUTTONINFO", control);
        for (const auto& name : names) {
            const auto size = imageSize(name);
            // In the test body ASSERT stops the whole test at the first missing picture.
            ASSERT_TRUE(size.has_value()) << name << " missing or unreadable";
            EXPECT_EQ(size->w, r.w) << name << " for " << control;
            EXPECT_EQ(size->h, r.h) << name << " for " << control;
        }
    }
}

// One dialog's layout file, the controls it must place and the pictures it must have besides its
// mask.
struct DialogCase {
    const char* ini;
    std::vector<std::string> keys;
    std::vector<std::string> images;
};

TEST_F(SkinLayout, DialogsPlaceEveryControlAndHaveTheirImages)
{
    const std::vector<DialogCase> cases = {
        {"Profile.ini",
         {"CONTROL_OK", "CONTROL_CANCEL", "FUNC_ADD", "FUNC_LOAD", "FUNC_DELETE", "CONTROL2_APPLY",
          "PROGRAM_LIST"},
         {"Profile_normal.jpg", "Profile_over.jpg", "Profile_down.jpg"}},
        {"Composite.ini",
         {"CONTROL_OK",
          "CONTROL_CANCEL",
          "CONTROL_KEY",
          "CONTROL_MACRO",
          "CONTROL_MEDIA",
          "CONTROL_FUNCTION",
          "CONTROL_TITLE",
          "CONTROL_CLEAR",
          "CONTROL_OSK",
          "CONTROL_MASK",
          "FUNC_MACRO_ADD",
          "FUNC_MACRO_DELETE",
          "FUNC_MACRO_UP_TOP",
          "FUNC_MACRO_UP",
          "FUNC_MACRO_DOWN",
          "FUNC_MACRO_DOWN_BOTTOM",
          "FUNC_MACRO_DELETE2",
          "FUNC_MACRO_CLEAR",
          "FUNC_MACRO_RECORD",
          "FUNC_MACRO_RECORD_DELAY",
          "FUNC_MACRO_LIST",
          "FUNC_MACRO_LIST2",
          "FUNC_MACRO_CYCLES",
          "FUNC_MACRO_CYCLES_PROMPT",
          "FUNC_MACRO_RECORD_DELAY2",
          "TISHI_SINGLE_STATIC",
          "MARCO_NAME_SETTING",
          "KEY_SETTING",
          "MEDIA_SETTING_TISHI",
          "FUNCTION_KEY_SETTING_TISHI",
          "FUNC_KEY_INPUT",
          "FUNC_MEDIA_SELECT",
          "FUNC_FUNCTION_SELECT",
          "FUNC_KEY_RADIO_KB",
          "FUNC_KEY_RADIO_KB_STATIC",
          "FUNC_KEY_RADIO_MOU",
          "FUNC_KEY_RADIO_MOU_STATIC",
          "FUNC_KEY_COMBO_MOU"},
         {"key_normal.jpg", "key_over.jpg", "key_down.jpg", "macro_normal.jpg", "macro_over.jpg",
          "macro_down.jpg", "macro_disable.jpg", "macro2_normal.jpg", "macro2_over.jpg",
          "macro2_down.jpg", "macro2_disable.jpg", "media_normal.jpg", "media_over.jpg",
          "media_down.jpg", "function_normal.jpg", "function_over.jpg", "function_down.jpg"}},
        {"UpdateDlg.ini",
         {"CONTROL_UPButton", "CONTROL_CUPButton", "CONTROL_OPENButton", "CONTROL_BACKUPButton",
          "CONTROL_UPCombox", "CONTROL_UPStatic"},
         {"update_normal.jpg", "update_over.jpg"}},
    };
    for (const auto& c : cases) {
        // Labels failures with the dialog's layout file, since the helpers' messages name only the
        // control or picture.
        SCOPED_TRACE(c.ini);
        const Ini ini = loadIni(c.ini);
        ASSERT_TRUE(ini.count("SCREEN"));
        const Size window = windowSize(ini);
        ASSERT_GT(window.w, 0);
        expectInside(ini, c.keys, window);
        std::vector<std::string> images = c.images;
        // The mask is named by the layout file itself, so it is added here rather than in the
        // table.
        images.push_back(ini.at("SCREEN").at("Mask"));
        expectImages(images, window);
    }
}

TEST(SkinRect, ParsesOnlyFourCommaSeparatedNumbers)
{
    struct Row {
        const char* text;
        bool ok;
    };
    for (const Row& row : {Row{"10,20,80,24", true}, Row{"1,1,1,1,x", true}, Row{"10,20,80", false},
                           Row{"", false}, Row{"a,b,c,d", false}, Row{"10;20;80;24", false}}) {
        EXPECT_EQ(parseRect(row.text).has_value(), row.ok) << row.text;
    }
    // Checking the first and last fields shows the numbers land in x, y, w, h order.
    const Rect r = *parseRect("10,20,80,24");
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.h, 24);
}

} // namespace
