#include "profiles/profile_list.h"

#include <cstdio>
#include <optional>

#include "device/memory_map.h"
#include "lang/texts.h"
#include "profiles/profile_image.h"
#include "profiles/profile_manager.h"
#include "shell/atomic_file.h"
#include "shell/ini_file.h"
#include "shell/prompter.h"
#include "shell/settings.h"

namespace hx1 {

ProfileRow MakeProfileRow(const std::filesystem::path& file)
{
    ProfileRow row;
    row.path = file;
    row.name = file.stem().string();
    row.folder = file.parent_path().string();
    if (row.folder.empty() || row.folder.back() != '/') {
        row.folder += '/';
    }
    return row;
}

std::string ProfileListKey(int number)
{
    char key[24];
    std::snprintf(key, sizeof key, "%s%02d", "PROFILE", number);
    return key;
}

bool ActivateProfileChoice(ProfileManager& manager, Prompter& prompter, const Texts& texts,
                           int checkedRow, bool applyPendingFirst)
{
    // The reload below replaces the image with the keyboard's: after a failed Apply it would
    // throw the user's edits and macros away, so nothing is switched or reloaded then.
    if (applyPendingFirst && !manager.Apply()) {
        // Told where the Apply told its own failure (or heard the user's No), which folds the
        // two into one box.
        manager.prompter().message(texts.text("PROFILE_SWITCH_NOT_APPLIED"));
        return false;
    }
    // Rows past the three profile indices are files, not profiles: they activate nothing.
    if (checkedRow >= 0 && checkedRow < ProfileCount &&
        manager.SetActiveProfile(checkedRow) != 1) {
        prompter.message(texts.text("PROFILE_SWITCH_FAILED"));
    }
    // The reload clears the flag, unless the keyboard holds what the image cannot express
    // (a write cut short): then the flag stays set, so that the next Apply mends it.
    manager.ReloadFromDevice(false);
    manager.FollowActiveProfile();
    manager.BuildProfileMenu(false);
    return true;
}

bool AskApplyPending(const ProfileManager& manager, Prompter& prompter, const Texts& texts)
{
    // The reload replaces the image with the keyboard's; edits not yet applied would vanish.
    if (!manager.modified()) {
        return false;
    }
    return prompter.askYesNo(texts.text("PROFILE_SELECT_PROMPT"), true);
}

void ProfileList::fill(const std::filesystem::path& cacheFile, int activeProfile)
{
    m_rows.clear();
    for (int i = 0; i < ProfileCount; ++i) {
        m_rows.push_back(MakeProfileRow(cacheFile));
    }
    m_checked = activeProfile >= 0 && activeProfile < ProfileCount ? activeProfile : -1;
    m_modified = false;
}

bool ProfileList::setChecked(int row, bool on)
{
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    if (on && m_checked != row) {
        m_checked = row;
        m_modified = true;
    } else if (!on && m_checked == row) {
        m_checked = -1;
        m_modified = true;
    }
    return true;
}

void ProfileList::markRow(int row)
{
    m_checked = row >= 0 && row < rowCount() ? row : -1;
    m_modified = false;
}

void ProfileList::addExistingFile(const std::filesystem::path& file)
{
    m_rows.push_back(MakeProfileRow(file));
    m_modified = true;
}

bool ProfileList::addNewFile(const std::filesystem::path& file)
{
    // A row for a file that was never written would list a profile that does not exist.
    if (!CreateDefaultImageFile(file, 0)) {
        return false;
    }
    addExistingFile(file);
    return true;
}

bool ProfileList::deleteRow(int row)
{
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    m_rows.erase(m_rows.begin() + row);
    if (m_checked == row) {
        m_checked = -1;
    } else if (m_checked > row) {
        --m_checked;
    }
    m_modified = true;
    return true;
}

bool ProfileList::writeList(const UserSettings& settings, std::string* error) const
{
    const std::filesystem::path& file = settings.file();
    std::string text;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        auto bytes = ReadWholeFile(file, MaxIniFileSize, error);
        if (!bytes) {
            return false;
        }
        text.assign(bytes->begin(), bytes->end());
    }
    // All keys in one write: the file never holds half a list.
    const std::string_view section = UserSettings::ProfilesSection;
    for (int r = 0; r < rowCount(); ++r) {
        const auto edited = EditIniText(text, section, ProfileListKey(r + 1),
                                        m_rows[static_cast<size_t>(r)].path.string());
        if (!edited) {
            if (error != nullptr) {
                *error = "The path " + m_rows[static_cast<size_t>(r)].path.string() +
                         " cannot be stored in a settings file.";
            }
            return false;
        }
        text = *edited;
    }
    text = *EditIniText(text, section, ProfileListKey(0), std::to_string(rowCount()));
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    return WriteFileAtomically(file, text, error);
}

bool ProfileList::apply(const UserSettings& settings, ProfileManager& manager, Prompter& prompter,
                        const Texts& texts, const DeviceWorkRunner& runner)
{
    const bool saved = writeList(settings);
    if (!saved) {
        prompter.message(
            FormatText(texts.text("PROFILE_LIST_SAVE_FAILED"), {settings.file().string()}));
    }
    const bool applyFirst = AskApplyPending(manager, prompter, texts);
    std::function<void()> work = [&manager, &prompter, &texts, checked = m_checked, applyFirst] {
        ActivateProfileChoice(manager, prompter, texts, checked, applyFirst);
    };
    bool started = true;
    if (runner) {
        started = runner(std::move(work));
    } else {
        work();
    }
    if (saved && started) {
        m_modified = false;
    }
    return saved && started;
}

} // namespace hx1
