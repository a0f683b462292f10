#include "profiles/key_configuration.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/commands.h"
#include "device/memory_map.h"
#include "device/report.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_record.h"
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

namespace {

std::string JoinList(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += i + 1 == items.size() ? " and " : ", ";
        }
        text += items[i];
    }
    return text;
}

std::string KeyLabel(uint16_t code, const Texts* texts)
{
    if (texts != nullptr) {
        return EntryName(*texts, KeyCodeToEntry(code));
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "key 0x%03X", static_cast<unsigned>(code));
    return hex;
}

// What the keyboard holds after a failed write: the previous configuration, or which macros
// and keys now differ from it.
std::string DescribeAftermath(const WriteResult& r, const Texts* texts)
{
    if (r.restored) {
        return " The keyboard's previous keys and macros were written back; it holds them "
               "unchanged.";
    }
    if (!r.restoreFailed) {
        return {};
    }
    std::string text = " Writing the previous keys and macros back failed too (" +
                       DescribeResult(r.restoreCode) + ").";
    const bool one = r.affectedMacros.size() == 1;
    const std::string holds =
        r.affectedExact ? (one ? " now differs" : " now differ") : " may differ";
    if (r.affectedMacros.empty() && r.affectedKeys.empty()) {
        return text +
               (r.affectedExact ? " The keyboard still holds its previous keys and macros." : "");
    }
    if (!r.affectedMacros.empty()) {
        std::vector<std::string> numbers;
        for (int m : r.affectedMacros) {
            numbers.push_back(std::to_string(m + 1));
        }
        text += std::string(one ? " Macro " : " Macros ") + JoinList(numbers) + " in the keyboard" +
                holds + " from before.";
    }
    if (!r.affectedKeys.empty()) {
        std::vector<std::string> groups;
        for (int p = 0; p <= MaxProfileIndex; ++p) {
            std::vector<std::string> names;
            for (const WriteResult::AffectedKey& key : r.affectedKeys) {
                if (key.profile == p) {
                    names.push_back(KeyLabel(key.keyCode, texts));
                }
            }
            if (!names.empty()) {
                groups.push_back("profile " + std::to_string(p + 1) + ": " + JoinList(names));
            }
        }
        text += " Keys affected (" + std::string(r.affectedExact ? "read back" : "not readable") +
                "): " + JoinList(groups) + ".";
    }
    if (!r.uncheckedProfiles.empty()) {
        std::vector<std::string> numbers;
        for (int p : r.uncheckedProfiles) {
            numbers.push_back(std::to_string(p + 1));
        }
        text +=
            " Keys of profile " + JoinList(numbers) + " that play these macros could not be read.";
    }
    return text;
}

} // namespace

std::string DescribeWriteResult(const WriteResult& r, const Texts* texts)
{
    const std::string table = "the key table of profile " + std::to_string(r.profile + 1);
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
    case WriteStep::ReadMacroArea:
        return "Reading the macro area before the write failed (" + DescribeResult(r.code) +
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
    return what + ": " + DescribeResult(r.code) + "." + DescribeAftermath(r, texts);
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
    case WriteStep::ReadMacroArea:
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
    // When the keyboard could not be brought back, it holds neither configuration: the
    // text says so instead of the one for the failed step.
    const std::string text =
        texts.text(r.restoreFailed ? "WRITE_FAILED_VERIFY" : WriteFailureTextKey(r.failed));
    if (r.failed == WriteStep::MacroTooLong) {
        prompter.message(text);
        return;
    }
    // The language text names the part for the user; the sentence after it gives the
    // profile and the keyboard's answer.
    prompter.message(FormatText(text, {FormatArg(std::string(DescribeWriteResult(r, &texts)))}));
}

int ReadWholeMacroArea(DeviceLink& link, size_t capacity, std::vector<uint8_t>& area,
                       size_t atLeast)
{
    const size_t most = std::max(capacity, macro_area::HeaderSize);
    // The area is read from its start only: one read when its length is already known.
    area.assign(std::clamp(atLeast, macro_area::HeaderSize, most), 0);
    int rc = ReadMacroArea(link, area.data(), area.size());
    if (rc != result::Success) {
        return rc;
    }
    const auto word = [&](size_t at) {
        return static_cast<size_t>(area[at] | (area[at + 1] << 8));
    };
    if (word(macro_area::MagicOffset) != macro_area::Magic) {
        return result::Success;
    }
    // The length word comes from the keyboard: it is held to the area's own size.
    const size_t total = std::min(word(macro_area::TotalLengthOffset), most);
    if (total <= area.size()) {
        return result::Success;
    }
    area.assign(total, 0);
    return ReadMacroArea(link, area.data(), area.size());
}

std::optional<std::vector<uint8_t>> MacroBlockBytes(std::span<const uint8_t> area, size_t position)
{
    const auto word = [&](size_t at) {
        return static_cast<size_t>(area[at] | (area[at + 1] << 8));
    };
    if (area.size() < macro_area::HeaderSize ||
        word(macro_area::MagicOffset) != macro_area::Magic) {
        return std::nullopt;
    }
    const size_t count = word(macro_area::CountOffset);
    const size_t total = std::min(word(macro_area::TotalLengthOffset), area.size());
    const size_t tableEnd = macro_area::HeaderSize + 2 * count;
    if (position >= count || tableEnd > total) {
        return std::nullopt;
    }
    const size_t begin = word(macro_area::HeaderSize + 2 * position);
    const size_t end =
        position + 1 < count ? word(macro_area::HeaderSize + 2 * (position + 1)) : total;
    if (begin < tableEnd || begin > end || end > total) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(area.begin() + static_cast<std::ptrdiff_t>(begin),
                                area.begin() + static_cast<std::ptrdiff_t>(end));
}

namespace {

size_t MacroCountOf(std::span<const uint8_t> area)
{
    if (area.size() < macro_area::HeaderSize ||
        (area[macro_area::MagicOffset] | (area[macro_area::MagicOffset + 1] << 8)) !=
            macro_area::Magic) {
        return 0;
    }
    return static_cast<size_t>(area[macro_area::CountOffset] |
                               (area[macro_area::CountOffset + 1] << 8));
}

// What the keyboard held before a write, and what the write sent.
struct WriteState {
    std::vector<uint8_t> oldArea;
    std::vector<uint8_t> newArea;
    std::vector<std::pair<int, ProfileKeyTable>> oldTables; // every profile read
    std::vector<std::pair<int, ProfileKeyTable>> newTables; // the tables to send
    bool areaSent = false;
    std::vector<int> tablesSent;
};

const ProfileKeyTable* TableOf(const std::vector<std::pair<int, ProfileKeyTable>>& tables, int p)
{
    for (const auto& [q, table] : tables) {
        if (q == p) {
            return &table;
        }
    }
    return nullptr;
}

// Writes back what the keyboard held before: the area and every table that was sent, then
// reads them back. The keyboard's result of the first step that failed, or 1.
int WriteBack(DeviceLink& link, const WriteState& state)
{
    int rc = BeginSession(link);
    if (rc != result::Success) {
        return rc;
    }
    if (state.areaSent) {
        rc = WriteMacroArea(link, state.oldArea.data(), state.oldArea.size());
    }
    for (int p : state.tablesSent) {
        if (rc == result::Success) {
            rc = WriteKeyTable(link, TableOf(state.oldTables, p)->data(), p);
        }
    }
    const int end = EndSession(link);
    if (rc != result::Success) {
        return rc;
    }
    if (end != result::Success) {
        return end;
    }
    if (state.areaSent) {
        rc = VerifyMacroArea(link, state.oldArea.data(), state.oldArea.size());
        if (rc != result::Success) {
            return rc;
        }
    }
    for (int p : state.tablesSent) {
        rc = VerifyKeyTable(link, TableOf(state.oldTables, p)->data(), p);
        if (rc != result::Success) {
            return rc;
        }
    }
    return result::Success;
}

// After a write and its write-back both failed: which macros and keys differ from what the
// keyboard held before, read back where the keyboard still answers. True when everything
// read back equal to before (the write-back failed after it had put everything back).
bool FindAffected(DeviceLink& link, const ConfigMirror& mirror, const WriteState& state,
                  WriteResult& out)
{
    const ProfileKeyTable defaults = mirror.defaultKeyTableCopy();
    out.affectedExact = true;
    bool same = true;
    std::vector<bool> macroAffected;
    if (state.areaSent) {
        std::vector<uint8_t> held;
        const bool read = ReadWholeMacroArea(link, mirror.macroCapacity.load(), held,
                                             state.oldArea.size()) == result::Success;
        out.affectedExact = read;
        same = read && held == state.oldArea;
        // Without a read, every macro the write would have changed may have changed.
        const std::vector<uint8_t>& now = read ? held : state.newArea;
        const size_t count = std::max(MacroCountOf(state.oldArea), MacroCountOf(now));
        macroAffected.assign(count, false);
        for (size_t i = 0; i < count; ++i) {
            const auto before = MacroBlockBytes(state.oldArea, i);
            const auto after = MacroBlockBytes(now, i);
            macroAffected[i] = !before || !after || *before != *after;
            if (macroAffected[i]) {
                out.affectedMacros.push_back(static_cast<int>(i));
            }
        }
    }
    using Record = std::array<uint8_t, KeyRecordSize>;
    const auto recordAt = [](const ProfileKeyTable& t, size_t slot) {
        const size_t at = slot * KeyRecordSize;
        return Record{t[at], t[at + 1], t[at + 2]};
    };
    // A key that plays a macro whose contents changed now plays something else.
    const auto playsAffected = [&](const Record& r) {
        return r[0] == 5 && r[1] == 1 && r[2] < macroAffected.size() && macroAffected[r[2]];
    };
    // Profiles outside the write keep their tables, but their keys may play changed macros.
    std::vector<std::pair<int, ProfileKeyTable>> tables = state.oldTables;
    for (int p = 0; p <= MaxProfileIndex && !out.affectedMacros.empty(); ++p) {
        if (TableOf(tables, p) != nullptr) {
            continue;
        }
        ProfileKeyTable table{};
        if (ReadKeyTable(link, table.data(), p) == result::Success) {
            tables.emplace_back(p, table);
        } else {
            out.uncheckedProfiles.push_back(p);
            out.affectedExact = false;
        }
    }
    for (const auto& [p, before] : tables) {
        const ProfileKeyTable* sent = nullptr;
        if (std::find(state.tablesSent.begin(), state.tablesSent.end(), p) !=
            state.tablesSent.end()) {
            sent = TableOf(state.newTables, p);
        }
        ProfileKeyTable held = before;
        bool known = true;
        if (sent != nullptr) {
            known = ReadKeyTable(link, held.data(), p) == result::Success;
            out.affectedExact = out.affectedExact && known;
            same = same && known && held == before;
        }
        for (size_t slot = 0; slot < KeySlotCount; ++slot) {
            const Record was = recordAt(before, slot);
            bool affected = false;
            if (known) {
                const Record now = recordAt(held, slot);
                affected = now != was || playsAffected(now);
            } else {
                // The table may hold either record, or a mix of the two.
                const Record meant = recordAt(*sent, slot);
                affected = meant != was || playsAffected(was) || playsAffected(meant);
            }
            if (!affected) {
                continue;
            }
            const size_t at = slot * KeyRecordSize;
            const KeyCode key = DecodeToKey(defaults[at], defaults[at + 1], defaults[at + 2]);
            if (key != 0) {
                out.affectedKeys.push_back({p, key});
            }
        }
    }
    return same;
}

} // namespace

WriteResult WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                                  const CommittedImage& committed, CommitLock& commitLock,
                                  bool allProfiles)
{
    if (allProfiles) {
        return WriteKeyConfiguration(link, mirror, committed, commitLock,
                                     std::vector<int>{0, 1, 2});
    }
    const int active = mirror.activeProfileCache.load();
    if (active < 0 || active > MaxProfileIndex) {
        return Failed(WriteStep::ActiveProfile, result::Success);
    }
    return WriteKeyConfiguration(link, mirror, committed, commitLock, std::vector<int>{active});
}

namespace {

// Reads what the keyboard holds before a write: the current table of each profile and, with
// `areaSize` above 0, the macro area as far as the new one reaches. Kind 3 keys and the fixed
// slots keep what the keyboard holds, so without the current tables there is nothing sound
// to write; they and the area are also what a write cut short is undone with.
WriteResult ReadBeforeWrite(DeviceLink& link, const ConfigMirror& mirror,
                            const std::vector<int>& profiles, size_t areaSize, WriteState& state)
{
    for (int p : profiles) {
        if (p < 0 || p > MaxProfileIndex) {
            return Failed(WriteStep::ActiveProfile, result::Success);
        }
        ProfileKeyTable current{};
        const int rc = ReadKeyTable(link, current.data(), p);
        if (rc != result::Success) {
            return Failed(WriteStep::ReadKeyTable, rc, p);
        }
        state.oldTables.emplace_back(p, current);
    }
    if (areaSize > 0) {
        const int rc =
            ReadWholeMacroArea(link, mirror.macroCapacity.load(), state.oldArea, areaSize);
        if (rc != result::Success) {
            return Failed(WriteStep::ReadMacroArea, rc);
        }
    }
    return {};
}

bool AreaChanged(const WriteState& state)
{
    return state.oldArea.size() < state.newArea.size() ||
           !std::equal(state.newArea.begin(), state.newArea.end(), state.oldArea.begin());
}

// Sends `state.newArea` (with `sendArea`) and `state.newTables` in one session, reads them
// back, and after a failure once something was sent writes back what the keyboard held.
WriteResult SendWithUndo(DeviceLink& link, const ConfigMirror& mirror, WriteState& state,
                         bool sendArea, WriteResult outcome)
{
    if (!sendArea && state.newTables.empty()) {
        return outcome;
    }
    auto sequence = link.lockSequence();
    const auto fail = [&](WriteStep step, int code, int profile = -1) {
        WriteResult r = Failed(step, code, profile);
        r.namesDropped = outcome.namesDropped;
        r.macroAreaWritten = state.areaSent;
        r.tablesWritten = state.tablesSent;
        if (!state.areaSent && state.tablesSent.empty()) {
            return r;
        }
        // The keyboard must not be left with macros and keys from two configurations.
        r.restoreCode = WriteBack(link, state);
        r.restored = r.restoreCode == result::Success;
        if (!r.restored) {
            WriteResult found = r;
            if (FindAffected(link, mirror, state, found)) {
                // The keyboard reads back as it was, whatever the write-back's answer was.
                r.restored = true;
            } else {
                r = found;
                r.restoreFailed = true;
            }
        }
        return r;
    };
    int rc = BeginSession(link);
    if (rc != result::Success) {
        return fail(WriteStep::BeginSession, rc);
    }
    if (sendArea) {
        state.areaSent = true;
        rc = WriteMacroArea(link, state.newArea.data(), state.newArea.size());
        if (rc != result::Success) {
            // The session is closed all the same; its result changes nothing of the failure.
            EndSession(link);
            return fail(WriteStep::MacroArea, rc);
        }
    }
    for (const auto& [p, table] : state.newTables) {
        state.tablesSent.push_back(p);
        rc = WriteKeyTable(link, table.data(), p);
        if (rc != result::Success) {
            EndSession(link);
            return fail(WriteStep::KeyTables, rc, p);
        }
    }
    rc = EndSession(link);
    if (rc != result::Success) {
        return fail(WriteStep::EndSession, rc);
    }

    // An acknowledged write is not yet a stored one: read everything back.
    if (sendArea) {
        rc = VerifyMacroArea(link, state.newArea.data(), state.newArea.size());
        if (rc != result::Success) {
            return fail(WriteStep::VerifyMacroArea, rc);
        }
    }
    for (const auto& [p, table] : state.newTables) {
        rc = VerifyKeyTable(link, table.data(), p);
        if (rc != result::Success) {
            return fail(WriteStep::VerifyKeyTable, rc, p);
        }
    }
    outcome.macroAreaWritten = state.areaSent;
    outcome.tablesWritten = state.tablesSent;
    return outcome;
}

} // namespace

WriteResult WriteKeyConfiguration(DeviceLink& link, const ConfigMirror& mirror,
                                  const CommittedImage& committed, CommitLock& commitLock,
                                  const std::vector<int>& profiles)
{
    std::optional<PreparedMacroArea> area;
    {
        std::lock_guard<CommitLock> lock(commitLock);
        area = PackForCapacity(committed.macros, mirror.macroCapacity.load());
    }
    if (!area) {
        return Failed(WriteStep::MacroTooLong, result::Success);
    }

    WriteState state;
    if (WriteResult read = ReadBeforeWrite(link, mirror, profiles, area->bytes.size(), state);
        !read) {
        return read;
    }
    const ProfileKeyTable defaults = mirror.defaultKeyTableCopy();
    const bool keepUnmatched = !mirror.defaultKeyTableRead.load();
    {
        std::lock_guard<CommitLock> lock(commitLock);
        for (const auto& [p, current] : state.oldTables) {
            const ProfileKeyTable table = EncodeCommittedTable(
                defaults, current, committed, static_cast<size_t>(p), keepUnmatched);
            // A table the keyboard already holds is not written again.
            if (table != current) {
                state.newTables.emplace_back(p, table);
            }
        }
    }
    state.newArea = area->bytes;
    WriteResult outcome;
    outcome.namesDropped = area->namesDropped;
    return SendWithUndo(link, mirror, state, AreaChanged(state), outcome);
}

WriteResult WriteKeyTables(DeviceLink& link, const ConfigMirror& mirror,
                           const std::vector<uint8_t>* macroArea,
                           const std::vector<std::pair<int, ProfileKeyTable>>& tables)
{
    WriteState state;
    std::vector<int> profiles;
    for (const auto& [p, table] : tables) {
        profiles.push_back(p);
    }
    const size_t areaSize = macroArea != nullptr ? std::max<size_t>(macroArea->size(), 1) : 0;
    if (WriteResult read = ReadBeforeWrite(link, mirror, profiles, areaSize, state); !read) {
        return read;
    }
    for (const auto& [p, table] : tables) {
        if (table != *TableOf(state.oldTables, p)) {
            state.newTables.emplace_back(p, table);
        }
    }
    if (macroArea != nullptr) {
        state.newArea = *macroArea;
    }
    return SendWithUndo(link, mirror, state, macroArea != nullptr && AreaChanged(state), {});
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
