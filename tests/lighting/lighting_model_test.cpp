/*
 * Tests the lighting model from start to end: the settings block and each profile's record are
 * read into fields and effect positions, each change is written in a session and read back,
 * failures produce results, and the command-line setters and the flip setting are checked. Most
 * tests use EmulatedLighting, whose in-process keyboard memory the test can write and inspect
 * directly. LightingTraffic instead scripts each request and reply in order, so an extra, missing
 * or reordered command fails the test. Tests call readLightingState first, so effect positions and
 * fields are loaded before any change is made.
 */
#include <gtest/gtest.h>

#include <array>

#include "device/report.h"
#include "lighting/report_rate.h"
#include "lighting_fixture.h"
#include "shell/settings.h"

namespace hx1::test {
namespace {

using Lighting = EmulatedLighting;

TEST_F(Lighting, EffectListSkipsZeroCodesAndNamesFromModeSection)
{
    // The codes are padded with zeros to 32 bytes and the zeros are dropped, so positions 0, 1 and
    // 2 hold 1, 4 and 20, and position 3 is past the end.
    listEffects({1, 0, 0, 4, 0, 20});
    ASSERT_EQ(model.readLightingState(), 0);

    EXPECT_EQ(model.effects().codes(), (std::vector<int>{1, 4, 20}));
    EXPECT_EQ(model.effects().codeAt(2), 20);
    EXPECT_EQ(model.effects().positionOf(20), 2);
    EXPECT_EQ(model.effects().positionOf(5), -1);
    EXPECT_EQ(model.effects().codeAt(3), std::nullopt);
    // Names are looked up by code in the mode texts set in SetUp; code 7 has no text, so it gets
    // the placeholder.
    EXPECT_EQ(model.effectName(20), "User");
    EXPECT_EQ(model.effectName(7), "#Error");
}

TEST_F(Lighting, AllZeroEffectCodesGiveAnEmptyList)
{
    // An empty list pads to all-zero codes, so no position maps to a code and selecting position 0
    // returns nullopt.
    listEffects({});
    ASSERT_EQ(model.readLightingState(), 0);
    EXPECT_TRUE(model.effects().empty());
    EXPECT_EQ(model.selectEffect(0), std::nullopt);
}

// The first read stores effect 4 and brightness 3. After the unplug the read returns -1 and clears
// the effect list, but the fields and the mirror keep the earlier record.
TEST_F(Lighting, FailedSettingsReadEmptiesTheListAndKeepsRecordsAndFields)
{
    listEffects({1, 4});
    setRecordBytes(0, 0, {4, 3, 1});
    ASSERT_EQ(model.readLightingState(), 0);
    ASSERT_EQ(model.fields().brightness, 3);

    // This changes only the emulator's memory; if the failed read had reached the records, effect
    // 1 and brightness 5 would appear.
    setRecordBytes(0, 0, {1, 5, 5});
    keyboard.unplug();
    EXPECT_EQ(model.readLightingState(), -1);
    EXPECT_TRUE(model.effects().empty());
    EXPECT_EQ(model.fields().effect, 4);
    EXPECT_EQ(model.fields().brightness, 3);
    EXPECT_EQ(mirror.lightingRecords[0][lighting_field::Brightness], 3);
}

TEST_F(Lighting, ReadsTheCurrentProfilesRecordAndAllThreeRecords)
{
    listEffects({1, 6, 7});
    // Profile 1's record holds effect 6, brightness 2, speed 3, direction 0xFF, random 1, then
    // colour bytes 0x10, 0x20, 0x30. Those three bytes feed the breath, reaction and static
    // colours, packed as 0x302010. Speed 3 is slider position 5 - 3 = 2, and the stored report
    // rate 9 reads as 3.
    setRecordBytes(1, 0, {6, 2, 3, 0xFF, 1, 0x10, 0x20, 0x30});
    setRecordBytes(1, lighting_field::ReportRate, {9});
    setRecordBytes(2, 0, {7});
    mirror.currentProfile = 1;
    ASSERT_EQ(model.readLightingState(), 0);

    const LightingFields& f = model.fields();
    EXPECT_EQ(f.effect, 6);
    EXPECT_EQ(f.brightness, 2);
    EXPECT_EQ(f.speed, 3);
    EXPECT_EQ(model.speedPosition(), 2);
    EXPECT_EQ(f.direction, DirectionFirst);
    EXPECT_TRUE(f.randomColour);
    // Red in the low byte.
    EXPECT_EQ(f.breathColour, 0x302010u);
    EXPECT_EQ(f.reactionColour, 0x302010u);
    EXPECT_EQ(f.staticColour, 0x302010u);
    EXPECT_EQ(model.reportRate(), 3);
    // All three records are mirrored, not only the current one, so profile 2's first byte 7
    // appears.
    EXPECT_EQ(mirror.lightingRecords[2][0], 7);
}

// One row of the flag table: the effect, Effect7Flag and TriggerKind record bytes, and each flag
// before and after parsing.
struct RecordCase {
    const char* name;
    uint8_t effect;
    uint8_t byte18;
    uint8_t byte19;
    bool effect7Before;
    bool effect7After;
    bool singleBefore, gridBefore;
    bool singleAfter, gridAfter;
};

class RecordParse : public ::testing::TestWithParam<RecordCase> {};

// The parser sets a flag only from a value that defines it and leaves it unchanged otherwise, so
// the before values must show through in the unchanged rows.
TEST_P(RecordParse, FlagsChangeOnlyForTheValuesThatDefineThem)
{
    const RecordCase& c = GetParam();
    LightingRecord record{};
    record[lighting_field::Effect] = c.effect;
    record[lighting_field::Effect7Flag] = c.byte18;
    record[lighting_field::TriggerKind] = c.byte19;
    LightingFields fields;
    fields.effect7Flag = c.effect7Before;
    fields.singleKeyTrigger = c.singleBefore;
    fields.gridTrigger = c.gridBefore;
    ParseLightingRecord(record.data(), fields);
    EXPECT_EQ(fields.effect7Flag, c.effect7After);
    EXPECT_EQ(fields.singleKeyTrigger, c.singleAfter);
    EXPECT_EQ(fields.gridTrigger, c.gridAfter);
}

// In these rows, effect 7 with flag byte 1 sets effect7Flag, 0 clears it, and 2 or effect 6 leave
// it as it was. TriggerKind 0 gives single-key and no grid, 1 gives grid and no single-key, and 7
// changes neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecordParse,
    ::testing::Values(
        RecordCase{"effect7_flag1", 7, 1, 0, false, true, false, true, true, false},
        RecordCase{"effect7_flag0", 7, 0, 1, true, false, true, false, false, true},
        RecordCase{"effect7_flag2_unchanged", 7, 2, 7, true, true, true, false, true, false},
        RecordCase{"effect6_flag1_unchanged", 6, 1, 7, false, false, false, true, false, true},
        RecordCase{"trigger7_unchanged", 1, 0, 7, false, false, true, true, true, true}),
    [](const ::testing::TestParamInfo<RecordCase>& row) { return std::string(row.param.name); });

// Stored rates 0 to 3 come back as they are; any higher byte, up to 255, is returned as 3.
TEST(LightingRecordParse, ReportRateAboveThreeReadsAsThree)
{
    for (const auto& [stored, shown] :
         std::vector<std::pair<uint8_t, int>>{{0, 0}, {2, 2}, {3, 3}, {4, 3}, {255, 3}}) {
        LightingRecord record{};
        record[lighting_field::ReportRate] = stored;
        LightingFields fields;
        EXPECT_EQ(ParseLightingRecord(record.data(), fields), shown) << int(stored);
    }
}

// Exact traffic of the effect selection: effect 4 writes one byte, effect 2 two, in one
// session.
class LightingTraffic : public ::testing::Test {
protected:
    void SetUp() override { listener.startAnswerListener(); }

    // Scripts the whole readLightingState exchange: a 44-byte settings block read, then one
    // session that reads 56 bytes at 0, 42 and 84, one read per profile.
    void expectSettingsRead(std::vector<uint8_t> codes)
    {
        Bytes block(44, 0);
        // Effect codes start at byte 12 of the block. The rest stays zero, so no other codes are
        // listed.
        std::copy(codes.begin(), codes.end(), block.begin() + 12);
        exchange.expect(requestHeader(command::ReadSettingsBlock, 44, 0)).reply(0, block);
        exchange.expect(requestHeader(command::BeginSession, 0, 0)).reply();
        // Profile records begin 42 bytes apart. The read-back replies here are all zero.
        for (uint16_t address : {uint16_t{0}, uint16_t{42}, uint16_t{84}}) {
            exchange.expect(requestHeader(command::ReadMemory, 56, address)).reply(0, Bytes(56, 0));
        }
        exchange.expect(requestHeader(command::EndSession, 0, 0)).reply();
    }
    // The header carries the write length and address, and the bytes follow it; the reply is a
    // plain acknowledgement.
    void expectWrite(uint16_t address, const Bytes& data)
    {
        exchange
            .expect(requestWithData(
                requestHeader(command::WriteMemory, static_cast<uint8_t>(data.size()), address),
                data))
            .reply();
    }
    // One change: the writes, then the record of profile `base` / 42 read back in the same
    // session, holding what was written.
    void expectSession(uint16_t base, const std::vector<std::pair<uint16_t, Bytes>>& writes)
    {
        exchange.expect(requestHeader(command::BeginSession, 0, 0)).reply();
        // The read-back starts as zeros and each write is copied in at its distance from base. For
        // example, with base 42, writes {2} at 42 and {0} at 46 set bytes 0 and 4.
        Bytes record(56, 0);
        for (const auto& [address, data] : writes) {
            expectWrite(address, data);
            std::copy(data.begin(), data.end(), record.begin() + (address - base));
        }
        exchange.expect(requestHeader(command::ReadMemory, 56, base)).reply(0, record);
        exchange.expect(requestHeader(command::EndSession, 0, 0)).reply();
    }

    ScriptedExchange exchange;
    DeviceLink link{exchange.library(), ShortTiming};
    InputListener listener{link, nullptr, nullptr};
    ConfigMirror mirror;
    FakeTexts texts;
    ScratchFolder folder;
    LightingModel model{link, mirror, texts, folder.path() / "mrkb.ini"};
};

// With codes {2, 4}, position 1 is effect 4 and position 0 is effect 2. Profile 1's record starts
// at 42: effect 4 writes only byte 42, and effect 2 also writes the mirror's random flag, 0, at
// 46.
TEST_F(LightingTraffic, SelectingEffectFourSendsOneByteAndEffectTwoSendsTwo)
{
    expectSettingsRead({2, 4});
    expectSession(42, {{42, {4}}});
    expectSession(42, {{42, {2}}, {46, {0}}});
    mirror.currentProfile = 1;
    ASSERT_EQ(model.readLightingState(), 0);

    // Each selection returns 1 once its scripted session has been met in order.
    EXPECT_EQ(model.selectEffect(1), 1);
    EXPECT_EQ(model.selectEffect(0), 1);
    EXPECT_EQ(model.fields().effect, 2);
}

TEST_F(LightingTraffic, ResetWritesThirtyFiveBytesAfterSelectingEffectOne)
{
    expectSettingsRead({1, 4});
    // Profile 2 starts at 84. Selecting effect 1 writes 84 and a 0 flag at 88, and the reset then
    // sends 35 bytes from 84 that begin 1, 4, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF.
    expectSession(84, {{84, {1}}, {88, {0}}});
    Bytes reset{1, 4, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    reset.resize(35, 0);
    expectSession(84, {{84, reset}});
    mirror.currentProfile = 2;
    ASSERT_EQ(model.readLightingState(), 0);

    EXPECT_EQ(model.resetLighting(), 1);
    // The fields come from the reset: speed 2 is slider position 5 - 2 = 3, and the report rate is
    // back to 0.
    const LightingFields& f = model.fields();
    EXPECT_EQ(f.effect, 1);
    EXPECT_EQ(f.brightness, 4);
    EXPECT_EQ(f.speed, 2);
    EXPECT_EQ(model.speedPosition(), 3); // slider and record agree
    EXPECT_EQ(f.direction, 0);
    EXPECT_TRUE(f.randomColour);
    EXPECT_TRUE(f.effect7Flag);
    EXPECT_EQ(f.staticColour, 0x0000FFu);
    EXPECT_EQ(f.breathColour, 0xFFFFFFu);
    EXPECT_EQ(model.reportRate(), 0);
}

TEST_F(LightingTraffic, ColourAndReportRateChangesSendTheirFields)
{
    // Profile 0 is based at 0. The reaction colour writes random 0 at 4 and the bytes 0x12, 0x34,
    // 0x56 at 5, report rate 2 goes to 15, colour choice 3 to 17, and direction true sends 0xFF to
    // 3.
    expectSettingsRead({6});
    expectSession(0, {{4, {0}}, {5, {0x12, 0x34, 0x56}}});
    expectSession(0, {{15, {2}}});
    expectSession(0, {{17, {3}}});
    expectSession(0, {{3, {0xFF}}});
    ASSERT_EQ(model.readLightingState(), 0);

    model.setReactionColour(ColourFromRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(model.setReportRate(2), 1);
    // Rate 4 is out of range and is rejected before any traffic, so no session is scripted for it.
    EXPECT_EQ(model.setReportRate(4), std::nullopt);
    EXPECT_EQ(model.setColourChoice(3), 1);
    model.setDirection(true);
    EXPECT_FALSE(model.fields().randomColour);
    // The colour is packed with red in the low byte, so 0x12, 0x34, 0x56 reads as 0x563412.
    EXPECT_EQ(model.fields().reactionColour, 0x563412u);
    EXPECT_EQ(model.reportRate(), 2);
}

TEST_F(Lighting, SpeedSliderLeftmostSendsFiveAndAnUnchangedSliderSendsNothing)
{
    listEffects({1});
    setRecordBytes(0, lighting_field::Speed, {2});
    ASSERT_EQ(model.readLightingState(), 0);

    // Slider position 0 maps to device speed 5, the opposite end from position 5.
    model.setSpeedPosition(0);
    EXPECT_EQ(record(0)[lighting_field::Speed], 5);
    EXPECT_EQ(model.fields().speed, 5);

    // A repeated slider position or the current brightness must send no report at all, as the
    // counter shows.
    const unsigned before = emulator().reportsSeen();
    model.setSpeedPosition(0);
    model.setBrightness(model.fields().brightness);
    EXPECT_EQ(emulator().reportsSeen(), before);
}

TEST_F(Lighting, ProfileTwoBrightnessGoesToOffset85)
{
    listEffects({1});
    mirror.currentProfile = 2;
    ASSERT_EQ(model.readLightingState(), 0);
    const auto before = emulator().readArea(sim::Area::SettingsMemory);
    // Profile 2's brightness is at 2 * 42 + 1 = 85. The target always differs from the current
    // byte, so a write really happens.
    const int target = before[85] == 5 ? 1 : 5;

    model.setBrightness(target);

    auto after = emulator().readArea(sim::Area::SettingsMemory);
    EXPECT_EQ(after[85], target);
    // With byte 85 put back, the whole of settings memory must equal the earlier copy.
    after[85] = before[85];
    EXPECT_EQ(after, before); // nothing else changed
    EXPECT_EQ(mirror.lightingRecords[2][1], target);
}

TEST_F(Lighting, SelectionWithRandomFlagWritesTheMirrorsFlag)
{
    listEffects({2, 4});
    setRecordBytes(0, lighting_field::RandomColour, {1});
    ASSERT_EQ(model.readLightingState(), 0);
    // The device byte is changed behind the model's back; the mirror still holds 1.
    setRecordBytes(0, lighting_field::RandomColour, {0x77});

    model.selectEffect(1); // effect 4 leaves byte 4 alone
    EXPECT_EQ(record(0)[0], 4);
    EXPECT_EQ(record(0)[4], 0x77);
    // Effect 2 writes the mirror's flag over the device's 0x77, so the value comes from the
    // mirror, not the device.
    model.selectEffect(0); // effect 2 writes the flag
    EXPECT_EQ(record(0)[0], 2);
    EXPECT_EQ(record(0)[4], 1);
}

TEST_F(Lighting, WriteFailuresKeepTheNewValue)
{
    listEffects({1});
    ASSERT_EQ(model.readLightingState(), 0);
    // Without a keyboard the call returns NoDevice, yet the field and the mirror take the new
    // value, and the report-rate change is likewise kept.
    const int target = model.fields().brightness == 2 ? 3 : 2;
    keyboard.unplug();
    EXPECT_EQ(model.setBrightness(target), result::NoDevice);
    EXPECT_EQ(model.fields().brightness, target);
    EXPECT_EQ(mirror.lightingRecords[0][lighting_field::Brightness], target);
    EXPECT_NE(model.setReportRate(1), std::nullopt);
    EXPECT_EQ(model.reportRate(), 1);
}

// Builds a fault for one command; nth picks which occurrence of that command the emulator applies
// it to.
sim::FaultRule Rule(sim::FaultRule::Kind kind, uint8_t command, unsigned nth = 0)
{
    sim::FaultRule rule;
    rule.kind = kind;
    rule.command = command;
    rule.nth = nth;
    return rule;
}

// A change reports success only when the keyboard holds it: a refused step, a write the
// keyboard acknowledged but did not store, or a failed read-back is the change's result.
TEST_F(Lighting, EveryChangeIsReadBackAndAFailedStepIsItsResult)
{
    using Kind = sim::FaultRule::Kind;
    struct Case {
        const char* name;
        sim::FaultRule rule;
        int expected;
    };
    // Each fault maps to the result the brightness change must return: a dropped write is caught
    // only by the read-back, as Mismatch, and a refused step passes its own status through.
    const Case cases[] = {
        {"write dropped", Rule(Kind::DropWrite, command::WriteMemory), result::Mismatch},
        {"write refused", Rule(Kind::StatusFF, command::WriteMemory), result::StatusFF},
        {"read-back refused", Rule(Kind::StatusFF, command::ReadMemory), result::StatusFF},
        {"session refused", Rule(Kind::StatusFE, command::BeginSession), result::StatusFE},
        {"session end refused", Rule(Kind::StatusFF, command::EndSession), result::StatusFF},
    };
    listEffects({1});
    ASSERT_EQ(model.readLightingState(), 0);
    for (const Case& c : cases) {
        // Choosing the value away from the current one makes sure each case attempts a write.
        const int target = model.fields().brightness == 2 ? 3 : 2;
        sim::Faults faults;
        faults.rules = {c.rule};
        emulator().setFaults(faults);
        EXPECT_EQ(model.setBrightness(target), c.expected) << c.name;
        emulator().setFaults({});
        // With the faults cleared, a different value must succeed, so one case's failure cannot
        // spoil the next.
        EXPECT_EQ(model.setBrightness(target == 2 ? 4 : 1), result::Success) << c.name;
    }
}

TEST_F(Lighting, AFailedRecordReadIsAFailedLightingRead)
{
    listEffects({1});
    sim::Faults faults;
    faults.rules = {Rule(sim::FaultRule::Kind::StatusFF, command::ReadMemory)};
    emulator().setFaults(faults);
    // A refused record read returns -2, which tells it apart from the -1 of a failed settings
    // read.
    EXPECT_EQ(model.readLightingState(), -2);
}

TEST_F(Lighting, LightingSetStopsAtTheFirstChangeTheKeyboardDoesNotHold)
{
    listEffects({1});
    ASSERT_EQ(model.readLightingState(), 0);
    const int brightness = model.fields().brightness == 2 ? 3 : 2;
    const int speed = model.fields().speed == 1 ? 4 : 1;
    const auto before = record(0);
    sim::Faults faults;
    // The brightness change is the first WriteMemory of the run; the speed would be the second.
    faults.rules = {Rule(sim::FaultRule::Kind::DropWrite, command::WriteMemory, 1)};
    emulator().setFaults(faults);
    int rc = 0;
    std::string failed;
    // The returned text stays empty. The failure is reported through rc and the failing argument
    // instead, and the speed is never written.
    EXPECT_EQ(ApplyLightingSettings(model,
                                    {"brightness=" + std::to_string(brightness),
                                     "speed=" + std::to_string(speed)},
                                    &rc, &failed),
              "");
    EXPECT_EQ(rc, result::Mismatch);
    EXPECT_EQ(failed, "brightness=" + std::to_string(brightness));
    EXPECT_EQ(record(0)[lighting_field::Speed], before[lighting_field::Speed]);
}

TEST_F(Lighting, ResetWithUserColoursRestoresTheFactoryColourFile)
{
    listEffects({1, 20});
    mirror.currentProfile = 1;
    WriteText(colourFile(1), "[PRESENTMODE]\nmode=4\n[Mode4]\n64=1,2,3,0\n");
    ASSERT_EQ(model.readLightingState(), 0);
    // Bytes 35 to 41 lie beyond the 35 reset bytes, so the reset must leave these 9s in place.
    setRecordBytes(1, 35, {9, 9, 9, 9, 9, 9, 9});

    model.resetLighting();

    // Profile 1's user colour file is replaced by the factory template file, and colour set 0 is
    // selected.
    EXPECT_EQ(ReadText(colourFile(1)), ReadText(ColourFilePath(FactoryTemplatePrefix(), 3)));
    EXPECT_EQ(sets.colourSet(), 0);
    std::vector<uint8_t> expected{1, 4, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    expected.resize(35, 0);
    expected.resize(42, 9);
    EXPECT_EQ(record(1), expected);
    // The factory set 0 reached the keyboard: Esc (slot 0) carries its colour.
    const Colour esc = sets.table().at(1, 0);
    EXPECT_EQ(deviceColour(1, 0),
              (std::vector<uint8_t>{ColourRed(esc), ColourGreen(esc), ColourBlue(esc)}));
}

TEST_F(Lighting, DengCheckIsOnOnlyForOne)
{
    const auto settings = folder.path() / "mrkb.ini";
    // Only the exact value 1 turns the view on; 0, other text and an empty file give false, and
    // the mirror follows each time.
    for (const auto& [text, on] :
         std::vector<std::pair<std::string, bool>>{{"[KEYCOLOR]\nDengCheck=1\n", true},
                                                   {"[KEYCOLOR]\nDengCheck=0\n", false},
                                                   {"[KEYCOLOR]\nDengCheck=yes\n", false},
                                                   {"", false}}) {
        WriteText(settings, text);
        EXPECT_EQ(model.readLightingView(), on) << text;
        EXPECT_EQ(mirror.lightingView.load(), on);
    }
    std::filesystem::remove(settings);
    // With the file removed, setting the view writes the key anew, and a later state read keeps
    // the mirror on.
    ASSERT_TRUE(model.setLightingView(true));
    EXPECT_NE(ReadText(settings).find("DengCheck=1"), std::string::npos);
    listEffects({1});
    ASSERT_EQ(model.readLightingState(), 0);
    EXPECT_TRUE(mirror.lightingView.load());
}

// --- Command-line support -----------------------------------------------------------------

TEST_F(Lighting, LightingSetAppliesEachSetting)
{
    listEffects({1, 4, 20});
    ASSERT_EQ(model.readLightingState(), 0);
    // Settings are applied in the order given. Direction left stores 0xFF at byte 3 and colour
    // FF8000 stores FF, 80, 00 with red first.
    EXPECT_EQ(ApplyLightingSettings(model, {"effect=4", "brightness=2", "speed=1", "direction=left",
                                            "colour=FF8000", "random=1"}),
              "");
    const auto r = record(0);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[3], 0xFF);
    EXPECT_EQ(r[4], 1); // random after the colour
    EXPECT_EQ((std::vector<uint8_t>{r[5], r[6], r[7]}), (std::vector<uint8_t>{0xFF, 0x80, 0}));

    // The summary is rebuilt from the model: the effect name comes from the mode texts and the
    // colour is printed as hex.
    const LightingSummary s = SummariseLighting(model);
    EXPECT_EQ(s.effect, 4);
    EXPECT_EQ(s.effectName, "Rainbow");
    EXPECT_EQ(s.direction, "left");
    EXPECT_NE(FormatLightingSummary(s).find("colour: FF8000"), std::string::npos);
}

TEST_F(Lighting, BadLightingSettingsSendNothing)
{
    listEffects({1, 4});
    ASSERT_EQ(model.readLightingState(), 0);
    const auto before = emulator().readArea(sim::Area::SettingsMemory);
    const unsigned reports = emulator().reportsSeen();
    // Each list fails as a whole. In the first, the valid brightness=2 must not be sent because
    // effect 9 is not listed, and the others fail on range, format or an unknown or bare name.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"brightness=2", "effect=9"},
                                               {"brightness=6"},
                                               {"speed=-1"},
                                               {"speed=2x"},
                                               {"direction=up"},
                                               {"colour=12345"},
                                               {"colour=GG0000"},
                                               {"random=2"},
                                               {"glow=1"},
                                               {"brightness"}}) {
        EXPECT_NE(ApplyLightingSettings(model, args), "") << args.back();
    }
    EXPECT_NE(ApplyReportRate(model, "4"), "");
    EXPECT_NE(ApplyReportRate(model, ""), "");
    EXPECT_EQ(emulator().reportsSeen(), reports);
    EXPECT_EQ(emulator().readArea(sim::Area::SettingsMemory), before);
    // After all the refusals, a valid rate still reaches byte ReportRate, so the model was left
    // able to write.
    EXPECT_EQ(ApplyReportRate(model, "3"), "");
    EXPECT_EQ(record(0)[lighting_field::ReportRate], 3);
}

// --- Report rate and flip -------------------------------------------------------------------

TEST(ReportRate, ButtonsMapToIndicesAndExactlyOneIsMarked)
{
    // These control identifiers map to rate indices, and the next identifier gives nullopt. The
    // marks flag exactly one of four, and an index above 3 marks the last.
    EXPECT_EQ(ReportRateFromControl(1147), 0);
    EXPECT_EQ(ReportRateFromControl(1169), 2);
    EXPECT_EQ(ReportRateFromControl(1170), 3);
    EXPECT_EQ(ReportRateFromControl(1171), std::nullopt);
    EXPECT_EQ(ReportRateMarks(2), (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(ReportRateMarks(9), (std::array<bool, 4>{false, false, false, true}));
}

struct FlipCase {
    const char* stored; // file content of "Flip", or nullptr for none
    bool flipped;
    int afterToggle;
};

class Flip : public ::testing::TestWithParam<FlipCase> {};

// A missing value or 0 reads as unflipped, and any other number, such as 2 or 7, as flipped.
// Toggling stores the opposite as the text 0 or 1.
TEST_P(Flip, ReadsTogglesAndStoresOnlyZeroOrOne)
{
    ScratchFolder folder;
    const auto file = folder.path() / "settings.ini";
    if (GetParam().stored) {
        WriteText(file, std::string("[PROFILES]\nFlip=") + GetParam().stored + "\n");
    }
    FlipSetting flip{UserSettings(file)};
    EXPECT_EQ(flip.flipped(), GetParam().flipped);
    EXPECT_EQ(flip.toggle(), GetParam().afterToggle);
    EXPECT_EQ(UserSettings(file).readString("PROFILES", "Flip", "missing"),
              std::to_string(GetParam().afterToggle));
}

INSTANTIATE_TEST_SUITE_P(Values, Flip,
                         ::testing::Values(FlipCase{nullptr, false, 1}, FlipCase{"0", false, 1},
                                           FlipCase{"1", true, 0}, FlipCase{"2", true, 0},
                                           FlipCase{"7", true, 0}));

// Only 1 is stored as 1; 2, 0 and -1 all store 0, and storing 1 again brings it back.
TEST(FlipStore, ValuesOtherThanZeroAndOneAreStoredAsZero)
{
    ScratchFolder folder;
    const auto file = folder.path() / "settings.ini";
    FlipSetting flip{UserSettings(file)};
    for (const auto& [value, stored] :
         std::vector<std::pair<int, int>>{{1, 1}, {2, 0}, {0, 0}, {-1, 0}, {1, 1}}) {
        ASSERT_TRUE(flip.store(value));
        EXPECT_EQ(flip.stored(), stored) << value;
    }
}

} // namespace
} // namespace hx1::test
