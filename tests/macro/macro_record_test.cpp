/*
 * Tests MacroRecord's in-memory layout byte by byte, the cap on name length, and the clamp on the
 * stored event count. Also checks list lookups by id and position, the choice of the lowest free
 * id, and UTF-16/UTF-8 conversion.
 */
#include <gtest/gtest.h>

#include "macro/macro_record.h"

namespace hx1 {
namespace {

MacroList ListWithIds(std::initializer_list<uint16_t> ids)
{
    MacroList list(ids.size());
    size_t i = 0;
    for (uint16_t id : ids) {
        list[i++].id = id;
    }
    return list;
}

TEST(MacroRecord, FieldsSitAtTheirFileOffsets)
{
    MacroRecord m;
    m.setName(u"ab");
    m.cycleCount = 7;
    m.setNewMark(1);
    m.id = 0x0102;
    m.setEventCount(2);
    m.events[1] = {0x11223344, 0x01E, direction::Release};
    // The record is read as raw bytes. The name is UTF-16 from byte 0, then come the cycle count
    // at 500, the new mark at 502, the little-endian id at 506 and the event count at 508. Event 1
    // starts at 520 with its delay's low byte, its code at +4 and its direction at +6.
    const auto* b = reinterpret_cast<const uint8_t*>(&m);
    EXPECT_EQ(b[0], 'a');
    EXPECT_EQ(b[2], 'b');
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(b[500], 7);
    EXPECT_EQ(b[502], 1);
    EXPECT_EQ(b[506], 0x02);
    EXPECT_EQ(b[507], 0x01);
    EXPECT_EQ(b[508], 2);
    EXPECT_EQ(b[520], 0x44);
    EXPECT_EQ(b[524], 0x1E);
    EXPECT_EQ(b[526], 1);
}

TEST(MacroRecord, NameKeepsAtMost249CharactersAndItsNul)
{
    MacroRecord m;
    m.setName(std::u16string(300, u'x'));
    EXPECT_EQ(m.nameLength(), MacroMaxNameChars);
    EXPECT_EQ(m.name[249], 0);
    m.setName(u"yz");
    EXPECT_EQ(m.nameView(), u"yz");
    // Byte 3 reads zero after the longer name, so the tail of the 300 x's is cleared.
    EXPECT_EQ(m.name[3], 0);
}

TEST(MacroRecord, StoredEventCountAboveTheRecordReadsAsItsCapacity)
{
    MacroRecord m;
    m.storedEventCount = 65000; // as a hostile file may hold
    // Reads are clamped, so a value from a file can never index past the event array.
    EXPECT_EQ(m.eventCount(), MacroMaxEvents);
}

TEST(MacroList, PositionAndIdLookups)
{
    const MacroList list = ListWithIds({4, 2, 9, 2});
    struct Row {
        uint32_t id;
        uint8_t position;
    };
    for (const Row& r : {Row{4, 0}, Row{2, 1}, Row{9, 2}, Row{77, 0}}) {
        // The duplicate id 2 gives its first position, 1. The unknown id 77 gives 0, the same
        // answer as the first macro.
        EXPECT_EQ(MacroPosition(list, r.id), r.position) << r.id;
    }
    EXPECT_EQ(MacroIdAt(list, 2), 9);
    // A position past the end of the list gives id 0.
    EXPECT_EQ(MacroIdAt(list, 4), 0);
}

TEST(MacroList, NewMacroGetsTheLowestFreeId)
{
    EXPECT_EQ(LowestFreeMacroId({}), 1);
    EXPECT_EQ(LowestFreeMacroId(ListWithIds({1, 2, 4})), 3);
    EXPECT_EQ(LowestFreeMacroId(ListWithIds({2, 3})), 1);
    MacroList full(100);
    for (size_t i = 0; i < full.size(); ++i) {
        full[i].id = static_cast<uint16_t>(i + 1);
    }
    // Ids 1..100 are all taken, so 0 means no id is free.
    EXPECT_EQ(LowestFreeMacroId(full), 0);
}

TEST(Utf16, RoundTripsThroughUtf8)
{
    const std::u16string text = u"Makro \u00e4\u4e2d \U0001F600";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    // A lone surrogate becomes EF BF BD, the UTF-8 encoding of U+FFFD, while the surrogate pair
    // survives the round trip.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

} // namespace
} // namespace hx1
