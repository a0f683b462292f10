// A software model of the HX-1 keyboard's firmware: its six memory areas, its answers to every
// command report, its presence, and faults that tests can inject.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hx1::sim {

inline constexpr size_t ReportSize = 64;
inline constexpr size_t ReportDataSize = 56;
using Report = std::array<uint8_t, ReportSize>;

// Byte positions of a command report (the same in both directions).
namespace field {
inline constexpr size_t ReportId = 0;
inline constexpr size_t ChecksumLow = 1;
inline constexpr size_t ChecksumHigh = 2;
inline constexpr size_t Command = 3;
inline constexpr size_t Length = 4;
inline constexpr size_t AddressLow = 5;
inline constexpr size_t AddressHigh = 6;
inline constexpr size_t Status = 7;
inline constexpr size_t Data = 8;
} // namespace field

inline constexpr uint8_t CommandReportId = 4;
inline constexpr uint8_t BootModeByte = 0xEE;

namespace command {
inline constexpr uint8_t BeginSession = 1;
inline constexpr uint8_t EndSession = 2;
inline constexpr uint8_t ReadSettingsBlock = 3;
inline constexpr uint8_t WriteSettingsBlock = 4;
inline constexpr uint8_t ReadMemory = 5;
inline constexpr uint8_t WriteMemory = 6;
inline constexpr uint8_t ReadDefaultKeyTable = 7;
inline constexpr uint8_t WriteKeyTable = 8;
inline constexpr uint8_t ReadMacroArea = 9;
inline constexpr uint8_t WriteMacroArea = 10;
inline constexpr uint8_t Reserved11 = 11;
inline constexpr uint8_t Reserved12 = 12;
inline constexpr uint8_t TestCommand = 13;
inline constexpr uint8_t Reserved14 = 14;
inline constexpr uint8_t ReadKeyTable = 15;
inline constexpr uint8_t ReadKeyColours = 16;
inline constexpr uint8_t WriteKeyColours = 17;
} // namespace command

namespace status {
inline constexpr uint8_t Ok = 0x00;
inline constexpr uint8_t Refused = 0xFF;     // unknown command, address or length outside the area
inline constexpr uint8_t BadChecksum = 0xFE; // the checksum of bytes 3..63 does not match
} // namespace status

/// The u16 sum of bytes 3..63 that a command report carries in bytes 1-2.
uint16_t ReportChecksum(const uint8_t* report);

enum class Area {
    SettingsBlock,
    SettingsMemory,
    KeyTables,
    DefaultKeyTable,
    MacroArea,
    ColourMemory
};

// Sizes and strides of the memory map.
inline constexpr size_t SettingsBlockSize = 44;
inline constexpr size_t SettingsActiveProfile = 10;
inline constexpr size_t SettingsMacroCapacity = 11;
inline constexpr size_t SettingsEffectCodes = 12;
inline constexpr size_t EffectCodeCount = 32;
inline constexpr size_t LightingRecordSize = 42;
// The program reads 56 bytes at the third record (84), so the memory reaches 84 + 56.
inline constexpr size_t SettingsMemorySize = 2 * LightingRecordSize + ReportDataSize;
inline constexpr size_t KeySlotCount = 126;
inline constexpr size_t KeyTableSize = KeySlotCount * 3;
inline constexpr size_t ProfileCount = 3;
inline constexpr size_t KeyTablesSize = ProfileCount * KeyTableSize;
inline constexpr size_t ColourBlockSize = 512;
inline constexpr size_t ColourMemorySize = ProfileCount * ColourBlockSize;
inline constexpr size_t MacroCapacityUnit = 128;
inline constexpr uint16_t MacroAreaMagic = 0x55AA;

// Offsets inside a lighting record.
namespace lighting {
inline constexpr size_t Effect = 0;
inline constexpr size_t Brightness = 1;
inline constexpr size_t Speed = 2;
inline constexpr size_t Direction = 3;
inline constexpr size_t RandomColour = 4;
inline constexpr size_t EffectColour = 5;
inline constexpr size_t ReportRate = 15;
} // namespace lighting

/// The factory key matrix: the built-in default matrix slot for slot, extended into its free
/// slots with the keys of the key picture and the eighteen G-key records 06 A2 n.
std::array<uint8_t, KeyTableSize> FactoryKeyMatrix();

/// Faults a test can inject. Counters count down as reports are handled.
struct Faults {
    std::chrono::microseconds latency{0}; // delay before an answer reaches the host
    unsigned loseAnswers = 0;             // the next N reports get no answer
    unsigned wrongEcho = 0;               // the next N answers carry a different command byte
    unsigned failStatus = 0;              // the next N reports are refused with `failStatusCode`
    uint8_t failStatusCode = status::Refused;
    std::optional<unsigned> unplugAfter; // leave after K more reports
};

struct EmulatorOptions {
    uint8_t macroCapacityUnits = 0x80; // settings block byte 11; 0x80 gives 16384 bytes
    std::filesystem::path memoryFile;  // empty: memory lives only in the process
};

class Emulator {
public:
    explicit Emulator(EmulatorOptions options = {});
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    /// Answers one report sent on the vendor collection as the keyboard would; nullopt when the
    /// keyboard sends no answer (unplugged, EnterBootMode, a lost answer, not a command report).
    std::optional<Report> handleReport(const uint8_t* report, size_t length);

    /// The 2-byte status word sent on the status collection.
    void receiveStatus(const uint8_t* data, size_t length);
    std::array<uint8_t, 2> ledStatus() const;
    unsigned ledStatusWrites() const;

    bool plugged() const;
    void plug();
    void unplug();
    /// Called with the new presence after every change, outside the emulator's lock.
    void setPresenceObserver(std::function<void(bool)> observer);

    Faults faults() const;
    void setFaults(const Faults& faults);
    void setLatency(std::chrono::microseconds latency);

    size_t areaSize(Area area) const;
    std::vector<uint8_t> readArea(Area area, size_t offset = 0, size_t length = SIZE_MAX) const;
    bool writeArea(Area area, size_t offset, const std::vector<uint8_t>& bytes);
    /// Back to the factory contents (the file, if any, is not touched until the next save).
    void resetToFactory();

    unsigned reportsSeen() const;
    /// The message of the last refused memory file or failed save; empty when none.
    std::string storageError() const;
    /// Saves the memory to the file now (no-op without a file). False when the save failed.
    bool save();

private:
    std::vector<uint8_t>& areaLocked(Area area);
    const std::vector<uint8_t>& areaLocked(Area area) const;
    bool saveLocked();
    void loadOrFactory();
    void setPluggedAndNotify(bool plugged);
    void execute(const uint8_t* request, Report& answer, bool& persist);

    mutable std::mutex m_mutex;
    EmulatorOptions m_options;
    std::vector<uint8_t> m_settingsBlock;
    std::vector<uint8_t> m_settingsMemory;
    std::vector<uint8_t> m_keyTables;
    std::vector<uint8_t> m_defaultKeyTable;
    std::vector<uint8_t> m_macroArea;
    std::vector<uint8_t> m_colourMemory;
    Faults m_faults;
    bool m_plugged = true;
    bool m_dirty = false;
    unsigned m_reportsSeen = 0;
    std::array<uint8_t, 2> m_ledStatus{};
    unsigned m_ledStatusWrites = 0;
    std::string m_storageError;
    std::function<void(bool)> m_presenceObserver;
};

} // namespace hx1::sim
