#include "profiles/profile_manager.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "device/commands.h"
#include "device/memory_map.h"
#include "lang/texts.h"
#include "profiles/key_configuration.h"
#include "profiles/profile_file.h"
#include "shell/atomic_file.h"
#include "shell/prompter.h"

namespace hx1 {
namespace {

std::vector<uint16_t> IdsOf(const MacroList& macros)
{
    std::vector<uint16_t> ids;
    ids.reserve(macros.size());
    for (const MacroRecord& macro : macros) {
        ids.push_back(macro.id);
    }
    return ids;
}

} // namespace

bool ProfileWindow::runApply(ProfileManager& manager)
{
    return manager.Apply();
}

ProfileMenu MakeProfileMenu(int activeProfile, const std::filesystem::path& profileCache,
                            const Texts& texts)
{
    ProfileMenu menu;
    menu.items.push_back({profile_menu::DefaultItem, texts.text("DEFAULT_PROFILE_NAME"), false});
    menu.items.push_back({0, std::string(), true});
    for (int i = 0; i < ProfileCount; ++i) {
        menu.items.push_back(
            {profile_menu::FirstProfileItem + i, profileCache.stem().string(), false});
    }
    // Positions count the separator: profile 0 is position 2.
    const bool known = activeProfile >= 0 && activeProfile <= MaxProfileIndex;
    menu.checkedPosition = known ? activeProfile + 2 : 0;
    menu.caption = menu.items[static_cast<size_t>(menu.checkedPosition)].text;
    menu.tooltip = texts.text("PROFILE_TIP") + menu.caption;
    return menu;
}

std::string Menu144Text(int command, const Texts& texts)
{
    for (const MenuText& entry : Menu144Texts) {
        if (entry.command == command) {
            return texts.text(entry.key);
        }
    }
    return std::string();
}

ProfileManager::ProfileManager(DeviceLink& link, ConfigMirror& mirror, ProfileImage& image,
                               CommittedImage& committed, ImageLock& imageLock,
                               CommitLock& commitLock, UserPaths paths, Prompter& prompter,
                               const Texts& texts, ProfileWindow& window)
    : m_link(link), m_mirror(mirror), m_image(image), m_committed(committed),
      m_imageLock(imageLock), m_commitLock(commitLock), m_paths(std::move(paths)),
      m_cachePath(m_paths.profileCacheFile()), m_prompter(prompter), m_texts(texts),
      m_window(window)
{
}

void ProfileManager::setModified(bool on)
{
    const bool before = m_modified.exchange(on);
    if (before == on) {
        return;
    }
    std::function<void(bool)> observer;
    {
        std::lock_guard<std::mutex> lock(m_observerLock);
        observer = m_modifiedObserver;
    }
    if (observer) {
        observer(on);
    }
}

void ProfileManager::setModifiedObserver(std::function<void(bool)> observer)
{
    std::lock_guard<std::mutex> lock(m_observerLock);
    m_modifiedObserver = std::move(observer);
}

int ProfileManager::GetActiveProfile()
{
    const int cached = m_mirror.activeProfileCache.load();
    if (cached >= 0 && cached <= MaxProfileIndex) {
        return cached;
    }
    SettingsBlock block{};
    if (ReadSettingsBlock(m_link, block.data()) != 1) {
        return -1;
    }
    // Byte 10 comes from the keyboard; anything but 0..2 would index past the three
    // profiles (menu positions, key groups), so it counts as unknown.
    const int active = block[settings_block::ActiveProfile];
    if (active > MaxProfileIndex) {
        m_mirror.activeProfileCache = -1;
        return -1;
    }
    m_mirror.activeProfileCache = active;
    if (m_reportedActive.exchange(active) != active) {
        m_window.activeProfileSwitched(active);
    }
    return active;
}

int ProfileManager::SetActiveProfile(int index)
{
    if (index < 0 || index > MaxProfileIndex) {
        return 0;
    }
    // Nothing else may write the block between the read and the write back.
    auto sequence = m_link.lockSequence();
    SettingsBlock block{};
    if (ReadSettingsBlock(m_link, block.data()) != 1) {
        return 0;
    }
    block[settings_block::ActiveProfile] = static_cast<uint8_t>(index);
    int rc = WriteSettingsBlock(m_link, block.data());
    if (rc == result::Success) {
        // An acknowledged write is not yet a stored one: the byte is read back.
        SettingsBlock back{};
        rc = ReadSettingsBlock(m_link, back.data());
        if (rc == result::Success && back[settings_block::ActiveProfile] != index) {
            rc = result::Mismatch;
        }
    }
    m_mirror.activeProfileCache = rc == result::Success ? index : -1;
    if (rc == result::Success) {
        m_reportedActive = index;
        m_window.activeProfileSwitched(index);
    }
    return rc;
}

bool ProfileManager::SelectProfile(int index)
{
    if (index >= ProfileCount) {
        index = 0;
    }
    if (m_window.keySettingsOpen()) {
        m_prompter.message(m_texts.text("PROFILE_SEELCT_PROMPT2"));
        return false;
    }

    if (m_window.profileDialogModified() || modified()) {
        // The question is modal, but the tray menu can choose a profile while it is open;
        // that second choice switches without asking again.
        if (!m_switchGuard.exchange(true)) {
            const bool yes = m_prompter.askYesNo(m_texts.text("PROFILE_SELECT_PROMPT"), true);
            if (yes) {
                // The changes go to the keyboard under the old profile, and only once they
                // are there does the keyboard switch: switching after a failed Apply would
                // leave the edits behind under a profile the user no longer sees.
                if (!m_window.runApply(*this)) {
                    m_switchGuard = false;
                    m_prompter.message(m_texts.text("PROFILE_SWITCH_NOT_APPLIED"));
                    FollowActiveProfile();
                    BuildProfileMenu(false);
                    return false;
                }
            } else if (m_ending.load()) {
                // The box closed because the program ends: the exit keeps the edits.
                m_switchGuard = false;
                return false;
            } else {
                DiscardEdits();
            }
        }
        m_switchGuard = false;
        switchRefused(SetActiveProfile(index), index);
    } else {
        switchRefused(SetActiveProfile(index), index);
        if (m_window.profileDialogOpen()) {
            m_window.markProfileDialogRow(index);
        }
    }

    FollowActiveProfile();
    BuildProfileMenu(false);
    return true;
}

void ProfileManager::DiscardEdits()
{
    // After a write that failed half-way the cache file holds what was meant for the
    // keyboard, not what it holds: then only the keyboard itself tells what to go back to.
    if (m_cacheAhead.load()) {
        ReloadFromDevice(false);
        return;
    }
    // The cache file is the keyboard as last read or written, whether or not the keyboard
    // still answers (it may have gone while the question was open).
    setModified(false);
    std::lock_guard<ImageLock> lock(m_imageLock);
    if (!ReplaceWithCacheFile(true)) {
        m_imageTrusted = false; // the default image stands in
    }
}

bool ProfileManager::switchRefused(int written, int index)
{
    if (index < 0 || index > MaxProfileIndex || written == 1) {
        return false;
    }
    m_prompter.message(m_texts.text("PROFILE_SWITCH_FAILED"));
    return true;
}

int ProfileManager::FollowActiveProfile()
{
    const int active = GetActiveProfile();
    // The key view shows the active profile's group, which is the group Apply writes.
    const bool changed = active >= 0 && m_mirror.currentProfile.exchange(active) != active;
    {
        std::lock_guard<ImageLock> lock(m_imageLock);
        m_window.redrawKeyButtons();
    }
    if (changed) {
        m_window.checkProfileButton(active);
        m_window.readLightingState(false);
        if (m_window.colourSetsOffered()) {
            m_window.reloadColourSets();
        }
        m_window.refreshLightingPanel();
    }
    return active;
}

bool ProfileManager::PressProfileButton(int index)
{
    if (index < 0 || index > MaxProfileIndex) {
        return false;
    }
    // The button shows its profile's lighting even when the switch is then refused.
    m_mirror.currentProfile = index;
    m_window.readLightingState(false);
    if (m_window.colourSetsOffered()) {
        m_window.reloadColourSets();
    }
    m_window.refreshLightingPanel();
    if (m_window.lightingView()) {
        m_window.leaveLightingView();
    }
    if (GetActiveProfile() == index) {
        return true;
    }
    // A refused switch (key settings open, a failed Apply first, a failed write) leaves the
    // keyboard on its profile; SelectProfile then brings the view back to it, or here when it
    // refused before getting that far.
    const bool switched = SelectProfile(index);
    const int active = switched ? GetActiveProfile() : FollowActiveProfile();
    if (active != index) {
        return false;
    }
    m_window.checkProfileButton(index);
    return true;
}

bool ProfileManager::ChooseProfileMenuItem(int command)
{
    if (command < profile_menu::DefaultItem || command > profile_menu::LastItem) {
        return false;
    }
    return SelectProfile(command - profile_menu::FirstProfileItem);
}

ProfileMenu ProfileManager::BuildProfileMenu(bool create)
{
    ProfileMenu menu = MakeProfileMenu(GetActiveProfile(), m_cachePath, m_texts);
    m_window.profileMenuBuilt(menu, create);
    return menu;
}

bool ProfileManager::ReplaceWithCacheFile(bool snapshotOk)
{
    ReleaseImage(m_image);
    // A file that does not load leaves the image empty; the default image stands in, so no
    // later save, commit or redraw sees a missing body.
    if (!snapshotOk || !LoadProfileFile(m_cachePath, m_image)) {
        ReleaseImage(m_image);
        CreateDefaultImage(m_image);
        return false;
    }
    return true;
}

void ProfileManager::ReloadFromDevice(bool keepModified)
{
    ReloadImage(keepModified, false);
}

int ProfileManager::ReloadImage(bool keepModified, bool showActive)
{
    EnsureProfileStore();
    // Another program may have switched the profile since it was last read: a reload asks
    // the keyboard, not the cache.
    m_mirror.activeProfileCache = -1;
    const int active = GetActiveProfile();
    // The snapshot reads the keyboard for a while; the image is locked only to replace it.
    bool exact = false;
    const bool snapshotOk =
        active >= 0 && SnapshotDeviceToFile(m_link, m_mirror, m_cachePath, &exact);
    bool loaded = false;
    {
        std::lock_guard<ImageLock> lock(m_imageLock);
        // A failed snapshot leaves the cache file as the last good one made it: what was read
        // from this keyboard before is kept in preference to the default image.
        loaded = ReplaceWithCacheFile(true);
        setKeyboardImage(snapshotOk && loaded && exact);
        // The current profile addresses lighting records; an unknown active profile keeps it.
        if (showActive && active >= 0) {
            m_mirror.currentProfile = active;
        }
        m_window.redrawKeyButtons();
    }
    // A keyboard holding records the image cannot express (a write cut short by an unplug
    // leaves torn records, or keys playing macro positions the new area no longer has) is
    // shown as what Apply would write: the screen then differs from the keyboard, so the
    // flag is set and the cache file is ahead of it.
    const bool differs = snapshotOk && loaded && !exact;
    if (snapshotOk) {
        m_cacheAhead = differs;
    }
    // What is on screen now did not come from the keyboard; an Apply of it would write it
    // over the keys and macros the keyboard holds, so Apply asks first.
    m_imageTrusted = snapshotOk && loaded;
    // A failed snapshot loads the last cache file; when that holds a configuration the
    // keyboard did not take, the screen differs from the keyboard and the flag stays set.
    const bool ahead = !snapshotOk && loaded && m_cacheAhead.load();
    if (differs || ahead) {
        setModified(true);
    } else if (!keepModified) {
        setModified(false);
    }
    if (!m_imageTrusted) {
        m_prompter.message(m_texts.text("SNAPSHOT_FAILED"));
    }
    return active;
}

WriteResult ProfileManager::CommitImage(bool allProfiles)
{
    if (allProfiles) {
        return CommitProfiles({0, 1, 2});
    }
    const int active = m_mirror.activeProfileCache.load();
    if (active < 0 || active > MaxProfileIndex) {
        WriteResult outcome;
        outcome.failed = WriteStep::ActiveProfile;
        std::lock_guard<std::mutex> lock(m_resultLock);
        m_lastWrite = outcome;
        return outcome;
    }
    return CommitProfiles({active});
}

WriteResult ProfileManager::CommitProfiles(const std::vector<int>& profiles)
{
    WriteResult outcome;
    {
        std::lock_guard<CommitLock> lock(m_commitLock);
        try {
            FillCommittedImage(m_image, m_committed);
            outcome = WriteKeyConfiguration(m_link, m_mirror, m_committed, m_commitLock, profiles);
        } catch (const std::bad_alloc&) {
            m_committed = CommittedImage{};
            outcome = WriteResult{};
            outcome.failed = WriteStep::NoMemory;
        }
    }
    keyboardWritten(outcome);
    std::lock_guard<std::mutex> lock(m_resultLock);
    m_lastWrite = outcome;
    return outcome;
}

std::vector<int> ProfileManager::ChangedProfiles() const
{
    if (!m_keyboardImage) {
        return {0, 1, 2};
    }
    const std::vector<uint16_t> idsNow = IdsOf(m_image.macros);
    const std::vector<uint16_t>& idsThen = m_keyboardImage->macroIds;
    const auto position = [](const std::vector<uint16_t>& ids, uint32_t id) {
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? size_t{0} : static_cast<size_t>(it - ids.begin());
    };
    std::vector<int> changed;
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        const KeyEntry* now = m_image.body.group(p);
        const KeyEntry* then = m_keyboardImage->body.group(p);
        bool differs = !std::equal(now, now + KeyEntriesPerGroup, then);
        // Keys play macros by their position in the area, which a deletion or a new order
        // moves under keys whose own records did not change.
        for (size_t e = 0; e < KeyEntriesPerGroup && !differs; ++e) {
            differs = now[e].kind == kind::Macro &&
                      position(idsNow, now[e].value) != position(idsThen, now[e].value);
        }
        if (differs) {
            changed.push_back(static_cast<int>(p));
        }
    }
    return changed;
}

void ProfileManager::keyboardWritten(const WriteResult& written)
{
    if (written.ok()) {
        setKeyboardImage(true);
    } else if (written.restoreFailed) {
        // The keyboard holds a mix now; nothing of it is known.
        setKeyboardImage(false);
    }
    // A failure before anything was sent, or one undone, leaves the keyboard as it was.
}

void ProfileManager::setKeyboardImage(bool matches)
{
    if (!matches) {
        m_keyboardImage.reset();
        return;
    }
    try {
        if (!m_keyboardImage) {
            m_keyboardImage = std::make_unique<KeyboardImage>();
        }
        m_keyboardImage->body = m_image.body;
        m_keyboardImage->macroIds = IdsOf(m_image.macros);
    } catch (const std::bad_alloc&) {
        m_keyboardImage.reset();
    }
}

WriteResult ProfileManager::lastWrite() const
{
    std::lock_guard<std::mutex> lock(m_resultLock);
    return m_lastWrite;
}

bool ProfileManager::Apply()
{
    if (!modified()) {
        return true;
    }
    if (!m_imageTrusted.load() &&
        !m_prompter.askYesNo(m_texts.text("SNAPSHOT_APPLY_CONFIRM"), true)) {
        return false;
    }
    bool saved = false;
    WriteResult written;
    // Every profile whose records changed is written, not only the active profile's: that
    // covers edits made while the current profile was not the active one, and a restore
    // still to be written. The macro area is shared, and the tables point at macros by their
    // position in it, so a profile whose keys play a moved macro is written too. A profile
    // nothing touched is left alone, with any record the program cannot name.
    {
        std::lock_guard<ImageLock> lock(m_imageLock);
        saved = SaveProfileCache(m_cachePath, m_image);
        written = CommitProfiles(ChangedProfiles());
    }
    // Every box waits for the user, so each is shown with the locks released.
    ReportWriteResult(written, m_prompter, m_texts);
    if (written.ok()) {
        m_imageTrusted = true;
    }
    const bool ok = saved && written.ok();
    if (ok) {
        setModified(false);
    }
    cacheWritten(saved, ok);
    return ok;
}

bool ProfileManager::SettleEditsBeforeReload()
{
    if (!modified()) {
        return true;
    }
    if (m_ending.load()) {
        return false;
    }
    const bool yes = m_prompter.askYesNo(m_texts.text("PROFILE_RELOAD_PROMPT"), true);
    // A box closed by the program's end answers nothing: the exit keeps the edits.
    if (m_ending.load()) {
        return false;
    }
    // Yes: the edits go to the profiles they were made in before the reload shows the
    // keyboard; a failed Apply was told and keeps them. No: the reload discards them.
    return !yes || m_window.runApply(*this);
}

void ProfileManager::ReloadOnArrival()
{
    if (!SettleEditsBeforeReload()) {
        if (m_ending.load()) {
            return;
        }
        // The edits stay on screen, in the profiles they were made in; the key view follows
        // the profile the keyboard has active now, which another program may have changed.
        m_mirror.activeProfileCache = -1;
        FollowActiveProfile();
        BuildProfileMenu(false);
        return;
    }
    // The key view is drawn for the profile the keyboard has active, as read just now.
    const int active = ReloadImage(false, true);
    if (active >= 0) {
        m_window.checkProfileButton(active);
    }
    m_window.readLightingState(true);
    m_window.refreshLightingPanel();
    if (m_window.colourSetsOffered()) {
        m_window.recomputeBaseFlags();
    }
}

bool ProfileManager::SaveRecovery()
{
    if (!modified()) {
        return true;
    }
    if (!EnsureProfileStore()) {
        return false;
    }
    std::lock_guard<ImageLock> lock(m_imageLock);
    return WriteProfileFile(m_paths.recoveryFile(), m_image);
}

void ProfileManager::OfferRecovery()
{
    const std::filesystem::path path = m_paths.recoveryFile();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return;
    }
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, 16u << 20, &why);
    std::unique_ptr<ProfileImage> loaded;
    if (bytes) {
        why = DescribeProfileProblem(*bytes);
        if (why.empty()) {
            try {
                loaded = std::make_unique<ProfileImage>();
            } catch (const std::bad_alloc&) {
                why = "no memory";
            }
            if (loaded && !LoadProfileBytes(*bytes, *loaded)) {
                loaded.reset();
                why = "its contents do not load";
            }
        }
    }
    if (!loaded) {
        // Kept aside rather than deleted: the user may still want what it holds, and it is
        // not offered again at every start.
        const std::filesystem::path aside = m_paths.unreadableRecoveryFile();
        std::filesystem::rename(path, aside, ec);
        const std::string where = ec ? path.string() : aside.string();
        m_prompter.message(
            FormatText(m_texts.text("RECOVERY_UNREADABLE"), {FormatArg(why), FormatArg(where)}));
        return;
    }
    const bool yes = m_prompter.askYesNo(m_texts.text("RECOVERY_PROMPT"), true);
    if (m_ending.load()) {
        return; // the box closed because the program ends: the offer stands for next time
    }
    if (yes) {
        std::lock_guard<ImageLock> lock(m_imageLock);
        m_image = std::move(*loaded);
        m_window.redrawKeyButtons();
    }
    // From here the image holds the edits (an exit without asking saves them again) or the
    // user discarded them.
    std::filesystem::remove(path, ec);
    if (yes) {
        setModified(true);
        m_window.runApply(*this);
    }
}

void ProfileManager::cacheWritten(bool saved, bool committed)
{
    if (committed) {
        m_cacheAhead = false;
    } else if (saved) {
        m_cacheAhead = true;
    }
}

bool ProfileManager::EnsureProfileStore()
{
    const UserPaths::StoreState state = m_paths.ensureProfileStore();
    if (state == UserPaths::StoreState::Created) {
        m_window.profileStoreCreated();
    }
    return state != UserPaths::StoreState::Failed;
}

bool ProfileManager::Backup(const std::filesystem::path& path)
{
    std::lock_guard<ImageLock> lock(m_imageLock);
    return WriteProfileFile(path, m_image);
}

bool ProfileManager::Restore(const std::filesystem::path& path, bool* committed)
{
    if (committed != nullptr) {
        *committed = false;
    }
    if (ValidateProfileFile(path, m_prompter, m_texts) <= 0) {
        m_prompter.message(m_texts.text("MAIN_PROMPT_INPORT"));
        return false;
    }
    // Loaded beside the image first: a file that changed or vanished since it was validated
    // must not leave an empty image that would then be saved and written to all profiles.
    std::unique_ptr<ProfileImage> loaded;
    try {
        loaded = std::make_unique<ProfileImage>();
    } catch (const std::bad_alloc&) {
        loaded.reset();
    }
    if (!loaded || !LoadProfileFile(path, *loaded)) {
        m_prompter.message(m_texts.text("MAIN_PROMPT_INPORT"));
        return false;
    }
    WriteResult written;
    {
        std::lock_guard<ImageLock> lock(m_imageLock);
        m_image = std::move(*loaded);
        const bool saved = SaveProfileCache(m_cachePath, m_image);
        written = CommitImage(true);
        cacheWritten(saved, written.ok());
        m_window.redrawKeyButtons();
    }
    // The image is the file's now, whatever the keyboard took.
    m_imageTrusted = true;
    ReportWriteResult(written, m_prompter, m_texts);
    // When the keyboard did not take the file, the image on screen differs from it: the
    // flag stays set so that Apply can send it again, to all three profiles.
    setModified(!written.ok());
    if (committed != nullptr) {
        *committed = written.ok();
    }
    return true;
}

bool ProfileManager::Default(std::span<const uint16_t> shownEntryCodes)
{
    if (!m_prompter.askYesNo(m_texts.text("MAIN_PROMPT_DEFAULT"), true)) {
        return false;
    }
    // The keys cleared are those of the active profile, which the key view then shows: after
    // a reload that could not read it, the view may still show another profile.
    const int active = FollowActiveProfile();
    if (active < 0) {
        // The window shows no profile's keys, so there is nothing it could clear.
        return false;
    }
    {
        std::lock_guard<ImageLock> lock(m_imageLock);
        KeyEntry* group = m_image.body.group(static_cast<size_t>(active));
        for (uint16_t code : shownEntryCodes) {
            if (code < KeyEntriesPerGroup) {
                group[code] = KeyEntry{};
            }
        }
        m_window.redrawKeyButtons();
    }
    setModified(true);
    if (m_window.lightingView()) {
        m_window.resetLighting();
    }
    m_window.runApply(*this);
    return true;
}

} // namespace hx1
