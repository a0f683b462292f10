// The device writer and the snapshot against the keyboard emulator.
#include <gtest/gtest.h>

#include <cstring>

#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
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

TEST_F(KeyConfiguration, SnapshotNeedsAKnownActiveProfileAndLeavesTheFileOtherwise)
{
    const auto cache = folder / "$Profile0";
    mirror.activeProfileCache = -1;
    EXPECT_FALSE(SnapshotDeviceToFile(link, mirror, cache));
    EXPECT_FALSE(std::filesystem::exists(cache));
}

} // namespace
} // namespace hx1
