// The device writer and the snapshot against the keyboard emulator.
#include <gtest/gtest.h>

#include <cstring>

#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_record.h"
#include "macro/macro_area.h"
#include "macro/text_fakes.h"
#include "profiles/key_configuration.h"
#include "profiles/profile_files.h"
#include "short_timing.h"
#include "sim/in_process.h"

namespace hx1 {
namespace {

MacroRecord Macro(uint16_t id, std::u16string_view name, std::vector<MacroEvent> events)
{
    MacroRecord m;
    m.id = id;
    m.setName(name);
    m.cycleCount = 2;
    m.setEventCount(events.size());
    std::copy(events.begin(), events.end(), m.events.begin());
    return m;
}

class KeyConfiguration : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::ScratchFolder();
        listener.startAnswerListener();
        KeyTableBytes defaults{};
        ASSERT_EQ(ReadDefaultKeyTable(link, defaults.data()), 1);
        mirror.setDefaultKeyTable(defaults);
        mirror.macroCapacity = 16384;
        mirror.activeProfileCache = 0;

        CreateDefaultImage(image);
        for (size_t p = 1; p < 3; ++p) {
            SetGKeyIds(image.body.group(p));
        }
        auto& e = image.body.entries;
        e[RecordIndex(0, 0x1E)] = {kind::KeyOrMouse, 0, 0x02A, 0, 0}; // A -> Left Shift
        e[RecordIndex(0, 0x02)] = {kind::Function, 0, 3, 0, 0};       // 1 -> function 4
        e[RecordIndex(1, 0x30)] = {kind::Macro, 0, 2, 0, 0};          // B -> second macro
        e[RecordIndex(1, 0x1F)] = {kind::Disabled, 0, 0, 0, 0};       // S disabled
        e[RecordIndex(2, 0x1E)] = {kind::Media, 0, 6, 0, 0};          // A -> media 6
        e[RecordIndex(2, 0x10)] = {kind::KeyOrMouse, 0, 0x162, 0, 0}; // Q -> wheel down
        image.macros = {Macro(1, u"first", {{50, 0x01E, 0}, {0, 0x01E, 1}}),
                        Macro(2, u"second", {{120, 0x171, 0}, {30, 0x171, 1}, {0, 0x02A, 0}})};
    }

    std::vector<uint8_t> Area(sim::Area area) { return kb.emulator().readArea(area); }

    // The writer as Apply runs it: decide, then show once the locks are released.
    WriteResult Write(bool all)
    {
        FillCommittedImage(image, committed);
        const WriteResult r = WriteKeyConfiguration(link, mirror, committed, commitLock, all);
        ReportWriteResult(r, prompter, texts);
        return r;
    }

    std::filesystem::path folder;
    sim::InProcessKeyboard kb;
    DeviceLink link{kb.library(), ShortTiming()};
    InputListener listener{link, nullptr, nullptr};
    ConfigMirror mirror;
    ProfileImage image;
    CommittedImage committed;
    CommitLock commitLock;
    testing::KeyEchoTexts texts;
    testing::RecordingPrompter prompter;
};

TEST_F(KeyConfiguration, WriteThenSnapshotGivesBackTheKeysAndMacros)
{
    ASSERT_TRUE(Write(true));
    EXPECT_TRUE(prompter.messages.empty());
    const auto cache = folder / "$Profile0";
    ASSERT_TRUE(SnapshotDeviceToFile(link, mirror, cache));
    ProfileImage loaded;
    ASSERT_TRUE(LoadProfileFile(cache, loaded));
    for (size_t i = 0; i < KeyEntryCount; ++i) {
        ASSERT_EQ(loaded.body.entries[i], image.body.entries[i]) << "record " << i;
    }
    ASSERT_EQ(loaded.macros.size(), image.macros.size());
    for (size_t m = 0; m < image.macros.size(); ++m) {
        EXPECT_EQ(std::memcmp(&loaded.macros[m], &image.macros[m], sizeof(MacroRecord)), 0) << m;
    }
}

TEST_F(KeyConfiguration, NamesThatDoNotFitAreLeftOutAndReportedAfterTheWrite)
{
    mirror.macroCapacity = static_cast<unsigned>(MacroAreaSizes(image.macros).withoutNames);
    ASSERT_TRUE(Write(true));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"<EXTRA_PROFILE_SPACE_TIGHT>"});
    EXPECT_EQ(Area(sim::Area::MacroArea)[6], 0);
    const auto cache = folder / "$Profile0";
    ASSERT_TRUE(SnapshotDeviceToFile(link, mirror, cache));
    ProfileImage loaded;
    ASSERT_TRUE(LoadProfileFile(cache, loaded));
    ASSERT_EQ(loaded.macros.size(), 2u);
    EXPECT_EQ(loaded.macros[1].nameView(), u"MACRO_NEW_PREFIX2");
}

TEST_F(KeyConfiguration, TooLongWritesNothing)
{
    mirror.macroCapacity = static_cast<unsigned>(MacroAreaSizes(image.macros).withoutNames - 1);
    const unsigned reports = kb.emulator().reportsSeen();
    EXPECT_FALSE(Write(true));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"<EXTRA_MACRO_TOO_LONG>"});
    EXPECT_EQ(kb.emulator().reportsSeen(), reports);
}

TEST_F(KeyConfiguration, FailedReadOfTheCurrentTableWritesNothing)
{
    const auto tables = Area(sim::Area::KeyTables);
    const auto macros = Area(sim::Area::MacroArea);
    sim::Faults faults;
    faults.failStatus = 3;
    kb.emulator().setFaults(faults);
    EXPECT_FALSE(Write(true));
    EXPECT_EQ(Area(sim::Area::KeyTables), tables);
    EXPECT_EQ(Area(sim::Area::MacroArea), macros);
}

TEST_F(KeyConfiguration, OnlyTheActiveProfileIsWrittenUnlessAllAreAsked)
{
    mirror.activeProfileCache = 1;
    const auto before = Area(sim::Area::KeyTables);
    ASSERT_TRUE(Write(false));
    const auto after = Area(sim::Area::KeyTables);
    const auto profile = [](const std::vector<uint8_t>& t, size_t p) {
        return std::vector<uint8_t>(t.begin() + static_cast<ptrdiff_t>(p * KeyTableSize),
                                    t.begin() + static_cast<ptrdiff_t>((p + 1) * KeyTableSize));
    };
    EXPECT_EQ(profile(after, 0), profile(before, 0));
    EXPECT_NE(profile(after, 1), profile(before, 1));
    EXPECT_EQ(profile(after, 2), profile(before, 2));

    mirror.activeProfileCache = -1;
    EXPECT_FALSE(Write(false));
}

// The slot of the key with entry code `entry` in the keyboard's default table.
size_t SlotOfEntry(const ConfigMirror& mirror, uint16_t entry)
{
    const KeyTableBytes defaults = mirror.defaultKeyTableCopy();
    for (size_t slot = 0; slot < KeySlotCount; ++slot) {
        const uint8_t* d = defaults.data() + slot * KeyRecordSize;
        const KeyCode key = DecodeToKey(d[0], d[1], d[2]);
        if (key != 0 && KeyCodeToEntry(key) == entry) {
            return slot;
        }
    }
    return KeySlotCount;
}

TEST_F(KeyConfiguration, SnapshotOfWhatTheWriterWroteIsExact)
{
    image.macros.push_back(Macro(3, u"", {{10, 0x004, 0}})); // read back with a numbered name
    ASSERT_TRUE(Write(true));
    bool exact = false;
    ASSERT_TRUE(SnapshotDeviceToFile(link, mirror, folder / "$Profile0", &exact));
    EXPECT_TRUE(exact);
}

TEST_F(KeyConfiguration, SnapshotOfARecordTheProgramCannotNameIsExact)
{
    ASSERT_TRUE(Write(true));
    // A record no kind of the program names (byte 1 neither 1 nor 2), as other software or a
    // write cut between two reports leaves it: the image keeps it and gives it back.
    const size_t slot = SlotOfEntry(mirror, 0x1E);
    ASSERT_LT(slot, KeySlotCount);
    ASSERT_TRUE(kb.emulator().writeArea(sim::Area::KeyTables,
                                        2 * KeyTableStride + slot * KeyRecordSize,
                                        {0x02, 0xB6, 0x00}));
    bool exact = false;
    ASSERT_TRUE(SnapshotDeviceToFile(link, mirror, folder / "$Profile0", &exact));
    EXPECT_TRUE(exact);
}

TEST_F(KeyConfiguration, SnapshotOfAKeyPlayingAMissingMacroPositionIsNotExact)
{
    ASSERT_TRUE(Write(true));
    // The area holds two macros; a table left from before a shorter area was written points
    // at the third.
    const size_t slot = SlotOfEntry(mirror, 0x30);
    ASSERT_LT(slot, KeySlotCount);
    ASSERT_TRUE(kb.emulator().writeArea(sim::Area::KeyTables,
                                        1 * KeyTableStride + slot * KeyRecordSize,
                                        {0x05, 0x01, 0x02}));
    bool exact = true;
    ASSERT_TRUE(SnapshotDeviceToFile(link, mirror, folder / "$Profile0", &exact));
    EXPECT_FALSE(exact);
}

// An Apply cut short by an unplug leaves the new area's first chunks over the old one. For
// every such cut, a snapshot the reader takes as exact must pack back to the bytes the
// keyboard holds; otherwise the flag would be cleared over an area Apply never wrote.
TEST_F(KeyConfiguration, EveryCutAreaIsSnapshotExactlyOrMarkedInexact)
{
    MacroList longer = image.macros;
    longer[0] = Macro(1, u"first", {{50, 0x01E, 0}, {7, 0x01F, 0}, {7, 0x01F, 1}, {0, 0x01E, 1}});
    longer.push_back(Macro(3, u"third", {{10, 0x004, 0}, {0, 0x004, 1}}));
    const auto packed = PackMacroArea(longer, true);
    ASSERT_TRUE(packed);
    int inexact = 0;
    for (size_t cut = ReportDataSize; cut < packed->size(); cut += ReportDataSize) {
        ASSERT_TRUE(Write(true)) << cut;
        ASSERT_TRUE(kb.emulator().writeArea(
            sim::Area::MacroArea, 0,
            std::vector<uint8_t>(packed->begin(), packed->begin() + static_cast<ptrdiff_t>(cut))));
        bool exact = false;
        if (!SnapshotDeviceToFile(link, mirror, folder / "$Profile0", &exact))
            continue; // an area pointing outside itself is refused whole
        if (!exact) {
            ++inexact;
            continue;
        }
        ProfileImage read;
        ASSERT_TRUE(LoadProfileFile(folder / "$Profile0", read)) << cut;
        const auto again = PackMacroArea(read.macros, true);
        ASSERT_TRUE(again) << cut;
        const std::vector<uint8_t> held =
            kb.emulator().readArea(sim::Area::MacroArea, 0, again->size());
        EXPECT_EQ(*again, held) << "cut after " << cut << " bytes taken as exact";
    }
    EXPECT_GT(inexact, 0) << "no cut left an area the snapshot could read but not reproduce";
}

TEST_F(KeyConfiguration, SnapshotOfAnAreaWrittenWithoutNamesIsExact)
{
    // A keyboard with too little room for the names holds the area without them; an unnamed
    // macro comes back with a numbered name either way.
    image.macros.push_back(Macro(3, u"", {{10, 0x004, 0}}));
    mirror.macroCapacity = MacroAreaSizes(image.macros).withoutNames;
    ASSERT_TRUE(Write(true));
    bool exact = false;
    ASSERT_TRUE(SnapshotDeviceToFile(link, mirror, folder / "$Profile0", &exact));
    EXPECT_TRUE(exact);
}

TEST_F(KeyConfiguration, SnapshotNeedsAKnownActiveProfileAndLeavesTheFileOtherwise)
{
    const auto cache = folder / "$Profile0";
    mirror.activeProfileCache = -1;
    EXPECT_FALSE(SnapshotDeviceToFile(link, mirror, cache));
    EXPECT_FALSE(std::filesystem::exists(cache));
}

sim::FaultRule Rule(sim::FaultRule::Kind kind, uint8_t command, unsigned nth = 0)
{
    sim::FaultRule rule;
    rule.kind = kind;
    rule.command = command;
    rule.nth = nth;
    return rule;
}

// Each step of the write is checked; the first failed one ends it and names itself, no key
// table is written after the macro area failed (it would point at macros that are not there),
// and whatever had been sent is written back.
TEST_F(KeyConfiguration, TheFirstFailedStepEndsTheWriteAndIsNamed)
{
    using Kind = sim::FaultRule::Kind;
    // Three refusals in a row, so that the transaction's retries all fail.
    const auto refusedThrice = [](uint8_t command, unsigned first) {
        return std::vector<sim::FaultRule>{Rule(Kind::StatusFF, command, first),
                                           Rule(Kind::StatusFF, command, first + 1),
                                           Rule(Kind::StatusFF, command, first + 2)};
    };
    struct Case {
        const char* name;
        std::vector<sim::FaultRule> rules;
        WriteStep step;
        int code;
        int profile;
        /// Something had been sent, so the previous keys and macros were written back.
        bool restored;
    };
    // The area is read once before the write, as far as the new one reaches (the factory
    // area has no length of its own); the read-back after the write comes next.
    const auto before = static_cast<unsigned>(
        (MacroAreaSizes(image.macros).withNames + ReportDataSize - 1) / ReportDataSize);
    const std::vector<sim::FaultRule> readBackLost = {
        Rule(Kind::Lose, command::ReadMacroArea, before + 1),
        Rule(Kind::Lose, command::ReadMacroArea, before + 2),
        Rule(Kind::Lose, command::ReadMacroArea, before + 3)};
    const Case cases[] = {
        {"current table unreadable", {Rule(Kind::StatusFF, command::ReadKeyTable)},
         WriteStep::ReadKeyTable, result::StatusFF, 0, false},
        {"macro area unreadable", {Rule(Kind::StatusFF, command::ReadMacroArea)},
         WriteStep::ReadMacroArea, result::StatusFF, -1, false},
        {"session refused", {Rule(Kind::StatusFF, command::BeginSession)},
         WriteStep::BeginSession, result::StatusFF, -1, false},
        {"macro area refused", {Rule(Kind::StatusFF, command::WriteMacroArea)},
         WriteStep::MacroArea, result::StatusFF, -1, true},
        {"second table refused", refusedThrice(command::WriteKeyTable, 8), WriteStep::KeyTables,
         result::StatusFF, 1, true},
        {"session end refused", {Rule(Kind::StatusFE, command::EndSession)},
         WriteStep::EndSession, result::StatusFE, -1, true},
        {"macro area dropped", {Rule(Kind::DropWrite, command::WriteMacroArea)},
         WriteStep::VerifyMacroArea, result::Mismatch, -1, true},
        {"last table dropped", {Rule(Kind::DropWrite, command::WriteKeyTable, 15)},
         WriteStep::VerifyKeyTable, result::Mismatch, 2, true},
        {"macro read-back unanswered", readBackLost, WriteStep::VerifyMacroArea,
         result::NoAnswer, -1, true},
    };
    for (const Case& c : cases) {
        kb.emulator().resetToFactory();
        const auto tables = Area(sim::Area::KeyTables);
        const auto macros = Area(sim::Area::MacroArea);
        sim::Faults faults;
        faults.rules = c.rules;
        kb.emulator().setFaults(faults);
        prompter.messages.clear();
        const WriteResult r = Write(true);
        kb.emulator().setFaults({});
        EXPECT_EQ(r.failed, c.step) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.profile, c.profile) << c.name;
        // A failed write leaves the keyboard as it was: never a mix of two configurations.
        EXPECT_TRUE(Area(sim::Area::KeyTables) == tables) << c.name;
        EXPECT_TRUE(Area(sim::Area::MacroArea) == macros) << c.name;
        EXPECT_EQ(r.restored, c.restored) << c.name;
        EXPECT_FALSE(r.restoreFailed) << c.name;
        // The user is told, with the failed part in the sentence.
        ASSERT_EQ(prompter.messages.size(), 1u) << c.name;
        EXPECT_NE(prompter.messages[0].find(WriteFailureTextKey(c.step)), std::string::npos)
            << c.name << ": " << prompter.messages[0];
        EXPECT_FALSE(DescribeWriteResult(r).empty()) << c.name;
    }
}

TEST_F(KeyConfiguration, DescriptionsNameThePartAndTheProfile)
{
    WriteResult r;
    EXPECT_EQ(DescribeWriteResult(r), "");
    r.failed = WriteStep::MacroArea;
    r.code = result::StatusFF;
    EXPECT_EQ(DescribeWriteResult(r),
              "Writing the macro area failed: the keyboard refused the command (status 0xFF).");
    r.failed = WriteStep::VerifyKeyTable;
    r.code = result::Mismatch;
    r.profile = 1;
    EXPECT_NE(DescribeWriteResult(r).find("key table of profile 2"), std::string::npos);
}

// While the keyboard's own factory table is unknown, the built-in matrix stands in; it does
// not cover the G keys and other slots, which must keep what the keyboard holds.
TEST_F(KeyConfiguration, TheBuiltInMatrixNeverBlanksTheSlotsItDoesNotCover)
{
    ConfigMirror fallback(BuiltInDefaultMatrix());
    fallback.macroCapacity = 16384;
    fallback.activeProfileCache = 0;
    const auto before = Area(sim::Area::KeyTables);
    FillCommittedImage(image, committed);
    ASSERT_TRUE(WriteKeyConfiguration(link, fallback, committed, commitLock, true));
    const auto after = Area(sim::Area::KeyTables);
    const KeyTable& builtIn = BuiltInDefaultMatrix();
    size_t uncovered = 0;
    for (size_t p = 0; p < 3; ++p) {
        for (size_t slot = 0; slot < KeySlotCount; ++slot) {
            const size_t at = slot * KeyRecordSize;
            if (DecodeToKey(builtIn[at], builtIn[at + 1], builtIn[at + 2]) != 0) {
                continue;
            }
            ++uncovered;
            const size_t in = p * KeyTableSize + at;
            EXPECT_TRUE(std::equal(after.begin() + in, after.begin() + in + KeyRecordSize,
                                   before.begin() + in))
                << "profile " << p << " slot " << slot;
        }
    }
    EXPECT_GT(uncovered, 0u);
    // The keys the matrix does cover are still written as configured.
    EXPECT_NE(after, before);
}

} // namespace
} // namespace hx1
