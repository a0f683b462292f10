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
#include <string_view>
#include <vector>

#include "device/memory_map.h"
#include "device/report.h"

namespace hx1::sim {

// Report layout, command numbers and area sizes are the device's own (device/report.h,
// device/memory_map.h); the emulator adds only what the firmware alone knows.
using Report = std::array<uint8_t, ReportSize>;

namespace status {
inline constexpr uint8_t Ok = 0x00;
// Failures: report::StatusRefused for an unknown command or an address or length outside the
// area, report::StatusBadRequest when the checksum of bytes 3..63 does not match.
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

// Whole sizes of the areas that hold one block per profile.
// The program reads 56 bytes at the third record (84), so the memory reaches 84 + 56.
inline constexpr size_t SettingsMemorySize =
    MaxProfileIndex * LightingRecordStride + ReportDataSize;
inline constexpr size_t KeyTablesSize = ProfileCount * KeyTableStride;
inline constexpr size_t ColourMemorySize = ProfileCount * ColourMemoryStride;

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

/// One fault rule: what goes wrong, and for which reports.
struct FaultRule {
    enum class Kind {
        Lose,      ///< no answer
        Echo,      ///< the answer carries a different command byte
        StatusFF,  ///< refused with status 0xFF, nothing done
        StatusFE,  ///< refused with status 0xFE, nothing done
        Late,      ///< the answer comes `late` after the report, not after the latency
        DropWrite, ///< a write is acknowledged but nothing is stored
        Unplug,    ///< the keyboard leaves on this report (no answer)
    };
    Kind kind = Kind::Lose;
    /// Only reports with this command byte count; none: every command report.
    std::optional<uint8_t> command;
    /// Only the N-th matching report (1-based); 0: every matching report.
    unsigned nth = 0;
    std::chrono::milliseconds late{0};
    /// Matching reports seen so far.
    unsigned seen = 0;
};

/// Parses a comma list of `KIND[@CMD][#N][:ARG]` (KIND lose, echo, status-ff, status-fe,
/// late (ARG milliseconds, required), drop-write, unplug; CMD and N decimal). Blanks around
/// items are ignored. nullopt with a sentence in `error` for the first bad item.
std::optional<std::vector<FaultRule>> ParseFaultRules(std::string_view text, std::string* error);

/// The environment variable read at start by the emulator behind `VELHUB_DEVICE=sim`.
inline constexpr const char* FaultsVariable = "VELHUB_SIM_FAULTS";

/// Faults a test can inject. Counters count down as reports are handled.
struct Faults {
    std::chrono::microseconds latency{0}; // delay before an answer reaches the host
    unsigned loseAnswers = 0;             // the next N reports get no answer
    unsigned wrongEcho = 0;               // the next N answers carry a different command byte
    unsigned failStatus = 0;              // the next N reports are refused with `failStatusCode`
    uint8_t failStatusCode = report::StatusRefused;
    std::optional<unsigned> unplugAfter; // leave after K more reports
    std::vector<FaultRule> rules;        // standing rules, e.g. from VELHUB_SIM_FAULTS
    /// Answers carry the request's address in bytes 5-6; false: those bytes are 0, as a
    /// keyboard that does not echo addresses answers.
    bool echoAddress = true;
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
    /// `extraDelay` (optional) receives how much later than the latency the answer is due
    /// (a late-answer fault), else 0.
    std::optional<Report> handleReport(const uint8_t* report, size_t length,
                                       std::chrono::microseconds* extraDelay = nullptr);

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
    std::chrono::microseconds latency() const;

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
    void execute(const uint8_t* request, Report& answer, bool& persist, bool store);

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
