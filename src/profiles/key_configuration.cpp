#include "profiles/key_configuration.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "device/commands.h"
#include "device/memory_map.h"
#include "lang/texts.h"
#include "macro/macro_area.h"
#include "shell/atomic_file.h"
#include "shell/prompter.h"

namespace hx1 {

bool WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                           const CommittedImage& committed, CommitLock& commitLock,
                           bool allProfiles, Prompter& prompter, const Texts& texts)
{
    std::optional<PreparedMacroArea> area;
    {
        std::lock_guard<CommitLock> lock(commitLock);
        area = PackForCapacity(committed.macros, mirror.macroCapacity.load());
    }
    if (!area) {
        // The message waits for the user, so it is shown with the lock released.
        prompter.message(texts.text("EXTRA_MACRO_TOO_LONG"));
        return false;
    }

    std::vector<int> profiles;
    if (allProfiles) {
        profiles = {0, 1, 2};
    } else {
        const int active = mirror.activeProfileCache.load();
        if (active < 0 || active > MaxProfileIndex) {
            return false;
        }
        profiles = {active};
    }

    // Kind 3 keys and the fixed slots keep what the keyboard holds, so without the current
    // table there is nothing sound to write.
    std::vector<std::pair<int, ProfileKeyTable>> tables;
    for (int p : profiles) {
        ProfileKeyTable current{};
        if (ReadKeyTable(link, current.data(), p) != 1) {
            return false;
        }
        tables.emplace_back(p, current);
    }
    const ProfileKeyTable defaults = mirror.defaultKeyTableCopy();
    {
        std::lock_guard<CommitLock> lock(commitLock);
        for (auto& [p, table] : tables) {
            table = EncodeCommittedTable(defaults, table, committed, static_cast<size_t>(p));
        }
    }

    int last = 0;
    {
        auto sequence = link.lockSequence();
        BeginSession(link);
        WriteMacroArea(link, area->bytes.data(), area->bytes.size());
        for (const auto& [p, table] : tables) {
            last = WriteKeyTable(link, table.data(), p);
        }
        EndSession(link);
    }
    ReportDroppedNames(*area, prompter, texts);
    return last == 1;
}

bool SnapshotDeviceToFile(DeviceLink& link, const ConfigMirror& mirror,
                          const std::filesystem::path& path)
{
    const int active = mirror.activeProfileCache.load();
    if (active < 0 || active > 3) {
        return false;
    }
    std::array<ProfileKeyTable, 3> tables{};
    for (int p = 0; p < 3; ++p) {
        if (ReadKeyTable(link, tables[static_cast<size_t>(p)].data(), p) != 1) {
            return false;
        }
    }
    std::vector<uint8_t> area(macro_area::HeaderSize, 0);
    if (ReadMacroArea(link, area.data(), area.size()) != 1) {
        return false;
    }
    const auto word = [&](size_t at) {
        return static_cast<uint16_t>(area[at] | (area[at + 1] << 8));
    };
    if (word(macro_area::MagicOffset) == macro_area::Magic) {
        area.assign(word(macro_area::TotalLengthOffset), 0);
        if (ReadMacroArea(link, area.data(), area.size()) != 1) {
            return false;
        }
    } else {
        area.clear();
    }
    const auto file = BuildSnapshotFile(tables, mirror.defaultKeyTableCopy(), area);
    return file && WriteFileAtomically(path, *file);
}

} // namespace hx1
