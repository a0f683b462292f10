// The profile dialog's list and what its buttons decide: the rows (one per profile file), the
// checked row, the dialog's modified flag, filling from the three profile indices, adding a
// new or an existing file, removing a row, and Apply (the list into the per-user settings,
// then the checked profile onto the keyboard and the image rebuilt from it).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hx1 {

class ProfileManager;
class Prompter;
class Texts;
class UserSettings;

/// One row of the list.
struct ProfileRow {
    std::filesystem::path path; // the file as chosen
    std::string name;           // column 1: file name without folder and extension
    std::string folder;         // column 2: the folder, ending in "/"
};

/// The row that shows `file`.
ProfileRow MakeProfileRow(const std::filesystem::path& file);

/// The settings key of list position `number` (1, 2, ...): "PROFILE01", "PROFILE02", ...;
/// 0 gives "PROFILE00", the key of the row count.
std::string ProfileListKey(int number);

/// The keyboard half of Apply: `SetActiveProfile(checkedRow)` (a row that is no profile index
/// changes nothing; a switch the keyboard refuses shows "PROFILE_SWITCH_FAILED"), the image
/// rebuilt from the keyboard (which clears the main window's modified flag unless the keyboard
/// holds what the image cannot express), the active profile made the current one and the
/// profile menu rebuilt. With
/// `applyPendingFirst` the main window's unapplied changes are applied first, under the
/// profile that is active until then; when that Apply fails, "PROFILE_SWITCH_NOT_APPLIED" is
/// told through the manager's prompter, which told the Apply's own failure, and nothing else
/// happens (false). Any thread.
bool ActivateProfileChoice(ProfileManager& manager, Prompter& prompter, const Texts& texts,
                           int checkedRow, bool applyPendingFirst);

/// Whether the main window's unapplied changes go to the keyboard before the reload of Apply
/// would replace them: asks "PROFILE_SELECT_PROMPT" (No the default) when there are any.
bool AskApplyPending(const ProfileManager& manager, Prompter& prompter, const Texts& texts);

class ProfileList {
public:
    const std::vector<ProfileRow>& rows() const { return m_rows; }
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    /// The checked row, or -1.
    int checkedRow() const { return m_checked; }

    /// The dialog's modified flag: set by every check change, Add, Load and Delete. Read from
    /// any thread.
    bool modified() const { return m_modified.load(); }
    void setModified(bool on) { m_modified = on; }

    /// Three rows showing `cacheFile` (one per profile index, all the same file), the row of
    /// `activeProfile` checked when it is 0..2; the modified flag cleared.
    void fill(const std::filesystem::path& cacheFile, int activeProfile);

    /// Checks or unchecks `row`; at most one row is checked, so checking one unchecks the
    /// others. Sets the modified flag when a check changed. False for a row out of range.
    bool setChecked(int row, bool on);
    /// Checks `row` (-1 or out of range: none) and clears the modified flag (a profile switch
    /// made elsewhere while the dialog is open).
    void markRow(int row);

    /// Appends a row for an existing file and sets the modified flag. The file is not read.
    void addExistingFile(const std::filesystem::path& file);
    /// Creates a default profile file at `file` and appends its row. False, with nothing
    /// added, when the file cannot be written (an existing file is then left as it was).
    bool addNewFile(const std::filesystem::path& file);
    /// Removes `row` and sets the modified flag; -1 or out of range changes nothing.
    bool deleteRow(int row);

    /// Writes PROFILE01.. (each row's file) and PROFILE00 (the row count as decimal text) into
    /// section "PROFILES" in one write; other keys of the file stay. False, with a sentence in
    /// `error` and the file unchanged, when it cannot be written.
    bool writeList(const UserSettings& settings, std::string* error = nullptr) const;

    /// Starts device work, or refuses it (false) while other device work runs. The GUI runs
    /// the work on its worker while the window shows that it is busy.
    using DeviceWorkRunner = std::function<bool(std::function<void()> work)>;

    /// Apply: writeList, AskApplyPending, then ActivateProfileChoice through `runner` (empty:
    /// at once, on the calling thread); the modified flag is cleared when the list was written
    /// and the keyboard half started. A list that cannot be written shows
    /// "PROFILE_LIST_SAVE_FAILED" with the settings file, and the keyboard half runs all the
    /// same. True when both were done.
    bool apply(const UserSettings& settings, ProfileManager& manager, Prompter& prompter,
               const Texts& texts, const DeviceWorkRunner& runner = {});

private:
    std::vector<ProfileRow> m_rows;
    int m_checked = -1;
    std::atomic<bool> m_modified{false};
};

} // namespace hx1
