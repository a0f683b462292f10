/*
 * Computes the pixel geometry of a generated skin: the main window with its keyboard picture,
 * header, toolbar, bottom bar and lighting panel, plus five dialogs. Constants derive the plate,
 * key area and panel from a 36-pixel key unit. keyRows lists keys by scan code and unit position,
 * keyRect turns those positions into rectangles, and mainLayout and the dialog builders append
 * Control records through add and addMoved under string keys. Many controls share one rectangle;
 * the code's own notes tie each one to the effects that show it in place of the others.
 */
#include "layout.h"

#include <cmath>

namespace skingen {

namespace {

// Key pitch in pixels; one key unit.
constexpr int U = 36;

// Window geometry: header, toolbar, keyboard plate on the left, lighting panel on the right,
// bottom bar.
constexpr int WindowW = 1240;
// The window is 1240 by 466 pixels; the bottom bar sits at y 418 and the panel ends at 452.
constexpr int WindowH = 466;
constexpr int PlateX = 16;
constexpr int PlateY = 106;
constexpr int PlatePad = 18;
constexpr int GColumnW = 44;
// 16 + 18 + 44 + 19 = 97: the plate edge, its padding, the G-key column and a 19-pixel gap.
constexpr int KeyX0 = PlateX + PlatePad + GColumnW + 19; // left edge of Esc
// StripY is 120, the top of the D-key strip.
constexpr int StripY = PlateY + 14;                      // D keys, flip switch
// The strip's 24-pixel keys and a 10-pixel gap put the function row at 154.
constexpr int FRowY = StripY + 24 + 10;
// One unit for the function row and half a unit of gap: 154 + 36 + 18 = 208.
constexpr int Row1Y = FRowY + U + U / 2;
// 23 units of keys between paddings: (97 + 828 + 18) - 16 = 927 wide.
constexpr int PlateW = (KeyX0 + 23 * U + PlatePad) - PlateX;
// Five rows below row 1's top plus a 16-pixel margin: (208 + 180 + 16) - 106 = 298 high, so the
// plate ends at y 404.
constexpr int PlateH = (Row1Y + 5 * U + 16) - PlateY;
// The panel starts 12 pixels right of the plate, at 16 + 927 + 12 = 955.
constexpr int PanelX = PlateX + PlateW + 12;
constexpr int PanelY = 62;
// 1240 - 16 - 955 = 269 wide, leaving a 16-pixel right margin.
constexpr int PanelW = WindowW - 16 - PanelX;
// The panel runs from y 62 to 452, 390 pixels high.
constexpr int PanelH = 452 - PanelY;
constexpr int InX = PanelX + 16;
// The inner column starts at x 971 and is 237 wide, 16 pixels in from each side.
constexpr int InW = PanelW - 32;

// Row 0 is the function row at FRowY. Rows from 1 on start at Row1Y, one unit apart, rounded to
// whole pixels, so row 3 gives 208 + 72 = 280. Any row below 0.5 maps to the function row.
int rowY(double row)
{
    if (row < 0.5)
        return FRowY;
    return Row1Y + static_cast<int>(std::lround((row - 1) * U));
}

// Sections of the lighting panel: a caption line, then a control line.
int sectionY(int k)
{
    // Each section takes 48 pixels from y 152: section 1 is at 200 and section 5 at 392.
    return 152 + 48 * k;
}

} // namespace

// Maps a scan code to the code used in control keys. Codes below 0x100 stay as they are, codes
// 0x100 to 0x1FF become 0x80 plus their low byte (0x148 gives 0xC8), and larger codes drop by
// 0x100.
int entryCodeOf(int scanCode)
{
    if (scanCode < 0x100)
        return scanCode;
    if (scanCode < 0x200)
        return 0x80 + (scanCode & 0xFF);
    return scanCode - 0x100;
}

// The 104 keys of the picture by scan code, in the rows of a full-size board with an Fn key.
// "\n" separates the shifted legend (top) from the plain one (bottom).
const std::vector<KeyRow>& keyRows()
{
    // Each row gives scan code, caption, x in key units from Esc's left edge, row (0 for the
    // function row), width and height in units. Half-unit steps in x, such as F5 at 6.5 after F4
    // at 5, leave the gaps between key groups, and the two keys of height 2 reach into the row
    // below. Right Alt at 10 and right Win at 12 leave unit 11 free for the Fn key added in
    // mainLayout.
    static const std::vector<KeyRow> rows = {
        // Function row
        {0x001, "Esc", 0, 0, 1, 1},
        {0x03B, "F1", 2, 0, 1, 1},
        {0x03C, "F2", 3, 0, 1, 1},
        {0x03D, "F3", 4, 0, 1, 1},
        {0x03E, "F4", 5, 0, 1, 1},
        {0x03F, "F5", 6.5, 0, 1, 1},
        {0x040, "F6", 7.5, 0, 1, 1},
        {0x041, "F7", 8.5, 0, 1, 1},
        {0x042, "F8", 9.5, 0, 1, 1},
        {0x043, "F9", 11, 0, 1, 1},
        {0x044, "F10", 12, 0, 1, 1},
        {0x057, "F11", 13, 0, 1, 1},
        {0x058, "F12", 14, 0, 1, 1},
        {0x137, "PrtSc", 15.5, 0, 1, 1},
        {0x046, "ScrLk", 16.5, 0, 1, 1},
        {0x045, "Pause", 17.5, 0, 1, 1},
        // Number row
        {0x029, "~\n`", 0, 1, 1, 1},
        {0x002, "!\n1", 1, 1, 1, 1},
        {0x003, "@\n2", 2, 1, 1, 1},
        {0x004, "#\n3", 3, 1, 1, 1},
        {0x005, "$\n4", 4, 1, 1, 1},
        {0x006, "%\n5", 5, 1, 1, 1},
        {0x007, "^\n6", 6, 1, 1, 1},
        {0x008, "&\n7", 7, 1, 1, 1},
        {0x009, "*\n8", 8, 1, 1, 1},
        {0x00A, "(\n9", 9, 1, 1, 1},
        {0x00B, ")\n0", 10, 1, 1, 1},
        {0x00C, "_\n-", 11, 1, 1, 1},
        {0x00D, "+\n=", 12, 1, 1, 1},
        {0x00E, "Backspace", 13, 1, 2, 1},
        {0x152, "Ins", 15.5, 1, 1, 1},
        {0x147, "Home", 16.5, 1, 1, 1},
        {0x149, "PgUp", 17.5, 1, 1, 1},
        {0x145, "Num", 19, 1, 1, 1},
        {0x135, "/", 20, 1, 1, 1},
        {0x037, "*", 21, 1, 1, 1},
        {0x04A, "-", 22, 1, 1, 1},
        // Top letter row
        {0x00F, "Tab", 0, 2, 1.5, 1},
        {0x010, "Q", 1.5, 2, 1, 1},
        {0x011, "W", 2.5, 2, 1, 1},
        {0x012, "E", 3.5, 2, 1, 1},
        {0x013, "R", 4.5, 2, 1, 1},
        {0x014, "T", 5.5, 2, 1, 1},
        {0x015, "Y", 6.5, 2, 1, 1},
        {0x016, "U", 7.5, 2, 1, 1},
        {0x017, "I", 8.5, 2, 1, 1},
        {0x018, "O", 9.5, 2, 1, 1},
        {0x019, "P", 10.5, 2, 1, 1},
        {0x01A, "{\n[", 11.5, 2, 1, 1},
        {0x01B, "}\n]", 12.5, 2, 1, 1},
        {0x02B, "|\n\\", 13.5, 2, 1.5, 1},
        {0x153, "Del", 15.5, 2, 1, 1},
        {0x14F, "End", 16.5, 2, 1, 1},
        {0x151, "PgDn", 17.5, 2, 1, 1},
        {0x047, "7", 19, 2, 1, 1},
        {0x048, "8", 20, 2, 1, 1},
        {0x049, "9", 21, 2, 1, 1},
        {0x04E, "+", 22, 2, 1, 2},
        // Home row
        {0x03A, "Caps Lock", 0, 3, 1.75, 1},
        {0x01E, "A", 1.75, 3, 1, 1},
        {0x01F, "S", 2.75, 3, 1, 1},
        {0x020, "D", 3.75, 3, 1, 1},
        {0x021, "F", 4.75, 3, 1, 1},
        {0x022, "G", 5.75, 3, 1, 1},
        {0x023, "H", 6.75, 3, 1, 1},
        {0x024, "J", 7.75, 3, 1, 1},
        {0x025, "K", 8.75, 3, 1, 1},
        {0x026, "L", 9.75, 3, 1, 1},
        {0x027, ":\n;", 10.75, 3, 1, 1},
        {0x028, "\"\n'", 11.75, 3, 1, 1},
        {0x01C, "Enter", 12.75, 3, 2.25, 1},
        {0x04B, "4", 19, 3, 1, 1},
        {0x04C, "5", 20, 3, 1, 1},
        {0x04D, "6", 21, 3, 1, 1},
        // Bottom letter row
        {0x02A, "Shift", 0, 4, 2.25, 1},
        {0x02C, "Z", 2.25, 4, 1, 1},
        {0x02D, "X", 3.25, 4, 1, 1},
        {0x02E, "C", 4.25, 4, 1, 1},
        {0x02F, "V", 5.25, 4, 1, 1},
        {0x030, "B", 6.25, 4, 1, 1},
        {0x031, "N", 7.25, 4, 1, 1},
        {0x032, "M", 8.25, 4, 1, 1},
        {0x033, "<\n,", 9.25, 4, 1, 1},
        {0x034, ">\n.", 10.25, 4, 1, 1},
        {0x035, "?\n/", 11.25, 4, 1, 1},
        {0x036, "Shift", 12.25, 4, 2.75, 1},
        {0x148, "\u2191", 16.5, 4, 1, 1},
        {0x04F, "1", 19, 4, 1, 1},
        {0x050, "2", 20, 4, 1, 1},
        {0x051, "3", 21, 4, 1, 1},
        {0x11C, "Enter", 22, 4, 1, 2},
        // Space row; Fn sits between right Alt and right Win (its own layout key)
        {0x01D, "Ctrl", 0, 5, 1.25, 1},
        {0x15B, "Win", 1.25, 5, 1.25, 1},
        {0x038, "Alt", 2.5, 5, 1.25, 1},
        {0x039, "", 3.75, 5, 6.25, 1},
        {0x138, "Alt", 10, 5, 1, 1},
        {0x15C, "Win", 12, 5, 1, 1},
        {0x15D, "Menu", 13, 5, 1, 1},
        {0x11D, "Ctrl", 14, 5, 1, 1},
        {0x14B, "\u2190", 15.5, 5, 1, 1},
        {0x150, "\u2193", 16.5, 5, 1, 1},
        {0x14D, "\u2192", 17.5, 5, 1, 1},
        {0x052, "0", 19, 5, 2, 1},
        {0x053, ".", 21, 5, 1, 1},
    };
    return rows;
}

namespace {

// Both edges are rounded from unit positions and the width is their difference minus 2, so
// neighbouring keys keep a 2-pixel gap without rounding drift. For example, Tab at 0 with width
// 1.5 spans 97 to 151 and gets width 52. A key of height 2 is 70 pixels high.
QRect keyRect(double x, double row, double width, double height)
{
    const int x0 = KeyX0 + static_cast<int>(std::lround(x * U));
    const int x1 = KeyX0 + static_cast<int>(std::lround((x + width) * U));
    const int y0 = rowY(row);
    const int h = static_cast<int>(std::lround(height * U)) - 2;
    return QRect(x0, y0, x1 - x0 - 2, h);
}

// Appends a control with its last field false; addMoved differs only in setting it true.
void add(std::vector<Control>& c, const QString& key, QRect r, Kind kind,
         const QString& caption = {}, const QString& picture = {})
{
    c.push_back(Control{key, r, kind, caption, picture, false});
}

void addMoved(std::vector<Control>& c, const QString& key, QRect r, Kind kind,
              const QString& caption = {}, const QString& picture = {})
{
    c.push_back(Control{key, r, kind, caption, picture, true});
}

// The direction caption and its two pictures at one section; suffix "" / "2" / "3".
void addDirection(std::vector<Control>& c, const QString& suffix, int y0, bool moved)
{
    // Both helpers have the same signature, so the condition picks a function pointer. Every
    // argument is then passed explicitly, since default arguments do not carry over to a call
    // through a pointer.
    auto put = moved ? addMoved : add;
    put(c, "CONTROL_BLFXStatic" + suffix, QRect(InX, y0, InW, 18), Kind::Label, "Direction", {});
    // The two pictures sit 20 pixels below the caption, 114 wide, one flush with each side of the
    // inner column.
    put(c, "CONTROL_BLFXLStaPic" + suffix, QRect(InX, y0 + 20, 114, 24), Kind::Picture, {},
        "leftdown.bmp");
    put(c, "CONTROL_BLFXRStaPic" + suffix, QRect(InX + InW - 114, y0 + 20, 114, 24), Kind::Picture,
        {}, "rightup.bmp");
}

// A colour row: caption and colour button on the left, optional toggle on the right.
void addColourRow(std::vector<Control>& c, const QString& label, const QString& button,
                  const QString& toggleLabel, const QString& toggle, int y0,
                  Kind kind = Kind::Label)
{
    // With the default kind the row gets a ColourButton and a Picture toggle. Any other kind, such
    // as Hidden in section 5, is given to all of the row's controls.
    add(c, label, QRect(InX, y0, 110, 18), kind, "Colour");
    add(c, button, QRect(InX, y0 + 20, 110, 24), kind == Kind::Label ? Kind::ColourButton : kind);
    // An empty label or toggle key skips that control, as for the JT row, which has neither.
    if (!toggleLabel.isEmpty())
        add(c, toggleLabel, QRect(InX + InW - 114, y0, 114, 18), kind, "Colourful");
    if (!toggle.isEmpty())
        add(c, toggle, QRect(InX + InW - 114, y0 + 20, 52, 24),
            kind == Kind::Label ? Kind::Picture : kind, {}, "sjsup.bmp");
}

} // namespace

MainLayout mainLayout()
{
    MainLayout m;
    m.size = QSize(WindowW, WindowH);
    m.header = QRect(0, 0, WindowW, 52);
    m.plate = QRect(PlateX, PlateY, PlateW, PlateH);
    m.panel = QRect(PanelX, PanelY, PanelW, PanelH);
    // The key area runs 23 units (828 pixels) across, and from the function row's top to the
    // bottom of row 5: 154 to 388, 234 pixels.
    m.keyArea = QRect(KeyX0, FRowY, 23 * U, Row1Y + 5 * U - FRowY);
    auto& c = m.controls;

    // Keyboard picture: 104 keys by entry code, the Fn key, nine G keys, six D keys.
    for (const KeyRow& k : keyRows())
        add(c, QString::asprintf("KEY_%03X", entryCodeOf(k.scanCode)),
            keyRect(k.x, k.row, k.width, k.height), Kind::KeyCap, QString::fromUtf8(k.caption));
    // Fills unit 11 of the bottom row, between right Alt and right Win.
    add(c, "KEY_FN", keyRect(11, 5, 1, 1), Kind::KeyCap, "Fn");
    // Nine G keys share the height from the strip's top to the bottom of row 5: 268 / 9, about
    // 29.8 pixels each.
    const double gPitch = (Row1Y + 5 * U - StripY) / 9.0;
    for (int j = 0; j < 9; ++j) {
        // Top and bottom are rounded separately and the height is their difference minus 3,
        // leaving 3-pixel gaps: G1 spans 120 to 150 and is 27 high.
        const int y0 = StripY + static_cast<int>(std::lround(j * gPitch));
        const int y1 = StripY + static_cast<int>(std::lround((j + 1) * gPitch));
        add(c, QString::asprintf("FUNC_G%d", j + 1),
            QRect(PlateX + PlatePad, y0, GColumnW, y1 - y0 - 3), Kind::GKey,
            QString::asprintf("G%d", j + 1));
    }
    // D keys sit at a 31-pixel pitch and are 29 wide: D1 starts at 187 and D6 ends at 371.
    for (int j = 0; j < 6; ++j)
        add(c, QString::asprintf("FUNC_D%d", j + 1), QRect(KeyX0 + 90 + j * 31, StripY, 29, 22),
            Kind::KeyCap, QString::asprintf("D%d", j + 1));
    // Left to right the strip holds the flip buttons around the indicator (97 to 167), the left
    // arrow (169 to 185), the six D keys and the right arrow (375 to 391).
    add(c, "LEFT_ARROW", QRect(KeyX0 + 72, StripY, 16, 22), Kind::Arrow);
    add(c, "RIGHT_ARROW", QRect(KeyX0 + 278, StripY, 16, 22), Kind::Arrow);
    add(c, "FLIP_1", QRect(KeyX0, StripY, 16, 22), Kind::FlipButton, "left");
    add(c, "FLIP_0", QRect(KeyX0 + 18, StripY, 34, 22), Kind::FlipIndicator, "F");
    add(c, "FLIP_2", QRect(KeyX0 + 54, StripY, 16, 22), Kind::FlipButton, "right");

    // Lock and page indicators above the number pad.
    const char* locks[][2] = {
        {"LOCK_NUM", "NUM"}, {"LOCK_CAPS", "CAPS"}, {"LOCK_SCROLL", "SCRL"}, {"LOCK_AB", "A/B"}};
    // Built with keyRect at units 19 to 22 of row 0, so each indicator lines up above a numpad
    // column.
    for (int i = 0; i < 4; ++i)
        add(c, locks[i][0], keyRect(19 + i, 0, 1, 1), Kind::Indicator, locks[i][1]);

    // Header: maker link on the wordmark, window buttons on the right.
    add(c, "PARVEL_LINK", QRect(16, 10, 190, 32), Kind::IconButton, "logo");
    // Four 36-pixel slots are counted back from the 16-pixel right margin. Each 32-pixel button
    // sits 4 pixels into its slot, so close spans 1192 to 1224.
    add(c, "CONTROL_MENU", QRect(WindowW - 16 - 4 * 36 + 4, 12, 32, 28), Kind::IconButton, "menu");
    add(c, "CONTROL_HELP", QRect(WindowW - 16 - 3 * 36 + 4, 12, 32, 28), Kind::IconButton, "help");
    add(c, "CONTROL_MINIMIZE", QRect(WindowW - 16 - 2 * 36 + 4, 12, 32, 28), Kind::IconButton,
        "minimize");
    add(c, "CONTROL_CLOSE", QRect(WindowW - 16 - 36 + 4, 12, 32, 28), Kind::IconButton, "close");

    // Toolbar: profiles, reset, profile files, macro; report rate on the right.
    for (int i = 0; i < 3; ++i)
        add(c, QString::asprintf("FUNC_PROFILE%d", i + 1), QRect(16 + i * 88, 62, 84, 34),
            Kind::TextButton, QString::asprintf("Profile %d", i + 1));
    add(c, "FUNC_DEFAULT", QRect(284, 62, 84, 34), Kind::TextButton, "Default");
    // The profile-file button shows a profile name after its folder symbol; the report-rate
    // caption ("Report rate" in wide fonts too) needs about 90 pixels.
    add(c, "FUNC_PROFILES", QRect(376, 62, 120, 34), Kind::IconButton, "profiles");
    add(c, "FUNC_MACRO", QRect(504, 62, 80, 34), Kind::TextButton, "Macro");
    add(c, "CONTROL_UsbStatic", QRect(592, 62, 92, 34), Kind::Label, "Report");
    const char* rates[] = {"125 Hz", "250 Hz", "500 Hz", "1000 Hz"};
    // Rate buttons sit at a 64-pixel pitch from 688, the last ending at 940, short of the panel at
    // 955.
    for (int i = 0; i < 4; ++i)
        add(c, QString::asprintf("FUNC_REPORT%d", i + 1), QRect(688 + i * 64, 62, 60, 34),
            Kind::RateButton, rates[i]);

    // Bottom bar.
    add(c, "PARVEL_VER", QRect(16, 418, 160, 32), Kind::CaptionArea);
    add(c, "CONTROL_Network", QRect(190, 418, 32, 32), Kind::IconButton, "web");
    add(c, "CONTROL_Facebook", QRect(228, 418, 32, 32), Kind::IconButton, "facebook");
    add(c, "CONTROL_twitter", QRect(266, 418, 32, 32), Kind::IconButton, "twitter");
    // The switch button has no role on this window; it shows the bare background.
    add(c, "FUNC_SWITCH", QRect(304, 418, 24, 32), Kind::CaptionArea);
    // The busy picture, which can swap through jdt1 to jdt10 as listed below.
    add(c, "CONTROL_JDTStatic", QRect(555, 429, 120, 10), Kind::Picture, {}, "jdt4.bmp");
    // Apply, OK and Cancel are right-aligned to the plate's right edge, 943, with 8-pixel gaps:
    // Apply spans 687 to 767, OK 775 to 855, Cancel 863 to 943.
    const int right = PlateX + PlateW;
    add(c, "CONTROL2_APPLY", QRect(right - 256, 418, 80, 32), Kind::TextButton, "Apply");
    add(c, "CONTROL_OK", QRect(right - 168, 418, 80, 32), Kind::TextButton, "OK");
    add(c, "CONTROL_CANCEL", QRect(right - 80, 418, 80, 32), Kind::TextButton, "Cancel");

    // Lighting panel.
    add(c, "CONTROL_DengStatic", QRect(InX, 76, 150, 24), Kind::Label, "Lighting");
    add(c, "CONTROL_DengStaPic", QRect(InX + InW - 56, 75, 56, 26), Kind::Picture, {},
        "dengdown.bmp");
    add(c, "CONTROL_XGcombox", QRect(InX, 112, InW, 28), Kind::Combo, "Wave");
    // Section 0: brightness.
    int y0 = sectionY(0);
    add(c, "CONTROL_LightStatic", QRect(InX, y0, InW, 18), Kind::Label, "Brightness");
    add(c, "CONTROL_Sub", QRect(InX, y0 + 22, 20, 20), Kind::Picture, {}, "sub.bmp");
    add(c, "CONTROL_LightSlider", QRect(InX + 26, y0 + 20, InW - 52, 24), Kind::Slider, {},
        "4.bmp");
    add(c, "CONTROL_Add", QRect(InX + InW - 20, y0 + 22, 20, 20), Kind::Picture, {}, "add.bmp");
    // Section 1: speed; the plain direction place (effects without speed); reaction colour,
    // colour choice and user colours, whose effects hide the speed.
    y0 = sectionY(1);
    add(c, "CONTROL_SpeedStatic", QRect(InX, y0, InW, 18), Kind::Label, "Speed");
    add(c, "CONTROL_Sub2", QRect(InX, y0 + 22, 20, 20), Kind::Picture, {}, "sub.bmp");
    add(c, "CONTROL_SpeedSlider", QRect(InX + 26, y0 + 20, InW - 52, 24), Kind::Slider, {},
        "8.bmp");
    add(c, "CONTROL_Add2", QRect(InX + InW - 20, y0 + 22, 20, 20), Kind::Picture, {}, "add.bmp");
    addDirection(c, "", y0, false);
    addColourRow(c, "CONTROL_FYYSStatic", "CONTROL_FYYSButton", "CONTROL_FYSJSStatic",
                 "CONTROL_FYSJSStaPic", y0);
    const char* choice[][2] = {{"CONTROL_HONGPIC", "hongok.bmp"},
                               {"CONTROL_HUANGPIC", "huang.bmp"},
                               {"CONTROL_LVPIC", "lv.bmp"},
                               {"CONTROL_LANPIC", "lan.bmp"}};
    // Four choice pictures, 55 wide, at a 61-pixel pitch from InX.
    for (int i = 0; i < 4; ++i)
        add(c, choice[i][0], QRect(InX + i * 61, y0 + 20, 55, 24), Kind::Picture, {}, choice[i][1]);
    add(c, "CONTROL_USERysStatic", QRect(InX, y0, 110, 18), Kind::Label, "Colour");
    add(c, "CONTROL_USERysButton", QRect(InX, y0 + 20, 110, 24), Kind::ColourButton);
    add(c, "CONTROL_USERjsStatic", QRect(InX + InW - 114, y0, 114, 18), Kind::Label, "Base");
    add(c, "CONTROL_USERjsButton", QRect(InX + InW - 114, y0 + 20, 114, 24), Kind::ColourButton);
    // Section 2: single colour, the up/down direction place, painting tools.
    y0 = sectionY(2);
    addColourRow(c, "CONTROL_HXysStatic", "CONTROL_HXysButton", "CONTROL_HXsjsStatic",
                 "CONTROL_HXsjsStaPic", y0);
    addDirection(c, "3", y0, true);
    add(c, "CONTROL_USERgjStatic", QRect(InX, y0, InW, 18), Kind::Label, "Tool");
    add(c, "CONTROL_USERgjStaPic1", QRect(InX, y0 + 20, 114, 24), Kind::Picture, {},
        "user1down.bmp");
    add(c, "CONTROL_USERgjStaPic2", QRect(InX + InW - 114, y0 + 20, 114, 24), Kind::Picture, {},
        "user2up.bmp");
    // Section 3: direction of the effects that also show a single colour; user colour set.
    y0 = sectionY(3);
    addDirection(c, "2", y0, true);
    add(c, "CONTROL_umCombo", QRect(InX, y0 + 16, InW, 28), Kind::Combo, "My colours");
    // Section 4: colour value boxes.
    y0 = sectionY(4);
    add(c, "CONTROL_RGBStatic", QRect(InX, y0, InW, 18), Kind::Label, "R  G  B");
    add(c, "COLOR_R", QRect(InX, y0 + 20, 74, 24), Kind::NumberBox, "255");
    add(c, "COLOR_G", QRect(InX + 82, y0 + 20, 74, 24), Kind::NumberBox, "128");
    add(c, "COLOR_B", QRect(InX + 164, y0 + 20, 74, 24), Kind::NumberBox, "0");
    // Section 5: controls of the window that no effect shows; placed so they stay inside the
    // panel if a later program shows them.
    y0 = sectionY(5);
    addColourRow(c, "CONTROL_CDysStatic", "CONTROL_CDysButton", "CONTROL_CDsjsStatic",
                 "CONTROL_CDsjsStaPic", y0, Kind::Hidden);
    addColourRow(c, "CONTROL_TSysStatic", "CONTROL_TSysButton", "CONTROL_TSsjsStatic",
                 "CONTROL_TSsjsStaPic", y0, Kind::Hidden);
    addColourRow(c, "CONTROL_JTysStatic", "CONTROL_JTysButton", {}, {}, y0, Kind::Hidden);
    add(c, "CONTROL_FYCFStatic", QRect(InX, y0, InW, 18), Kind::Hidden);
    addColourRow(c, "CONTROL_FYdjcfStatic", "CONTROL_FYdjcfStaPic", "CONTROL_FYggcfStatc",
                 "CONTROL_FYggcfStaPic", y0, Kind::Hidden);

    // Arrow pictures for LEFT_ARROW / RIGHT_ARROW, in a strip of the arrow image below the plate.
    const QSize arrow(16, 22);
    int sx = PlateX + 320;
    for (const bool up : {false, true})
        for (const bool leftSide : {true, false})
            for (const int state : {1, 2}) {
                const QString key = QString("%1_ARROW_%2%3")
                                        .arg(up ? "UP" : "DOWN", leftSide ? "LEFT" : "RIGHT")
                                        .arg(state);
                m.sprites.push_back(Sprite{key, QRect(QPoint(sx, 420), arrow), up, state == 2});
                sx += arrow.width() + 6;
            }

    QStringList sliders, busy;
    // 26 slider frames, 0.bmp to 25.bmp, and ten busy frames, jdt1.bmp to jdt10.bmp.
    for (int i = 0; i <= 25; ++i)
        sliders << QString::asprintf("%d.bmp", i);
    for (int i = 1; i <= 10; ++i)
        busy << QString::asprintf("jdt%d.bmp", i);
    // Each entry names a control and every picture it can show. Several lists include the picture
    // the control was placed with above, such as dengdown.bmp and jdt4.bmp.
    m.pictures = {
        {"CONTROL_DengStaPic", {"dengup.bmp", "dengdown.bmp"}},
        {"CONTROL_Add", {"add.bmp", "sub.bmp"}},
        {"CONTROL_LightSlider", sliders},
        {"CONTROL_BLFXLStaPic",
         {"leftup.bmp", "rightup.bmp", "leftdown.bmp", "rightdown.bmp", "upup.bmp", "downup.bmp",
          "updown.bmp", "downdown.bmp", "kuosan.bmp", "julong.bmp", "kuosandown.bmp",
          "julongdown.bmp"}},
        {"CONTROL_HXsjsStaPic", {"sjsup.bmp", "sjsdown.bmp"}},
        {"CONTROL_HONGPIC",
         {"hong.bmp", "huang.bmp", "lv.bmp", "lan.bmp", "hongok.bmp", "huangok.bmp", "lvok.bmp",
          "lanok.bmp"}},
        {"CONTROL_USERgjStaPic1", {"user1up.bmp", "user2up.bmp", "user1down.bmp", "user2down.bmp"}},
        {"CONTROL_JDTStatic", busy},
    };
    m.link = "https://halvora.example/hx-1";
    return m;
}

namespace {

// A profile list over one row of six buttons. The last three shift 8 more pixels to split the row
// into two groups: x 16, 104, 192, then 288, 376, 464, the last ending at 544 with the list.
DialogLayout profileDialog()
{
    DialogLayout d;
    d.iniName = "Profile.ini";
    d.title = "Profiles";
    d.size = QSize(560, 300);
    d.sets = {{"Profile", {"normal", "over", "down"}}};
    auto& c = d.controls;
    add(c, "PROGRAM_LIST", QRect(16, 56, 528, 176), Kind::ListBox);
    const char* buttons[][2] = {{"FUNC_ADD", "Add"},          {"FUNC_LOAD", "Load"},
                                {"FUNC_DELETE", "Delete"},    {"CONTROL_OK", "OK"},
                                {"CONTROL_CANCEL", "Cancel"}, {"CONTROL2_APPLY", "Apply"}};
    for (int i = 0; i < 6; ++i)
        add(c, buttons[i][0], QRect(16 + i * 88 + (i >= 3 ? 8 : 0), 250, 80, 32), Kind::LabelButton,
            buttons[i][1]);
    return d;
}

DialogLayout updateDialog()
{
    DialogLayout d;
    d.iniName = "UpdateDlg.ini";
    d.title = "Firmware update";
    d.size = QSize(480, 210);
    d.sets = {{"update", {"normal", "over"}}};
    // The card spans x 16 to 464 and y 56 to 140.
    d.card = QRect(16, 56, 448, 84);
    auto& c = d.controls;
    // The label and the combo share one rectangle.
    add(c, "CONTROL_UPStatic", QRect(28, 84, 424, 28), Kind::Label, "Choose the updater...");
    add(c, "CONTROL_UPCombox", QRect(28, 84, 424, 28), Kind::Combo);
    const char* buttons[][2] = {{"CONTROL_OPENButton", "Open..."},
                                {"CONTROL_BACKUPButton", "Back up"},
                                {"CONTROL_UPButton", "Update"},
                                {"CONTROL_CUPButton", "Cancel"}};
    // Four buttons at a 114-pixel pitch; the last spans 358 to 464, the card's right edge.
    for (int i = 0; i < 4; ++i)
        add(c, buttons[i][0], QRect(16 + i * 114, 160, 106, 32), Kind::LabelButton, buttons[i][1]);
    return d;
}

DialogLayout compositeDialog()
{
    DialogLayout d;
    d.iniName = "Composite.ini";
    d.size = QSize(640, 420);
    // Every set is the whole dialog, so each button shows the right face whichever set the
    // dialog gives it.
    d.sets = {{"key", {"normal", "over", "down"}},
              {"macro", {"normal", "over", "down", "disable"}},
              {"macro2", {"normal", "over", "down", "disable"}},
              {"media", {"normal", "over", "down"}},
              {"function", {"normal", "over", "down"}}};
    // The card from x 172 to 624 holds the four pages; each page's controls start at x 188 and y
    // 66 and overlap the other pages' controls.
    d.card = QRect(172, 54, 452, 306);
    d.pageOnlyPrefix = "FUNC_MACRO_";
    d.background = "key_back.jpg";
    auto& c = d.controls;
    add(c, "CONTROL_TITLE", QRect(16, 8, 420, 26), Kind::CaptionArea, "Key settings");
    const char* pages[][2] = {{"CONTROL_KEY", "Single key"},
                              {"CONTROL_MACRO", "Macro"},
                              {"CONTROL_MEDIA", "Multimedia"},
                              {"CONTROL_FUNCTION", "Function"}};
    // Page buttons sit at a 44-pixel pitch from y 58, the last ending at 226, above the clear and
    // keyboard buttons at 242.
    for (int i = 0; i < 4; ++i)
        add(c, pages[i][0], QRect(16, 58 + i * 44, 140, 36), Kind::TextButton, pages[i][1]);
    add(c, "CONTROL_CLEAR", QRect(16, 242, 66, 32), Kind::IconButton, "clear");
    add(c, "CONTROL_OSK", QRect(90, 242, 66, 32), Kind::IconButton, "osk");
    add(c, "CONTROL_MASK", QRect(16, 290, 140, 70), Kind::CaptionArea);
    // OK spans 440 to 526 and Cancel ends at 624, the card's right edge.
    add(c, "CONTROL_OK", QRect(440, 374, 86, 32), Kind::TextButton, "OK");
    add(c, "CONTROL_CANCEL", QRect(534, 374, 90, 32), Kind::TextButton, "Cancel");
    // Single-key page.
    add(c, "KEY_SETTING", QRect(188, 66, 420, 18), Kind::Label, "Press the key to assign");
    add(c, "TISHI_SINGLE_STATIC", QRect(188, 88, 420, 36), Kind::Label, "");
    add(c, "FUNC_KEY_RADIO_KB", QRect(188, 136, 18, 18), Kind::Label);
    add(c, "FUNC_KEY_RADIO_KB_STATIC", QRect(212, 136, 180, 18), Kind::Label, "Keyboard key");
    add(c, "FUNC_KEY_INPUT", QRect(188, 160, 420, 28), Kind::NumberBox, "Ctrl");
    add(c, "FUNC_KEY_RADIO_MOU", QRect(188, 204, 18, 18), Kind::Label);
    add(c, "FUNC_KEY_RADIO_MOU_STATIC", QRect(212, 204, 180, 18), Kind::Label, "Mouse button");
    add(c, "FUNC_KEY_COMBO_MOU", QRect(188, 228, 420, 28), Kind::Combo, "Left button");
    // Macro page.
    add(c, "MARCO_NAME_SETTING", QRect(188, 66, 300, 18), Kind::Label, "Macro");
    add(c, "FUNC_MACRO_LIST", QRect(188, 88, 300, 28), Kind::Combo, "Macro 1");
    add(c, "FUNC_MACRO_ADD", QRect(496, 86, 52, 32), Kind::IconButton, "plus");
    add(c, "FUNC_MACRO_DELETE", QRect(556, 86, 52, 32), Kind::IconButton, "minus");
    add(c, "FUNC_MACRO_LIST2", QRect(188, 124, 300, 194), Kind::ListBox);
    const char* actions[][2] = {{"FUNC_MACRO_RECORD", "Record"},
                                {"FUNC_MACRO_UP_TOP", "Top"},
                                {"FUNC_MACRO_UP", "Up"},
                                {"FUNC_MACRO_DOWN", "Down"},
                                {"FUNC_MACRO_DOWN_BOTTOM", "Bottom"},
                                {"FUNC_MACRO_DELETE2", "Delete"},
                                {"FUNC_MACRO_CLEAR", "Clear"}};
    // Seven action buttons at a 28-pixel pitch beside the list run from 124 to 316, above the
    // cycles row at 326.
    for (int i = 0; i < 7; ++i)
        add(c, actions[i][0], QRect(496, 124 + i * 28, 112, 24), Kind::TextButton, actions[i][1]);
    add(c, "FUNC_MACRO_CYCLES_PROMPT", QRect(188, 326, 90, 24), Kind::Label, "Cycles");
    add(c, "FUNC_MACRO_CYCLES", QRect(282, 326, 60, 24), Kind::NumberBox, "1");
    add(c, "FUNC_MACRO_RECORD_DELAY", QRect(356, 327, 22, 22), Kind::IconButton, "check");
    add(c, "FUNC_MACRO_RECORD_DELAY2", QRect(384, 326, 150, 24), Kind::Label, "Record delays");
    // Multimedia and function pages.
    add(c, "MEDIA_SETTING_TISHI", QRect(188, 66, 420, 36), Kind::Label, "Choose a media key");
    add(c, "FUNC_MEDIA_SELECT", QRect(188, 110, 420, 28), Kind::Combo, "Play/Pause");
    add(c, "FUNCTION_KEY_SETTING_TISHI", QRect(188, 66, 420, 36), Kind::Label,
        "Choose a keyboard function");
    add(c, "FUNC_FUNCTION_SELECT", QRect(188, 110, 420, 28), Kind::Combo, "Lock Windows key");
    return d;
}

DialogLayout autoSwitchDialog()
{
    DialogLayout d;
    d.iniName = "AutoSwitch.ini";
    d.title = "Automatic switching";
    d.size = QSize(560, 420);
    d.sets = {{"AutoSwitch", {"normal", "over", "down"}}};
    auto& c = d.controls;
    add(c, "SWITCH_ON", QRect(16, 52, 528, 22), Kind::Label, "Switch profiles automatically");
    add(c, "SWITCH_BACKEND", QRect(16, 76, 528, 36), Kind::Label, "Watching windows through X11.");
    add(c, "RULE_LIST", QRect(16, 116, 424, 180), Kind::ListBox);
    const char* side[][2] = {{"FUNC_ADD", "Add..."},
                             {"FUNC_EDIT", "Edit..."},
                             {"FUNC_REMOVE", "Remove"},
                             {"FUNC_UP", "Up"},
                             {"FUNC_DOWN", "Down"}};
    // Five side buttons at a 36-pixel pitch from y 116 sit beside the rule list, the last ending
    // at 290.
    for (int i = 0; i < 5; ++i)
        add(c, side[i][0], QRect(452, 116 + i * 36, 92, 30), Kind::TextButton, side[i][1]);
    add(c, "DEFAULT_LABEL", QRect(16, 308, 196, 28), Kind::Label, "When no rule matches");
    add(c, "DEFAULT_LIST", QRect(220, 308, 220, 28), Kind::Combo, "Leave the profile");
    add(c, "FILE_PROBLEMS", QRect(16, 340, 528, 30), Kind::Label, "");
    const char* buttons[][2] = {
        {"CONTROL_OK", "OK"}, {"CONTROL_CANCEL", "Cancel"}, {"CONTROL2_APPLY", "Apply"}};
    // OK, Cancel and Apply sit at a 94-pixel pitch from 276, the last ending at 550.
    for (int i = 0; i < 3; ++i)
        add(c, buttons[i][0], QRect(276 + i * 94, 376, 86, 32), Kind::TextButton, buttons[i][1]);
    return d;
}

DialogLayout autoSwitchRuleDialog()
{
    DialogLayout d;
    d.iniName = "AutoSwitchRule.ini";
    d.title = "Rule";
    d.size = QSize(480, 370);
    d.sets = {{"AutoSwitchRule", {"normal", "over", "down"}}};
    auto& c = d.controls;
    const char* fields[][3] = {{"RULE_APP_LABEL", "RULE_APP", "Application id"},
                               {"RULE_CLASS_LABEL", "RULE_CLASS", "Window class"},
                               {"RULE_EXE_LABEL", "RULE_EXE", "Executable"},
                               {"RULE_TITLE_LABEL", "RULE_TITLE", "Title"}};
    // Label and field pairs sit at a 36-pixel pitch from y 56, with fields at x 160. The
    // regular-expression note at 200 sits under the last field, which ends at 192.
    for (int i = 0; i < 4; ++i) {
        add(c, fields[i][0], QRect(16, 56 + i * 36, 136, 28), Kind::Label, fields[i][2]);
        add(c, fields[i][1], QRect(160, 56 + i * 36, 304, 28), Kind::NumberBox);
    }
    add(c, "RULE_REGEX", QRect(160, 200, 304, 22), Kind::Label, "Regular expression");
    add(c, "RULE_PROFILE_LABEL", QRect(16, 230, 136, 28), Kind::Label, "Profile");
    add(c, "RULE_PROFILE", QRect(160, 230, 120, 28), Kind::Combo, "Profile 1");
    add(c, "FUNC_PICK", QRect(16, 274, 136, 32), Kind::TextButton, "Pick a window");
    add(c, "RULE_PICK_STATE", QRect(160, 270, 304, 40), Kind::Label, "");
    add(c, "CONTROL_OK", QRect(284, 322, 86, 32), Kind::TextButton, "OK");
    add(c, "CONTROL_CANCEL", QRect(378, 322, 86, 32), Kind::TextButton, "Cancel");
    return d;
}

} // namespace

// Builds every dialog anew on each call, in the order profiles, composite, update, automatic
// switching, rule.
std::vector<DialogLayout> dialogLayouts()
{
    return {profileDialog(), compositeDialog(), updateDialog(), autoSwitchDialog(),
            autoSwitchRuleDialog()};
}

} // namespace skingen
