// Profile switching, the profile menu, reload, Apply, restore and Default against the
// keyboard emulator, with a scripted window and prompter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
#include "keyboard/key_record.h"
#include "lighting/key_button_map.h"
#include "macro/macro_area.h"
#include "profiles/key_configuration.h"
#include "profiles/profile_file.h"
#include "profiles/profile_manager.h"
#include "manager_rig.h"
#include "sim/in_process.h"
#include "support/fake_texts.h"
#include "support/recording_prompter.h"

namespace hx1 {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A missing or unreadable file leaves the stream failed, so the
// range is empty and the result is an empty vector. The tests use it to compare the cache file
// with a restored file byte for byte.
std::vector<uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Builds a small macro with the given id and name, one cycle and two events. Only the id, the name
// and the macro count are checked later, so the event contents only need to be valid.
MacroRecord Macro(uint16_t id, std::u16string_view name)
{
    MacroRecord m;
    m.id = id;
    m.setName(name);
    m.cycleCount = 1;
    // The event count is set to two before the two events are filled, so the count matches the
    // events written.
    m.setEventCount(2);
    m.events[0] = {40, 0x01E, 0};
    m.events[1] = {0, 0x01E, 1};
    return m;
}

/// The keyboard keeps no key ids, and a snapshot sets the G-key ids in every profile; the
/// other fields must match record for record in the three profiles.
void ExpectSameAssignments(const ProfileBody& keyboard, const ProfileBody& expected)
{
    // The three profiles lie one after another in entries, each KeyEntriesPerGroup records long,
    // so this walks every record of all three groups.
    for (size_t i = 0; i < 3 * KeyEntriesPerGroup; ++i) {
        KeyEntry a = keyboard.entries[i];
        KeyEntry b = expected.entries[i];
        // Both copies lose their key id before the compare, so only the other fields must agree.
        // ASSERT_EQ stops at the first record that differs and prints its index.
        a.keyId = b.keyId = 0;
        ASSERT_EQ(a, b) << "record " << i;
    }
}

/// The window side, scripted: what is open, and a log of the hooks called.
class ScriptedWindow : public ProfileWindow {
public:
    // Read back through keySettingsOpen. When set, a profile switch is refused with a message and
    // no other hook runs.
    bool keySettings = false;
    bool dialogOpen = false;
    // When set, a switch asks its question even though the manager's own modified flag is clear.
    bool dialogModified = false;
    // When set, showing another profile's lighting also reloads the colour sets, logged as
    // "colourSets".
    bool offersColourSets = false;
    // Set while the lighting view is shown. Pressing the active profile's button turns it off
    // through leaveLightingView.
    bool view = false;
    std::vector<std::string> calls;
    // Each menu the manager builds is pushed here, so a test can check both the number of builds
    // and the checked position and caption of each.
    std::vector<ProfileMenu> menus;
    /// Runs inside runApply, after the Apply itself.
    std::function<void()> afterApply;

    bool keySettingsOpen() const override { return keySettings; }
    bool profileDialogOpen() const override { return dialogOpen; }
    bool profileDialogModified() const override { return dialogModified; }
    void markProfileDialogRow(int index) override
    {
        calls.push_back("markRow " + std::to_string(index));
    }
    // Logs "apply" before it delegates, so the log shows the attempt even when the base Apply
    // fails. afterApply runs after the real Apply but before the switch goes on, so a test can
    // look at the keyboard in between.
    bool runApply(ProfileManager& manager) override
    {
        calls.push_back("apply");
        const bool applied = ProfileWindow::runApply(manager);
        if (afterApply) {
            afterApply();
        }
        return applied;
    }
    void redrawKeyButtons() override { calls.push_back("redraw"); }
    // The bool argument is ignored. Only the menu is kept.
    void profileMenuBuilt(const ProfileMenu& menu, bool) override { menus.push_back(menu); }
    void checkProfileButton(int index) override
    {
        calls.push_back("check " + std::to_string(index));
    }
    void readLightingState(bool deviceDetected) override
    {
        calls.push_back(deviceDetected ? "readLighting detected" : "readLighting");
    }
    bool colourSetsOffered() const override { return offersColourSets; }
    void reloadColourSets() override { calls.push_back("colourSets"); }
    void refreshLightingPanel() override { calls.push_back("refreshPanel"); }
    bool lightingView() const override { return view; }
    // Clears view as well as logging the call, so later queries see the lighting view as off.
    void leaveLightingView() override
    {
        view = false;
        calls.push_back("viewOff");
    }
    void resetLighting() override { calls.push_back("resetLighting"); }
    void recomputeBaseFlags() override { calls.push_back("baseFlags"); }
    void profileStoreCreated() override { calls.push_back("storeCreated"); }

    // True if the hook ran at least once, at any place in the log. Use it when order and count do
    // not matter.
    bool called(const std::string& name) const
    {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
};

/// Texts read "<KEY>", so each message names its key.
test::FakeTexts KeyTexts()
{
    // Each key maps to its own name in angle brackets, so an expected message such as
    // "<PROFILE_SELECT_PROMPT>" shows which text the manager chose.
    test::FakeTexts texts;
    for (const char* key :
         {"PROFILE_SEELCT_PROMPT2", "PROFILE_SELECT_PROMPT", "DEFAULT_PROFILE_NAME", "PROFILE_TIP",
          "MAIN_PROMPT_INPORT", "MAIN_PROMPT_DEFAULT", "EXTRA_MACRO_TOO_LONG",
          "EXTRA_PROFILE_SPACE_TIGHT", "MENU_1", "MENU_2", "MENU_3", "MENU_4",
          "PROFILE_SWITCH_NOT_APPLIED", "PROFILE_SWITCH_FAILED", "WRITE_FAILED_NOTHING_SENT",
          "WRITE_FAILED_SESSION", "WRITE_FAILED_MACRO_AREA", "WRITE_FAILED_KEY_TABLE",
          "WRITE_FAILED_VERIFY", "SNAPSHOT_FAILED", "SNAPSHOT_APPLY_CONFIRM"}) {
        texts.setText(key, std::string("<") + key + ">");
    }
    // This text keeps a "%s", so the path filled in by the manager appears in the message.
    // BadRestore builds the same string to match it.
    texts.setText("PROFILE_FORMAT_ERROR", "<PROFILE_FORMAT_ERROR %s>");
    return texts;
}

// The fixture for most tests. ManagerRig provides the emulated keyboard kb, the manager, the
// mirror, the image, the prompter, the locks and the scratch folder that the tests use.
class ProfileSwitching : public ::testing::Test, protected test::ManagerRig<ScriptedWindow> {
protected:
    ProfileSwitching() : ManagerRig(KeyTexts()) {}
    void SetUp() override
    {
        // factoryTables is read right after start and before any test writes. It is the reference
        // for "this profile's table was never touched".
        start();
        factoryTables = kb.emulator().readArea(sim::Area::KeyTables);
    }

    /// Sets the keyboard's active profile and lets the manager read it, as the arrival does.
    void SetKeyboardActive(int index)
    {
        // The manager reads the keyboard's active profile straight after it is written. This fills
        // the mirror's activeProfileCache, which the switch, Apply and snapshot code then rely on.
        WriteKeyboardActive(index);
        manager.GetActiveProfile();
    }
    std::vector<uint8_t> KeyTable(int profile)
    {
        // Reads one profile's key table, KeyTableSize bytes at keyTableAddress(profile) within the
        // key-table area.
        return kb.emulator().readArea(sim::Area::KeyTables, keyTableAddress(profile), KeyTableSize);
    }
    std::vector<uint8_t> FactoryTable(int profile)
    {
        // Cuts the same range out of the factory copy. That copy was read from the start of the
        // area, so keyTableAddress indexes it directly.
        const auto at = factoryTables.begin() + keyTableAddress(profile);
        return std::vector<uint8_t>(at, at + KeyTableSize);
    }
    /// The keyboard's configuration as a profile image, through a snapshot file.
    ProfileImage KeyboardImage()
    {
        // Uses EXPECT rather than ASSERT so that the helper can still return. After a failed
        // snapshot or load, the caller gets whatever read holds and the test carries on, reporting
        // the failure.
        const fs::path file = folder / "keyboard.orv";
        EXPECT_TRUE(SnapshotDeviceToFile(link, mirror, file));
        ProfileImage read;
        EXPECT_TRUE(LoadProfileFile(file, read));
        return read;
    }
    /// Writes the current image as the cache file, as the arrival reload leaves it.
    void WriteCacheFile()
    {
        // The profile store folder may not exist yet, and WriteProfileFile writes into it, so it
        // is created first.
        fs::create_directories(paths.profileStore());
        ASSERT_TRUE(WriteProfileFile(manager.profileCachePath(), image));
    }
    std::vector<uint8_t> factoryTables;
};

// A disabled key: kind Disabled with every other field zero. The tests use it as an easy edit to
// spot.
constexpr KeyEntry Disabled{kind::Disabled, 0, 0, 0, 0};
constexpr KeyEntry ToShift{kind::KeyOrMouse, 0, 0x02A, 0, 0};
// Used as the record index within a group, passed to Entry and to RecordIndex together with a
// profile number.
constexpr size_t KeyA = 0x1E;

TEST_F(ProfileSwitching, ActiveProfileButtonWritesNothingAndAsksNothing)
{
    SetKeyboardActive(1);
    manager.setModified(true);
    window.view = true;
    // The report count is taken before the press. An unchanged count afterwards shows that nothing
    // was sent to the keyboard.
    const unsigned reports = kb.emulator().reportsSeen();

    EXPECT_TRUE(manager.PressProfileButton(1));

    EXPECT_EQ(kb.emulator().reportsSeen(), reports);
    EXPECT_TRUE(prompter.questions().empty());
    EXPECT_TRUE(prompter.messages().empty());
    EXPECT_EQ(mirror.currentProfile.load(), 1);
    // Pressing the button of the profile that is already active only refreshes the lighting and
    // leaves the lighting view. There is no redraw, no button check and no question, and the
    // modified flag stays set.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"readLighting", "refreshPanel", "viewOff"}));
    EXPECT_TRUE(manager.modified());
}

TEST_F(ProfileSwitching, AnotherProfileButtonShowsItsLightingThenSwitches)
{
    SetKeyboardActive(0);
    // With colour sets offered, showing profile 2's lighting also reloads them. That is why
    // "colourSets" comes between "readLighting" and "refreshPanel".
    window.offersColourSets = true;

    EXPECT_TRUE(manager.PressProfileButton(2));

    EXPECT_EQ(KeyboardActive(), 2);
    EXPECT_EQ(mirror.activeProfileCache.load(), 2);
    EXPECT_EQ(mirror.currentProfile.load(), 2);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"readLighting", "colourSets", "refreshPanel",
                                                      "redraw", "check 2"}));
    ASSERT_EQ(window.menus.size(), 1u);
    // The menu holds the default item, a separator, then one item per profile, so profile 2 sits
    // at 2 + 2 = 4.
    EXPECT_EQ(window.menus[0].checkedPosition, 4);
    EXPECT_TRUE(prompter.questions().empty());
}

TEST_F(ProfileSwitching, YesAppliesUnappliedChangesToTheOldProfileBeforeTheSwitch)
{
    SetKeyboardActive(0);
    WriteCacheFile();
    Entry(0, KeyA) = Disabled;
    manager.setModified(true);
    prompter.answerNext(true);
    int activeDuringApply = -1;
    std::vector<uint8_t> oldTableAfterApply;
    // Records the active profile and table 0 from inside runApply, after the Apply but before the
    // switch. This shows that the edit was written while profile 0 was still active.
    window.afterApply = [&] {
        activeDuringApply = KeyboardActive();
        oldTableAfterApply = KeyTable(0);
    };

    EXPECT_TRUE(manager.SelectProfile(1));

    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].text, "<PROFILE_SELECT_PROMPT>");
    EXPECT_TRUE(prompter.questions()[0].defaultNo);
    EXPECT_EQ(activeDuringApply, 0);
    // Table 0 differs from the factory one while table 1 is untouched, so the Apply wrote only the
    // old profile.
    EXPECT_NE(oldTableAfterApply, FactoryTable(0));
    EXPECT_EQ(KeyTable(1), FactoryTable(1));
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_FALSE(manager.modified());
    EXPECT_FALSE(manager.switchGuard());
    EXPECT_EQ(KeyboardImage().body.entries[RecordIndex(0, KeyA)], Disabled);
}

TEST_F(ProfileSwitching, NoReloadsTheCacheFileClearsTheFlagAndSwitches)
{
    SetKeyboardActive(0);
    // This edit is in the cache file, because WriteCacheFile runs after it. It was never
    // committed, which is why table 0 still matches the factory table below.
    Entry(0, 0x30) = ToShift; // applied before: in the cache file
    WriteCacheFile();
    Entry(0, KeyA) = Disabled; // the unapplied edit
    manager.setModified(true);
    prompter.answerNext(false);

    EXPECT_TRUE(manager.SelectProfile(1));

    EXPECT_EQ(prompter.questions().size(), 1u);
    EXPECT_FALSE(window.called("apply"));
    EXPECT_FALSE(manager.modified());
    // Answering No reloads the image from the cache file, so the KeyA edit goes back to an empty
    // record while the 0x30 record from the cache survives. Nothing is written to the keyboard.
    EXPECT_EQ(Entry(0, KeyA), KeyEntry{});
    EXPECT_EQ(Entry(0, 0x30), ToShift);
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_EQ(KeyTable(0), FactoryTable(0));
}

// The tray menu chooses a profile while the question is still on screen.
class ReenteringPrompter : public test::RecordingPrompter {
public:
    std::function<void()> whileAsking;
    bool askYesNo(const std::string& text, bool defaultNo) override
    {
        if (whileAsking) {
            auto once = std::move(whileAsking);
            whileAsking = nullptr;
            once();
        }
        return RecordingPrompter::askYesNo(text, defaultNo);
    }
};

TEST_F(ProfileSwitching, ChoiceWhileTheQuestionIsOnScreenSwitchesWithoutAsking)
{
    ReenteringPrompter asking;
    // A second manager built on the same rig parts, but with the prompter that re-enters, so the
    // choice can arrive while this manager's own question is on screen.
    ProfileManager reentrant{link,       mirror, image,  committed, imageLock,
                             commitLock, paths,  asking, texts,     window};
    SetKeyboardActive(0);
    WriteCacheFile();
    reentrant.setModified(true);
    int activeAfterInnerChoice = -1;
    bool guardDuringQuestion = false;
    // Runs while the outer question is shown. The switch guard is already set, and the menu choice
    // of profile 2 (FirstProfileItem + 2) must switch at once without a second question.
    asking.whileAsking = [&] {
        guardDuringQuestion = reentrant.switchGuard();
        EXPECT_TRUE(reentrant.ChooseProfileMenuItem(profile_menu::FirstProfileItem + 2));
        activeAfterInnerChoice = KeyboardActive();
    };
    asking.answerNext(false);

    EXPECT_TRUE(reentrant.SelectProfile(1));

    EXPECT_TRUE(guardDuringQuestion);
    EXPECT_EQ(asking.questions().size(), 1u);
    EXPECT_EQ(activeAfterInnerChoice, 2);
    // When the outer question returns No, the outer switch to profile 1 completes after the inner
    // one, so profile 1 is active at the end and the guard is cleared.
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_FALSE(reentrant.switchGuard());
}

TEST_F(ProfileSwitching, KeySettingsDialogOpenOnlyShowsItsMessage)
{
    SetKeyboardActive(0);
    manager.setModified(true);
    window.keySettings = true;

    // With the key settings dialog open, the menu choice returns false. It shows only the
    // PROFILE_SEELCT_PROMPT2 text: no question, no hooks, no menu rebuild, no switch, and the
    // modified flag is left set.
    EXPECT_FALSE(manager.ChooseProfileMenuItem(profile_menu::FirstProfileItem + 1));

    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"<PROFILE_SEELCT_PROMPT2>"});
    EXPECT_TRUE(prompter.questions().empty());
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(window.menus.empty());
    EXPECT_EQ(KeyboardActive(), 0);
    EXPECT_TRUE(manager.modified());
}

TEST_F(ProfileSwitching, NoChangesMarksTheOpenProfileDialogRow)
{
    SetKeyboardActive(0);
    window.dialogOpen = true;

    // No changes are pending, so nothing is asked. The open profile dialog gets its row marked,
    // for profile 0 here, and the keys are redrawn.
    EXPECT_TRUE(manager.SelectProfile(5)); // beyond the profiles: profile 0

    EXPECT_EQ(window.calls, (std::vector<std::string>{"markRow 0", "redraw"}));
    EXPECT_TRUE(prompter.questions().empty());
}

TEST_F(ProfileSwitching, DefaultMenuItemSwitchesNothingButStillAsks)
{
    SetKeyboardActive(2);
    // The manager's flag is clear but the open profile dialog reports changes, and that alone is
    // enough to ask. The default item then switches no profile and still redraws.
    window.dialogModified = true;
    prompter.answerNext(false);

    EXPECT_TRUE(manager.ChooseProfileMenuItem(profile_menu::DefaultItem));

    EXPECT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(KeyboardActive(), 2);
    EXPECT_TRUE(window.called("redraw"));
}

struct MenuCase {
    const char* name;
    // The value written as the keyboard's active profile. 7 names no profile; -1 unplugs the
    // keyboard instead of writing.
    int keyboardByte10; // -1: keyboard unplugged
    // The index in menu.items that must be checked: 2 plus the profile, or 0 for the default item.
    int checkedPosition;
    std::string caption;
};

class ProfileMenuCases : public ProfileSwitching, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ProfileMenuCases, ChecksTheActiveProfileOrTheDefaultItem)
{
    const MenuCase& c = GetParam();
    if (c.keyboardByte10 < 0) {
        kb.unplug();
    } else {
        SetKeyboardActive(c.keyboardByte10);
    }

    // The menu is built once per case, and profileMenuBuilt must see exactly that one menu with
    // the same caption.
    const ProfileMenu menu = manager.BuildProfileMenu(true);

    ASSERT_EQ(menu.items.size(), 5u);
    EXPECT_EQ(menu.items[0].command, profile_menu::DefaultItem);
    EXPECT_EQ(menu.items[0].text, "<DEFAULT_PROFILE_NAME>");
    EXPECT_TRUE(menu.items[1].separator);
    for (int i = 0; i < 3; ++i) {
        // The profile items carry commands 9001, 9002 and 9003 in profile order. With profile 1
        // active, the check lands on items[3] and the caption is that profile's text.
        EXPECT_EQ(menu.items[2 + i].command, 9001 + i);
        EXPECT_EQ(menu.items[2 + i].text, "$Profile0");
    }
    EXPECT_EQ(menu.checkedPosition, c.checkedPosition);
    EXPECT_EQ(menu.caption, c.caption);
    // The tooltip is the PROFILE_TIP text followed directly by the caption. In the unplugged case,
    // for example, it is "<PROFILE_TIP><DEFAULT_PROFILE_NAME>".
    EXPECT_EQ(menu.tooltip, "<PROFILE_TIP>" + c.caption);
    ASSERT_EQ(window.menus.size(), 1u);
    EXPECT_EQ(window.menus[0].caption, c.caption);
}

INSTANTIATE_TEST_SUITE_P(Menu, ProfileMenuCases,
                         ::testing::Values(MenuCase{"Profile1", 1, 3, "$Profile0"},
                                           MenuCase{"Profile0", 0, 2, "$Profile0"},
                                           MenuCase{"Unplugged", -1, 0, "<DEFAULT_PROFILE_NAME>"},
                                           // A byte 10 that names no profile is not believed.
                                           MenuCase{"ByteOutOfRange", 7, 0,
                                                    "<DEFAULT_PROFILE_NAME>"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Menu144Text maps each command to its own text. A command with no text, 32778 here, gives an
// empty string rather than an error.
TEST(Menu144, TextsByCommand)
{
    const test::FakeTexts texts = KeyTexts();
    EXPECT_EQ(Menu144Text(32776, texts), "<MENU_1>");
    EXPECT_EQ(Menu144Text(32777, texts), "<MENU_2>");
    EXPECT_EQ(Menu144Text(32773, texts), "<MENU_3>");
    EXPECT_EQ(Menu144Text(32779, texts), "<MENU_4>");
    EXPECT_EQ(Menu144Text(32778, texts), "");
}

TEST_F(ProfileSwitching, SetActiveProfileLosesTheCacheWhenTheWriteFails)
{
    SetKeyboardActive(0);
    sim::Faults faults;
    faults.unplugAfter = 1; // the read is answered, the write is not
    kb.emulator().setFaults(faults);

    // With the second report unanswered, SetActiveProfile does not return 1, and the cached active
    // profile becomes -1 (unknown) rather than keeping the old value 0.
    EXPECT_NE(manager.SetActiveProfile(2), 1);

    EXPECT_EQ(mirror.activeProfileCache.load(), -1);
}

TEST_F(ProfileSwitching, RestoreOfAValidFileReplacesTheImageAndWritesAllThreeProfiles)
{
    SetKeyboardActive(0);
    WriteCacheFile();
    ProfileImage file;
    CreateDefaultImage(file);
    file.body.entries[RecordIndex(0, KeyA)] = Disabled;
    file.body.entries[RecordIndex(1, KeyA)] = ToShift;
    // A macro key whose value field names the macro with id 3, which the file's macro list below
    // provides.
    file.body.entries[RecordIndex(2, 0x30)] = {kind::Macro, 0, 3, 0, 0};
    file.macros = {Macro(1, u"one"), Macro(2, u"two"), Macro(3, u"three")};
    const fs::path path = folder / "backup.orv";
    ASSERT_TRUE(WriteProfileFile(path, file));
    manager.setModified(true);

    bool written = false;
    // written reports whether the restored image reached the keyboard. The return value reports
    // only whether the file was taken.
    EXPECT_TRUE(manager.Restore(path, &written));

    EXPECT_TRUE(written);
    EXPECT_TRUE(prompter.messages().empty());
    EXPECT_EQ(image.macros.size(), 3u);
    EXPECT_EQ(image.body.entries, file.body.entries);
    // After the restore, the cache file is a byte-for-byte copy of the restored file, not a fresh
    // write of a different image.
    EXPECT_EQ(FileBytes(manager.profileCachePath()), FileBytes(path));
    const ProfileImage keyboard = KeyboardImage();
    // All three profiles reached the keyboard, not only the active one. The key ids are left out
    // of the compare because the keyboard keeps none.
    ExpectSameAssignments(keyboard.body, file.body);
    EXPECT_EQ(keyboard.macros.size(), 3u);
    EXPECT_FALSE(manager.modified());
    EXPECT_TRUE(window.called("redraw"));
}

struct BadRestoreCase {
    const char* name;
    bool exists;
    // Each "%s" entry expands to the PROFILE_FORMAT_ERROR text for this test's path. Every case
    // ends with the import message, which the test appends itself.
    std::vector<std::string> messagesBeforeImport; // "%s" stands for the path
};

class BadRestore : public ProfileSwitching, public ::testing::WithParamInterface<BadRestoreCase> {};

TEST_P(BadRestore, ShowsTheImportMessageAndLeavesTheImage)
{
    const BadRestoreCase& c = GetParam();
    SetKeyboardActive(0);
    Entry(1, KeyA) = ToShift;
    image.macros = {Macro(1, u"kept")};
    const ProfileBody before = image.body;
    const fs::path path = folder / "broken.orv";
    if (c.exists) {
        ProfileImage file;
        CreateDefaultImage(file);
        ASSERT_TRUE(WriteProfileFile(path, file));
        auto bytes = FileBytes(path);
        // Flipping one bit of the stored checksum makes the file fail its check while its body
        // stays valid. The case then tests the checksum alone.
        bytes[profile_header::ChecksumAt] ^= 1;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // No report may be sent for a file that is refused, so the count is taken here and compared
    // afterwards.
    const unsigned reports = kb.emulator().reportsSeen();

    EXPECT_FALSE(manager.Restore(path));

    std::vector<std::string> expected;
    for (const std::string& m : c.messagesBeforeImport) {
        expected.push_back(m == "%s" ? "<PROFILE_FORMAT_ERROR " + path.string() + ">" : m);
    }
    expected.push_back("<MAIN_PROMPT_INPORT>");
    EXPECT_EQ(prompter.messages(), expected);
    // A refused file leaves the image as it was, including the profile 1 edit and the single
    // "kept" macro.
    EXPECT_EQ(image.body.entries, before.entries);
    EXPECT_EQ(image.macros.size(), 1u);
    EXPECT_EQ(kb.emulator().reportsSeen(), reports);
}

INSTANTIATE_TEST_SUITE_P(Restore, BadRestore,
                         ::testing::Values(BadRestoreCase{"Missing", false, {}},
                                           BadRestoreCase{"BadChecksum", true, {"%s"}}),
                         [](const auto& row) { return std::string(row.param.name); });

/// The keys the main window shows: the 104 key buttons and the nine G keys of the shown page.
std::vector<uint16_t> ShownEntryCodes(const ConfigMirror& mirror)
{
    // Key buttons first, then the G keys, whose codes depend on which of the two pages the mirror
    // shows.
    std::vector<uint16_t> codes;
    for (const KeyButton& button : KeyButtons()) {
        codes.push_back(ButtonEntryCode(button.scanCode));
    }
    for (int i = 0; i < GKeysPerPage; ++i) {
        codes.push_back(GKeyEntryCode(i, mirror.gKeyPage() == 1));
    }
    return codes;
}

class DefaultButton : public ProfileSwitching {
protected:
    void SetUp() override
    {
        // Profile 1 is both active and shown. Profiles 1 and 2 get G-key ids, KeyA is disabled in
        // all three profiles, and G1 gets a disabled record on each page with that page's id. The
        // commit then makes the keyboard match the image before Default runs.
        ProfileSwitching::SetUp();
        SetKeyboardActive(1);
        mirror.currentProfile = 1; // the window shows the active profile
        for (size_t p = 1; p < 3; ++p) {
            SetGKeyIds(image.body.group(p));
        }
        for (size_t p = 0; p < 3; ++p) {
            Entry(p, KeyA) = Disabled;
        }
        Entry(1, GKeyFirstEntry) = {kind::Disabled, GKeyIdPageA, 0, 0, 0};     // G1, page A
        Entry(1, GKeyFirstEntry + 9) = {kind::Disabled, GKeyIdPageB, 0, 0, 0}; // G1, page B
        WriteCacheFile();
        ASSERT_TRUE(manager.CommitImage(true));
    }
};

TEST_F(DefaultButton, NoChangesNothing)
{
    const ProfileBody before = image.body;
    const auto tables = kb.emulator().readArea(sim::Area::KeyTables);
    prompter.answerNext(false);

    // Answering No returns false and changes nothing: not the image, the flag, the keyboard's
    // tables or the window.
    EXPECT_FALSE(manager.Default(ShownEntryCodes(mirror)));

    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].text, "<MAIN_PROMPT_DEFAULT>");
    EXPECT_TRUE(prompter.questions()[0].defaultNo);
    EXPECT_EQ(image.body.entries, before.entries);
    EXPECT_FALSE(manager.modified());
    EXPECT_EQ(kb.emulator().readArea(sim::Area::KeyTables), tables);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(DefaultButton, YesClearsTheShownKeysOfTheActiveProfileAndApplies)
{
    window.view = true;
    ProfileBody expected = image.body;
    // Only profile 1, the active and shown one, loses its KeyA edit and the first
    // GKeyRecordsPerPage G-key records, ids included. Profiles 0 and 2 keep their disabled KeyA.
    expected.group(1)[KeyA] = {};
    for (size_t i = 0; i < GKeyRecordsPerPage; ++i) {
        expected.group(1)[GKeyFirstEntry + i] = {}; // key ids too
    }
    prompter.answerNext(true);

    EXPECT_TRUE(manager.Default(ShownEntryCodes(mirror)));

    for (size_t i = 0; i < KeyEntryCount; ++i) {
        ASSERT_EQ(image.body.entries[i], expected.entries[i]) << "record " << i;
    }
    // The view first follows the active profile (here the one shown), then shows the cleared keys.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"redraw", "redraw", "resetLighting", "apply"}));
    EXPECT_FALSE(manager.modified());
    ExpectSameAssignments(KeyboardImage().body, expected);
}

struct ApplyCase {
    const char* name;
    // When false, the cache file is never created, and Apply must not create it either.
    bool cacheFileExists;
    // The expected modified flag after Apply. Apply returns the opposite of this value.
    bool flagAfter;
};

class ApplyCases : public ProfileSwitching, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyCases, ClearsTheFlagOnlyWhenSavedAndCommitted)
{
    const ApplyCase& c = GetParam();
    SetKeyboardActive(0);
    if (c.cacheFileExists) {
        WriteCacheFile();
    }
    std::vector<bool> heard;
    // The observer records every change of the flag. A successful save and commit is heard as true
    // then false; otherwise only the initial true is heard.
    manager.setModifiedObserver([&](bool on) { heard.push_back(on); });
    Entry(0, KeyA) = Disabled;
    manager.setModified(true);

    EXPECT_EQ(manager.Apply(), !c.flagAfter);

    EXPECT_EQ(manager.modified(), c.flagAfter);
    EXPECT_EQ(fs::exists(manager.profileCachePath()), c.cacheFileExists);
    const std::vector<bool> expectedHeard =
        c.flagAfter ? std::vector<bool>{true} : std::vector<bool>{true, false};
    EXPECT_EQ(heard, expectedHeard);
    // The keyboard receives the edit in both cases. Only the flag, and with it the return value,
    // depends on the cache file.
    EXPECT_EQ(KeyboardImage().body.entries[RecordIndex(0, KeyA)], Disabled);
}

INSTANTIATE_TEST_SUITE_P(Apply, ApplyCases,
                         ::testing::Values(ApplyCase{"CacheFilePresent", true, false},
                                           ApplyCase{"CacheFileAbsent", false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProfileSwitching, ApplyWithTheFlagClearSendsNothing)
{
    SetKeyboardActive(0);
    WriteCacheFile();
    const unsigned reports = kb.emulator().reportsSeen();
    // With the flag clear, Apply returns true without sending a single report.
    EXPECT_TRUE(manager.Apply());
    EXPECT_EQ(kb.emulator().reportsSeen(), reports);
}

TEST_F(ProfileSwitching, ApplyAndTheArrivalReloadRunOnAWorker)
{
    SetKeyboardActive(1);
    WriteCacheFile();
    Entry(1, KeyA) = Disabled;
    manager.setModified(true);

    // Apply runs on another thread. The 30-second wait makes a deadlock fail the test instead of
    // hanging it.
    auto applied = std::async(std::launch::async, [&] { return manager.Apply(); });
    ASSERT_EQ(applied.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(applied.get());
    EXPECT_FALSE(manager.modified());

    // The image is reset to defaults before the reload, so the KeyA edit can only come back from
    // the keyboard.
    CreateDefaultImage(image);
    auto reloaded = std::async(std::launch::async, [&] { manager.ReloadOnArrival(); });
    ASSERT_EQ(reloaded.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The reload ran on the worker, so the image is read under the ImageLock.
    std::lock_guard<ImageLock> lock(imageLock);
    EXPECT_EQ(Entry(1, KeyA), Disabled);
    EXPECT_EQ(mirror.currentProfile.load(), 1);
}

TEST_F(ProfileSwitching, ReloadBuildsTheImageFromTheKeyboard)
{
    SetKeyboardActive(0);
    Entry(2, KeyA) = ToShift;
    image.macros = {Macro(1, u"m")};
    ASSERT_TRUE(manager.CommitImage(true));
    // After the commit, the image is wiped and its macros cleared, so that everything checked
    // below must come from the keyboard.
    CreateDefaultImage(image);
    image.macros.clear();
    manager.setModified(true);

    // With false, a successful reload clears the flag. It also writes the cache file and calls
    // storeCreated and then redraw.
    manager.ReloadFromDevice(false);

    EXPECT_EQ(image.body.entries[RecordIndex(2, KeyA)], ToShift);
    EXPECT_EQ(image.macros.size(), 1u);
    EXPECT_TRUE(fs::exists(manager.profileCachePath()));
    EXPECT_FALSE(manager.modified());
    EXPECT_TRUE(window.called("storeCreated"));
    EXPECT_TRUE(window.called("redraw"));
}

TEST_F(ProfileSwitching, ReloadOfARecordTheImageCannotNameKeepsItAndLeavesTheFlagClear)
{
    SetKeyboardActive(0);
    Entry(1, KeyA) = ToShift;
    ASSERT_TRUE(manager.CommitImage(true));
    // A table write cut short between two reports: byte 0 of the new record (02 01 02, Left
    // Shift) landed, bytes 1 and 2 of the old one did not change.
    const std::vector<uint8_t> table = KeyTable(1);
    const std::vector<uint8_t> factory = FactoryTable(1);
    size_t at = 0;
    // Key-table records here are three bytes each. The scan stops at the first one that differs
    // from the factory table, which is the committed KeyA record. For example, if the first two
    // records match, at goes 0, 3, 6 and stops at 6.
    while (at + 3 <= table.size() && std::equal(table.begin() + at, table.begin() + at + 3,
                                                factory.begin() + at))
        at += 3;
    ASSERT_LT(at, table.size());
    ASSERT_EQ(table[at], 0x02);
    // Overwrites that record in place, so the keyboard holds a record that no kind in the image
    // can name.
    ASSERT_TRUE(kb.emulator().writeArea(sim::Area::KeyTables, keyTableAddress(1) + at,
                                        {0x02, 0xB6, 0x00}));

    manager.ReloadFromDevice(false);

    // No kind names the record, so the image keeps it as it stands: the screen does not
    // differ from the keyboard, and an Apply of another key leaves it.
    EXPECT_EQ(Entry(1, KeyA).kind, kind::Disabled);
    // The image keeps the unknown record as it stands. The flag stays clear and the image stays
    // trusted.
    EXPECT_TRUE(HasKeptRecord(Entry(1, KeyA)));
    EXPECT_FALSE(manager.modified());
    EXPECT_TRUE(manager.imageTrusted());
    Entry(1, 0x30) = ToShift;
    manager.setModified(true);
    ASSERT_TRUE(manager.Apply());
    // The Apply of the 0x30 key leaves the unknown record's three bytes on the keyboard exactly as
    // they were.
    EXPECT_EQ(KeyTable(1)[at], 0x02);
    EXPECT_EQ(KeyTable(1)[at + 1], 0xB6);
    EXPECT_EQ(KeyTable(1)[at + 2], 0x00);
    manager.ReloadFromDevice(false);
    EXPECT_FALSE(manager.modified());
}

TEST_F(ProfileSwitching, FailedSnapshotLeavesTheDefaultImage)
{
    SetKeyboardActive(0);
    Entry(1, KeyA) = ToShift;
    image.macros = {Macro(1, u"m")};
    SetStringSlot(image, RecordIndex(1, 0x30), u"/usr/bin/true");
    manager.setModified(true);
    sim::Faults faults;
    // With every write refused, the snapshot fails.
    faults.failStatus = 1000;
    kb.emulator().setFaults(faults);

    manager.ReloadFromDevice(true);

    const ProfileBody defaults = DefaultProfileBody();
    // The whole body must equal DefaultProfileBody byte for byte, so the ToShift edit is gone. The
    // macros and the string slot are cleared as well, and no cache file is written.
    EXPECT_EQ(std::memcmp(&image.body, &defaults, sizeof defaults), 0);
    EXPECT_TRUE(image.macros.empty());
    EXPECT_EQ(image.stringTotal, 0u);
    EXPECT_FALSE(fs::exists(manager.profileCachePath()));
    EXPECT_TRUE(manager.modified()); // kept as asked
}

TEST_F(ProfileSwitching, ArrivalReloadTakesTheActiveProfileAndReadsTheLighting)
{
    SetKeyboardActive(2);
    mirror.currentProfile = 0;
    window.offersColourSets = true;

    manager.ReloadOnArrival();

    EXPECT_EQ(mirror.currentProfile.load(), 2);
    // The arrival reload creates the store and redraws first, then checks profile 2's button, then
    // reads the lighting with the device marked as detected, refreshes the panel and recomputes
    // the base flags, in that order.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"storeCreated", "redraw", "check 2",
                                        "readLighting detected", "refreshPanel", "baseFlags"}));
}

TEST_F(ProfileSwitching, BackupWritesTheImage)
{
    Entry(1, KeyA) = ToShift;
    const fs::path path = folder / "saved.orv";
    ASSERT_TRUE(manager.Backup(path));
    ProfileImage read;
    ASSERT_TRUE(LoadProfileFile(path, read));
    EXPECT_EQ(read.body.entries, image.body.entries);
    // A target inside a folder that does not exist makes Backup return false.
    EXPECT_FALSE(manager.Backup(folder / "no such folder" / "saved.orv"));
}

// After every switch, done or refused, the key view, the key settings dialog (both use the
// current profile) and Apply (the active profile) work on the same group.
struct SwitchCase {
    const char* name;
    // Written both as the keyboard's active profile and as the mirror's current profile before the
    // switch.
    int before;     // active and current before
    int chosen;     // the profile asked for
    bool byButton;  // a profile button, else the profile menu
    bool keyDialog; // the key settings dialog is open: the switch is refused
    bool refuseWrites;
    // The keyboard's active profile expected after the attempt. It differs from chosen when the
    // switch is refused or its write fails.
    int activeAfter;
};

class SwitchKeepsViewAndApplyTogether : public ProfileSwitching,
                                        public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchKeepsViewAndApplyTogether, CurrentProfileIsTheActiveOne)
{
    const SwitchCase& c = GetParam();
    SetKeyboardActive(c.before);
    mirror.currentProfile = c.before;
    window.keySettings = c.keyDialog;
    // Only the second report is answered, so the switch's write goes unanswered and the keyboard
    // is unplugged by the emulator.
    if (c.refuseWrites) {
        sim::Faults faults;
        faults.unplugAfter = 1; // the settings block is read, its write gets no answer
        kb.emulator().setFaults(faults);
    }

    if (c.byButton) {
        // A button press returns true only when the chosen profile ends up active.
        EXPECT_EQ(manager.PressProfileButton(c.chosen), c.activeAfter == c.chosen);
    } else {
        manager.ChooseProfileMenuItem(profile_menu::FirstProfileItem + c.chosen);
    }
    if (c.refuseWrites) {
        // Plugs the keyboard back in so that the checks and the Apply below can reach it.
        kb.plug();
        // The keyboard did not take the switch, and the user hears of it.
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{"<PROFILE_SWITCH_FAILED>"});
    }

    EXPECT_EQ(KeyboardActive(), c.activeAfter);
    // A failed write leaves the active profile unknown; whenever it is known, it is the one
    // the key view shows.
    const int known = mirror.activeProfileCache.load();
    // A refused write leaves the cache at -1. Otherwise the cache holds the profile that is
    // actually active, and the current profile must equal it.
    EXPECT_EQ(known, c.refuseWrites ? -1 : c.activeAfter);
    if (known >= 0) {
        EXPECT_EQ(mirror.currentProfile.load(), known);
    }
    if (c.activeAfter != c.chosen && c.byButton && known >= 0) {
        // The lighting shown went back to the active profile, and its button is checked.
        EXPECT_TRUE(window.called("check " + std::to_string(c.activeAfter)));
    }

    // An edit made where the key view now shows it reaches the keyboard with Apply.
    window.keySettings = false;
    WriteCacheFile();
    // The edit goes into the group the key view now shows. The snapshot below proves that Apply
    // wrote the same group.
    Entry(static_cast<size_t>(mirror.currentProfile.load()), KeyA) = Disabled;
    manager.setModified(true);
    ASSERT_TRUE(manager.Apply());
    manager.GetActiveProfile(); // the snapshot below needs it known
    EXPECT_EQ(KeyboardImage().body.entries[RecordIndex(
                  static_cast<size_t>(mirror.currentProfile.load()), KeyA)],
              Disabled);
}

INSTANTIATE_TEST_SUITE_P(
    Switch, SwitchKeepsViewAndApplyTogether,
    ::testing::Values(SwitchCase{"MenuSwitches", 0, 2, false, false, false, 2},
                      SwitchCase{"ButtonSwitches", 1, 0, true, false, false, 0},
                      SwitchCase{"ButtonRefusedByTheKeyDialog", 0, 1, true, true, false, 0},
                      SwitchCase{"MenuRefusedByTheKeyDialog", 2, 1, false, true, false, 2},
                      SwitchCase{"ButtonWhoseWriteFails", 0, 2, true, false, true, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProfileSwitching, YesWhoseApplyFailsKeepsTheEditsAndTheProfile)
{
    SetKeyboardActive(0);
    WriteCacheFile();
    Entry(0, KeyA) = Disabled;
    manager.setModified(true);
    prompter.answerNext(true);
    sim::Faults faults;
    // With every write refused, the Yes answer's Apply fails. The press returns false, the switch
    // is abandoned and the PROFILE_SWITCH_NOT_APPLIED text is shown.
    faults.failStatus = 1000; // every write refused
    kb.emulator().setFaults(faults);

    EXPECT_FALSE(manager.PressProfileButton(1));

    kb.emulator().setFaults({});
    EXPECT_TRUE(window.called("apply"));
    EXPECT_EQ(prompter.messages().back(), "<PROFILE_SWITCH_NOT_APPLIED>");
    EXPECT_EQ(KeyboardActive(), 0);
    EXPECT_TRUE(manager.modified());
    // The guard is cleared even on this failure path, so later switches are not blocked.
    EXPECT_FALSE(manager.switchGuard());
    EXPECT_EQ(Entry(0, KeyA), Disabled);
    EXPECT_EQ(mirror.currentProfile.load(), 0);
    // Applied again with the keyboard answering, the edit lands on the old profile.
    EXPECT_TRUE(manager.Apply());
    EXPECT_EQ(KeyboardImage().body.entries[RecordIndex(0, KeyA)], Disabled);
}

TEST_F(ProfileSwitching, ApplyWritesAllProfilesWhenTheCurrentOneIsNotTheActiveOne)
{
    SetKeyboardActive(0);
    WriteCacheFile();
    // The current profile is 2 while profile 0 is active. Apply must still write profile 2's edit,
    // so it writes all profiles rather than only the active one.
    mirror.currentProfile = 2; // shown while the keyboard switched behind the window's back
    Entry(2, KeyA) = Disabled;
    manager.setModified(true);

    EXPECT_TRUE(manager.Apply());

    EXPECT_FALSE(manager.modified());
    EXPECT_EQ(KeyboardImage().body.entries[RecordIndex(2, KeyA)], Disabled);
}

TEST_F(ProfileSwitching, RestoreWhoseWriteFailsKeepsTheFlagTellsAndAppliesAllProfilesLater)
{
    SetKeyboardActive(0);
    WriteCacheFile();
    ProfileImage file;
    CreateDefaultImage(file);
    file.body.entries[RecordIndex(1, KeyA)] = ToShift;
    const fs::path path = folder / "backup.orv";
    ASSERT_TRUE(WriteProfileFile(path, file));
    sim::Faults faults;
    faults.failStatus = 1000;
    kb.emulator().setFaults(faults);

    bool written = true;
    // Restore returns true because the file itself was good. written is set to false because the
    // keyboard refused it.
    EXPECT_TRUE(manager.Restore(path, &written));

    kb.emulator().setFaults({});
    EXPECT_FALSE(written);
    EXPECT_FALSE(prompter.messages().empty()); // the failed part is named
    // The flag stays set, so a later Apply retries the whole restored image.
    EXPECT_TRUE(manager.modified());
    EXPECT_EQ(Entry(1, KeyA), ToShift);
    // Profile 1 is not the active one, yet the retry writes it.
    EXPECT_TRUE(manager.Apply());
    EXPECT_FALSE(manager.modified());
    EXPECT_EQ(KeyboardImage().body.entries[RecordIndex(1, KeyA)], ToShift);
}

// No discards the edits: the image goes back to what the keyboard holds, even when the cache
// file is ahead of it after a failed Apply, and even when the keyboard left while asking.
TEST_F(ProfileSwitching, NoGoesBackToWhatTheKeyboardHolds)
{
    struct Row {
        const char* name;
        bool failedApplyFirst;
        bool keyboardGone;
    };
    const Row rows[] = {{"AfterAFailedApply", true, false}, {"KeyboardGone", false, true}};
    // Each row starts from the same state: plugged in, profile 0 active, a default image, and a
    // cache file made equal to the keyboard by the reload.
    for (const Row& row : rows) {
        kb.plug();
        SetKeyboardActive(0);
        CreateDefaultImage(image);
        image.macros.clear();
        WriteCacheFile();
        manager.ReloadFromDevice(false); // the cache file is the keyboard's again
        Entry(0, KeyA) = Disabled;
        manager.setModified(true);
        if (row.failedApplyFirst) {
            sim::Faults faults;
            faults.failStatus = 1000;
            kb.emulator().setFaults(faults);
            // A failed Apply may already have saved the edit to the cache file. No must still
            // restore what the keyboard holds, not the cache file.
            ASSERT_FALSE(manager.Apply()) << row.name;
            kb.emulator().setFaults({});
        }
        if (row.keyboardGone) {
            kb.unplug();
            // With the cache at -1, the No path cannot rely on a known active profile, and it must
            // still discard the edit.
            mirror.activeProfileCache = -1; // as the presence handler does
        }
        prompter.answerNext(false);

        manager.SelectProfile(1);

        EXPECT_FALSE(manager.modified()) << row.name;
        // In both rows the edit is gone, the flag is clear and table 0 was never written.
        EXPECT_EQ(Entry(0, KeyA), KeyEntry{}) << row.name;
        EXPECT_EQ(KeyTable(0), FactoryTable(0)) << row.name;
    }
}

// The macro area is shared: when a macro goes, the others move up, and every profile's keys
// that play one must follow, not only the active profile's.
TEST_F(ProfileSwitching, ApplyRewritesTheOtherProfilesWhenTheirMacrosMove)
{
    SetKeyboardActive(0);
    WriteCacheFile();
    image.macros = {Macro(1, u"one"), Macro(2, u"two")};
    // The third field is the macro's id, as the check at the end compares it with the keyboard
    // macro's id.
    Entry(1, KeyA) = {kind::Macro, 0, 2, 0, 0}; // profile 1 plays "two", the second macro
    ASSERT_TRUE(manager.CommitImage(true).ok());
    const std::vector<uint8_t> before = KeyTable(1);

    image.macros = {Macro(2, u"two")}; // "one" deleted in the key settings: "two" is first now
    manager.setModified(true);
    ASSERT_TRUE(manager.Apply());

    // Table 1 changes even though profile 0 is active. Apply rewrote profile 1's macro key to
    // follow the macro that moved up.
    EXPECT_NE(KeyTable(1), before);
    const ProfileImage keyboard = KeyboardImage();
    ASSERT_EQ(keyboard.macros.size(), 1u);
    const KeyEntry played = keyboard.body.entries[RecordIndex(1, KeyA)];
    EXPECT_EQ(played.kind, kind::Macro);
    // The macro key now names the id of the single macro left on the keyboard.
    EXPECT_EQ(played.value, keyboard.macros[0].id);
}

// Every box waits for the user, so none may be shown while the ImageLock, the CommitLock or
// the link's sequence is held: another thread (the window's, a page switch) would block on it
// for as long as the box is open. Looked at from another thread while each box is "open".
class BoxesWithoutLocks : public ProfileSwitching {
protected:
    void SetUp() override
    {
        ProfileSwitching::SetUp();
        // Every box shown runs this probe. It tries each lock from another thread, because only a
        // different thread shows whether the window's thread would block. Each lock that is taken
        // is released at once.
        prompter.setOnShow([this](const std::string& text) {
            auto free = std::async(std::launch::async, [this] {
                std::string held;
                if (!imageLock.try_lock()) {
                    held += " ImageLock";
                } else {
                    imageLock.unlock();
                }
                if (!commitLock.try_lock()) {
                    held += " CommitLock";
                } else {
                    commitLock.unlock();
                }
                // The sequence lock returned here is released when the temporary goes away. A lock
                // that is not owned means another holder has it.
                if (!link.tryLockSequence().owns_lock()) {
                    held += " sequence";
                }
                return held;
            });
            // Waiting on the probe keeps the box "open" until the check is done. Any lock found
            // held is recorded with the box's text.
            const std::string held = free.get();
            if (!held.empty()) {
                heldDuring.push_back(text + " with" + held);
            }
        });
    }
    std::vector<std::string> heldDuring;
};

TEST_F(BoxesWithoutLocks, ApplyDecidesUnderTheLocksAndShowsAfterThem)
{
    struct Case {
        const char* name;
        unsigned capacity; // 0: room for everything
        const char* faults;
        const char* message;
    };
    image.macros = {Macro(1, u"a long macro name"), Macro(2, u"another long name")};
    const MacroAreaSize sizes = MacroAreaSizes(image.macros);
    // withoutNames is the macro area size the two macros need when their names are dropped. One
    // byte less cannot hold them at all; exactly that size holds them only without names.
    const unsigned withoutNames = static_cast<unsigned>(sizes.withoutNames);
    const Case cases[] = {
        {"too long", withoutNames - 1, "", "<EXTRA_MACRO_TOO_LONG>"},
        {"names dropped", withoutNames, "", "<EXTRA_PROFILE_SPACE_TIGHT>"},
        {"macro area refused", 0, "status-ff@10", "<WRITE_FAILED_MACRO_AREA>"},
        {"not stored", 0, "drop-write@8", "<WRITE_FAILED_VERIFY>"},
    };
    SetKeyboardActive(0);
    WriteCacheFile();
    // Each case writes a different key code, so every Apply changes a byte and is really sent.
    uint16_t target = 0x004; // a different key each time, so that every write changes a byte
    for (const Case& c : cases) {
        // A capacity of 0 stands for "room for everything", which is 16384 here.
        mirror.macroCapacity = c.capacity != 0 ? c.capacity : 16384;
        sim::Faults faults;
        faults.rules = *sim::ParseFaultRules(c.faults, nullptr);
        kb.emulator().setFaults(faults);
        const size_t before = prompter.messages().size();
        Entry(0, KeyA) = {kind::KeyOrMouse, 0, target++, 0, 0};
        manager.setModified(true);

        auto applied = std::async(std::launch::async, [&] { return manager.Apply(); });
        ASSERT_EQ(applied.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
        const bool ok = applied.get();
        kb.emulator().setFaults({});

        const auto messages = prompter.messages();
        ASSERT_EQ(messages.size(), before + 1) << c.name;
        EXPECT_EQ(messages.back(), c.message) << c.name;
        // Of the four cases, only "names dropped" succeeds. It still shows a warning, and the flag
        // is cleared only on success.
        EXPECT_EQ(ok, std::string(c.name) == "names dropped") << c.name;
        EXPECT_EQ(manager.modified(), !ok) << c.name;
    }
    EXPECT_EQ(heldDuring, std::vector<std::string>{});
}

TEST_F(BoxesWithoutLocks, RestoreThatTheKeyboardRefusesSaysSoAndKeepsTheFlag)
{
    SetKeyboardActive(0);
    ProfileImage file;
    CreateDefaultImage(file);
    file.body.entries[RecordIndex(1, KeyA)] = ToShift;
    file.macros = {Macro(1, u"one")};
    const fs::path path = folder / "backup.orv";
    ASSERT_TRUE(WriteProfileFile(path, file));
    sim::Faults faults;
    faults.rules = *sim::ParseFaultRules("status-ff@10", nullptr);
    kb.emulator().setFaults(faults);

    bool written = true;
    EXPECT_TRUE(manager.Restore(path, &written));
    kb.emulator().setFaults({});

    EXPECT_FALSE(written);
    // lastWrite names the step that failed. The message shown matches that step.
    EXPECT_EQ(manager.lastWrite().failed, WriteStep::MacroArea);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"<WRITE_FAILED_MACRO_AREA>"});
    EXPECT_TRUE(manager.modified());
    // The macro area was refused before any key table was written, so no table points at macros
    // the keyboard never took.
    EXPECT_EQ(KeyTable(1), FactoryTable(1)); // no table points at the refused macros
    EXPECT_EQ(heldDuring, std::vector<std::string>{});
}

// A snapshot that fails at arrival leaves an image that did not come from the keyboard; the
// user is told, and Apply asks before writing it over the keyboard's keys and macros.
TEST_F(BoxesWithoutLocks, AnImageNotReadFromTheKeyboardIsAppliedOnlyWhenConfirmed)
{
    SetKeyboardActive(0);
    sim::Faults faults;
    faults.rules = *sim::ParseFaultRules("status-ff@9", nullptr);
    kb.emulator().setFaults(faults);
    // The snapshot fails partway through, so the image did not come from the keyboard. The
    // SNAPSHOT_FAILED message is shown and the image is marked untrusted.
    manager.ReloadFromDevice(false);
    kb.emulator().setFaults({});
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"<SNAPSHOT_FAILED>"});
    EXPECT_FALSE(manager.imageTrusted());

    Entry(0, KeyA) = Disabled;
    manager.setModified(true);
    const unsigned reports = kb.emulator().reportsSeen();
    prompter.answerNext(false);
    // Answering No to the confirmation sends nothing, keeps the flag set and makes Apply return
    // false.
    EXPECT_FALSE(manager.Apply());
    EXPECT_EQ(kb.emulator().reportsSeen(), reports);
    EXPECT_TRUE(manager.modified());
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].text, "<SNAPSHOT_APPLY_CONFIRM>");
    EXPECT_TRUE(prompter.questions()[0].defaultNo);

    prompter.answerNext(true);
    WriteCacheFile();
    // Answering Yes writes the image, and the image is trusted from then on.
    EXPECT_TRUE(manager.Apply());
    EXPECT_TRUE(manager.imageTrusted());
    EXPECT_EQ(KeyboardImage().body.entries[RecordIndex(0, KeyA)], Disabled);
    EXPECT_EQ(heldDuring, std::vector<std::string>{});

    // A good reload trusts the image again without asking.
    manager.ReloadFromDevice(false);
    EXPECT_TRUE(manager.imageTrusted());
}

TEST_F(BoxesWithoutLocks, AFailedSnapshotKeepsWhatTheLastGoodOneRead)
{
    SetKeyboardActive(0);
    Entry(2, KeyA) = ToShift;
    image.macros = {Macro(1, u"m")};
    ASSERT_TRUE(manager.CommitImage(true));
    // A good reload first, so that there is a last good snapshot to fall back on.
    manager.ReloadFromDevice(false);
    ASSERT_TRUE(manager.imageTrusted());
    CreateDefaultImage(image);
    image.macros.clear();

    sim::Faults faults;
    faults.rules = *sim::ParseFaultRules("status-ff@15", nullptr);
    kb.emulator().setFaults(faults);
    // The snapshot fails partway through.
    manager.ReloadFromDevice(false);
    kb.emulator().setFaults({});

    EXPECT_FALSE(manager.imageTrusted());
    // The image falls back to what the last good snapshot read, namely the profile 2 edit and one
    // macro, not to the wiped image. It stays untrusted.
    EXPECT_EQ(image.body.entries[RecordIndex(2, KeyA)], ToShift);
    EXPECT_EQ(image.macros.size(), 1u);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"<SNAPSHOT_FAILED>"});
}

} // namespace
} // namespace hx1
