// The keyboard's six memory areas, their sizes and strides, and `ConfigMirror`, the program's
// copy of what it read from or wrote to them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace hx1 {

/// On-board profiles; profile indices on the wire are 0..2.
inline constexpr int ProfileCount = 3;
inline constexpr int MaxProfileIndex = ProfileCount - 1;
/// Key slots of a key table and of the colour memory, 0..125.
inline constexpr size_t KeySlotCount = 126;

/// `SettingsBlock`: 44 bytes, always read and written whole at address 0.
namespace settings_block {
inline constexpr size_t Size = 44;
inline constexpr size_t ActiveProfile = 10;
/// Size available for the macro area, in units of `MacroCapacityUnit` bytes.
inline constexpr size_t MacroCapacity = 11;
inline constexpr size_t EffectCodes = 12;
inline constexpr size_t EffectCodeCount = 32;
inline constexpr size_t MacroCapacityUnit = 128;
} // namespace settings_block
using SettingsBlock = std::array<uint8_t, settings_block::Size>;

/// `SettingsMemory`: one `LightingRecord` per profile, record p at p x 42. It is read 56
/// bytes at a time, of which the first 42 belong to the record.
inline constexpr size_t LightingRecordSize = 42;
inline constexpr size_t LightingRecordStride = 42;
using LightingRecord = std::array<uint8_t, LightingRecordSize>;

/// Key tables: 126 three-byte key records per profile, profile p at p x 378. The default key
/// table has the same layout at address 0.
inline constexpr size_t KeyRecordSize = 3;
inline constexpr size_t KeyTableSize = KeySlotCount * KeyRecordSize; // 378
inline constexpr size_t KeyTableStride = KeyTableSize;
using KeyTableBytes = std::array<uint8_t, KeyTableSize>;

/// `ColourMemory`: 512 bytes per profile, key slot k at p x 512 + 3k (red, green, blue).
inline constexpr size_t ColourMemoryStride = 512;
inline constexpr size_t ColourRecordSize = 3;

/// `MacroArea`: one area from address 0; its length is in its 16-byte header.
namespace macro_area {
inline constexpr uint16_t Magic = 0x55AA;
inline constexpr size_t MagicOffset = 0;       // u16 little-endian
inline constexpr size_t TotalLengthOffset = 2; // u16, header included
inline constexpr size_t CountOffset = 4;       // u16, number of macros
inline constexpr size_t HeaderSize = 16;
} // namespace macro_area

/// Address of profile p's lighting record in `SettingsMemory`.
constexpr uint16_t lightingRecordAddress(int p)
{
    return static_cast<uint16_t>(p * LightingRecordStride);
}
/// Address of profile p's key table.
constexpr uint16_t keyTableAddress(int p)
{
    return static_cast<uint16_t>(p * KeyTableStride);
}
/// Address of key slot k of profile p in `ColourMemory`.
constexpr uint16_t keyColourAddress(int p, int k)
{
    return static_cast<uint16_t>(p * ColourMemoryStride + k * ColourRecordSize);
}

/// The G-key page status word sent to the keyboard's status collection.
namespace led_status {
inline constexpr uint8_t Byte0 = 0x05;
inline constexpr uint8_t Byte1 = 0x02;
/// Bit 0 of byte 1: the G-key page (0 = page A, 1 = page B).
inline constexpr uint8_t GKeyPageBit = 0x01;
} // namespace led_status
using LedStatusWord = std::array<uint8_t, 2>;

/// The program's copy of the keyboard's configuration.
///
/// Guards: the byte groups (`settingsBlock`, `lightingRecords`, `defaultKeyTable`,
/// `keyColours`, `ledStatusWord`) are read and written under `mutex`, because the window
/// thread, the presence handler and the library's callback thread all touch them; use the
/// copy/set helpers or hold `mutex`. The integer fields are atomics and need no lock.
/// `ConfigMirror` does not talk to the keyboard; the command routines fill it.
struct ConfigMirror {
    ConfigMirror() = default;
    /// Starts `defaultKeyTable` from a built-in default matrix.
    explicit ConfigMirror(const KeyTableBytes& builtInDefault) : defaultKeyTable(builtInDefault) {}
    ConfigMirror(const ConfigMirror&) = delete;
    ConfigMirror& operator=(const ConfigMirror&) = delete;

    mutable std::mutex mutex;

    /// Copy of the settings block as last read (effect codes at bytes 12-43).
    SettingsBlock settingsBlock{};
    /// The three lighting records as last read or written.
    std::array<LightingRecord, ProfileCount> lightingRecords{};
    /// The keyboard's factory key table; the base of every key table the program writes.
    KeyTableBytes defaultKeyTable{};
    /// Whether `defaultKeyTable` came from the keyboard (set by `setDefaultKeyTable`); while
    /// false it is a built-in stand-in that does not cover every slot.
    std::atomic<bool> defaultKeyTableRead{false};
    /// Per-key colours, 3 profiles x 126 slots x (red, green, blue).
    std::array<uint8_t, ProfileCount * KeySlotCount * ColourRecordSize> keyColours{};
    /// Sent after each G-key page switch; byte 1 bit 0 is the G-key page.
    LedStatusWord ledStatusWord{led_status::Byte0, led_status::Byte1};

    /// Report rate 0..3 (lighting record byte 15).
    std::atomic<int> reportRate{0};
    /// The profile the program shows and writes, 0..2.
    std::atomic<int> currentProfile{0};
    /// Active profile as last read from settings block byte 10; -1 = unknown.
    std::atomic<int> activeProfileCache{-1};
    /// The per-user setting "DengCheck".
    std::atomic<bool> lightingView{false};
    /// Bytes available for the macro area (settings block byte 11 x 128).
    std::atomic<unsigned> macroCapacity{0};
    /// Keyboards attached as of the last presence event handled.
    std::atomic<int> deviceCount{0};

    KeyTableBytes defaultKeyTableCopy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return defaultKeyTable;
    }
    void setDefaultKeyTable(const KeyTableBytes& table)
    {
        std::lock_guard<std::mutex> lock(mutex);
        defaultKeyTable = table;
        defaultKeyTableRead = true;
    }
    LedStatusWord ledStatusCopy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ledStatusWord;
    }
    /// Flips the G-key page bit and returns the new word.
    LedStatusWord toggleGKeyPage()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ledStatusWord[1] ^= led_status::GKeyPageBit;
        return ledStatusWord;
    }
    /// 0 = page A, 1 = page B.
    int gKeyPage() const { return ledStatusCopy()[1] & led_status::GKeyPageBit; }
};

} // namespace hx1
