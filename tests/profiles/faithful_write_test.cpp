// What the keyboard holds is not lost: records the program cannot name survive reloads, Apply
// and profile files; Apply writes only the tables that changed; a write that fails part-way is
// undone, or the user is told which macros and keys it left changed; a reload reads the active
// profile from the keyboard. Driven through the profile manager against the emulator with
// injected faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/memory_map.h"
#include "device/report.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_record.h"
#include "macro/macro_area.h"
#include "manager_rig.h"
#include "profiles/key_configuration.h"
#include "profiles/profile_file.h"
#include "profiles/profile_manager.h"

namespace hx1 {
namespace {

namespace fs = std::filesystem;
using Kind = sim::FaultRule::Kind;

/// Records redraws with the profile the key view shows at that moment.
class ViewWindow : public ProfileWindow {
public:
    explicit ViewWindow(const ConfigMirror* shown = nullptr) : mirror(shown) {}
    void redrawKeyButtons() override
    {
        redrawnProfiles.push_back(mirror ? mirror->currentProfile.load() : -2);
    }
    void checkProfileButton(int index) override { checked.push_back(index); }

    const ConfigMirror* mirror = nullptr;
    std::vector<int> redrawnProfiles;
    std::vector<int> checked;
};

test::FakeTexts Texts()
{
    test::FakeTexts texts;
    for (const char* key : {"WRITE_FAILED_NOTHING_SENT", "WRITE_FAILED_SESSION",
                            "WRITE_FAILED_MACRO_AREA", "WRITE_FAILED_KEY_TABLE",
                            "WRITE_FAILED_VERIFY", "SNAPSHOT_FAILED", "MAIN_PROMPT_INPORT"}) {
        texts.setText(key, std::string("<") + key + "> %s");
    }
    return texts;
}

sim::FaultRule Rule(Kind kind, uint8_t command, unsigned nth = 0)
{
    sim::FaultRule rule;
    rule.kind = kind;
    rule.command = command;
    rule.nth = nth;
    return rule;
}

/// Reports of one command, counted by a rule that changes nothing (an answer late by 0 ms).
sim::FaultRule Counter(uint8_t command)
{
    return Rule(Kind::Late, command);
}

/// Three refusals in a row from the nth report of `command`: the transaction's retries all fail.
std::vector<sim::FaultRule> RefusedFrom(uint8_t command, unsigned nth)
{
    return {Rule(Kind::StatusFF, command, nth), Rule(Kind::StatusFF, command, nth + 1),
            Rule(Kind::StatusFF, command, nth + 2)};
}

MacroRecord Macro(uint16_t id, uint16_t key, size_t events)
{
    MacroRecord m;
    m.id = id;
    m.setName(u"m" + std::u16string(1, static_cast<char16_t>(u'a' + id % 26)));
    m.cycleCount = 1;
    m.setEventCount(events);
    for (size_t i = 0; i < events; ++i) {
        m.events[i] = {static_cast<uint32_t>(10 * (i + 1)), key, static_cast<uint16_t>(i % 2)};
    }
    return m;
}

// Letters whose keys play macros 1..8 in profile 1.
constexpr uint16_t MacroKeys[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr size_t KeyA = 0x1E;
constexpr size_t KeyB = 0x30;

class FaithfulWrite : public ::testing::Test, protected test::ManagerRig<ViewWindow> {
protected:
    FaithfulWrite() : ManagerRig(Texts()) { window.mirror = &mirror; }
    void SetUp() override { start(); }

    std::vector<uint8_t> Tables() { return kb.emulator().readArea(sim::Area::KeyTables); }
    std::vector<uint8_t> MacroArea() { return kb.emulator().readArea(sim::Area::MacroArea); }
    std::vector<uint8_t> Record(int profile, size_t entryCode)
    {
        const size_t slot = SlotOf(entryCode);
        return kb.emulator().readArea(sim::Area::KeyTables,
                                      keyTableAddress(profile) + slot * KeyRecordSize, 3);
    }
    void SetRecord(int profile, size_t entryCode, std::vector<uint8_t> record)
    {
        ASSERT_TRUE(kb.emulator().writeArea(
            sim::Area::KeyTables, keyTableAddress(profile) + SlotOf(entryCode) * KeyRecordSize,
            record));
    }
    size_t SlotOf(size_t entryCode)
    {
        const KeyTableBytes d = mirror.defaultKeyTableCopy();
        for (size_t slot = 0; slot < KeySlotCount; ++slot) {
            const KeyCode key = DecodeToKey(d[slot * 3], d[slot * 3 + 1], d[slot * 3 + 2]);
            if (key != 0 && KeyCodeToEntry(key) == entryCode) {
                return slot;
            }
        }
        ADD_FAILURE() << "no slot for entry " << entryCode;
        return 0;
    }
    unsigned Counted(size_t rule) { return kb.emulator().faults().rules[rule].seen; }
    void SetRules(std::vector<sim::FaultRule> rules)
    {
        sim::Faults faults;
        faults.rules = std::move(rules);
        kb.emulator().setFaults(faults);
    }
    /// The keyboard with `count` macros and keys of profile 1 playing the first eight, read
    /// back by the manager as on arrival.
    void KeyboardWithMacros(size_t count, size_t events)
    {
        WriteKeyboardActive(0);
        image.macros.clear();
        for (size_t i = 0; i < count; ++i) {
            image.macros.push_back(Macro(static_cast<uint16_t>(i + 1), 0x1E, events));
        }
        for (size_t i = 0; i < std::size(MacroKeys); ++i) {
            Entry(0, MacroKeys[i]) = {kind::Macro, 1, static_cast<uint32_t>(i + 1)};
        }
        ASSERT_TRUE(manager.CommitImage(true));
        manager.ReloadOnArrival();
        ASSERT_FALSE(manager.modified());
    }
    /// A profile file with `count` other macros (more events each) and the same keys.
    fs::path OtherMacrosFile(size_t count, size_t events)
    {
        ProfileImage other;
        other.body = image.body;
        for (size_t i = 0; i < count; ++i) {
            other.macros.push_back(Macro(static_cast<uint16_t>(i + 1), 0x30, events));
        }
        const fs::path file = folder / "other.orv";
        EXPECT_TRUE(WriteProfileFile(file, other));
        return file;
    }
};

// --- Records the program cannot name --------------------------------------------------------

TEST_F(FaithfulWrite, RecordsTheProgramCannotNameSurviveArrivalApplyAndProfileFiles)
{
    WriteKeyboardActive(2);
    ASSERT_TRUE(manager.CommitImage(true)); // an empty macro area, as the program writes it
    // Consumer usage 0x196 is outside the media list; other software put it in profiles 1, 2.
    SetRecord(0, KeyA, {0x03, 0x96, 0x01});
    SetRecord(1, KeyA, {0x03, 0x96, 0x01});
    SetRecord(1, KeyB, {0x01, 0x01, 0x03}); // two mouse buttons at once

    manager.ReloadOnArrival();
    EXPECT_FALSE(manager.modified()) << "nothing was edited";

    // One key of profile 3 re-assigned and applied: one table, and no macro area, is written.
    Entry(2, KeyA) = {kind::KeyOrMouse, 0, 0x02A};
    manager.setModified(true);
    SetRules({Counter(command::WriteKeyTable), Counter(command::WriteMacroArea)});
    ASSERT_TRUE(manager.Apply());
    EXPECT_EQ(Counted(0), 7u) << "key-table reports: one table is seven";
    EXPECT_EQ(Counted(1), 0u) << "the macro area did not change";
    kb.emulator().setFaults({});
    EXPECT_EQ(Record(2, KeyA), (std::vector<uint8_t>{0x02, 0x01, 0x02}));
    EXPECT_EQ(Record(0, KeyA), (std::vector<uint8_t>{0x03, 0x96, 0x01}));
    EXPECT_EQ(Record(1, KeyA), (std::vector<uint8_t>{0x03, 0x96, 0x01}));
    EXPECT_EQ(Record(1, KeyB), (std::vector<uint8_t>{0x01, 0x01, 0x03}));

    // Through a profile file and a keyboard back at its factory contents: Restore writes the
    // records again, and the cache file, read back on the next arrival, keeps them too.
    const fs::path file = folder / "backup.orv";
    ASSERT_TRUE(manager.Backup(file));
    kb.emulator().resetToFactory();
    WriteKeyboardActive(2);
    bool committed = false;
    ASSERT_TRUE(manager.Restore(file, &committed));
    EXPECT_TRUE(committed);
    EXPECT_EQ(Record(0, KeyA), (std::vector<uint8_t>{0x03, 0x96, 0x01}));
    EXPECT_EQ(Record(1, KeyB), (std::vector<uint8_t>{0x01, 0x01, 0x03}));
    ProfileImage cached;
    ASSERT_TRUE(LoadProfileFile(manager.profileCachePath(), cached));
    EXPECT_TRUE(HasKeptRecord(cached.body.entries[RecordIndex(1, KeyA)]));
    EXPECT_FALSE(manager.modified());

    // Assigning the key replaces the record: the user chose.
    Entry(0, KeyA) = {kind::Disabled, 0, 0};
    manager.setModified(true);
    ASSERT_TRUE(manager.Apply());
    EXPECT_EQ(Record(0, KeyA), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
    EXPECT_EQ(Record(1, KeyA), (std::vector<uint8_t>{0x03, 0x96, 0x01}));
}

TEST_F(FaithfulWrite, ApplyWritesTheTablesWhoseKeysPlayAMovedMacro)
{
    KeyboardWithMacros(3, 2);
    Entry(2, KeyB) = {kind::Macro, 1, 3}; // profile 3 plays macro id 3 too
    manager.setModified(true);
    ASSERT_TRUE(manager.Apply());
    const auto before = Tables();

    // Macro 1 deleted in the macro editor: id 3 moves from position 2 to 1, under keys of
    // profiles 1 and 3 whose own records did not change; profile 2 plays no macro.
    image.macros.erase(image.macros.begin());
    Entry(0, MacroKeys[0]) = KeyEntry{};
    manager.setModified(true);
    SetRules({Counter(command::WriteKeyTable), Counter(command::WriteMacroArea)});
    ASSERT_TRUE(manager.Apply());
    EXPECT_EQ(Counted(0), 14u) << "profiles 1 and 3";
    EXPECT_GT(Counted(1), 0u);
    kb.emulator().setFaults({});
    EXPECT_EQ(Record(2, KeyB), (std::vector<uint8_t>{0x05, 0x01, 0x01}));
    EXPECT_EQ(Record(0, MacroKeys[2]), (std::vector<uint8_t>{0x05, 0x01, 0x01}));
    const auto after = Tables();
    EXPECT_TRUE(std::equal(before.begin() + keyTableAddress(1),
                           before.begin() + keyTableAddress(1) + KeyTableSize,
                           after.begin() + keyTableAddress(1)))
        << "profile 2 plays no macro";
}

// --- The flag after a failed snapshot ------------------------------------------------------

TEST_F(FaithfulWrite, FailedSnapshotKeepsTheFlagWhileTheCacheIsAhead)
{
    WriteKeyboardActive(0);
    manager.ReloadOnArrival();
    Entry(0, KeyA) = {kind::KeyOrMouse, 0, 0x02A};
    manager.setModified(true);
    // The keyboard refuses the key table: the cache file holds the edit, the keyboard not.
    SetRules(RefusedFrom(command::WriteKeyTable, 1));
    ASSERT_FALSE(manager.Apply());
    ASSERT_TRUE(manager.modified());

    // The next reload cannot read the keyboard: the cache file stands in, and it is still
    // ahead of the keyboard.
    sim::Faults faults;
    faults.failStatus = 1000;
    kb.emulator().setFaults(faults);
    manager.ReloadFromDevice(false);
    kb.emulator().setFaults({});
    EXPECT_TRUE(manager.modified());
    EXPECT_EQ(Entry(0, KeyA), (KeyEntry{kind::KeyOrMouse, 0, 0x02A}));

    // Once the keyboard answers, Apply sends it (after asking: the screen was not read from
    // the keyboard).
    prompter.answerNext(true);
    ASSERT_TRUE(manager.Apply());
    EXPECT_EQ(Record(0, KeyA), (std::vector<uint8_t>{0x02, 0x01, 0x02}));
}

// --- The active profile on a reload --------------------------------------------------------

TEST_F(FaithfulWrite, ReloadReadsTheActiveProfileFromTheKeyboardAndShowsIt)
{
    WriteKeyboardActive(0);
    manager.ReloadOnArrival();
    ASSERT_EQ(mirror.currentProfile.load(), 0);
    // Another program switches the keyboard; the manager's cache still says profile 1.
    ASSERT_TRUE(
        kb.emulator().writeArea(sim::Area::SettingsBlock, settings_block::ActiveProfile, {2}));
    ASSERT_EQ(mirror.activeProfileCache.load(), 0);
    window.redrawnProfiles.clear();
    window.checked.clear();

    manager.ReloadOnArrival();

    EXPECT_EQ(mirror.activeProfileCache.load(), 2);
    EXPECT_EQ(mirror.currentProfile.load(), 2);
    ASSERT_FALSE(window.redrawnProfiles.empty());
    EXPECT_EQ(window.redrawnProfiles.back(), 2) << "the key view shows the active profile";
    EXPECT_EQ(window.checked, (std::vector<int>{2}));

    // An Apply now writes into the active profile.
    Entry(2, KeyA) = {kind::KeyOrMouse, 0, 0x02A};
    manager.setModified(true);
    ASSERT_TRUE(manager.Apply());
    EXPECT_EQ(Record(2, KeyA), (std::vector<uint8_t>{0x02, 0x01, 0x02}));
}

// --- Writes that fail part-way -------------------------------------------------------------

TEST_F(FaithfulWrite, RestoreRefusedPartWayLeavesTheKeyboardsMacrosAsTheyWere)
{
    KeyboardWithMacros(20, 6);
    const fs::path file = OtherMacrosFile(20, 9);
    const auto tables = Tables();
    const auto area = MacroArea();
    // The third report of the macro area is refused, with every retry.
    SetRules(RefusedFrom(command::WriteMacroArea, 3));

    bool committed = true;
    ASSERT_TRUE(manager.Restore(file, &committed));
    kb.emulator().setFaults({});

    EXPECT_FALSE(committed);
    EXPECT_EQ(MacroArea(), area) << "the previous macros were written back";
    EXPECT_EQ(Tables(), tables);
    const WriteResult r = manager.lastWrite();
    EXPECT_EQ(r.failed, WriteStep::MacroArea);
    EXPECT_TRUE(r.restored);
    EXPECT_FALSE(r.restoreFailed);
    EXPECT_TRUE(manager.modified());
    const auto messages = prompter.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("<WRITE_FAILED_MACRO_AREA>"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("written back"), std::string::npos) << messages[0];

    // Apply sends the file's macros again once the keyboard takes them.
    ASSERT_TRUE(manager.Apply());
    EXPECT_NE(MacroArea(), area);
}

// The bytes of macro `i` of an area: from its offset to the next one (or the area's end).
std::vector<uint8_t> Block(const std::vector<uint8_t>& area, size_t i)
{
    const auto word = [&](size_t at) { return static_cast<size_t>(area[at] | area[at + 1] << 8); };
    const size_t count = word(4);
    const size_t begin = word(16 + 2 * i);
    const size_t end = i + 1 < count ? word(16 + 2 * (i + 1)) : word(2);
    return std::vector<uint8_t>(area.begin() + begin, area.begin() + end);
}

TEST_F(FaithfulWrite, WhenTheWriteBackFailsTooTheUserIsToldWhichMacrosAndKeys)
{
    KeyboardWithMacros(20, 6);
    const fs::path file = OtherMacrosFile(20, 9);
    const auto tables = Tables();
    const auto area = MacroArea();
    // Reports 1-2 of the new area land, 3 is refused; the write-back's first report lands and
    // its second is refused: the keyboard holds old bytes but for the second report's.
    std::vector<sim::FaultRule> rules = RefusedFrom(command::WriteMacroArea, 3);
    for (const sim::FaultRule& rule : RefusedFrom(command::WriteMacroArea, 7)) {
        rules.push_back(rule);
    }
    SetRules(rules);

    bool committed = true;
    ASSERT_TRUE(manager.Restore(file, &committed));
    kb.emulator().setFaults({});
    EXPECT_FALSE(committed);
    EXPECT_TRUE(manager.modified());

    // What the keyboard holds now, macro by macro, against what it held.
    const auto held = MacroArea();
    ASSERT_NE(held, area);
    std::vector<int> changed;
    for (size_t i = 0; i < 20; ++i) {
        if (Block(held, i) != Block(area, i)) {
            changed.push_back(static_cast<int>(i));
        }
    }
    ASSERT_FALSE(changed.empty());
    std::vector<WriteResult::AffectedKey> keys;
    for (int m : changed) {
        if (m < static_cast<int>(std::size(MacroKeys))) {
            keys.push_back({0, static_cast<uint16_t>(MacroKeys[m])});
        }
    }
    EXPECT_EQ(Tables(), tables);

    const WriteResult r = manager.lastWrite();
    EXPECT_FALSE(r.restored);
    EXPECT_TRUE(r.restoreFailed);
    EXPECT_TRUE(r.affectedExact);
    EXPECT_EQ(r.affectedMacros, changed);
    std::vector<WriteResult::AffectedKey> told = r.affectedKeys;
    std::sort(told.begin(), told.end(), [](const auto& a, const auto& b) {
        return a.profile != b.profile ? a.profile < b.profile : a.keyCode < b.keyCode;
    });
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return a.profile != b.profile ? a.profile < b.profile : a.keyCode < b.keyCode;
    });
    EXPECT_EQ(told, keys);
    const auto messages = prompter.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("<WRITE_FAILED_VERIFY>"), std::string::npos) << messages[0];
    for (int m : changed) {
        EXPECT_NE(messages[0].find(std::to_string(m + 1)), std::string::npos) << messages[0];
    }
    EXPECT_NE(messages[0].find("profile 1"), std::string::npos) << messages[0];
}

TEST_F(FaithfulWrite, ApplyRefusedAtAKeyTableWritesTheMacrosAndTablesBack)
{
    KeyboardWithMacros(5, 4);
    const auto tables = Tables();
    const auto area = MacroArea();
    // A new macro order and keys in two profiles: the area and two tables are written; the
    // second table is refused.
    std::swap(image.macros[0], image.macros[4]);
    Entry(1, KeyA) = {kind::KeyOrMouse, 0, 0x02A};
    Entry(2, KeyA) = {kind::Disabled, 0, 0};
    manager.setModified(true);
    SetRules(RefusedFrom(command::WriteKeyTable, 8));

    EXPECT_FALSE(manager.Apply());
    kb.emulator().setFaults({});

    EXPECT_EQ(MacroArea(), area);
    EXPECT_EQ(Tables(), tables);
    EXPECT_TRUE(manager.lastWrite().restored);
    EXPECT_TRUE(manager.modified());
    const auto messages = prompter.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("<WRITE_FAILED_KEY_TABLE>"), std::string::npos) << messages[0];
}

TEST_F(FaithfulWrite, UnplugDuringTheMacroAreaNamesWhatMayHaveChanged)
{
    KeyboardWithMacros(20, 6);
    const fs::path file = OtherMacrosFile(20, 9);
    SetRules({Rule(Kind::Unplug, command::WriteMacroArea, 3)});

    bool committed = true;
    ASSERT_TRUE(manager.Restore(file, &committed));
    EXPECT_FALSE(committed);
    const WriteResult r = manager.lastWrite();
    EXPECT_TRUE(r.restoreFailed);
    EXPECT_FALSE(r.affectedExact);
    // Every macro of the file differs from the keyboard's, so every key playing one is named.
    EXPECT_EQ(r.affectedMacros.size(), 20u);
    EXPECT_EQ(r.affectedKeys.size(), std::size(MacroKeys));
    EXPECT_TRUE(manager.modified());
    const auto messages = prompter.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("may differ"), std::string::npos) << messages[0];
}

// --- What Help says a profile file holds --------------------------------------------------

TEST(ProfileFileHelp, NamesWhatTheFileHoldsAndWhatItDoesNot)
{
    std::ifstream in(HX1_SHIPPED_HELP);
    ASSERT_TRUE(in) << HX1_SHIPPED_HELP;
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const size_t section = page.find("id=\"profiles\"");
    ASSERT_NE(section, std::string::npos);
    const std::string profiles = page.substr(section, page.find("<h2", section + 1) - section);
    // The file is the profile image: keys of the three profiles, macros, strings.
    for (const char* part :
         {"key assignments of all three profiles", "all macros", "program paths and texts"}) {
        EXPECT_NE(profiles.find(part), std::string::npos) << part;
    }
    // Restore writes the keys and macros only; everything else is not in the file.
    const size_t notHeld = profiles.find("does <b>not</b> hold");
    ASSERT_NE(notHeld, std::string::npos);
    for (const char* part : {"lighting", "painted key colours", "colour sets", "report rate",
                             "which profile is active"}) {
        EXPECT_NE(profiles.find(part, notHeld), std::string::npos) << part;
    }
    EXPECT_EQ(page.find("macros and lighting"), std::string::npos)
        << "no sentence may say that a profile file holds the lighting";
    // Backup's other file type holds the rest, and says what it leaves out.
    const size_t textFile = profiles.find("Whole configuration as text");
    ASSERT_NE(textFile, std::string::npos);
    for (const char* part : {"lighting of each profile", "report rate", "painted key colours",
                             "which profile is active", "does not hold changes not yet applied",
                             "launch a program or type a text block"}) {
        EXPECT_NE(profiles.find(part, textFile), std::string::npos) << part;
    }
}

} // namespace
} // namespace hx1
