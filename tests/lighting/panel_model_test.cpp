/*
 * Tests the device-free panel rules that drive the lighting screen from an effect code. They cover
 * which control groups show, the direction skin keys and pictures, the slider and colour pictures,
 * number-box clamping, whether a slider move sends, which record fields an effect selection
 * writes, and the ordered steps for selecting an effect or toggling the lighting view. Each
 * function is checked only through the values and step kinds it returns.
 */
#include "lighting/panel_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace hx1 {
namespace {

using G = PanelGroup;

// Each row says, for one effect code, which groups are shown; effect-and-brightness is shown for
// every code in the table.
TEST(PanelVisibility, FollowsTheTableForSampleEffects)
{
    struct Row {
        int code;
        bool speed, direction, single, reaction, choice, user;
    };
    const Row rows[] = {
        {1, true, true, true, false, false, false},
        {4, true, false, false, false, false, false},
        {6, false, false, false, true, false, false},
        {10, true, false, true, false, false, false},
        {11, true, false, false, false, false, false},
        {12, true, true, false, false, false, false},
        {16, false, false, false, true, false, false},
        {17, false, false, false, false, true, false},
        {18, false, true, false, false, false, false},
        {20, false, false, false, false, false, true},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(IsGroupVisible(r.code, G::EffectAndBrightness)) << r.code;
        EXPECT_EQ(IsGroupVisible(r.code, G::Speed), r.speed) << r.code;
        EXPECT_EQ(IsGroupVisible(r.code, G::Direction), r.direction) << r.code;
        EXPECT_EQ(IsGroupVisible(r.code, G::SingleColour), r.single) << r.code;
        EXPECT_EQ(IsGroupVisible(r.code, G::ReactionColour), r.reaction) << r.code;
        EXPECT_EQ(IsGroupVisible(r.code, G::ColourChoice), r.choice) << r.code;
        EXPECT_EQ(IsGroupVisible(r.code, G::UserColour), r.user) << r.code;
    }
}

// Codes with no table row, here 0, 19, 21, 255 and -1, hide all 32 panel controls, the effect list
// included.
TEST(PanelVisibility, UnknownCodesHideEverythingIncludingTheList)
{
    for (int code : {0, 19, 21, 255, -1}) {
        for (int control : PanelControls()) {
            EXPECT_FALSE(IsControlVisible(code, control)) << code << " " << control;
        }
    }
}

TEST(PanelVisibility, ControlsFollowTheirGroup)
{
    // Controls follow their group: the choice colour shows for 17 but not 16, and speed's
    // sub-control shows for 3 while the slider hides for 6.
    EXPECT_TRUE(IsControlVisible(17, panel::ChoiceBlue));
    EXPECT_FALSE(IsControlVisible(16, panel::ChoiceBlue));
    EXPECT_TRUE(IsControlVisible(20, panel::ColourSetList));
    EXPECT_TRUE(IsControlVisible(3, panel::SpeedSub));
    EXPECT_FALSE(IsControlVisible(6, panel::SpeedSlider));
    EXPECT_TRUE(IsControlVisible(20, panel::EffectList));
    // Controls outside the table (the lighting switch) are not the table's business.
    EXPECT_FALSE(IsControlVisible(1, panel::DengSwitch));
    EXPECT_EQ(PanelControls().size(), 32u);
}

TEST(PanelDirection, SkinKeysAndPicturesMoveWithTheEffect)
{
    EXPECT_EQ(DirectionSkinKeys(2)[1], "CONTROL_BLFXLStaPic2");
    EXPECT_EQ(DirectionSkinKeys(12)[0], "CONTROL_BLFXStatic3");
    EXPECT_EQ(DirectionSkinKeys(18)[2], "CONTROL_BLFXRStaPic");

    struct Case {
        int code;
        int direction;
        const char* first;
        const char* second;
    };
    // Pictures depend on both code and direction: 255 and 0 give different pairs for 1 and 12,
    // effect 4 shares effect 1's pair, and for 18 only the second picture changes, with 7
    // differing from 0.
    for (const Case& c :
         {Case{1, 255, "leftdown.bmp", "rightup.bmp"}, Case{1, 0, "leftup.bmp", "rightdown.bmp"},
          Case{12, 255, "updown.bmp", "downup.bmp"}, Case{12, 0, "upup.bmp", "downdown.bmp"},
          Case{18, 0, "kuosan.bmp", "julongdown.bmp"}, Case{4, 255, "leftdown.bmp", "rightup.bmp"},
          Case{18, 7, "kuosan.bmp", "julong.bmp"}}) {
        const DirectionPictures p = DirectionPictureFiles(c.code, c.direction);
        EXPECT_EQ(p.first, c.first) << c.code << " " << c.direction;
        EXPECT_EQ(p.second, c.second) << c.code << " " << c.direction;
    }
}

TEST(PanelPictures, SlidersColourfulAndChoice)
{
    // Brightness positions 0 to 5 name 0.bmp to 5.bmp, and speed positions 0 to 5 name 6.bmp to
    // 11.bmp.
    EXPECT_EQ(BrightnessPicture(0), "0.bmp");
    EXPECT_EQ(BrightnessPicture(5), "5.bmp");
    EXPECT_EQ(SpeedPicture(0), "6.bmp");
    EXPECT_EQ(SpeedPicture(5), "11.bmp");
    // A record byte out of range must not name a picture that was never loaded.
    EXPECT_EQ(BrightnessPicture(BrightnessSliderPosition(200)), "5.bmp");
    EXPECT_EQ(SpeedPicture(SpeedSliderPosition(200)), "6.bmp");
    // Device speed 0 sits at slider position 5. An out-of-range 200 clamps to brightness position
    // 5 and speed position 0.
    EXPECT_EQ(SpeedSliderPosition(0), 5);
    EXPECT_EQ(ColourfulPicture(true), "sjsdown.bmp");
    EXPECT_EQ(ColourfulPicture(false), "sjsup.bmp");
    EXPECT_EQ(ColourChoicePicture(0, true), "hongok.bmp");
    EXPECT_EQ(ColourChoicePicture(3, false), "lan.bmp");
    EXPECT_EQ(ColourChoicePicture(4, true), "");
}

TEST(PanelNumberBoxes, ValuesOfTwoHundredFiftySixOrMoreBecome255)
{
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Numbers of 256 or more become 255, even with a leading zero or too long for any integer; all
    // other text, including 0255 and empty, stays as typed.
    for (const Case& c : {Case{"300", "255"}, Case{"256", "255"}, Case{"255", "255"},
                          Case{"0", "0"}, Case{"12", "12"}, Case{"", ""}, Case{"0300", "255"},
                          Case{"0255", "0255"}, Case{"99999999999999999999", "255"}}) {
        EXPECT_EQ(ClampNumberBoxText(c.typed), c.shown) << c.typed;
    }
}

TEST(PanelSliders, SendOnlyWhenTheValueChanges)
{
    // An unchanged value sends nothing but still names its picture. Speed position 0 against
    // device speed 2 sends 5, while position 3 already equals speed 2.
    const SliderMove same = BrightnessSliderMoved(3, 3);
    EXPECT_FALSE(same.send);
    EXPECT_EQ(same.picture, "3.bmp");
    const SliderMove left = SpeedSliderMoved(0, 2);
    EXPECT_TRUE(left.send);
    EXPECT_EQ(left.deviceValue, 5);
    EXPECT_EQ(left.picture, "6.bmp");
    EXPECT_FALSE(SpeedSliderMoved(3, 2).send);
}

TEST(PanelEffectSelection, SendsTheRandomFlagOnlyForItsCodes)
{
    // Effects 4 and 10 write only offset 0, while effect 2 also writes the random flag at offset
    // 4.
    EXPECT_EQ(EffectSelectionWrites(4, true), (std::vector<FieldWrite>{{0, {4}}}));
    EXPECT_EQ(EffectSelectionWrites(2, true), (std::vector<FieldWrite>{{0, {2}}, {4, {1}}}));
    EXPECT_EQ(EffectSelectionWrites(10, true), (std::vector<FieldWrite>{{0, {10}}}));
    // Across codes 1 to 20, exactly ten write the flag.
    int withFlag = 0;
    for (int code = 1; code <= 20; ++code) {
        withFlag += SelectionWritesRandomFlag(code) ? 1 : 0;
    }
    EXPECT_EQ(withFlag, 10);
}

// Reduces steps to their kinds, so whole orders can be compared.
std::vector<PanelStepKind> Kinds(const std::vector<PanelStep>& steps)
{
    std::vector<PanelStepKind> kinds;
    for (const PanelStep& s : steps) {
        kinds.push_back(s.kind);
    }
    return kinds;
}

TEST(PanelEffectSelection, RunsItsStepsInOrder)
{
    using K = PanelStepKind;
    // For effect 12 at direction 0 the seven steps run in a fixed order. Step 1 carries the text
    // 3, step 2 the two direction pictures, and step 5 the effect code.
    const auto steps = OnEffectSelected(12, 0, false);
    EXPECT_EQ(Kinds(steps), (std::vector<K>{K::ClearKeyColours, K::MoveDirectionControls,
                                            K::SetDirectionPictures, K::SendEffectSelection,
                                            K::ResetPreview, K::SetEffect, K::ShowEffectControls}));
    EXPECT_EQ(steps[1].text, "3");
    EXPECT_EQ(steps[2].text, "upup.bmp");
    EXPECT_EQ(steps[2].text2, "downdown.bmp");
    EXPECT_EQ(steps[5].value, 12);

    // Effect 20 paints all keys immediately after the selection is sent.
    const auto custom = OnEffectSelected(20, 255, false);
    const auto kinds = Kinds(custom);
    const auto send = std::find(kinds.begin(), kinds.end(), K::SendEffectSelection);
    ASSERT_NE(send, kinds.end());
    EXPECT_EQ(*(send + 1), K::PaintAllKeys);
}

TEST(PanelLightingView, TurningOffHidesAndMarks)
{
    using K = PanelStepKind;
    bool asked = false;
    // Turning off never calls the callback. It writes 0, shows the off picture, clears and marks
    // keys, then hides the panel.
    const auto off = ToggleLightingView(true, 5, [&] { return asked = true; });
    EXPECT_FALSE(asked);
    EXPECT_FALSE(off.lightingView);
    EXPECT_EQ(Kinds(off.steps),
              (std::vector<K>{K::WriteDengCheck, K::ShowSwitchPicture, K::ClearKeyColours,
                              K::MarkAssignedKeys, K::HidePanel}));
    EXPECT_EQ(off.steps[0].text, "0");
    EXPECT_EQ(off.steps[1].text, "dengup.bmp");
}

TEST(PanelLightingView, TurningOnSelectsTheProfileFirst)
{
    using K = PanelStepKind;
    // Turning on writes 1 and passes code 20 to the effect controls before painting keys.
    const auto on = ToggleLightingView(false, 20, [] { return true; });
    EXPECT_TRUE(on.lightingView);
    EXPECT_EQ(Kinds(on.steps),
              (std::vector<K>{K::WriteDengCheck, K::ShowSwitchPicture, K::ClearKeyColours,
                              K::ShowEffectControls, K::PaintAllKeys, K::ShowBaseColour}));
    EXPECT_EQ(on.steps[0].text, "1");
    EXPECT_EQ(on.steps[3].value, 20);

    // When the callback answers false, no steps are produced at all.
    const auto refused = ToggleLightingView(false, 20, [] { return false; });
    EXPECT_TRUE(refused.lightingView);
    EXPECT_TRUE(refused.steps.empty());
}

} // namespace
} // namespace hx1
