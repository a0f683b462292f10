// The lighting panel's state rules: which controls an effect shows, which pictures they carry,
// and the ordered steps of switching the lighting view and of selecting an effect. The window
// applies the steps; device writes are handed back as field writes for the lighting model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hx1 {

/// Control ids of the lighting panel.
namespace panel {
inline constexpr int DengLabel = 1171;
inline constexpr int DengSwitch = 1167;
inline constexpr int EffectList = 1146;
inline constexpr int BrightnessLabel = 1172;
inline constexpr int BrightnessSlider = 1178;
inline constexpr int BrightnessAdd = 1222;
inline constexpr int BrightnessSub = 1223;
inline constexpr int SpeedLabel = 1166;
inline constexpr int SpeedSlider = 1179;
inline constexpr int SpeedAdd = 1224;
inline constexpr int SpeedSub = 1225;
inline constexpr int DirectionLabel = 1148;
inline constexpr int DirectionFirst = 1149;
inline constexpr int DirectionSecond = 1150;
inline constexpr int SingleColourLabel = 1154;
inline constexpr int SingleColourButton = 1155;
inline constexpr int SingleColourful = 1156;
inline constexpr int SingleColourfulLabel = 1173;
inline constexpr int ReactionLabel = 1151;
inline constexpr int ReactionButton = 1152;
inline constexpr int ReactionColourful = 1175;
inline constexpr int ReactionColourfulLabel = 1176;
inline constexpr int ChoiceRed = 1194;
inline constexpr int ChoiceYellow = 1195;
inline constexpr int ChoiceGreen = 1196;
inline constexpr int ChoiceBlue = 1197;
inline constexpr int UserColourLabel = 1159;
inline constexpr int UserColourButton = 1160;
inline constexpr int BaseColourLabel = 1161;
inline constexpr int BaseColourButton = 1162;
inline constexpr int ToolsLabel = 1163;
inline constexpr int ToolPaint = 1164;
inline constexpr int ToolBase = 1165;
inline constexpr int ColourSetList = 1198;
inline constexpr int BusyPicture = 1177;
inline constexpr int NumberRed = 1208;
inline constexpr int NumberGreen = 1209;
inline constexpr int NumberBlue = 1210;
} // namespace panel

/// Rows of the visibility table: groups of controls shown and hidden together.
enum class PanelGroup {
    EffectAndBrightness,
    Speed,
    Direction,
    SingleColour,
    ReactionColour,
    ColourChoice,
    UserColour,
};
inline constexpr int PanelGroupCount = 7;

/// The controls of one group.
const std::vector<int>& PanelGroupControls(PanelGroup group);
/// Every control that the visibility table shows or hides (the "whole panel").
const std::vector<int>& PanelControls();

/// Whether a group is shown for an effect code. Codes 19 and outside 1..20 show nothing,
/// not even the effect list.
bool IsGroupVisible(int effectCode, PanelGroup group);
/// Whether a control of the panel is shown for an effect code; false for controls that are
/// not in the visibility table.
bool IsControlVisible(int effectCode, int controlId);

/// Where the direction caption and pictures sit and which pictures they carry.
enum class DirectionPictureSet { LeftRight, UpDown, SpreadGather };
/// Skin-key suffix of the direction controls: "2" for codes 1-3, "3" for 12, "" otherwise.
std::string DirectionSkinSuffix(int effectCode);
/// The three skin keys of caption, first and second picture for an effect code.
std::array<std::string, 3> DirectionSkinKeys(int effectCode);
DirectionPictureSet DirectionPicturesFor(int effectCode);

/// The file names the two direction pictures show. The first is selected when direction is
/// 255, the second when it is 0; any other value shows neither selected.
struct DirectionPictures {
    std::string first;
    std::string second;
};
DirectionPictures DirectionPictureFiles(int effectCode, int direction);

/// Slider pictures: brightness "0.bmp".."5.bmp", speed "6.bmp".."11.bmp". Positions outside
/// 0..5 (a record byte the keyboard got wrong) are clamped first.
int ClampSliderPosition(int position);
std::string BrightnessPicture(int position);
std::string SpeedPicture(int position);
/// The slider positions that show the mirror values (speed is reversed), clamped to 0..5.
int BrightnessSliderPosition(int brightness);
int SpeedSliderPosition(int speed);

/// Colourful toggles 1156 and 1175: "sjsdown.bmp" when on, "sjsup.bmp" when off.
std::string ColourfulPicture(bool randomColour);
/// Colour-choice picture k (0 red, 1 yellow, 2 green, 3 blue), selected or not.
std::string ColourChoicePicture(int k, bool selected);
/// The lighting view switch picture: "dengdown.bmp" when on, "dengup.bmp" when off.
std::string LightingSwitchPicture(bool on);

/// A red, green or blue number box: a value of 256 or more (however many digits) becomes
/// "255"; any other text is kept as typed.
std::string ClampNumberBoxText(const std::string& text);

/// One field of the current profile's lighting record to write (offset from the record's
/// start, bytes in order).
struct FieldWrite {
    int offset = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const FieldWrite&) const = default;
};

/// Codes whose selection also writes the random-colour flag.
bool SelectionWritesRandomFlag(int effectCode);
/// The writes of one effect selection, in order, for one transaction.
std::vector<FieldWrite> EffectSelectionWrites(int effectCode, bool randomColour);

/// The outcome of a slider move: whether the mirror changes and a write goes out, the new
/// device value, and the picture the slider shows in any case.
struct SliderMove {
    bool send = false;
    int deviceValue = 0;
    std::string picture;
};
SliderMove BrightnessSliderMoved(int position, int brightness);
SliderMove SpeedSliderMoved(int position, int speed);

/// One thing the window does, in order.
enum class PanelStepKind {
    ClearKeyColours,       // every key overlay off, marks cleared
    MoveDirectionControls, // text: skin-key suffix
    SetDirectionPictures,  // text: first picture, text2: second picture
    SendEffectSelection,   // value: code; writes: the fields to send
    PaintAllKeys,          // overlays from the user colour table
    ResetPreview,          // the preview starts over on the next tick
    SetEffect,             // value: the mirror's new effect code
    ShowEffectControls,    // value: effect code; show and hide by the visibility table
    HidePanel,             // hide every control of the panel
    WriteDengCheck,        // text: "0" or "1"
    ShowSwitchPicture,     // text: picture file
    MarkAssignedKeys,      // key marks of the key-assignment view
    ShowBaseColour,        // button 1162 shows the current base colour
};

struct PanelStep {
    PanelStepKind kind;
    int value = 0;
    std::string text;
    std::string text2;
    std::vector<FieldWrite> writes;
};

/// The steps of selecting effect `effectCode` in the list.
std::vector<PanelStep> OnEffectSelected(int effectCode, int direction, bool randomColour);

/// The outcome of the lighting view switch.
struct LightingViewToggle {
    bool lightingView = false; // the flag after the switch
    std::vector<PanelStep> steps;
};
/// Flips the view. Turning it on first runs `selectCurrentProfile` (which may ask about
/// unapplied key changes); when that refuses, the flag stays on and no step follows.
LightingViewToggle ToggleLightingView(bool lightingView, int effectCode,
                                      const std::function<bool()>& selectCurrentProfile);

} // namespace hx1
