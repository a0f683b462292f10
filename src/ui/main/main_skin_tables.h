// The main window's skin tables: the skin's pictures, the skinned controls with their skin
// keys, the texts of the buttons and the panel, kept in one place to read against the skin.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "lighting/key_button_map.h"
#include "lighting/panel_model.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui::main_skin {

inline constexpr const char* NormalImage = "main_normal.jpg";
inline constexpr const char* HoverImage = "main_over.jpg";
inline constexpr const char* PressedImage = "main_down.jpg";
inline constexpr const char* DisabledImage = "main_disable.jpg";
inline constexpr const char* ArrowImage = "Arrow.jpg";
// The skin's main_color0/1.jpg are not read: nothing in the window shows them.
inline const QStringList SurfaceNames = {NormalImage, HoverImage, PressedImage, DisabledImage,
                                         ArrowImage};
// The pictures of the panel, the sliders' channels and the busy animation, decoded once.
inline const QStringList& PanelPictureNames()
{
    static const QStringList names = [] {
        QStringList all;
        for (int i = 0; i <= 25; ++i)
            all << QString("%1.bmp").arg(i);
        for (int i = 1; i <= BusyFrames; ++i)
            all << QString("jdt%1.bmp").arg(i);
        all << "dengup.bmp"
            << "dengdown.bmp"
            << "add.bmp"
            << "sub.bmp"
            << "leftup.bmp"
            << "rightup.bmp"
            << "leftdown.bmp"
            << "rightdown.bmp"
            << "upup.bmp"
            << "downup.bmp"
            << "updown.bmp"
            << "downdown.bmp"
            << "kuosan.bmp"
            << "julong.bmp"
            << "kuosandown.bmp"
            << "julongdown.bmp"
            << "sjsup.bmp"
            << "sjsdown.bmp"
            << "hong.bmp"
            << "huang.bmp"
            << "lv.bmp"
            << "lan.bmp"
            << "hongok.bmp"
            << "huangok.bmp"
            << "lvok.bmp"
            << "lanok.bmp"
            << "user1up.bmp"
            << "user2up.bmp"
            << "user1down.bmp"
            << "user2down.bmp";
        return all;
    }();
    return names;
}
// How long the window stays hidden before it drops its pictures.
inline constexpr int ReleaseDelayMs = 2000;

// The three fixed web pages of 1219..1221.
inline constexpr const char* NetworkUrl = "https://halvora.example/";
inline constexpr const char* FacebookUrl = "https://www.facebook.com/halvora.example";
inline constexpr const char* TwitterUrl = "https://twitter.com/halvora_example";

struct SkinnedControl {
    int id;
    const char* key;
};
// Buttons of the window that are not keys.
inline constexpr SkinnedControl ChromeButtons[] = {
    {1147, "FUNC_REPORT1"},     {1168, "FUNC_REPORT2"},     {1169, "FUNC_REPORT3"},
    {1170, "FUNC_REPORT4"},     {1130, "FLIP_1"},           {1131, "FLIP_2"},
    {1135, "FUNC_PROFILE1"},    {1136, "FUNC_PROFILE2"},    {1137, "FUNC_PROFILE3"},
    {1138, "FUNC_DEFAULT"},     {1005, "FUNC_PROFILES"},    {1007, "FUNC_MACRO"},
    {1006, "CONTROL2_APPLY"},   {1, "CONTROL_OK"},          {2, "CONTROL_CANCEL"},
    {1122, "CONTROL_HELP"},     {1123, "CONTROL_MINIMIZE"}, {1124, "CONTROL_CLOSE"},
    {1139, "CONTROL_MENU"},     {1121, "PARVEL_LINK"},      {1219, "CONTROL_Network"},
    {1220, "CONTROL_Facebook"}, {1221, "CONTROL_twitter"},  {1134, "PARVEL_VER"},
};
inline constexpr SkinnedControl LockIndicators[] = {
    {1125, "LOCK_CAPS"}, {1126, "LOCK_NUM"}, {1127, "LOCK_SCROLL"}, {1128, "LOCK_AB"}};

struct TextOf {
    int id;
    const char* key;
};
inline constexpr TextOf ButtonTexts[] = {
    {1135, "PROFILE_1"},       {1136, "PROFILE_2"}, {1137, "PROFILE_3"},   {1007, "PROFILE_MACRO"},
    {1138, "PROFILE_DEFAULT"}, {1, "PROFILE_OK"},   {2, "PROFILE_CANCLE"}, {1006, "PROFILE_APPLY"}};
inline constexpr TextOf ButtonTips[] = {{1122, "MAIN_HELP_PROMPT"},
                                        {1123, "MAIN_MINIMIZE_PROMPT"},
                                        {1124, "MAIN_CLOSE_PROMPT"},
                                        {1139, "MAIN_MENU_PROMPT"}};
// Labels of the lighting panel and their texts of section "LIGHT".
struct PanelLabel {
    int id;
    const char* key;
    const char* text;
};
inline constexpr PanelLabel PanelLabels[] = {
    {panel::DengLabel, "CONTROL_DengStatic", "Deng"},
    {panel::BrightnessLabel, "CONTROL_LightStatic", "Light"},
    {panel::SpeedLabel, "CONTROL_SpeedStatic", "Speed"},
    {panel::DirectionLabel, "CONTROL_BLFXStatic", "FX"},
    {panel::SingleColourLabel, "CONTROL_HXysStatic", "Color"},
    {panel::SingleColourfulLabel, "CONTROL_HXsjsStatic", "DC"},
    {panel::ReactionLabel, "CONTROL_FYYSStatic", "Color"},
    {panel::ReactionColourfulLabel, "CONTROL_FYSJSStatic", "DC"},
    {panel::UserColourLabel, "CONTROL_USERysStatic", "Color"},
    {panel::BaseColourLabel, "CONTROL_USERjsStatic", "JColor"},
    {panel::ToolsLabel, "CONTROL_USERgjStatic", "Tool"},
    {control::UsbLabel, "CONTROL_UsbStatic", "Usb"},
};
inline constexpr SkinnedControl PanelPictures[] = {
    {panel::DengSwitch, "CONTROL_DengStaPic"},
    {panel::BrightnessAdd, "CONTROL_Add"},
    {panel::BrightnessSub, "CONTROL_Sub"},
    {panel::SpeedAdd, "CONTROL_Add2"},
    {panel::SpeedSub, "CONTROL_Sub2"},
    {panel::DirectionFirst, "CONTROL_BLFXLStaPic"},
    {panel::DirectionSecond, "CONTROL_BLFXRStaPic"},
    {panel::SingleColourful, "CONTROL_HXsjsStaPic"},
    {panel::ReactionColourful, "CONTROL_FYSJSStaPic"},
    {panel::ChoiceRed, "CONTROL_HONGPIC"},
    {panel::ChoiceYellow, "CONTROL_HUANGPIC"},
    {panel::ChoiceGreen, "CONTROL_LVPIC"},
    {panel::ChoiceBlue, "CONTROL_LANPIC"},
    {panel::ToolPaint, "CONTROL_USERgjStaPic1"},
    {panel::ToolBase, "CONTROL_USERgjStaPic2"},
};
inline constexpr SkinnedControl ColourButtons[] = {
    {panel::SingleColourButton, "CONTROL_HXysButton"},
    {panel::ReactionButton, "CONTROL_FYYSButton"},
    {panel::UserColourButton, "CONTROL_USERysButton"},
    {panel::BaseColourButton, "CONTROL_USERjsButton"}};

// Slider positions 0..5 and the effect of per-key user colours (the lighting core's own
// constants live in a header the widget kit's clashes with).
inline constexpr int SliderTop = 5;
inline constexpr int UserColours = 20;

// Every button that carries a colour: the 104 keys, G1-G9 and Fn.
inline const std::vector<int>& colourKeyControls()
{
    static const std::vector<int> ids = [] {
        std::vector<int> all;
        for (const KeyButton& key : KeyButtons())
            all.push_back(key.controlId);
        all.insert(all.end(), GKeyControls.begin(), GKeyControls.end());
        all.push_back(FnControl);
        return all;
    }();
    return ids;
}

// The panel's lists and number boxes in the skin's dark look.
inline constexpr const char* PanelFieldStyle = R"(
QComboBox, QLineEdit {
    background: #1b1e25; color: #e4e8f0; border: 1px solid #393f4b; border-radius: 4px;
    padding: 1px 6px; selection-background-color: #126e96;
}
QComboBox:hover, QLineEdit:hover, QLineEdit:focus { border-color: #22b8f0; }
QComboBox QAbstractItemView {
    background: #1b1e25; color: #e4e8f0; border: 1px solid #393f4b;
    selection-background-color: #126e96; outline: 0;
}
)";

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace hx1::ui::main_skin
