/*
 * Decides what the lighting panel shows for each effect code and builds the ordered steps the
 * window carries out when the effect or the lighting switch changes. Visibility comes from two
 * tables indexed by the same group number: GroupControls lists each group's control ids, and
 * kVisibility marks the effect codes each group is shown for. IsControlVisible first finds a
 * control's group, then reads that group's table cell. The picture and skin helpers turn record
 * values into bitmap names and skin keys. OnEffectSelected and ToggleLightingView act on nothing
 * themselves: they return PanelStep lists, and the record writes for an effect selection travel
 * inside the SendEffectSelection step.
 */
#include "lighting/panel_model.h"

#include <algorithm>

namespace hx1 {

namespace {

// The effect codes of the visibility table's columns, in the table's order.
constexpr std::array<int, 19> kVisibilityCodes = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                                  11, 12, 13, 14, 15, 16, 17, 18, 20};

// One row per control group, one column per code above; 1 = shown.
// clang-format off
constexpr std::array<std::array<uint8_t, 19>, PanelGroupCount> kVisibility = {{
    //  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 20
    {{  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }}, // effect list, brightness
    {{  1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0 }}, // speed
    {{  1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 }}, // direction
    {{  1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0 }}, // single colour
    {{  0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0 }}, // reaction colour
    {{  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0 }}, // colour choice
    {{  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }}, // user colours
}};
// clang-format on

const std::array<std::vector<int>, PanelGroupCount>& GroupControls()
{
    using namespace panel;
    // Built once on first use. Row g is read for the PanelGroup value g, in the same way as the
    // rows of kVisibility, so the two tables must list their groups in the same order.
    static const std::array<std::vector<int>, PanelGroupCount> controls = {{
        {EffectList, BrightnessLabel, BrightnessSlider, BrightnessAdd, BrightnessSub},
        {SpeedLabel, SpeedSlider, SpeedAdd, SpeedSub},
        {DirectionLabel, DirectionFirst, DirectionSecond},
        {SingleColourLabel, SingleColourButton, SingleColourful, SingleColourfulLabel},
        {ReactionLabel, ReactionButton, ReactionColourful, ReactionColourfulLabel},
        {ChoiceRed, ChoiceYellow, ChoiceGreen, ChoiceBlue},
        {UserColourLabel, UserColourButton, BaseColourLabel, BaseColourButton, ToolsLabel,
         ToolPaint, ToolBase, ColourSetList},
    }};
    return controls;
}

// Linear search for the code's column, for example code 20 gives column 18. Code 19, or any code
// not in the table, gives -1, and IsGroupVisible then hides every group for it.
int VisibilityColumn(int effectCode)
{
    for (size_t i = 0; i < kVisibilityCodes.size(); ++i) {
        if (kVisibilityCodes[i] == effectCode) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Every argument after the kind has a default, so a call names only the parts its step uses.
PanelStep Step(PanelStepKind kind, int value = 0, std::string text = {}, std::string text2 = {},
               std::vector<FieldWrite> writes = {})
{
    return PanelStep{kind, value, std::move(text), std::move(text2), std::move(writes)};
}

// Position 3 gives "3.bmp".
std::string NumberedPicture(int number)
{
    return std::to_string(number) + ".bmp";
}

} // namespace

const std::vector<int>& PanelGroupControls(PanelGroup group)
{
    return GroupControls()[static_cast<size_t>(group)];
}

// All control ids in group order, built once. A control that sits in two groups appears twice.
const std::vector<int>& PanelControls()
{
    static const std::vector<int> all = [] {
        std::vector<int> list;
        for (const auto& group : GroupControls()) {
            list.insert(list.end(), group.begin(), group.end());
        }
        return list;
    }();
    return all;
}

bool IsGroupVisible(int effectCode, PanelGroup group)
{
    const int column = VisibilityColumn(effectCode);
    if (column < 0) {
        return false;
    }
    return kVisibility[static_cast<size_t>(group)][static_cast<size_t>(column)] != 0;
}

// Only the first group holding the control decides. For example, the speed slider with effect 6
// reads the speed row at column 5, which is 0, so it is hidden. Ids that no group lists are always
// hidden.
bool IsControlVisible(int effectCode, int controlId)
{
    for (int g = 0; g < PanelGroupCount; ++g) {
        const auto& controls = GroupControls()[static_cast<size_t>(g)];
        if (std::find(controls.begin(), controls.end(), controlId) != controls.end()) {
            return IsGroupVisible(effectCode, static_cast<PanelGroup>(g));
        }
    }
    return false;
}

std::string DirectionSkinSuffix(int effectCode)
{
    if (effectCode >= 1 && effectCode <= 3) {
        return "2";
    }
    if (effectCode == 12) {
        return "3";
    }
    return "";
}

// Code 12, for example, gives "CONTROL_BLFXStatic3", "CONTROL_BLFXLStaPic3" and
// "CONTROL_BLFXRStaPic3"; codes without a suffix use the bare keys.
std::array<std::string, 3> DirectionSkinKeys(int effectCode)
{
    const std::string suffix = DirectionSkinSuffix(effectCode);
    return {"CONTROL_BLFXStatic" + suffix, "CONTROL_BLFXLStaPic" + suffix,
            "CONTROL_BLFXRStaPic" + suffix};
}

DirectionPictureSet DirectionPicturesFor(int effectCode)
{
    if (effectCode == 12) {
        return DirectionPictureSet::UpDown;
    }
    if (effectCode == 18) {
        return DirectionPictureSet::SpreadGather;
    }
    return DirectionPictureSet::LeftRight;
}

// The first picture shows pressed only for direction 255 and the second only for 0; any other
// value leaves both unpressed. For example, code 18 with direction 0 gives "kuosan.bmp" and
// "julongdown.bmp".
DirectionPictures DirectionPictureFiles(int effectCode, int direction)
{
    struct Names {
        const char* firstUp;
        const char* secondUp;
        const char* firstDown;
        const char* secondDown;
    };
    static constexpr Names kLeftRight = {"leftup.bmp", "rightup.bmp", "leftdown.bmp",
                                         "rightdown.bmp"};
    static constexpr Names kUpDown = {"upup.bmp", "downup.bmp", "updown.bmp", "downdown.bmp"};
    static constexpr Names kSpreadGather = {"kuosan.bmp", "julong.bmp", "kuosandown.bmp",
                                            "julongdown.bmp"};
    const Names* names = &kLeftRight;
    switch (DirectionPicturesFor(effectCode)) {
    case DirectionPictureSet::UpDown:
        names = &kUpDown;
        break;
    case DirectionPictureSet::SpreadGather:
        names = &kSpreadGather;
        break;
    case DirectionPictureSet::LeftRight:
        break;
    }
    return {direction == 255 ? names->firstDown : names->firstUp,
            direction == 0 ? names->secondDown : names->secondUp};
}

int ClampSliderPosition(int position)
{
    return std::clamp(position, 0, 5);
}

std::string BrightnessPicture(int position)
{
    return NumberedPicture(ClampSliderPosition(position));
}

// Speed pictures follow the six brightness pictures: position 0 gives "6.bmp" and position 5 gives
// "11.bmp".
std::string SpeedPicture(int position)
{
    return NumberedPicture(6 + ClampSliderPosition(position));
}

int BrightnessSliderPosition(int brightness)
{
    return ClampSliderPosition(brightness);
}

// The slider runs against the device value: speed 2 gives position 3. Out-of-range values are
// clamped after the flip, so speed -1 gives 6, which becomes 5.
int SpeedSliderPosition(int speed)
{
    return ClampSliderPosition(5 - speed);
}

std::string ColourfulPicture(bool randomColour)
{
    return randomColour ? "sjsdown.bmp" : "sjsup.bmp";
}

std::string ColourChoicePicture(int k, bool selected)
{
    static constexpr std::array<const char*, 4> kNames = {"hong", "huang", "lv", "lan"};
    if (k < 0 || k >= 4) {
        return "";
    }
    return std::string(kNames[static_cast<size_t>(k)]) + (selected ? "ok.bmp" : ".bmp");
}

std::string LightingSwitchPicture(bool on)
{
    return on ? "dengdown.bmp" : "dengup.bmp";
}

// Only all-digit text is capped. Text that is empty, has any other character, or is all zeros is
// returned as typed. "0300" leaves "300" after the zeros and becomes "255", while "0099" stays as
// typed. The length test comes before stoi so that long digit strings are never converted.
std::string ClampNumberBoxText(const std::string& text)
{
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return text;
    }
    // Leading zeros do not count; anything with four or more significant digits is >= 256.
    const size_t first = text.find_first_not_of('0');
    if (first == std::string::npos) {
        return text;
    }
    const std::string digits = text.substr(first);
    if (digits.size() > 3 || std::stoi(digits) >= 256) {
        return "255";
    }
    return text;
}

// Effect codes whose selection also writes the random-colour flag in the same transaction.
bool SelectionWritesRandomFlag(int effectCode)
{
    switch (effectCode) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 13:
    case 14:
    case 15:
        return true;
    default:
        return false;
    }
}

// Code 5 with randomColour set gives writes {0: 5} and {4: 1}; code 6 gives only {0: 6}.
std::vector<FieldWrite> EffectSelectionWrites(int effectCode, bool randomColour)
{
    // Record offsets: byte 0 holds the effect code, byte 4 the random-colour flag.
    std::vector<FieldWrite> writes = {{0, {static_cast<uint8_t>(effectCode)}}};
    if (SelectionWritesRandomFlag(effectCode)) {
        writes.push_back({4, {static_cast<uint8_t>(randomColour ? 1 : 0)}});
    }
    return writes;
}

// Position 7 is clamped to 5. The move reports a change only when the clamped position differs
// from the stored brightness.
SliderMove BrightnessSliderMoved(int position, int brightness)
{
    const int p = ClampSliderPosition(position);
    return {p != brightness, p, BrightnessPicture(p)};
}

// Position 1 gives device value 4 and picture "7.bmp". The change is judged on the device value,
// not on the slider position.
SliderMove SpeedSliderMoved(int position, int speed)
{
    const int p = ClampSliderPosition(position);
    const int value = 5 - p;
    return {value != speed, value, SpeedPicture(p)};
}

// The direction controls are moved and their pictures set from the current direction before the
// selection is sent. Code 20 adds a step that paints every key. Preview reset, effect update and
// control visibility come last, after the send.
std::vector<PanelStep> OnEffectSelected(int effectCode, int direction, bool randomColour)
{
    std::vector<PanelStep> steps;
    steps.push_back(Step(PanelStepKind::ClearKeyColours));
    steps.push_back(
        Step(PanelStepKind::MoveDirectionControls, effectCode, DirectionSkinSuffix(effectCode)));
    const DirectionPictures pictures = DirectionPictureFiles(effectCode, direction);
    steps.push_back(
        Step(PanelStepKind::SetDirectionPictures, effectCode, pictures.first, pictures.second));
    steps.push_back(Step(PanelStepKind::SendEffectSelection, effectCode, {}, {},
                         EffectSelectionWrites(effectCode, randomColour)));
    if (effectCode == 20) {
        steps.push_back(Step(PanelStepKind::PaintAllKeys));
    }
    steps.push_back(Step(PanelStepKind::ResetPreview));
    steps.push_back(Step(PanelStepKind::SetEffect, effectCode));
    steps.push_back(Step(PanelStepKind::ShowEffectControls, effectCode));
    return steps;
}

// A null callback skips the profile check. When turning on and the callback returns false, no
// steps are added.
LightingViewToggle ToggleLightingView(bool lightingView, int effectCode,
                                      const std::function<bool()>& selectCurrentProfile)
{
    LightingViewToggle result;
    result.lightingView = !lightingView;
    auto& steps = result.steps;
    // Turning off writes "0", shows the unpressed switch, and clears key colours before marking
    // assigned keys, then hides the panel without consulting the profile callback.
    if (lightingView) {
        steps.push_back(Step(PanelStepKind::WriteDengCheck, 0, "0"));
        steps.push_back(Step(PanelStepKind::ShowSwitchPicture, 0, LightingSwitchPicture(false)));
        steps.push_back(Step(PanelStepKind::ClearKeyColours));
        steps.push_back(Step(PanelStepKind::MarkAssignedKeys));
        steps.push_back(Step(PanelStepKind::HidePanel));
        return result;
    }
    if (selectCurrentProfile && !selectCurrentProfile()) {
        return result;
    }
    steps.push_back(Step(PanelStepKind::WriteDengCheck, 0, "1"));
    steps.push_back(Step(PanelStepKind::ShowSwitchPicture, 0, LightingSwitchPicture(true)));
    steps.push_back(Step(PanelStepKind::ClearKeyColours));
    steps.push_back(Step(PanelStepKind::ShowEffectControls, effectCode));
    // User colours per key also need every key painted and the base colour control shown.
    if (effectCode == 20) {
        steps.push_back(Step(PanelStepKind::PaintAllKeys));
        steps.push_back(Step(PanelStepKind::ShowBaseColour));
    }
    return result;
}

} // namespace hx1
