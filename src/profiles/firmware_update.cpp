#include "profiles/firmware_update.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "device/commands.h"

namespace hx1 {

FirmwareUpdate::FirmwareUpdate(DeviceLink& link, Prompter& prompter, BackupAction backup,
                               PathAction start)
    : m_link(link), m_prompter(prompter), m_backup(std::move(backup)), m_start(std::move(start))
{
}

FirmwareUpdate::Outcome FirmwareUpdate::update()
{
    std::error_code error;
    if (m_updatePath.empty() || !std::filesystem::is_regular_file(m_updatePath, error)) {
        m_prompter.message(update_text::ChooseFile);
        return Outcome::NoFile;
    }
    // Checked before the boot-mode report: a keyboard in boot mode with no updater to run
    // stays unusable until it is replugged.
    if (!IsRunnable(m_updatePath)) {
        m_prompter.message(update_text::CannotRun);
        return Outcome::NotRunnable;
    }
    if (EnterBootMode(m_link) != 1) {
        m_prompter.message(update_text::NoBootMode);
        return Outcome::NoBootMode;
    }
    const std::filesystem::path updater = std::exchange(m_updatePath, {});
    if (!m_start || !m_start(updater)) {
        // The keyboard stays in boot mode: the user can still run an updater by hand.
        m_prompter.message(update_text::CannotRun);
        return Outcome::NotStarted;
    }
    return Outcome::Started;
}

bool FirmwareUpdate::IsRunnable(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

void FirmwareUpdate::backup(const std::filesystem::path& path)
{
    auto tell = [this](bool written) {
        m_prompter.message(written ? update_text::BackupDone : update_text::BackupFailed);
    };
    if (!m_backup) {
        tell(false);
        return;
    }
    m_backup(path, tell);
}

} // namespace hx1
