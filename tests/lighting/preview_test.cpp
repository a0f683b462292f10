/*
 * Tests the key-lighting preview in two layers. StepPhase and DecayBrightness are checked on their
 * own against tables of cases. PreviewEngine is driven through a fixture that builds one
 * PreviewInput per effect code and ticks it for a number of frames into a single PreviewFrame.
 * Results are compared with ColourWheel, PulseLevels, BreathLevels and the key orders, grids and
 * rings, and with per-key brightness read through brightnessOf. The engine is seeded, so its
 * random effects repeat exactly. Tests that loop over effects call reset first, because the engine
 * keeps its phase from one tick to the next.
 */
#include "lighting/preview.h"

#include <gtest/gtest.h>

#include <set>

namespace hx1 {
namespace {

// Used as the single colour, so every single-colour result is this value scaled by a level.
constexpr Colour kSingle = MakeColour(200, 100, 50);

class PreviewTest : public ::testing::Test {
protected:
    // Direction 255 runs forward and 0 runs backward. The StepPhase cases show that any nonzero
    // direction steps forward.
    PreviewInput input(int effect, int direction = 255, bool colourful = true) const
    {
        PreviewInput in;
        in.effect = effect;
        in.direction = direction;
        in.randomColour = colourful;
        in.colour = kSingle;
        return in;
    }

    // Every tick draws into the same frame, so the caller gets the last frame. EXPECT rather than
    // ASSERT lets the remaining ticks run after a tick that did not draw.
    PreviewFrame run(const PreviewInput& in, int frames = 1)
    {
        PreviewFrame frame;
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(engine.tick(in, frame), TickResult::Drawn);
        }
        return frame;
    }

    static int key(const char* label) { return PreviewIndexOf(label); }

    // The fixed seed is what lets the twinkle, rain and ripple tests name exact keys and
    // brightness values.
    PreviewEngine engine{1234};
};

TEST(PreviewStep, WrapsBothWays)
{
    struct Case {
        int direction, phase, step, period, result;
    };
    // Nonzero directions add the step and 0 subtracts it, wrapping modulo the period. For example,
    // 0-2 with period 192 gives 190, 190+2 wraps to 0, 125+4 with period 128 gives 1, and 3-7 with
    // period 96 gives 92.
    for (const Case& c :
         {Case{255, 0, 2, 192, 2}, Case{0, 0, 2, 192, 190}, Case{255, 190, 2, 192, 0},
          Case{1, 125, 4, 128, 1}, Case{0, 3, 7, 96, 92}, Case{0, 7, 7, 96, 0}}) {
        EXPECT_EQ(StepPhase(c.direction, c.phase, c.step, c.period), c.result)
            << c.direction << " " << c.phase;
    }
}

TEST(PreviewDecay, LosesByBand)
{
    struct Case {
        int b, s1, s2, result;
    };
    // The cases pin the bands. At 128 and above a value loses s1, and from 64 to 127 it loses s2.
    // From 32 to 63 it loses 10, from 17 to 31 it loses 5, and from 1 to 16 it loses 1. Zero stays
    // 0, and 1 falls to 0 without going negative.
    for (const Case& c :
         {Case{255, 20, 16, 235}, Case{255, 30, 20, 225}, Case{128, 20, 16, 108},
          Case{127, 20, 16, 111}, Case{127, 30, 20, 107}, Case{64, 20, 16, 48},
          Case{63, 20, 16, 53}, Case{32, 20, 16, 22}, Case{31, 20, 16, 26}, Case{17, 20, 16, 12},
          Case{16, 20, 16, 15}, Case{1, 20, 16, 0}, Case{0, 20, 16, 0}}) {
        EXPECT_EQ(DecayBrightness(c.b, c.s1, c.s2), c.result) << c.b;
    }
}

TEST_F(PreviewTest, Effect4BackwardsShowsWheel190AfterPhaseZero)
{
    // The first backward step from phase 0 wraps to 190, and every key is on with that one colour.
    const PreviewFrame back = run(input(4, 0));
    for (const PreviewOverlay& k : back.keys) {
        EXPECT_TRUE(k.on);
        EXPECT_EQ(k.colour, ColourWheel()[190]);
    }
    // Without the reset, the forward run would continue from the backward phase.
    engine.reset();
    EXPECT_EQ(run(input(4, 255)).keys[0].colour, ColourWheel()[2]);
}

TEST_F(PreviewTest, Effect12GivesEveryKeyOfARowOneColour)
{
    for (int direction : {255, 0}) {
        engine.reset();
        const PreviewFrame frame = run(input(12, direction), 3);
        // Three ticks reach phase 9 forward and 192-9 = 183 backward.
        const int phase = direction != 0 ? 9 : 192 - 9;
        for (int r = 0; r < GridRows; ++r) {
            for (int key : KeyGrid()[r]) {
                if (key != NoKey) {
                    // Each row is 32 wheel entries further on. For example, row 5 going forward
                    // shows wheel[(9+160)%192] = wheel[169]. NoKey cells are skipped.
                    EXPECT_EQ(frame.keys[key].colour, ColourWheel()[(phase + 32 * r) % 192])
                        << "row " << r << " key " << key;
                }
            }
        }
    }
}

TEST_F(PreviewTest, ColumnEffectsColourByColumn)
{
    // Effect 1, colourful, first frame: phase 9, column c shows wheel[9 + 9c].
    PreviewFrame frame = run(input(1));
    // Esc sits in column 2, giving 9 + 9*2 = 27.
    EXPECT_EQ(frame.keys[key("Esc")].colour, ColourWheel()[9 + 18]);
    // Column 22 gives 9 + 198 = 207, which wraps to wheel[15].
    EXPECT_EQ(frame.keys[key("Num -")].colour, ColourWheel()[(9 + 9 * 22) % 192]);
    // A wide key shows the colour of its right-hand cell.
    EXPECT_EQ(frame.keys[key("Backspace")].colour, ColourWheel()[9 + 9 * 15]);
    // Right Win has no cell in the grid, so the grid effects leave it off.
    EXPECT_FALSE(frame.keys[key("Right Win")].on);
    // The Fn overlay is lit by this column effect, while the spiral effect 3 below leaves it off.
    EXPECT_TRUE(frame.keys[FnPreviewIndex].on);

    // Effect 2, single colour, backwards: pulse[phase - 5c] wrapped into 0..127.
    engine.reset();
    frame = run(input(2, 0, false));
    // Single-colour mode scales kSingle by a pulse level instead of picking a wheel entry.
    EXPECT_EQ(frame.keys[key("Left Ctrl")].colour, ScaleColour(kSingle, PulseLevels()[4]));
    EXPECT_EQ(frame.keys[key("Grave")].colour, ScaleColour(kSingle, PulseLevels()[127]));
    engine.reset();
    frame = run(input(2, 255, false));
    // The same key lands on a different pulse entry going forward, so the direction sets the sign
    // of the phase step.
    EXPECT_EQ(frame.keys[key("Grave")].colour, ScaleColour(kSingle, PulseLevels()[9]));

    // Effect 6, colourful: a still rainbow that starts over at entry 0 in the last column.
    engine.reset();
    // Five frames give a still rainbow the chance to show any drift. Num Enter and Num 9 keep
    // fixed entries, three apart across the wrap.
    frame = run(input(6), 5);
    EXPECT_EQ(frame.keys[key("Num Enter")].colour, ColourWheel()[0]);
    EXPECT_EQ(frame.keys[key("Num 9")].colour, ColourWheel()[189]);

    // Effect 5, single colour: every column at the breath level of the phase.
    engine.reset();
    frame = run(input(5, 255, false));
    // One forward frame reaches phase 2, as it does for effect 4, and every column takes that
    // breath level.
    EXPECT_EQ(frame.keys[key("A")].colour, ScaleColour(kSingle, BreathLevels()[2]));
}

TEST_F(PreviewTest, OrderEffectsFollowTheirOrders)
{
    PreviewFrame frame = run(input(3));
    for (int k = 0; k < 104; ++k) {
        // The k-th key of the spiral takes wheel[(4+5k)%192]. For example, k = 40 gives 204 % 192
        // = 12.
        EXPECT_EQ(frame.keys[SpiralOrder()[k]].colour, ColourWheel()[(4 + 5 * k) % 192]) << k;
    }
    // Fn is not one of the 104 keys, so the spiral leaves its overlay off.
    EXPECT_FALSE(frame.keys[FnPreviewIndex].on);

    engine.reset();
    frame = run(input(11));
    for (int k = 0; k < 104; ++k) {
        // Key k takes wheel[(33k%192+3)%192]. For example, k = 6 gives 198 % 192 = 6, plus 3,
        // which is 9.
        EXPECT_EQ(frame.keys[k].colour, ColourWheel()[(33 * k % 192 + 3) % 192]) << k;
    }

    for (int direction : {255, 0}) {
        engine.reset();
        frame = run(input(18, direction));
        const int phase = direction != 0 ? 2 : 192;
        for (int i = 0; i < RingCount; ++i) {
            for (int k : KeyRings()[i]) {
                // Ring i is offset by 21*(i+1). Ring 0 shows wheel[23] going forward and wheel[21]
                // going backward, since 192 wraps to 0.
                EXPECT_EQ(frame.keys[k].colour, ColourWheel()[(phase + 21 * (i + 1)) % 192]);
            }
        }
    }
}

TEST_F(PreviewTest, CustomEffectShowsTheUserColoursBySlot)
{
    PreviewInput in = input(20);
    for (int slot = 0; slot < ColourSlotCount; ++slot) {
        // Slot s gets the colour (s, 255-s, 7), so each expected colour names its slot. A reads
        // slot 64, and Fn reads slot 116.
        in.userColours[slot] = MakeColour(slot, 255 - slot, 7);
    }
    const PreviewFrame frame = run(in);
    EXPECT_EQ(frame.keys[key("A")].colour, MakeColour(64, 191, 7));
    EXPECT_EQ(frame.keys[FnPreviewIndex].colour, MakeColour(116, 139, 7));
    for (const PreviewOverlay& k : frame.keys) {
        EXPECT_TRUE(k.on);
    }
}

TEST_F(PreviewTest, EffectsWithoutAPictureTurnEveryOverlayOff)
{
    // This covers codes that have no picture, including negative codes and codes past 255. Each
    // one still reports Drawn.
    for (int code : {7, 8, 9, 17, 19, 0, 21, 255, 256, -3, 100000}) {
        PreviewFrame frame;
        // Every overlay is filled in as on first, so the check proves the tick actually switched
        // each one off.
        frame.keys.fill({0xABCDEF, true});
        EXPECT_EQ(engine.tick(input(code), frame), TickResult::Drawn) << code;
        for (const PreviewOverlay& k : frame.keys) {
            EXPECT_FALSE(k.on) << code;
        }
    }
}

TEST_F(PreviewTest, ViewOffChangesNothing)
{
    PreviewInput in = input(4);
    in.lightingView = false;
    PreviewFrame frame;
    frame.keys.fill({0x123456, true});
    const PreviewFrame before = frame;
    // With the lighting view off, the tick leaves the frame untouched and does not initialise the
    // engine.
    EXPECT_EQ(engine.tick(in, frame), TickResult::ViewOff);
    EXPECT_EQ(frame, before);
    EXPECT_FALSE(engine.initialised());
}

TEST_F(PreviewTest, ResetStartsTheEffectAgain)
{
    const PreviewFrame first = run(input(13));
    run(input(13), 40);
    engine.reset();
    EXPECT_FALSE(engine.initialised());
    // The effect 13 frames depend on the seed, as the same-seed test shows. Getting the first
    // frame again therefore means reset also restarts whatever random sequence the effect draws
    // from.
    EXPECT_EQ(run(input(13)), first);
}

TEST_F(PreviewTest, TwinkleLightsThreeNewKeysPerFrame)
{
    for (int frameIndex = 0; frameIndex < 40; ++frameIndex) {
        const PreviewFrame frame = run(input(10, 255, false));
        int fresh = 0;
        for (int k = 0; k < PreviewKeyCount; ++k) {
            // A key lit on this frame reads 235, the value the decay table gives for 255 with s1 =
            // 20.
            if (engine.brightnessOf(k) == 235) {
                ++fresh;
                EXPECT_EQ(frame.keys[k].colour, ScaleColour(kSingle, 235));
            }
        }
        EXPECT_EQ(fresh, 3) << frameIndex;
    }
}

TEST_F(PreviewTest, RainFallsOneRowPerFrame)
{
    run(input(15));
    // First drops in columns 7, 10 and 13 of the top row (column 7 is empty).
    EXPECT_EQ(engine.brightnessOf(key("F7")), 235);
    EXPECT_EQ(engine.brightnessOf(key("F10")), 235);
    // Each drop moves one row down, and the keys under the first drops are now the freshest.
    run(input(15));
    EXPECT_EQ(engine.brightnessOf(key("6")), 235);
    EXPECT_EQ(engine.brightnessOf(key("9")), 235);
    EXPECT_EQ(engine.brightnessOf(key("Equals")), 235);
    // Second frame's drops start seven columns after 13: 20, 0, 3.
    EXPECT_EQ(engine.brightnessOf(key("F1")), 235);
    // F7 has decayed once more, from 235 to 215, losing s1 because it is above 128.
    EXPECT_EQ(engine.brightnessOf(key("F7")), 215);
}

TEST_F(PreviewTest, RipplesRepeat)
{
    for (int code : {13, 16}) {
        engine.reset();
        const int seedKey = key(code == 13 ? "G" : "D");
        run(input(code));
        ASSERT_EQ(engine.brightnessOf(seedKey), 235) << code;
        int relit = 0;
        // Over 60 frames the seed key must return to full brightness at least twice, which proves
        // the ripple restarts.
        for (int i = 0; i < 60; ++i) {
            run(input(code));
            relit += engine.brightnessOf(seedKey) == 235 ? 1 : 0;
        }
        EXPECT_GE(relit, 2) << code;
    }
}

TEST_F(PreviewTest, ScriptRunsThroughAllStagesAndStartsOver)
{
    std::set<int> stages;
    bool leftCtrlLit = false;
    int frames = 0;
    bool backToStart = false;
    // The 1000-frame cap stops the loop if the script never wraps from stage 4 back to 0.
    for (; frames < 1000 && !backToStart; ++frames) {
        const int before = engine.scriptStage();
        run(input(14));
        stages.insert(engine.scriptStage());
        leftCtrlLit = leftCtrlLit || engine.brightnessOf(key("Left Ctrl")) == 225;
        backToStart = before == 4 && engine.scriptStage() == 0;
    }
    EXPECT_TRUE(backToStart);
    EXPECT_EQ(stages, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(leftCtrlLit);
}

TEST_F(PreviewTest, SameSeedSameFrames)
{
    // Two engines with seed 99 must match frame for frame. Seed 100 must differ at least once
    // within 120 frames, which proves each of these effects uses the seed.
    for (int code : {10, 13, 14, 15, 16}) {
        PreviewEngine a(99), b(99), c(100);
        bool differs = false;
        for (int i = 0; i < 120; ++i) {
            PreviewFrame fa, fb, fc;
            a.tick(input(code), fa);
            b.tick(input(code), fb);
            c.tick(input(code), fc);
            ASSERT_EQ(fa, fb) << code << " frame " << i;
            differs = differs || !(fa == fc);
        }
        EXPECT_TRUE(differs) << code;
    }
}

TEST_F(PreviewTest, ATickDuringAFrameIsSkipped)
{
    TickResult inner = TickResult::Drawn;
    int calls = 0;
    // The observer runs during a tick and starts a nested tick only on its first call. That nested
    // tick draws into a separate frame.
    engine.setFrameObserver([&](int code) {
        if (++calls == 1) {
            PreviewFrame other;
            inner = engine.tick(input(code), other);
        }
    });
    run(input(4));
    EXPECT_EQ(inner, TickResult::Skipped);
    // The flag is released once the frame is done.
    run(input(4));
    EXPECT_EQ(calls, 2);
}

TEST_F(PreviewTest, EveryCodeDrawsInRangeForManyFrames)
{
    for (int code = -1; code <= 21; ++code) {
        // A direction of 7 is a nonzero value other than 255. Every pairing of code, direction and
        // colour mode must keep each brightness within 0..255 over 400 frames.
        for (int direction : {255, 0, 7}) {
            for (bool colourful : {true, false}) {
                engine.reset();
                for (int i = 0; i < 400; ++i) {
                    run(input(code, direction, colourful));
                }
                for (int k = 0; k < PreviewKeyCount; ++k) {
                    EXPECT_GE(engine.brightnessOf(k), 0);
                    EXPECT_LE(engine.brightnessOf(k), 255);
                }
            }
        }
    }
}

} // namespace
} // namespace hx1
