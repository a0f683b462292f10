#include "profiles/key_configuration.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "device/commands.h"
#include "device/memory_map.h"
#include "device/report.h"
#include "lang/texts.h"
#include "macro/macro_area.h"
#include "shell/atomic_file.h"
#include "shell/prompter.h"

namespace hx1 {

namespace {

WriteResult Failed(WriteStep step, int code, int profile = -1)
{
    WriteResult r;
    r.failed = step;
    r.code = code;
    r.profile = profile;
    return r;
}

// Whether the image of a snapshot file, encoded against the tables it was read from, gives
// those tables back byte for byte. The decoder turns records it does not know into disabled
// keys and the encoder turns a macro id without a macro into position 0, so a table holding
// such records comes back different.
bool EncodesBack(const std::vector<uint8_t>& file, const std::array<ProfileKeyTable, 3>& tables,
                 const std::vector<uint8_t>& area, const ProfileKeyTable& defaults,
                 bool keepUnmatched)
{
    try {
        auto image = std::make_unique<ProfileImage>();
        if (!LoadProfileBytes(file, *image)) {
            return false;
        }
        auto committed = std::make_unique<CommittedImage>();
        FillCommittedImage(*image, *committed);
        for (size_t p = 0; p < tables.size(); ++p) {
            if (EncodeCommittedTable(defaults, tables[p], *committed, p, keepUnmatched) !=
                tables[p]) {
                return false;
            }
        }
        // The macros came from the area; it gives them back as read only when it is laid
        // out as the writer lays it out: an area torn by a write cut short is not.
        if (area.empty()) {
            return committed->macros.empty();
        }
        if (!MacroAreaIsCanonical(area)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

int VerifyMacroArea(DeviceLink& link, const uint8_t* expected, size_t n)
{
    std::vector<uint8_t> back(n, 0);
    const int rc = ReadMacroArea(link, back.data(), n);
    if (rc != result::Success) {
        return rc;
    }
    return std::equal(back.begin(), back.end(), expected) ? result::Success : result::Mismatch;
}

int VerifyKeyTable(DeviceLink& link, const uint8_t* expected, int p)
{
    ProfileKeyTable back{};
    const int rc = ReadKeyTable(link, back.data(), p);
    if (rc != result::Success) {
        return rc;
    }
    return std::equal(back.begin(), back.end(), expected) ? result::Success : result::Mismatch;
}

std::string DescribeWriteResult(const WriteResult& r)
{
    const std::string table =
        "the key table of profile " + std::to_string(r.profile + 1);
    std::string what;
    switch (r.failed) {
    case WriteStep::None:
        return {};
    case WriteStep::NoMemory:
        return "Not enough memory to prepare the keys and macros; nothing was written.";
    case WriteStep::MacroTooLong:
        return "The macros do not fit into the keyboard's memory; nothing was written.";
    case WriteStep::ActiveProfile:
        return "The keyboard did not tell its active profile; nothing was written.";
    case WriteStep::ReadKeyTable:
        return "Reading " + table + " before the write failed (" + DescribeResult(r.code) +
               "); nothing was written.";
    case WriteStep::BeginSession:
        what = "Opening the write session failed";
        break;
    case WriteStep::MacroArea:
        what = "Writing the macro area failed";
        break;
    case WriteStep::KeyTables:
        what = "Writing " + table + " failed";
        break;
    case WriteStep::EndSession:
        what = "Closing the write session failed";
        break;
    case WriteStep::VerifyMacroArea:
        what = "Checking the macro area after the write failed";
        break;
    case WriteStep::VerifyKeyTable:
        what = "Checking " + table + " after the write failed";
        break;
    }
    return what + ": " + DescribeResult(r.code) + ".";
}

const char* WriteFailureTextKey(WriteStep step)
{
    switch (step) {
    case WriteStep::None:
        return nullptr;
    case WriteStep::MacroTooLong:
        return "EXTRA_MACRO_TOO_LONG";
    case WriteStep::NoMemory:
    case WriteStep::ActiveProfile:
    case WriteStep::ReadKeyTable:
        return "WRITE_FAILED_NOTHING_SENT";
    case WriteStep::BeginSession:
    case WriteStep::EndSession:
        return "WRITE_FAILED_SESSION";
    case WriteStep::MacroArea:
        return "WRITE_FAILED_MACRO_AREA";
    case WriteStep::KeyTables:
        return "WRITE_FAILED_KEY_TABLE";
    case WriteStep::VerifyMacroArea:
    case WriteStep::VerifyKeyTable:
        return "WRITE_FAILED_VERIFY";
    }
    return nullptr;
}

void ReportWriteResult(const WriteResult& r, Prompter& prompter, const Texts& texts)
{
    if (r.ok()) {
        if (r.namesDropped) {
            prompter.message(texts.text("EXTRA_PROFILE_SPACE_TIGHT"));
        }
        return;
    }
    const std::string text = texts.text(WriteFailureTextKey(r.failed));
    if (r.failed == WriteStep::MacroTooLong) {
        prompter.message(text);
        return;
    }
    // The language text names the part for the user; the sentence after it gives the
    // profile and the keyboard's answer.
    prompter.message(FormatText(text, {FormatArg(std::string(DescribeWriteResult(r)))}));
}

WriteResult WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                                  const CommittedImage& committed, CommitLock& commitLock,
                                  bool allProfiles)
{
    std::optional<PreparedMacroArea> area;
    {
        std::lock_guard<CommitLock> lock(commitLock);
        area = PackForCapacity(committed.macros, mirror.macroCapacity.load());
    }
    if (!area) {
        return Failed(WriteStep::MacroTooLong, result::Success);
    }

    std::vector<int> profiles;
    if (allProfiles) {
        profiles = {0, 1, 2};
    } else {
        const int active = mirror.activeProfileCache.load();
        if (active < 0 || active > MaxProfileIndex) {
            return Failed(WriteStep::ActiveProfile, result::Success);
        }
        profiles = {active};
    }

    // Kind 3 keys and the fixed slots keep what the keyboard holds, so without the current
    // table there is nothing sound to write.
    std::vector<std::pair<int, ProfileKeyTable>> tables;
    for (int p : profiles) {
        ProfileKeyTable current{};
        const int rc = ReadKeyTable(link, current.data(), p);
        if (rc != result::Success) {
            return Failed(WriteStep::ReadKeyTable, rc, p);
        }
        tables.emplace_back(p, current);
    }
    const ProfileKeyTable defaults = mirror.defaultKeyTableCopy();
    const bool keepUnmatched = !mirror.defaultKeyTableRead.load();
    {
        std::lock_guard<CommitLock> lock(commitLock);
        for (auto& [p, table] : tables) {
            table = EncodeCommittedTable(defaults, table, committed, static_cast<size_t>(p),
                                         keepUnmatched);
        }
    }

    WriteResult outcome;
    outcome.namesDropped = area->namesDropped;
    auto sequence = link.lockSequence();
    int rc = BeginSession(link);
    if (rc != result::Success) {
        return Failed(WriteStep::BeginSession, rc);
    }
    rc = WriteMacroArea(link, area->bytes.data(), area->bytes.size());
    if (rc != result::Success) {
        // The session is closed all the same; its result changes nothing of the failure.
        EndSession(link);
        return Failed(WriteStep::MacroArea, rc);
    }
    for (const auto& [p, table] : tables) {
        rc = WriteKeyTable(link, table.data(), p);
        if (rc != result::Success) {
            EndSession(link);
            return Failed(WriteStep::KeyTables, rc, p);
        }
    }
    rc = EndSession(link);
    if (rc != result::Success) {
        return Failed(WriteStep::EndSession, rc);
    }

    // An acknowledged write is not yet a stored one: read everything back.
    rc = VerifyMacroArea(link, area->bytes.data(), area->bytes.size());
    if (rc != result::Success) {
        return Failed(WriteStep::VerifyMacroArea, rc);
    }
    for (const auto& [p, table] : tables) {
        rc = VerifyKeyTable(link, table.data(), p);
        if (rc != result::Success) {
            return Failed(WriteStep::VerifyKeyTable, rc, p);
        }
    }
    return outcome;
}

bool SnapshotDeviceToFile(DeviceLink& link, const ConfigMirror& mirror,
                          const std::filesystem::path& path, bool* exact)
{
    if (exact != nullptr) {
        *exact = false;
    }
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
    const ProfileKeyTable defaults = mirror.defaultKeyTableCopy();
    const auto file = BuildSnapshotFile(tables, defaults, area);
    if (!file || !WriteFileAtomically(path, *file)) {
        return false;
    }
    if (exact != nullptr) {
        *exact = EncodesBack(*file, tables, area, defaults, !mirror.defaultKeyTableRead.load());
    }
    return true;
}

} // namespace hx1
