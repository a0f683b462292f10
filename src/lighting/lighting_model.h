// The lighting model: the keyboard's effect list, the three lighting records, the parsed
// fields of the current profile's record, and every change the lighting panel sends. Each
// change is one BeginSession / WriteMemory / EndSession transaction at currentProfile x 42 +
// the field's offset, sent at once; there is no separate save step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lighting/colour_sets.h"

namespace hx1 {

class DeviceLink;
class DeviceWriteQueue;
class Texts;
struct ConfigMirror;

/// Byte offsets inside a `LightingRecord`.
namespace lighting_field {
inline constexpr size_t Effect = 0;
inline constexpr size_t Brightness = 1;
inline constexpr size_t Speed = 2;
inline constexpr size_t Direction = 3;
inline constexpr size_t RandomColour = 4;
inline constexpr size_t EffectColour = 5; // 5-7 red, green, blue
inline constexpr size_t ReportRate = 15;
inline constexpr size_t ColourChoice = 17;
inline constexpr size_t Effect7Flag = 18;
inline constexpr size_t TriggerKind = 19;
inline constexpr size_t RippleColour = 25; // 25-27
inline constexpr size_t RippleRandom = 28;
inline constexpr size_t RibbonColour = 30; // 30-32
inline constexpr size_t RibbonRandom = 33;
} // namespace lighting_field

/// Direction byte: the first picture of the pair (left, up, spread) and the second.
inline constexpr int DirectionFirst = 0xFF;
inline constexpr int DirectionSecond = 0x00;
/// Sliders run over positions 0..5; the speed slider is reversed (device value 5 - p).
inline constexpr int SliderMax = 5;
/// The effect code of user colours per key.
inline constexpr int UserColourEffect = 20;
/// The reset's record: 35 bytes at the record's start.
inline constexpr size_t ResetRecordLength = 35;

/// The parsed fields of the current profile's lighting record. `reportRate` and
/// `lightingView` live in `ConfigMirror` itself.
struct LightingFields {
    int effect = 0;
    int brightness = 0;
    int speed = 0;     // device value; the slider shows 5 - speed
    int direction = 0; // DirectionFirst or DirectionSecond
    int colourChoice = 0;
    bool randomColour = false;
    Colour staticColour = 0;
    Colour breathColour = 0;
    Colour reactionColour = 0;
    bool effect7Flag = false;
    bool singleKeyTrigger = false;
    bool gridTrigger = false;
    Colour rippleColour = 0;
    bool rippleRandom = false;
    Colour ribbonColour = 0;
    bool ribbonRandom = false;
};

/// Parses one 42-byte record into `fields` and returns the report rate (clamped to 3).
/// Fields the record leaves open (byte 18 outside effect 7 or not 0/1, byte 19 other than
/// 0/1) keep their values.
int ParseLightingRecord(const uint8_t* record, LightingFields& fields);

/// The effect list: the n-th non-zero code of the settings block's 32 effect bytes is
/// list position n.
class EffectList {
public:
    /// From the 32 effect-code bytes (settings block bytes 12-43).
    static EffectList FromCodes(const uint8_t* codes32);

    size_t size() const { return m_codes.size(); }
    bool empty() const { return m_codes.empty(); }
    /// The code at a list position; nullopt outside the list.
    std::optional<int> codeAt(int position) const;
    /// The list position of a code; -1 when the keyboard does not list it.
    int positionOf(int code) const;
    bool contains(int code) const { return positionOf(code) >= 0; }
    const std::vector<int>& codes() const { return m_codes; }

private:
    std::vector<int> m_codes;
};

/// The display name of an effect code: key "1".."20" of section "MODE".
std::string EffectName(const Texts& texts, int code);

/// The lighting state and its changes. Runs on the window thread. Every setter updates the
/// mirror first and keeps the new value whatever the keyboard answers; each returns the
/// result of its transaction, the record read back in the same session and compared
/// (`result::Mismatch` when the keyboard does not hold what was written; 1 when nothing had
/// to be sent). The first failed step ends the transaction.
class LightingModel {
public:
    /// `settingsFile` is "mrkb.ini" in the profile store. `colourSets` (may be null) takes
    /// the colour-set steps of the read on device detection and of the reset.
    LightingModel(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                  std::filesystem::path settingsFile, ColourSets* colourSets = nullptr);

    void setColourSets(ColourSets* colourSets) { m_colourSets = colourSets; }
    /// With a queue the field writes are handed to it and read as success; reads of the
    /// lighting state first wait for the writes queued before them. Outlives the model.
    void setWriteQueue(DeviceWriteQueue* queue) { m_queue = queue; }

    /// Refreshes the effect list, the three records and the mirror. With `deviceDetected`
    /// (the read run when the keyboard arrives), fills the colour-set list and loads the
    /// current set when code 20 is listed. Returns 0, or -1 when the settings block cannot
    /// be read: the effect list is then empty and the records and fields stay as they were;
    /// -2 when a lighting record could not be read (it keeps what was read before).
    int readLightingState(bool deviceDetected = false);

    const EffectList& effects() const { return m_effects; }
    std::string effectName(int code) const { return EffectName(m_texts, code); }
    const LightingFields& fields() const { return m_fields; }
    int currentProfile() const;
    int reportRate() const;
    bool lightingView() const;
    /// Slider positions that show the mirror.
    int brightnessPosition() const { return m_fields.brightness; }
    int speedPosition() const { return SliderMax - m_fields.speed; }

    /// One transaction writing `length` bytes at currentProfile x 42 + offset.
    int writeLightingField(size_t offset, const uint8_t* bytes, size_t length);

    /// Selects the effect at a list position: offset 0 = code, and for codes 1, 2, 3, 5, 7,
    /// 8, 9, 13, 14, 15 also offset 4 = randomColour, in the same transaction. Returns
    /// nullopt (nothing sent) for a position outside the list.
    std::optional<int> selectEffect(int position);
    /// Brightness slider at p (0..5): sent only when it differs from the mirror.
    int setBrightness(int position);
    /// Speed slider at p (0..5): device value 5 - p, sent only when it differs.
    int setSpeedPosition(int position);
    /// The first (true) or second direction picture.
    int setDirection(bool first);
    /// Colourful picture 1156 (reaction = false) or 1175 (reaction = true, which also
    /// toggles effect7Flag): toggles randomColour and sends it.
    int toggleRandomColour(bool reaction);
    /// Sets randomColour to a value and sends it.
    int setRandomColour(bool on);
    /// Single colour (1155): randomColour off, breath and reaction colours set; offset 4 = 0
    /// then 5-7 = red, green, blue in one transaction.
    int setEffectColour(Colour colour);
    /// Reaction colour (1152): as the single colour, and effect7Flag off.
    int setReactionColour(Colour colour);
    /// Colour choice 0 red, 1 yellow, 2 green, 3 blue (offset 17). nullopt for other values.
    std::optional<int> setColourChoice(int choice);
    /// Report-rate button k 0..3 (offset 15). nullopt for other values.
    std::optional<int> setReportRate(int k);

    /// The reset to defaults: effect 1 selected and sent, brightness 4, speed 2 (slider
    /// position 3, so slider and record agree), direction 0, colours and flags as reset,
    /// report rate 0; with code 20 listed the factory colour file replaces the current
    /// profile's file and the sets are reloaded; then one 35-byte write of the record.
    int resetLighting();

    /// "DengCheck" in "KEYCOLOR" of "mrkb.ini": true exactly when the value is "1".
    bool readLightingView();
    /// Sets the flag and writes "1" or "0"; false when the file could not be written.
    bool setLightingView(bool on);

private:
    int writeFields(size_t offset1, const uint8_t* bytes1, size_t length1, size_t offset2,
                    const uint8_t* bytes2, size_t length2);
    void storeInRecord(size_t offset, const uint8_t* bytes, size_t length);
    int sendRandomColour();

    DeviceLink& m_link;
    ConfigMirror& m_mirror;
    const Texts& m_texts;
    std::filesystem::path m_settingsFile;
    ColourSets* m_colourSets;
    DeviceWriteQueue* m_queue = nullptr;
    EffectList m_effects;
    LightingFields m_fields;
};

// --- Support for the command-line tool ----------------------------------------------------

/// The lighting state of the current profile as the tool shows it.
struct LightingSummary {
    int profile = 0;
    std::vector<int> effectCodes;
    std::vector<std::string> effectNames;
    int effect = 0;
    std::string effectName;
    int brightness = 0;
    int speed = 0; // device value
    int speedPosition = 0;
    std::string direction; // "left" (first picture) or "right" (second)
    bool randomColour = false;
    Colour colour = 0; // the single colour (breath colour)
    Colour reactionColour = 0;
    int colourChoice = 0;
    int reportRate = 0;
    bool lightingView = false;
};
LightingSummary SummariseLighting(const LightingModel& model);
/// A printable, line-per-field form of the summary.
std::string FormatLightingSummary(const LightingSummary& summary);

/// Applies "key=value" arguments of `lighting set`: effect=N (an effect code the keyboard
/// lists), brightness=N (0..5), speed=N (device value 0..5), direction=left|right,
/// colour=RRGGBB (hex), random=0|1. Every argument is checked before anything is sent; on
/// the first bad one the result is an error sentence and nothing is sent. Returns an empty
/// string on success.
/// Changes are sent one by one, each written and read back; the first one the keyboard does
/// not hold stops the run: `deviceResult` (optional) receives its result (1 when all went
/// well) and `failedSetting` the argument that failed.
std::string ApplyLightingSettings(LightingModel& model, const std::vector<std::string>& args,
                                  int* deviceResult = nullptr,
                                  std::string* failedSetting = nullptr);

/// `report-rate N`: N in 0..3. Empty on success, else an error sentence (nothing sent).
/// `deviceResult` (optional) receives the result of the write and its read-back.
std::string ApplyReportRate(LightingModel& model, const std::string& value,
                            int* deviceResult = nullptr);

} // namespace hx1
