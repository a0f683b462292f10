// The process-wide profile state and what changes it: the active profile, switching with the
// question about unapplied changes, the profile menu, rebuilding the image from the keyboard,
// committing it to the keyboard, Apply, backup, restore and the Default button.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "profiles/key_configuration.h"
#include "profiles/profile_image.h"
#include "shell/paths.h"

namespace hx1 {

class DeviceLink;
struct ConfigMirror;
class Prompter;
class Texts;
class ProfileManager;
struct ProfileMenu;

/// What the profile operations need from the windows and the lighting panel. The GUI
/// implements it; the command-line tool and tests use the defaults (no windows open, nothing
/// to redraw, Apply run directly) or script it.
///
/// Hooks marked "any thread" are called on the thread that runs the operation; Apply and the
/// arrival reload run on a worker while the window shows that it is busy, so the GUI hands
/// what it draws over to the window thread.
class ProfileWindow {
public:
    virtual ~ProfileWindow() = default;

    /// Whether the key settings dialog is open.
    virtual bool keySettingsOpen() const { return false; }
    /// Whether the profile dialog is open, and whether it holds unapplied changes.
    virtual bool profileDialogOpen() const { return false; }
    virtual bool profileDialogModified() const { return false; }
    /// The profile dialog checks the row of `index` (-1: none) and clears its modified flag.
    virtual void markProfileDialogRow(int /*index*/) {}

    /// Runs Apply (button 1006), returns when it is done and tells whether it succeeded
    /// (nothing to apply counts as success). The GUI runs `ProfileManager::Apply` on the
    /// window's worker while the window shows the busy picture.
    virtual bool runApply(ProfileManager& manager);

    /// Redraws the key buttons from the active profile's key entries. Called with the
    /// ImageLock held (any thread): read the image, do not take the lock again.
    virtual void redrawKeyButtons() {}
    /// The profile menu was rebuilt (`create`: the first build). Any thread.
    virtual void profileMenuBuilt(const ProfileMenu& /*menu*/, bool /*create*/) {}
    /// Checks profile button 1135 + index and unchecks the other two: the profile the window
    /// shows and edits. Any thread.
    virtual void checkProfileButton(int /*index*/) {}
    /// The keyboard took a switch to profile `index` (0..2) and read it back, whoever asked
    /// for it. Any thread, with the link's sequence held: it must return at once.
    virtual void activeProfileSwitched(int /*index*/) {}

    // The lighting panel, as profile switches and the keyboard's arrival drive it.
    /// `readLightingState`; `deviceDetected` also refills the colour sets. Any thread.
    virtual void readLightingState(bool /*deviceDetected*/) {}
    /// Whether the keyboard lists user colours per key (effect code 20).
    virtual bool colourSetsOffered() const { return false; }
    /// Refills the colour-set list and loads the current set.
    virtual void reloadColourSets() {}
    /// Refreshes the effect list and the lighting panel (and, after the arrival, the language
    /// texts and skin positions). Any thread.
    virtual void refreshLightingPanel() {}
    virtual bool lightingView() const { return false; }
    /// Turns the lighting view off.
    virtual void leaveLightingView() {}
    /// `resetLighting`.
    virtual void resetLighting() {}
    /// Recomputes the base-colour flags of all keys.
    virtual void recomputeBaseFlags() {}

    /// The profile store folder was just created: seed the user colour files.
    virtual void profileStoreCreated() {}
};

/// Commands of the profile menu.
namespace profile_menu {
inline constexpr int DefaultItem = 9000;
inline constexpr int FirstProfileItem = 9001;
inline constexpr int LastItem = 9200;
} // namespace profile_menu

/// The profile menu as the window shows it: item 9000, a separator, 9001..9003; one item
/// checked by position; and the caption and tooltip of the profile button 1005.
struct ProfileMenu {
    struct Item {
        int command = 0; // 0 for the separator
        std::string text;
        bool separator = false;
    };
    std::vector<Item> items;
    int checkedPosition = 0;
    std::string caption;
    std::string tooltip;
};

/// The menu for an active profile (-1 when unknown). Every profile item shows the file name
/// of the profile cache, the same file for all three.
ProfileMenu MakeProfileMenu(int activeProfile, const std::filesystem::path& profileCache,
                            const Texts& texts);

/// Commands of menu 144 and their language keys.
struct MenuText {
    int command;
    const char* key;
};
inline constexpr MenuText Menu144Texts[] = {
    {32776, "MENU_1"}, // restore
    {32777, "MENU_2"}, // backup
    {32773, "MENU_3"},
    {32779, "MENU_4"},
};
/// The text of a menu 144 command; empty for a command the menu does not hold.
std::string Menu144Text(int command, const Texts& texts);

/// Everything the profile operations share. One per process, made at start-up; the locks,
/// image, committed image and mirror outlive it.
///
/// Locks: the ImageLock guards the image, the CommitLock the committed image; when both are
/// needed the ImageLock is taken first. Nothing here holds a lock while it asks a question.
class ProfileManager {
public:
    ProfileManager(DeviceLink& link, ConfigMirror& mirror, ProfileImage& image,
                   CommittedImage& committed, ImageLock& imageLock, CommitLock& commitLock,
                   UserPaths paths, Prompter& prompter, const Texts& texts, ProfileWindow& window);
    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;

    // --- The main window's modified flag ---------------------------------------------------
    bool modified() const { return m_modified.load(); }
    /// Sets or clears the flag; the observer hears every change (on the caller's thread).
    void setModified(bool on);
    /// Called with the new value whenever the flag changes (it enables the Apply button).
    void setModifiedObserver(std::function<void(bool)> observer);

    /// Set while the unapplied-changes question of SelectProfile is on screen.
    bool switchGuard() const { return m_switchGuard.load(); }

    /// The program ends: from now on no answer to a question discards the edits or writes
    /// them (the boxes then close with their defaults); the exit keeps them in the recovery
    /// file instead. Any thread.
    void setEnding() { m_ending = true; }
    bool ending() const { return m_ending.load(); }

    // --- Active profile ----------------------------------------------------------------------
    /// The cached active profile; when unknown, reads the settings block and caches byte 10.
    /// -1 when the read fails or byte 10 is not a profile index 0..2 (the cache stays -1).
    int GetActiveProfile();
    /// Writes `index` (0..2) into byte 10 of the settings block as just read. Negative or
    /// larger indices change nothing. The cache becomes the index when the write succeeds,
    /// -1 when it fails; a failed read leaves everything as it was. The block is read back
    /// after the write; byte 10 other than `index` gives `result::Mismatch`. Returns the
    /// write's device result (0 for an ignored index or a failed read).
    int SetActiveProfile(int index);

    /// Switches to a profile (-1 = command 9000: no switch, but the question and the redraw
    /// still run). False when the key settings dialog is open ("PROFILE_SEELCT_PROMPT2") or
    /// when the user chose to apply first and the Apply failed ("PROFILE_SWITCH_NOT_APPLIED";
    /// nothing switched, the flag stays set). Afterwards, switched or not, the current
    /// profile is the active one whenever that is known, so the key view, the key settings
    /// dialog and Apply all work on the same group.
    bool SelectProfile(int index);
    /// A profile button (index 0..2): current profile, lighting read, colour sets, lighting
    /// view off; then the switch unless the profile is already active. True when the profile
    /// is the active one afterwards (the button is then checked). A refused or failed switch
    /// brings the current profile, its lighting and the checked button back to the active
    /// profile.
    bool PressProfileButton(int index);
    /// Makes the active profile (when known) the current one: the key view is redrawn and,
    /// when it changed, its button checked and its lighting read. Returns the active profile.
    int FollowActiveProfile();
    /// A profile menu command 9000..9200: SelectProfile(command - 9001).
    bool ChooseProfileMenuItem(int command);

    /// Rebuilds the menu model (may read the keyboard) and hands it to the window.
    ProfileMenu BuildProfileMenu(bool create);

    // --- The image and the keyboard ----------------------------------------------------------
    /// Rebuilds the image from the keyboard: snapshot to the cache file and load it. When the
    /// active profile is unknown, the snapshot fails or the file does not load, the image
    /// (the default image, or the cache file of the last good snapshot when it loads) is
    /// marked as not read from the keyboard and "SNAPSHOT_FAILED" is shown once the locks are
    /// released. Clears the modified flag unless `keepModified`; sets it when the keyboard
    /// holds records the image cannot express, so the screen shows what Apply would write.
    /// Any thread.
    void ReloadFromDevice(bool keepModified);
    /// Copies the image into the committed image and writes it to the keyboard (the active
    /// profile's key table, or all three), read back and compared; a table or macro area the
    /// keyboard already holds is not sent again. Shows nothing: the caller
    /// passes the result to `ReportWriteResult` after releasing its locks. Call with the
    /// ImageLock held. Any thread.
    WriteResult CommitImage(bool allProfiles);
    /// Apply (button 1006): with the modified flag set, saves the cache file and commits,
    /// under the ImageLock, the macro area and the key tables of the profiles whose records,
    /// or the positions of the macros their keys play, changed since the image last matched
    /// the keyboard (all three when that is not known); the flag is cleared when both
    /// succeed. A write that fails part-way is undone (`WriteKeyConfiguration`). A failed
    /// write is told to the user after the locks are released. When the image was not read
    /// from the keyboard or a file, asks "SNAPSHOT_APPLY_CONFIRM" first (No: nothing is
    /// written, false). True when there was nothing to apply or everything succeeded. The
    /// outcome of the last write is `lastWrite()`. Any thread.
    bool Apply();
    /// The result of the last key-configuration write (Apply, Restore, CommitImage).
    WriteResult lastWrite() const;
    /// Whether the image came from the keyboard or a file (false after a failed snapshot
    /// until the user confirmed an Apply, restored a file or a reload succeeded).
    bool imageTrusted() const { return m_imageTrusted.load(); }
    /// The reload when the keyboard arrives ("PROF"), or when another program changed it:
    /// ReloadFromDevice(false), which reads the active profile from the keyboard; that profile
    /// becomes the current profile before the key view is drawn, and its button is checked, the
    /// lighting read with the colour sets, the panel refresh, and the base-colour flags. Any
    /// thread.
    /// With the modified flag set it first asks "PROFILE_RELOAD_PROMPT", as a switch asks:
    /// Yes applies the edits (to the profiles they were made in) and then reloads, No
    /// discards them by the reload. When the Apply fails, or the program is ending, nothing
    /// is reloaded: the edits and the flag stay, and only the active profile is read again
    /// and shown.
    void ReloadOnArrival();

    /// The exit that does not ask: writes the image to the recovery file (a profile file,
    /// through a temporary file) when the modified flag is set; otherwise nothing is written.
    /// Call once no device work runs. False when the file could not be written.
    bool SaveRecovery();
    /// The start after such an exit: when the recovery file exists, asks
    /// "RECOVERY_PROMPT". Yes puts its edits into the image, sets the flag and applies them
    /// (a failed Apply keeps them on screen with the flag); No deletes the file. A file that
    /// cannot be read or is not a valid profile file is told ("RECOVERY_UNREADABLE") and set
    /// aside as `UserPaths::unreadableRecoveryFile`. Asks, so the caller holds no lock. Any
    /// thread.
    void OfferRecovery();

    /// Makes sure the profile store exists; a newly made one gets its colour files through
    /// the window hook. True when the folder exists afterwards.
    bool EnsureProfileStore();
    const std::filesystem::path& profileCachePath() const { return m_cachePath; }

    /// Backup (32777): writes the image to `path` under the ImageLock. False when the file
    /// could not be written (the caller tells the user; the firmware updater has its own text).
    bool Backup(const std::filesystem::path& path);
    /// Restore (32776): validates `path`; a valid file replaces the image, is saved to the
    /// cache file and written to all three profiles (read back and compared). When the
    /// keyboard did not take it, the failed part is told to the user, the modified flag is
    /// set (the image differs from the keyboard) and the next Apply writes all three
    /// profiles; otherwise the flag is cleared. An invalid file, or one that does not load,
    /// gets "MAIN_PROMPT_INPORT" and the image is untouched.
    /// Returns true when the file was loaded; `committed` (optional) tells whether the
    /// keyboard took it.
    bool Restore(const std::filesystem::path& path, bool* committed = nullptr);
    /// Default (1138): asks "MAIN_PROMPT_DEFAULT"; on Yes clears the records of the shown
    /// keys (`shownEntryCodes`: the 104 key buttons and the nine G keys of the shown page) of
    /// the active profile, sets the flag, resets the lighting when the lighting view is on,
    /// and runs Apply. False when the answer was No or the active profile is unknown.
    bool Default(std::span<const uint16_t> shownEntryCodes);

    DeviceLink& link() { return m_link; }
    ConfigMirror& mirror() { return m_mirror; }
    /// Where the operations tell the user; the GUI's tells one failure of one item of device
    /// work once.
    Prompter& prompter() { return m_prompter; }
    ImageLock& imageLock() { return m_imageLock; }
    ProfileImage& image() { return m_image; }

private:
    /// ReloadFromDevice; with `showActive` the active profile becomes the current one before
    /// the key view is redrawn. Returns the active profile as read from the keyboard (-1).
    int ReloadImage(bool keepModified, bool showActive);
    /// Empties the image and loads the cache file, or builds the default image (false).
    /// ImageLock held.
    bool ReplaceWithCacheFile(bool snapshotOk);
    /// The No of the switch question: the image goes back to what the keyboard holds (the
    /// cache file, or a new snapshot when the cache file is ahead of the keyboard) and the
    /// flag is cleared.
    void DiscardEdits();
    /// Before a reload replaces the image: true when nothing is pending or the user's answer
    /// settled it (applied, or to be discarded by the reload); false when the edits stay.
    bool SettleEditsBeforeReload();
    /// Tells the user when the keyboard did not take the switch to `index` (0..2); true then.
    bool switchRefused(int written, int index);
    /// After a save of the cache file and a commit: the cache file is ahead of the keyboard
    /// when it was saved and the commit failed, and matches it again after a commit.
    void cacheWritten(bool saved, bool committed);
    /// CommitImage for a list of profiles. ImageLock held.
    WriteResult CommitProfiles(const std::vector<int>& profiles);
    /// The profiles whose key tables differ from what the keyboard last held, as far as the
    /// image tells (all three when that is not known). ImageLock held.
    std::vector<int> ChangedProfiles() const;
    /// After a write: the image as the keyboard now holds it, or unknown. ImageLock held.
    void keyboardWritten(const WriteResult& written);
    /// The image matches the keyboard (true) or nothing is known of it. ImageLock held.
    void setKeyboardImage(bool matches);

    DeviceLink& m_link;
    ConfigMirror& m_mirror;
    ProfileImage& m_image;
    CommittedImage& m_committed;
    ImageLock& m_imageLock;
    CommitLock& m_commitLock;
    UserPaths m_paths;
    std::filesystem::path m_cachePath;
    Prompter& m_prompter;
    const Texts& m_texts;
    ProfileWindow& m_window;

    std::atomic<bool> m_modified{false};
    std::atomic<bool> m_switchGuard{false};
    std::atomic<bool> m_ending{false};
    /// The cache file holds a configuration the keyboard did not take.
    std::atomic<bool> m_cacheAhead{false};
    std::atomic<bool> m_imageTrusted{true};
    /// The active profile last told to the window; a read that finds another one (a switch
    /// made by another program) is told as a switch too.
    std::atomic<int> m_reportedActive{-1};
    /// The key entries and macro ids the keyboard held when the image last matched it; null
    /// when unknown (nothing read yet, a failed snapshot, a write left half-done). ImageLock.
    struct KeyboardImage {
        ProfileBody body;
        std::vector<uint16_t> macroIds;
    };
    std::unique_ptr<KeyboardImage> m_keyboardImage;
    mutable std::mutex m_resultLock;
    WriteResult m_lastWrite;
    std::mutex m_observerLock;
    std::function<void(bool)> m_modifiedObserver;
};

} // namespace hx1
