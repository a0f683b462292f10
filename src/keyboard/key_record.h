// The keyboard's 3-byte key records and 126-slot key tables, and the conversions between
// them and the per-key records of the profile image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "device/memory_map.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_entry.h"

namespace hx1 {

// KeySlotCount, KeyRecordSize and KeyTableSize (126, 3, 378) come from the device map.

using KeyAssignment = std::array<uint8_t, KeyRecordSize>;
using KeyTable = std::array<uint8_t, KeyTableSize>;

/// Slots the program never re-assigns: they keep the record the keyboard holds.
inline constexpr std::array<size_t, 5> FixedSlots = {23, 29, 35, 47, 53};

/// The built-in default matrix, in force until the keyboard's own has been read.
const KeyTable& BuiltInDefaultMatrix();

/// Which key a record stands for; 0 for none.
KeyCode DecodeToKey(uint8_t b0, uint8_t b1, uint8_t b2);

/// A record the program cannot name, or would not write back as it stands (a consumer
/// usage outside the media list, two mouse buttons at once, a G-key record, ...), is kept in
/// the entry's `value2`: bit 31 marks it, bits 24..27 hold the kind the decoder gave, bits
/// 0..23 the three bytes. The encoder writes it back unchanged while the entry keeps that
/// kind; any assignment of the key builds a new entry and drops it. `value2` is a field of
/// the profile file's key entries, so the record survives the cache file and profile files.
namespace kept_record {
inline constexpr uint32_t Mark = 0x80000000u;
inline constexpr unsigned KindShift = 24;
inline constexpr uint32_t KindMask = 0x0Fu;
} // namespace kept_record

/// Whether the entry carries a kept record that still applies to its kind.
bool HasKeptRecord(const KeyEntry& entry);
/// The kept record (00 00 00 when there is none).
KeyAssignment KeptRecord(const KeyEntry& entry);
/// Stores `record` as the entry's kept record, for the entry's present kind.
void KeepRecord(KeyEntry& entry, const KeyAssignment& record);

/// Fills one 512-record group from a profile's table as read, against the default matrix.
/// A record that the entry it decodes to would not encode back to is kept in the entry
/// (macro records aside: their position depends on the macro list, not on the record).
void DecodeTable(const KeyTable& table, const KeyTable& defaults, KeyEntry* group);

/// Returns the 0-based position of the macro with the given id (0 when none).
using MacroPositionLookup = std::function<uint8_t(uint32_t macroId)>;

/// Encodes one profile's 512-record group into a table: `defaults` is the default matrix,
/// `current` the table the keyboard holds now (kind 3 keys and fixed slots keep its records;
/// an entry with a kept record gives that record).
/// With `keepUnmatchedSlots` (the keyboard's own factory table could not be read, so
/// `defaults` is the built-in matrix), slots whose default record names no key of the
/// program keep `current` instead of the default record, so that no key goes dead.
KeyTable EncodeTable(const KeyTable& defaults, const KeyTable& current, const KeyEntry* group,
                     const MacroPositionLookup& macroPosition, bool keepUnmatchedSlots = false);

/// The 18 consumer keys a key can be assigned to, by media-list index.
struct MediaKey {
    uint16_t consumerUsage;
    KeyCode nameCode;
};
inline constexpr size_t MediaListSize = 18;
const std::array<MediaKey, MediaListSize>& MediaList();
/// Index of a consumer usage in the media list, or -1.
int MediaIndexOfUsage(uint16_t consumerUsage);

} // namespace hx1
