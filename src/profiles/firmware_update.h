// Preparing a firmware update: the user picks an updater program, may first back up the
// configuration to a profile file, and starts the update, which puts the keyboard into boot
// mode and then runs the updater. The firmware itself is written by the updater, never here.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "device/transact.h"
#include "shell/prompter.h"

namespace hx1 {

namespace update_text {
// Built into the program and the same in every language.
inline constexpr const char* ChooseFile = "请选择正确的更新文件! ";
inline constexpr const char* NoBootMode = "无法进入Boot模式! ";
inline constexpr const char* CannotRun = "无法执行更新文件! ";
inline constexpr const char* BackupDone = "备份成功!";
inline constexpr const char* BackupFailed = "备份失败,请重新备份!";
} // namespace update_text

class FirmwareUpdate {
public:
    using PathAction = std::function<bool(const std::filesystem::path&)>;
    /// Starts writing the configuration to a profile file and returns; `written` is told once
    /// whether the file was written, on the thread that may show the user a message.
    using BackupAction = std::function<void(const std::filesystem::path& path,
                                            std::function<void(bool written)> written)>;

    /// `backup` writes the configuration to a profile file (in turn with device work, which
    /// holds the image lock); `start` runs the updater detached and tells whether it was
    /// started.
    FirmwareUpdate(DeviceLink& link, Prompter& prompter, BackupAction backup, PathAction start);

    /// The updater chosen with Open; empty at first, after an update that reached the
    /// updater's start, and after cancelling.
    const std::filesystem::path& updatePath() const { return m_updatePath; }

    /// The result of the open-file dialog: the chosen file, or empty when it was cancelled.
    void choose(const std::filesystem::path& chosen) { m_updatePath = chosen; }

    enum class Outcome {
        NoFile,      // no updater chosen or it is gone: nothing was sent
        NotRunnable, // the chosen file is no regular file this user may run: nothing was sent
        NoBootMode,  // the boot-mode report was not sent: the keyboard is untouched
        NotStarted,  // the keyboard is in boot mode but the updater could not be run
        Started,     // the updater runs; the dialog closes
    };
    /// Whether `path` names a regular file that this user may execute.
    static bool IsRunnable(const std::filesystem::path& path);

    /// Update: checks the chosen file (it exists, is a regular file and may be run), sends the
    /// keyboard into boot mode, runs the updater and tells the user what failed. The path is
    /// cleared once the updater's start was tried.
    Outcome update();

    /// Backup to `path`; once it is done, tells the user whether it worked. Returns at once.
    void backup(const std::filesystem::path& path);

    /// Cancel update: forgets the chosen updater.
    void cancel() { m_updatePath.clear(); }

private:
    DeviceLink& m_link;
    Prompter& m_prompter;
    BackupAction m_backup;
    PathAction m_start;
    std::filesystem::path m_updatePath;
};

} // namespace hx1
