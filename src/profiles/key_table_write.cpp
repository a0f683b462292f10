/*
 * Sends a batch of key-table changes to the keyboard in one session, then reads each one back.
 * When a macro area is given, it is written before any table. A failed write closes the session
 * and reports the step, plus the profile number when a table failed. Read-back starts only after
 * the session has ended successfully.
 */
#include "profiles/key_table_write.h"

#include "device/commands.h"
#include "device/report.h"
#include "device/transact.h"

namespace hx1 {

namespace {

// A profile of -1 marks a failure that belongs to no single table.
WriteResult Failed(WriteStep step, int code, int profile = -1)
{
    WriteResult r;
    r.failed = step;
    r.code = code;
    r.profile = profile;
    return r;
}

} // namespace

WriteResult WriteKeyTables(DeviceLink& link, const std::vector<uint8_t>* macroArea,
                           const std::vector<std::pair<int, ProfileKeyTable>>& tables)
{
    // Nothing to send: returns a default result without touching the link or opening a session.
    if (macroArea == nullptr && tables.empty())
        return {};
    // The guard stays in scope until return, so the begin, writes, end and read-backs all run
    // under it.
    auto sequence = link.lockSequence();
    int rc = BeginSession(link);
    if (rc != result::Success)
        return Failed(WriteStep::BeginSession, rc);
    if (macroArea != nullptr) {
        rc = WriteMacroArea(link, macroArea->data(), macroArea->size());
        if (rc != result::Success) {
            // The session is closed all the same; its result changes nothing of the failure.
            EndSession(link);
            return Failed(WriteStep::MacroArea, rc);
        }
    }
    for (const auto& [p, table] : tables) {
        rc = WriteKeyTable(link, table.data(), p);
        if (rc != result::Success) {
            EndSession(link);
            return Failed(WriteStep::KeyTables, rc, p);
        }
    }
    // Its result counts only here, when every write succeeded.
    rc = EndSession(link);
    if (rc != result::Success)
        return Failed(WriteStep::EndSession, rc);
    // An acknowledged write is not yet a stored one: read everything back.
    if (macroArea != nullptr) {
        // The session is already closed, so a failed read-back returns without calling EndSession.
        rc = VerifyMacroArea(link, macroArea->data(), macroArea->size());
        if (rc != result::Success)
            return Failed(WriteStep::VerifyMacroArea, rc);
    }
    for (const auto& [p, table] : tables) {
        rc = VerifyKeyTable(link, table.data(), p);
        if (rc != result::Success)
            return Failed(WriteStep::VerifyKeyTable, rc, p);
    }
    return {};
}

} // namespace hx1
