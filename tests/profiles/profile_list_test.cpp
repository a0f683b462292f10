// The profile dialog's list and its Apply against the keyboard emulator: rows, checks, Add,
// Load, Delete, the list in the settings file, and what Apply does on the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
#include "macro/macro_area.h"
#include "profiles/profile_file.h"
#include "profiles/profile_list.h"
#include "profiles/profile_manager.h"
#include "shell/settings.h"
#include "manager_rig.h"
#include "sim/in_process.h"
#include "support/fake_texts.h"
#include "support/recording_prompter.h"

namespace hx1 {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr KeyEntry Disabled{kind::Disabled, 0, 0, 0, 0};
constexpr size_t KeyA = 0x1E;

class ProfileListTest : public ::testing::Test, protected test::ManagerRig<ProfileWindow> {
protected:
    void SetUp() override
    {
        start();
        texts.setText("PROFILE_SELECT_PROMPT", "<PROFILE_SELECT_PROMPT>");
        texts.setText("PROFILE_LIST_SAVE_FAILED", "<PROFILE_LIST_SAVE_FAILED %s>");
        texts.setText("DEFAULT_PROFILE_NAME", "<DEFAULT_PROFILE_NAME>");
        texts.setText("PROFILE_TIP", "<PROFILE_TIP>");
    }

    /// The keyboard's active profile is `index`, as the arrival reads it; the list is filled
    /// as the dialog's opening fills it.
    void OpenWithActive(int index)
    {
        WriteKeyboardActive(index);
        list.fill(manager.profileCachePath(), manager.GetActiveProfile());
    }
    std::string Setting(const std::string& key)
    {
        return settings.readString(UserSettings::ProfilesSection, key, "<missing>");
    }
    UserSettings settings = UserSettings::InConfigFolder(paths.configFolder());
    ProfileList list;
};

TEST(ProfileRows, NameWithoutFolderAndExtensionAndTheFolderEndingInASlash)
{
    struct Row {
        const char* file;
        const char* name;
        const char* folder;
    };
    const Row rows[] = {
        {"/home/u/.local/share/Halvora HX-1/$Profile0", "$Profile0",
         "/home/u/.local/share/Halvora HX-1/"},
        {"/tmp/Gaming setup.orv", "Gaming setup", "/tmp/"},
        {"/tmp/two.dots.orv", "two.dots", "/tmp/"},
        {"/top.orv", "top", "/"},
    };
    for (const Row& row : rows) {
        const ProfileRow made = MakeProfileRow(row.file);
        EXPECT_EQ(made.name, row.name) << row.file;
        EXPECT_EQ(made.folder, row.folder) << row.file;
        EXPECT_EQ(made.path, fs::path(row.file)) << row.file;
    }
    EXPECT_EQ(ProfileListKey(0), "PROFILE00");
    EXPECT_EQ(ProfileListKey(4), "PROFILE04");
    EXPECT_EQ(ProfileListKey(123), "PROFILE123");
}

TEST_F(ProfileListTest, OpeningWithProfile2ActiveShowsThreeCacheRowsWithTheThirdChecked)
{
    OpenWithActive(2);

    ASSERT_EQ(list.rowCount(), 3);
    for (const ProfileRow& row : list.rows()) {
        EXPECT_EQ(row.name, "$Profile0");
        EXPECT_EQ(row.folder, paths.profileStore().string() + "/");
    }
    EXPECT_EQ(list.checkedRow(), 2);
    EXPECT_FALSE(list.modified());

    // Unplugged, the active profile is unknown: no row is checked.
    kb.unplug();
    mirror.activeProfileCache = -1;
    list.fill(manager.profileCachePath(), manager.GetActiveProfile());
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.checkedRow(), -1);
}

TEST_F(ProfileListTest, CheckChangesSetTheFlagAndWithoutApplyTheKeyboardKeepsItsProfile)
{
    OpenWithActive(2);
    const unsigned reports = kb.emulator().reportsSeen();

    // Checking the checked row again changes nothing.
    EXPECT_TRUE(list.setChecked(2, true));
    EXPECT_FALSE(list.modified());
    EXPECT_TRUE(list.setChecked(0, true));
    EXPECT_EQ(list.checkedRow(), 0);
    EXPECT_TRUE(list.modified());
    EXPECT_FALSE(list.setChecked(3, true));
    EXPECT_EQ(list.checkedRow(), 0);

    // Cancel drops the list: nothing went to the keyboard or the settings.
    EXPECT_EQ(kb.emulator().reportsSeen(), reports);
    EXPECT_EQ(KeyboardActive(), 2);
    EXPECT_FALSE(fs::exists(settings.file()));

    // A switch made elsewhere marks its row and leaves nothing to apply.
    list.markRow(1);
    EXPECT_EQ(list.checkedRow(), 1);
    EXPECT_FALSE(list.modified());
}

TEST_F(ProfileListTest, AddTwoDeleteOneApplyWritesFourRowsAndTheCount)
{
    OpenWithActive(0);
    settings.writeInt(UserSettings::ProfilesSection, "Flip", 1);
    const fs::path first = folder / "first.orv";
    const fs::path second = folder / "second.orv";
    const fs::path existing = folder / "existing.orv";
    ASSERT_TRUE(list.addNewFile(first));
    ASSERT_TRUE(list.addNewFile(second));
    list.addExistingFile(existing); // Load: the file is not read, it need not even exist
    ASSERT_TRUE(list.setChecked(1, true));
    ASSERT_TRUE(list.deleteRow(3));
    ASSERT_EQ(list.rowCount(), 5);
    ASSERT_TRUE(list.deleteRow(4));
    EXPECT_EQ(list.checkedRow(), 1);

    // Add leaves a default profile file where it was asked for.
    EXPECT_EQ(fs::file_size(first), ProfileBodySize);
    ProfileImage created;
    EXPECT_TRUE(LoadProfileFile(second, created));

    EXPECT_TRUE(list.apply(settings, manager, prompter, texts));

    const std::string cache = manager.profileCachePath().string();
    EXPECT_EQ(Setting("PROFILE01"), cache);
    EXPECT_EQ(Setting("PROFILE02"), cache);
    EXPECT_EQ(Setting("PROFILE03"), cache);
    EXPECT_EQ(Setting("PROFILE04"), second.string());
    EXPECT_EQ(Setting("PROFILE05"), "<missing>");
    EXPECT_EQ(Setting("PROFILE00"), "4");
    EXPECT_EQ(Setting("Flip"), "1");
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_FALSE(list.modified());
    EXPECT_TRUE(prompter.messages().empty());
    EXPECT_TRUE(prompter.questions().empty());
}

TEST_F(ProfileListTest, ApplyWithNoRowCheckedKeepsTheActiveProfileAndStillRebuildsTheImage)
{
    OpenWithActive(1);
    ASSERT_TRUE(list.setChecked(1, false));
    ASSERT_EQ(list.checkedRow(), -1);
    Entry(1, KeyA) = Disabled; // stands for an image that differs from the keyboard

    EXPECT_TRUE(list.apply(settings, manager, prompter, texts));

    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_EQ(mirror.activeProfileCache.load(), 1);
    EXPECT_EQ(Entry(1, KeyA), KeyEntry{});
    EXPECT_TRUE(fs::exists(manager.profileCachePath()));
    EXPECT_EQ(Setting("PROFILE00"), "3");
    EXPECT_FALSE(list.modified());
}

TEST_F(ProfileListTest, DeleteWithNoSelectionChangesNothing)
{
    for (const bool modifiedBefore : {false, true}) {
        OpenWithActive(0);
        list.setModified(modifiedBefore);
        for (const int row : {-1, 3, 99}) {
            EXPECT_FALSE(list.deleteRow(row)) << row;
            EXPECT_EQ(list.rowCount(), 3) << row;
            EXPECT_EQ(list.checkedRow(), 0) << row;
            EXPECT_EQ(list.modified(), modifiedBefore) << row;
        }
    }
    // Deleting the checked row leaves none checked; a row above it moves the check up.
    ASSERT_TRUE(list.setChecked(2, true));
    ASSERT_TRUE(list.deleteRow(0));
    EXPECT_EQ(list.checkedRow(), 1);
    ASSERT_TRUE(list.deleteRow(1));
    EXPECT_EQ(list.checkedRow(), -1);
}

TEST_F(ProfileListTest, ACheckedFileRowActivatesNoProfile)
{
    OpenWithActive(2);
    list.addExistingFile(folder / "other.orv");
    ASSERT_TRUE(list.setChecked(3, true));

    EXPECT_TRUE(list.apply(settings, manager, prompter, texts));

    EXPECT_EQ(KeyboardActive(), 2);
    EXPECT_EQ(mirror.activeProfileCache.load(), 2);
}

TEST_F(ProfileListTest, AFileThatCannotBeCreatedAddsNoRow)
{
    OpenWithActive(0);
    const fs::path blocker = folder / "not-a-folder";
    std::ofstream(blocker) << "x";
    const fs::path existing = folder / "kept.orv";
    std::ofstream(existing) << "kept";

    EXPECT_FALSE(list.addNewFile(blocker / "new.orv"));
    // A folder standing where the file should go cannot be replaced.
    fs::create_directories(folder / "dir.orv" / "inside");
    EXPECT_FALSE(list.addNewFile(folder / "dir.orv"));

    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_FALSE(list.modified());
    EXPECT_EQ(FileText(existing), "kept");
}

TEST_F(ProfileListTest, AListThatCannotBeSavedIsReportedAndTheFileKept)
{
    OpenWithActive(0);
    settings.writeInt(UserSettings::ProfilesSection, "Flip", 1);
    const std::string before = FileText(settings.file());
    // A line break cannot be stored in an INI value.
    list.addExistingFile(folder / "line\nbreak.orv");
    ASSERT_TRUE(list.setChecked(1, true));

    EXPECT_FALSE(list.apply(settings, manager, prompter, texts));

    EXPECT_EQ(FileText(settings.file()), before);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"<PROFILE_LIST_SAVE_FAILED " +
                                                            settings.file().string() + ">"});
    // The keyboard half still ran; the list stays unapplied so that Apply can be retried.
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_TRUE(list.modified());
}

TEST_F(ProfileListTest, UnappliedKeyChangesAreAskedAboutBeforeTheReloadReplacesThem)
{
    struct Row {
        const char* name;
        bool yes;
        KeyEntry oldProfileOnKeyboard;
    };
    // No first: the keyboard still holds the factory record it then reloads.
    const Row rows[] = {{"No", false, KeyEntry{}}, {"Yes", true, Disabled}};
    for (const Row& row : rows) {
        OpenWithActive(0);
        fs::create_directories(paths.profileStore());
        ASSERT_TRUE(WriteProfileFile(manager.profileCachePath(), image)) << row.name;
        Entry(0, KeyA) = Disabled;
        manager.setModified(true);
        prompter.answerNext(row.yes);
        ASSERT_TRUE(list.setChecked(2, true));

        EXPECT_TRUE(list.apply(settings, manager, prompter, texts)) << row.name;

        EXPECT_EQ(KeyboardActive(), 2) << row.name;
        EXPECT_FALSE(manager.modified()) << row.name;
        // The image is the keyboard's now: the edit is there only when it was applied.
        EXPECT_EQ(Entry(0, KeyA).kind, row.oldProfileOnKeyboard.kind) << row.name;
    }
    ASSERT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(prompter.questions()[0].text, "<PROFILE_SELECT_PROMPT>");
    EXPECT_TRUE(prompter.questions()[0].defaultNo);
}

TEST_F(ProfileListTest, YesWhoseApplyFailsSwitchesNothingAndKeepsTheEditsAndMacros)
{
    texts.setText("PROFILE_SWITCH_NOT_APPLIED", "<PROFILE_SWITCH_NOT_APPLIED>");
    OpenWithActive(0);
    fs::create_directories(paths.profileStore());
    ASSERT_TRUE(WriteProfileFile(manager.profileCachePath(), image));
    Entry(0, KeyA) = Disabled;
    MacroRecord macro;
    macro.id = 1;
    macro.setName(u"kept");
    image.macros = {macro};
    manager.setModified(true);
    prompter.answerNext(true);
    ASSERT_TRUE(list.setChecked(2, true));
    const auto tables = kb.emulator().readArea(sim::Area::KeyTables);
    sim::Faults faults;
    faults.failStatus = 1000; // every write refused
    kb.emulator().setFaults(faults);

    list.apply(settings, manager, prompter, texts);

    kb.emulator().setFaults({});
    // The failed part of the write first, then why nothing was switched.
    ASSERT_EQ(prompter.messages().size(), 2u);
    EXPECT_EQ(prompter.messages().back(), "<PROFILE_SWITCH_NOT_APPLIED>");
    EXPECT_EQ(KeyboardActive(), 0);
    EXPECT_EQ(kb.emulator().readArea(sim::Area::KeyTables), tables);
    // No reload replaced the image: the edit and the macro are still there to apply.
    EXPECT_TRUE(manager.modified());
    EXPECT_EQ(Entry(0, KeyA), Disabled);
    ASSERT_EQ(image.macros.size(), 1u);
    EXPECT_EQ(image.macros[0].nameView(), u"kept");
}

TEST_F(ProfileListTest, ApplyKeepsTheFlagWhenTheKeyboardHoldsWhatTheImageCannotExpress)
{
    // An Apply cut short leaves a macro area the reader takes but the writer never lays out
    // (here one byte past its last block); only the next Apply mends it.
    std::vector<uint8_t> area = *PackMacroArea({}, true);
    area.push_back(0);
    area[macro_area_at::TotalLength] = static_cast<uint8_t>(area.size());
    ASSERT_TRUE(kb.emulator().writeArea(sim::Area::MacroArea, 0, area));
    OpenWithActive(0);
    ASSERT_TRUE(list.setChecked(1, true));

    EXPECT_TRUE(list.apply(settings, manager, prompter, texts));

    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_TRUE(manager.modified());
}

TEST_F(ProfileListTest, ApplyMakesTheNewlyActiveProfileTheCurrentOne)
{
    OpenWithActive(0);
    mirror.currentProfile = 0;
    ASSERT_TRUE(list.setChecked(1, true));

    EXPECT_TRUE(list.apply(settings, manager, prompter, texts));

    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_EQ(mirror.currentProfile.load(), 1);
}

TEST_F(ProfileListTest, ASwitchTheKeyboardRefusesIsTold)
{
    texts.setText("PROFILE_SWITCH_FAILED", "<PROFILE_SWITCH_FAILED>");
    OpenWithActive(0);
    ASSERT_TRUE(list.setChecked(2, true));
    sim::Faults faults;
    faults.failStatus = 1000; // the keyboard refuses everything
    kb.emulator().setFaults(faults);

    list.apply(settings, manager, prompter, texts);

    kb.emulator().setFaults({});
    EXPECT_EQ(KeyboardActive(), 0);
    const std::vector<std::string> told = prompter.messages();
    EXPECT_NE(std::find(told.begin(), told.end(), "<PROFILE_SWITCH_FAILED>"), told.end());
}

} // namespace
} // namespace hx1
