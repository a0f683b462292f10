/*
 * Tests how a macro list becomes the keyboard's macro area and back. The area is laid out as a
 * 16-byte header (magic, total length, macro count, names flag), a table of 16-bit block offsets,
 * and one block per macro: event count, a head, 4-byte events, then UTF-16 names when the flag is
 * set. PackMacroArea writes this layout, and MacroAreaIsCanonical accepts only that exact layout.
 * UnpackMacroArea reads back ids, names and events, caps macros and events, and refuses malformed
 * areas with a specific result. PrepareMacroArea fits the area to a capacity, dropping names when
 * needed, and ReportDroppedNames tells the prompter afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "macro/macro_area.h"
#include "macro/text_fakes.h"
#include "support/case_name.h"

namespace hx1 {
namespace {

using Bytes = std::vector<uint8_t>;

// std::copy is unbounded, so the number of events must not exceed the record's event array.
MacroRecord Macro(std::u16string_view name, std::vector<MacroEvent> events, uint8_t cycles = 1)
{
    MacroRecord m;
    m.setName(name);
    m.cycleCount = cycles;
    m.setEventCount(events.size());
    std::copy(events.begin(), events.end(), m.events.begin());
    return m;
}

// One macro "ab": press A then release A, 50 ms and 0 ms.
MacroList AbList()
{
    return {Macro(u"ab", {{50, 0x01E, direction::Press}, {0, 0x01E, direction::Release}})};
}

// Little-endian, matching the header fields, so tests can patch lengths, counts and offsets in
// place.
void PutU16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(MacroArea, AbExampleSizesAndBytes)
{
    const MacroAreaSize sizes = MacroAreaSizes(AbList());
    // The sizes come from a 16-byte header, a 2-byte offset, a 4-byte block head and two 4-byte
    // events, which makes 30. The two UTF-16 characters of the name add 4 more, giving 34.
    EXPECT_EQ(sizes.withoutNames, 30u);
    EXPECT_EQ(sizes.withNames, 34u);

    const auto area = PackMacroArea(AbList(), true);
    ASSERT_TRUE(area);
    const Bytes expected = {0xAA, 0x55, 34,   0,    1,    0,    1,    0,
                            0,    0,    0,    0,    0,    0,    0,    0,    // header
                            18,   0,                                        // offset
                            2,    0,    1,    2,                            // block head
                            0x05, 0xA0, 0x02, 0x04, 0x00, 0x20, 0x02, 0x04, // events
                            'a',  0,    'b',  0};
    EXPECT_EQ(*area, expected);

    // Without names, the flag and the block's name length are both zero and no name bytes follow.
    const auto bare = PackMacroArea(AbList(), false);
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->size(), 30u);
    EXPECT_EQ((*bare)[6], 0);  // names flag
    EXPECT_EQ((*bare)[21], 0); // name length
}

TEST(MacroArea, EmptyListIsTheBareHeader)
{
    const auto area = PackMacroArea({}, true);
    ASSERT_TRUE(area);
    // The names flag is still 1 even though there are no macros to name.
    const Bytes expected = {0xAA, 0x55, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*area, expected);
    MacroList out(3);
    EXPECT_EQ(UnpackMacroArea(*area, out), MacroAreaResult::Ok);
    // The output list held three entries beforehand, so unpacking replaces the list rather than
    // appending to it.
    EXPECT_TRUE(out.empty());
}

// Unpacked differs from event when packing loses precision. For example, 12345 ms comes back as
// 12340, and delays of 40000 ms or more come back as 40000.
struct EventRow {
    const char* what;
    MacroEvent event;
    std::array<uint8_t, 4> packed;
    MacroEvent unpacked;
};

class EventPacking : public ::testing::TestWithParam<EventRow> {};

TEST_P(EventPacking, PacksAndUnpacks)
{
    const EventRow& row = GetParam();
    EXPECT_EQ(PackMacroEvent(row.event), row.packed);
    EXPECT_EQ(UnpackMacroEvent(row.packed.data()), row.unpacked);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EventPacking,
    ::testing::Values(
        EventRow{"left shift press", {0, 0x02A, 0}, {0x00, 0xA0, 0x01, 0x02}, {0, 0x02A, 0}},
        EventRow{"right win release", {20, 0x15C, 1}, {0x02, 0x20, 0x01, 0x80}, {20, 0x15C, 1}},
        EventRow{
            "A press 12345 ms", {12345, 0x01E, 0}, {0xD2, 0xA4, 0x02, 0x04}, {12340, 0x01E, 0}},
        EventRow{"wheel down", {10, 0x162, 0}, {0x01, 0x90, 0x05, 0xFF}, {10, 0x162, 0}},
        EventRow{"wheel up", {0, 0x161, 1}, {0x00, 0x10, 0x05, 0x01}, {0, 0x161, 1}},
        EventRow{"left button", {0, 0x171, 0}, {0x00, 0x90, 0x01, 0x01}, {0, 0x171, 0}},
        EventRow{"middle button", {0, 0x173, 1}, {0x00, 0x10, 0x01, 0x04}, {0, 0x173, 1}},
        EventRow{"power", {0, 0x15E, 0}, {0x00, 0xC0, 0x81, 0x00}, {0, 0x15E, 0}},
        EventRow{"no usage", {30, 0x000, 0}, {0x03, 0x80, 0x00, 0x00}, {30, 0x000, 0}},
        // A delay past the longest wait is held to it, never wrapped round the 12 bits.
        EventRow{"delay held to the longest wait",
                 {40960, 0x01E, 1},
                 {0xA0, 0x2F, 0x02, 0x04},
                 {40000, 0x01E, 1}},
        EventRow{"delay that would wrap to a short one",
                 {45000, 0x01E, 0},
                 {0xA0, 0xAF, 0x02, 0x04},
                 {40000, 0x01E, 0}}),
    test::CaseNameFromWhat{});

TEST(MacroArea, UnpackGivesIdsInAreaOrderAndTheNames)
{
    MacroList list = {Macro(u"first", {{50, 0x01E, 0}}, 3), Macro(u"second", {}),
                      Macro(u"third", {{100, 0x171, 0}, {0, 0x171, 1}})};
    list[0].id = 42;
    // Unpacking ignores the stored ids and new marks. Ids come back as 1..n in area order, so 42
    // becomes 1, and every new mark reads 0.
    list[1].setNewMark(1);
    const auto area = PackMacroArea(list, true);
    ASSERT_TRUE(area);
    MacroList out;
    ASSERT_EQ(UnpackMacroArea(*area, out), MacroAreaResult::Ok);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].id, i + 1);
        EXPECT_EQ(out[i].newMark(), 0u);
        EXPECT_EQ(out[i].nameView(), list[i].nameView());
        EXPECT_EQ(out[i].cycleCount, list[i].cycleCount);
        ASSERT_EQ(out[i].eventCount(), list[i].eventCount());
        for (size_t k = 0; k < out[i].eventCount(); ++k) {
            EXPECT_EQ(out[i].events[k], list[i].events[k]);
        }
    }
}

TEST(MacroArea, OnlyWhatThePackerLaysOutIsCanonical)
{
    const MacroList list = {Macro(u"first", {{50, 0x01E, 0}}, 3), Macro(u"", {}),
                            Macro(u"third", {{100, 0x171, 0}, {0, 0x171, 1}})};
    for (bool names : {true, false}) {
        EXPECT_TRUE(MacroAreaIsCanonical(*PackMacroArea(list, names))) << names;
    }
    EXPECT_TRUE(MacroAreaIsCanonical(*PackMacroArea({}, true)));
    // With three macros, the offsets sit at bytes 16, 18 and 20, and the first block's event count
    // sits at 22. PutU16 rebuilds an offset from its low byte alone, which works only because
    // every offset here is below 256.
    const Bytes good = *PackMacroArea(list, true);
    // Each spoiler leaves an area the reader may still take, but not one the writer wrote.
    const std::pair<const char*, void (*)(Bytes&)> spoilers[] = {
        {"gap before a block", [](Bytes& b) { PutU16(b, 18, static_cast<uint16_t>(b[18] + 4)); }},
        {"blocks overlap", [](Bytes& b) { PutU16(b, 20, static_cast<uint16_t>(b[20] - 2)); }},
        {"longer than its blocks",
         [](Bytes& b) {
             // The length field is raised to match, so only the unused tail byte is wrong.
             b.push_back(0);
             PutU16(b, 2, static_cast<uint16_t>(b.size()));
         }},
        {"bytes past the length", [](Bytes& b) { b.push_back(0); }},
        {"names without the flag", [](Bytes& b) { PutU16(b, 6, 0); }},
        {"an event count from older blocks", [](Bytes& b) { PutU16(b, 22, 40); }},
    };
    for (const auto& [what, spoil] : spoilers) {
        Bytes b = good;
        spoil(b);
        EXPECT_FALSE(MacroAreaIsCanonical(b)) << what;
    }
}

TEST(MacroArea, AreaWithoutNamesGivesNumberedPrefixNames)
{
    MacroList list = {Macro(u"a", {}), Macro(u"b", {}), Macro(u"c", {})};
    MacroList out;
    // Names are built from each macro's position starting at 1, not from the stored names.
    ASSERT_EQ(UnpackMacroArea(*PackMacroArea(list, false), out), MacroAreaResult::Ok);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].nameView(), u"MACRO_NEW_PREFIX1");
    EXPECT_EQ(out[2].nameView(), u"MACRO_NEW_PREFIX3");
}

TEST(MacroArea, AtMostHundredMacrosAndTwoThousandEventsAreTaken)
{
    // Each of the 101 macros is default-built, and only the first 100 are kept.
    MacroList many(101);
    MacroList out;
    ASSERT_EQ(UnpackMacroArea(*PackMacroArea(many, false), out), MacroAreaResult::Ok);
    EXPECT_EQ(out.size(), 100u);

    // One block that claims 2001 events, all of them inside the area.
    Bytes area(16 + 2 + 4 + 4 * 2001, 0);
    PutU16(area, 0, 0x55AA);
    PutU16(area, 2, static_cast<uint16_t>(area.size()));
    PutU16(area, 4, 1);
    PutU16(area, 16, 18);
    PutU16(area, 18, 2001);
    ASSERT_EQ(UnpackMacroArea(area, out), MacroAreaResult::Ok);
    ASSERT_EQ(out.size(), 1u);
    // The cap is applied even though all 2001 events lie inside the area.
    EXPECT_EQ(out[0].eventCount(), 2000u);
}

struct HostileRow {
    const char* what;
    void (*spoil)(Bytes&);
    MacroAreaResult expected;
};

class HostileArea : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileArea, IsRefusedAndGivesNoMacros)
{
    Bytes area = *PackMacroArea(AbList(), true);
    GetParam().spoil(area);
    // The output starts out non-empty, so the check shows that any refusal leaves no macros at
    // all.
    MacroList out = AbList();
    EXPECT_EQ(UnpackMacroArea(area, out), GetParam().expected);
    EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileArea,
    ::testing::Values(HostileRow{"magic", [](Bytes& a) { a[0] = 0; }, MacroAreaResult::NoMagic},
                      HostileRow{"shorter than header", [](Bytes& a) { a.resize(15); },
                                 MacroAreaResult::TooShort},
                      HostileRow{"total past end", [](Bytes& a) { PutU16(a, 2, 35); },
                                 MacroAreaResult::LengthOutside},
                      HostileRow{"total below header", [](Bytes& a) { PutU16(a, 2, 8); },
                                 MacroAreaResult::LengthOutside},
                      HostileRow{"count beyond what fits", [](Bytes& a) { PutU16(a, 4, 10); },
                                 MacroAreaResult::TableOutside},
                      HostileRow{"offset past end", [](Bytes& a) { PutU16(a, 16, 34); },
                                 MacroAreaResult::BlockOutside},
                      HostileRow{"event count past end", [](Bytes& a) { PutU16(a, 18, 4); },
                                 MacroAreaResult::BlockOutside},
                      HostileRow{"name past end", [](Bytes& a) { a[21] = 3; },
                                 MacroAreaResult::BlockOutside},
                      HostileRow{"area cut short", [](Bytes& a) { a.resize(33); },
                                 MacroAreaResult::LengthOutside}),
    test::CaseNameFromWhat{});

struct CapacityRow {
    size_t capacity;
    bool written;
    uint8_t namesFlag;
    std::vector<std::string> messages;
};

TEST(MacroArea, SizeCheckAgainstCapacity)
{
    // "ab" needs 30 bytes without names and 34 with them.
    const std::vector<CapacityRow> rows = {
        {29, false, 0, {"<EXTRA_MACRO_TOO_LONG>"}},
        {30, true, 0, {"<EXTRA_PROFILE_SPACE_TIGHT>"}},
        {33, true, 0, {"<EXTRA_PROFILE_SPACE_TIGHT>"}},
        {34, true, 1, {}},
        {32640, true, 1, {}},
    };
    for (const CapacityRow& row : rows) {
        // KeyEchoTexts turns each text key into "<KEY>", so the messages can be compared as keys.
        testing::KeyEchoTexts texts;
        testing::RecordingPrompter prompter;
        const auto prepared = PrepareMacroArea(AbList(), row.capacity, prompter, texts);
        ASSERT_EQ(prepared.has_value(), row.written) << row.capacity;
        if (prepared) {
            EXPECT_EQ(prepared->bytes[6], row.namesFlag) << row.capacity;
            EXPECT_EQ(prepared->bytes.size(), row.namesFlag ? 34u : 30u);
            // The dropped-names message appears only once ReportDroppedNames runs after the write,
            // never during PrepareMacroArea.
            EXPECT_TRUE(prompter.messages.empty()) << "the tight message follows the write";
            ReportDroppedNames(*prepared, prompter, texts);
        }
        EXPECT_EQ(prompter.messages, row.messages) << row.capacity;
    }
}

} // namespace
} // namespace hx1
