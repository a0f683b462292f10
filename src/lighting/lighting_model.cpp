/*
 * Keeps the current profile's lighting settings in step between the keyboard, the shared
 * ConfigMirror and the window's fields. readLightingState drains queued writes, reads the settings
 * block and the three lighting records, and parses the current profile's record into m_fields and
 * the report rate. Each setter updates m_fields, then writeFields sends the changed bytes in one
 * session with a read-back check, directly or through the queue, and copies them into the mirror's
 * record whatever the device answers. resetLighting combines an effect selection, the restoring of
 * the colour file and one write of the record's head; the command-line helpers check every
 * argument before applying any.
 */
#include "lighting/lighting_model.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <sstream>
#include <vector>

#include "device/commands.h"
#include "device/memory_map.h"
#include "device/write_queue.h"
#include "lang/texts.h"
#include "lighting/panel_model.h"
#include "lighting/report_rate.h"
#include "shell/ini_file.h"

namespace hx1 {

namespace {

// The lighting view switch in the settings file; only the value "1" reads as on.
constexpr const char* ViewSection = "KEYCOLOR";
constexpr const char* ViewKey = "DengCheck";

constexpr Colour White = ColourFromRgb(255, 255, 255);
constexpr Colour Red = ColourFromRgb(255, 0, 0);

// Reset values of the record's first bytes; bytes 8..34 are zero.
constexpr int ResetEffect = 1;
constexpr int ResetBrightness = 4;
constexpr int ResetSpeed = 2;

// Three consecutive bytes read as red, green and blue.
Colour ColourAt(const uint8_t* record, size_t offset)
{
    return ColourFromRgb(record[offset], record[offset + 1], record[offset + 2]);
}

} // namespace

// One effect colour in the record feeds the static, breath and reaction colours alike. The
// effect-7 flag changes only for effect 7 with a byte of 0 or 1, and a trigger byte other than 0
// or 1 leaves both trigger fields as they were. The return value is what ReportRateIndex makes of
// the report rate byte.
int ParseLightingRecord(const uint8_t* record, LightingFields& fields)
{
    namespace f = lighting_field;
    fields.effect = record[f::Effect];
    fields.brightness = record[f::Brightness];
    fields.speed = record[f::Speed];
    fields.direction = record[f::Direction];
    fields.colourChoice = record[f::ColourChoice];
    fields.randomColour = record[f::RandomColour] != 0;
    const Colour effectColour = ColourAt(record, f::EffectColour);
    fields.staticColour = effectColour;
    fields.breathColour = effectColour;
    fields.reactionColour = effectColour;
    if (fields.effect == 7 && record[f::Effect7Flag] <= 1) {
        fields.effect7Flag = record[f::Effect7Flag] == 1;
    }
    if (record[f::TriggerKind] == 0) {
        fields.singleKeyTrigger = true;
        fields.gridTrigger = false;
    } else if (record[f::TriggerKind] == 1) {
        fields.singleKeyTrigger = false;
        fields.gridTrigger = true;
    }
    fields.rippleColour = ColourAt(record, f::RippleColour);
    fields.rippleRandom = record[f::RippleRandom] != 0;
    fields.ribbonColour = ColourAt(record, f::RibbonColour);
    fields.ribbonRandom = record[f::RibbonRandom] != 0;
    return ReportRateIndex(record[f::ReportRate]);
}

// --- EffectList -----------------------------------------------------------------------------

EffectList EffectList::FromCodes(const uint8_t* codes32)
{
    EffectList list;
    for (size_t i = 0; i < settings_block::EffectCodeCount; ++i) {
        // A zero code marks an empty entry, so codes {1, 0, 20, 0, ...} give the list {1, 20} and
        // position 1 means code 20.
        if (codes32[i] != 0) {
            list.m_codes.push_back(codes32[i]);
        }
    }
    return list;
}

std::optional<int> EffectList::codeAt(int position) const
{
    // A negative position or one past the end selects nothing.
    if (position < 0 || static_cast<size_t>(position) >= m_codes.size()) {
        return std::nullopt;
    }
    return m_codes[static_cast<size_t>(position)];
}

int EffectList::positionOf(int code) const
{
    // The first occurrence wins; -1 when the code is absent.
    const auto it = std::find(m_codes.begin(), m_codes.end(), code);
    return it == m_codes.end() ? -1 : static_cast<int>(it - m_codes.begin());
}

std::string EffectName(const Texts& texts, int code)
{
    // Effect names are looked up by the code's decimal text.
    return texts.modeText(std::to_string(code));
}

// --- LightingModel --------------------------------------------------------------------------

LightingModel::LightingModel(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                             std::filesystem::path settingsFile, ColourSets* colourSets)
    : m_link(link), m_mirror(mirror), m_texts(texts), m_settingsFile(std::move(settingsFile)),
      m_colourSets(colourSets)
{
}

int LightingModel::currentProfile() const
{
    // Clamped, so a mirror value out of range can never index past the three records.
    return std::clamp(m_mirror.currentProfile.load(), 0, MaxProfileIndex);
}

int LightingModel::reportRate() const
{
    return m_mirror.reportRate.load();
}

bool LightingModel::lightingView() const
{
    return m_mirror.lightingView.load();
}

// Returns -1 when the settings block cannot be read (the effect list is then empty and the records
// untouched), -2 when any record read failed, else 0.
int LightingModel::readLightingState(bool deviceDetected)
{
    // What the keyboard answers must include every change sent before.
    if (m_queue) {
        m_queue->drain();
    }
    // The effect list and the mirror's effect codes are cleared first, so a failed block read
    // leaves no stale effects behind.
    m_effects = EffectList{};
    {
        std::lock_guard<std::mutex> lock(m_mirror.mutex);
        std::fill_n(m_mirror.settingsBlock.begin() + settings_block::EffectCodes,
                    settings_block::EffectCodeCount, uint8_t{0});
    }

    SettingsBlock block{};
    if (ReadSettingsBlock(m_link, block.data()) != result::Success) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_mirror.mutex);
        m_mirror.settingsBlock = block;
    }
    m_effects = EffectList::FromCodes(block.data() + settings_block::EffectCodes);

    std::array<std::optional<LightingRecord>, ProfileCount> records;
    bool recordsFailed = false;
    {
        // The sequence lock is held for the whole session, so no other transfer can interleave
        // with these reads; the colour sets are loaded only with a detected device, a ColourSets
        // object and the user colour effect in the list.
        auto sequence = m_link.lockSequence();
        BeginSession(m_link);
        if (deviceDetected && m_colourSets && m_effects.contains(UserColourEffect)) {
            m_colourSets->fillColourSetList();
            m_colourSets->loadColourSet();
        }
        for (int p = 0; p < ProfileCount; ++p) {
            std::array<uint8_t, ReportDataSize> buffer{};
            // The answer is ReportDataSize bytes; only the first LightingRecordSize of them form
            // the record.
            const int rc =
                ReadMemory(m_link, buffer.data(), buffer.size(), lightingRecordAddress(p));
            if (rc != result::Success) {
                recordsFailed = true;
            } else {
                LightingRecord record{};
                std::copy_n(buffer.begin(), LightingRecordSize, record.begin());
                records[static_cast<size_t>(p)] = record;
            }
        }
        EndSession(m_link);
    }

    LightingRecord current{};
    {
        std::lock_guard<std::mutex> lock(m_mirror.mutex);
        // A record whose read failed keeps what was read before rather than taking the
        // bytes of a failed answer.
        for (int p = 0; p < ProfileCount; ++p) {
            if (records[static_cast<size_t>(p)]) {
                m_mirror.lightingRecords[static_cast<size_t>(p)] = *records[static_cast<size_t>(p)];
            }
        }
        // The current profile's record is copied out under the lock and parsed afterwards;
        // m_fields is refreshed even when some record read failed.
        current = m_mirror.lightingRecords[static_cast<size_t>(currentProfile())];
    }
    m_mirror.reportRate = ParseLightingRecord(current.data(), m_fields);
    // The view switch is re-read from the settings file on every state read.
    readLightingView();
    return recordsFailed ? -2 : 0;
}

void LightingModel::storeInRecord(size_t offset, const uint8_t* bytes, size_t length)
{
    // An offset past the record is ignored and the length clipped: two bytes before the end with
    // length 3 stores 2 bytes.
    if (offset >= LightingRecordSize) {
        return;
    }
    length = std::min(length, LightingRecordSize - offset);
    std::lock_guard<std::mutex> lock(m_mirror.mutex);
    std::copy_n(bytes, length,
                m_mirror.lightingRecords[static_cast<size_t>(currentProfile())].begin() +
                    static_cast<long>(offset));
}

int LightingModel::writeLightingField(size_t offset, const uint8_t* bytes, size_t length)
{
    return writeFields(offset, bytes, length, 0, nullptr, 0);
}

// The closure copies both byte ranges into vectors, so it can run later on the queue after the
// caller's buffers are gone. A null bytes2 means a single write.
int LightingModel::writeFields(size_t offset1, const uint8_t* bytes1, size_t length1,
                               size_t offset2, const uint8_t* bytes2, size_t length2)
{
    const uint16_t base = lightingRecordAddress(currentProfile());
    DeviceLink& link = m_link;
    const auto send = [&link, base, offset1, offset2,
                       first = std::vector<uint8_t>(bytes1, bytes1 + length1),
                       second = bytes2 ? std::vector<uint8_t>(bytes2, bytes2 + length2)
                                       : std::vector<uint8_t>(),
                       two = bytes2 != nullptr] {
        auto sequence = link.lockSequence();
        int rc = BeginSession(link);
        if (rc == result::Success) {
            // The second write is tried only after the first succeeded.
            rc = WriteMemory(link, first.data(), first.size(),
                             static_cast<uint16_t>(base + offset1));
        }
        if (rc == result::Success && two) {
            rc = WriteMemory(link, second.data(), second.size(),
                             static_cast<uint16_t>(base + offset2));
        }
        if (rc == result::Success) {
            // An acknowledged write is not yet a stored one: the record is read back in the
            // same session, as the lighting read reads it.
            std::array<uint8_t, ReportDataSize> back{};
            // The read-back starts at the record's base; holds checks that each written range lies
            // inside it and matches, so a range past its end counts as a mismatch.
            rc = ReadMemory(link, back.data(), back.size(), base);
            const auto holds = [&](size_t offset, const std::vector<uint8_t>& bytes) {
                return offset + bytes.size() <= back.size() &&
                       std::equal(bytes.begin(), bytes.end(),
                                  back.begin() + static_cast<long>(offset));
            };
            if (rc == result::Success &&
                (!holds(offset1, first) || (two && !holds(offset2, second)))) {
                rc = result::Mismatch;
            }
        }
        // EndSession runs even after a failure, but its result is reported only when every earlier
        // step succeeded, so the first failure wins.
        const int closed = EndSession(link);
        if (rc == result::Success) {
            rc = closed;
        }
        return rc;
    };
    int rc = result::Success;
    // With a queue the caller gets Success at once.
    if (m_queue) {
        // Nobody waits for the answer; a failure goes to the queue's failure handler.
        m_queue->post(send);
    } else {
        rc = send();
    }
    // The mirror takes the new bytes whatever rc is, so mirror and window keep the change even
    // when the keyboard refused it.
    storeInRecord(offset1, bytes1, length1);
    if (bytes2 != nullptr) {
        storeInRecord(offset2, bytes2, length2);
    }
    return rc;
}

std::optional<int> LightingModel::selectEffect(int position)
{
    const std::optional<int> code = m_effects.codeAt(position);
    // A position outside the list writes nothing and leaves the fields unchanged.
    if (!code) {
        return std::nullopt;
    }
    m_fields.effect = *code;
    const uint8_t effect = static_cast<uint8_t>(*code);
    // For codes that SelectionWritesRandomFlag accepts, the current random flag goes out in the
    // same session as the code.
    if (SelectionWritesRandomFlag(*code)) {
        const uint8_t random = m_fields.randomColour ? 1 : 0;
        return writeFields(lighting_field::Effect, &effect, 1, lighting_field::RandomColour,
                           &random, 1);
    }
    return writeLightingField(lighting_field::Effect, &effect, 1);
}

int LightingModel::setBrightness(int position)
{
    // An unchanged value sends nothing and reports success.
    position = std::clamp(position, 0, SliderMax);
    if (position == m_fields.brightness) {
        return result::Success;
    }
    m_fields.brightness = position;
    const uint8_t value = static_cast<uint8_t>(position);
    return writeLightingField(lighting_field::Brightness, &value, 1);
}

int LightingModel::setSpeedPosition(int position)
{
    // The slider runs opposite to the speed: with SliderMax 5, position 1 gives speed 4 and
    // position 5 gives speed 0.
    const int speed = SliderMax - std::clamp(position, 0, SliderMax);
    if (speed == m_fields.speed) {
        return result::Success;
    }
    m_fields.speed = speed;
    const uint8_t value = static_cast<uint8_t>(speed);
    return writeLightingField(lighting_field::Speed, &value, 1);
}

int LightingModel::setDirection(bool first)
{
    m_fields.direction = first ? DirectionFirst : DirectionSecond;
    const uint8_t value = static_cast<uint8_t>(m_fields.direction);
    return writeLightingField(lighting_field::Direction, &value, 1);
}

int LightingModel::sendRandomColour()
{
    const uint8_t value = m_fields.randomColour ? 1 : 0;
    return writeLightingField(lighting_field::RandomColour, &value, 1);
}

int LightingModel::toggleRandomColour(bool reaction)
{
    // With reaction the effect-7 flag flips too, but only the random flag is sent.
    m_fields.randomColour = !m_fields.randomColour;
    if (reaction) {
        m_fields.effect7Flag = !m_fields.effect7Flag;
    }
    return sendRandomColour();
}

int LightingModel::setRandomColour(bool on)
{
    m_fields.randomColour = on;
    return sendRandomColour();
}

int LightingModel::setEffectColour(Colour colour)
{
    // Choosing a colour turns random off; the random byte and the three colour bytes go out in one
    // session. The static colour field is left as it was.
    m_fields.randomColour = false;
    m_fields.breathColour = colour;
    m_fields.reactionColour = colour;
    const uint8_t random = 0;
    const uint8_t rgb[3] = {ColourRed(colour), ColourGreen(colour), ColourBlue(colour)};
    return writeFields(lighting_field::RandomColour, &random, 1, lighting_field::EffectColour, rgb,
                       sizeof rgb);
}

int LightingModel::setReactionColour(Colour colour)
{
    // The effect-7 flag is cleared in the fields only; no byte of it is sent.
    m_fields.effect7Flag = false;
    return setEffectColour(colour);
}

std::optional<int> LightingModel::setColourChoice(int choice)
{
    // Choices outside 0..3 send nothing and leave the fields unchanged.
    if (choice < 0 || choice > 3) {
        return std::nullopt;
    }
    m_fields.colourChoice = choice;
    const uint8_t value = static_cast<uint8_t>(choice);
    return writeLightingField(lighting_field::ColourChoice, &value, 1);
}

std::optional<int> LightingModel::setReportRate(int k)
{
    if (k < 0 || k > MaxReportRate) {
        return std::nullopt;
    }
    // The mirror takes the rate before the write is tried.
    m_mirror.reportRate = k;
    const uint8_t value = static_cast<uint8_t>(k);
    return writeLightingField(lighting_field::ReportRate, &value, 1);
}

// Returns the first failure in the order selection, colour set load, record write; Success when
// all succeed.
int LightingModel::resetLighting()
{
    // 1. The entry of code 1 is selected and its selection sent (code and random flag).
    const int position = m_effects.positionOf(ResetEffect);
    int selected = result::Success;
    if (position >= 0) {
        // The position comes from positionOf, so codeAt finds it and value_or never takes effect.
        selected = selectEffect(position).value_or(result::Success);
    }
    // The effect becomes 1 in the fields even when code 1 is not in the list and nothing was
    // selected.
    m_fields.effect = ResetEffect;

    // 2.-3. The mirror takes the reset values. The speed value 2 shows as slider position 3,
    // so slider and record agree.
    m_fields.brightness = ResetBrightness;
    m_fields.speed = ResetSpeed;
    m_fields.direction = DirectionSecond;
    m_fields.reactionColour = White;
    m_fields.breathColour = White;
    m_fields.staticColour = Red;
    m_fields.effect7Flag = true;
    m_fields.randomColour = true;
    m_fields.rippleRandom = true;
    m_fields.ribbonRandom = true;
    m_fields.rippleColour = White;
    m_fields.ribbonColour = White;
    // The record below writes colour choice 0 and trigger byte 0; the mirror follows it.
    m_fields.colourChoice = 0;
    m_fields.singleKeyTrigger = true;
    m_fields.gridTrigger = false;
    m_mirror.reportRate = 0;

    // 4. The factory colours replace the current profile's colour file.
    if (m_colourSets && m_effects.contains(UserColourEffect)) {
        // The restore result is ignored: the set names and the set are reloaded from whatever file
        // is there afterwards.
        m_colourSets->restoreFactoryFile(currentProfile());
        m_colourSets->fillColourSetList();
        const int colours = m_colourSets->loadColourSet();
        // The colour result is kept only when the selection succeeded, so the earlier failure is
        // the one reported.
        if (selected == result::Success) {
            selected = colours;
        }
    }

    // 5. One write of the record's first 35 bytes.
    std::array<uint8_t, ResetRecordLength> record{};
    record[lighting_field::Effect] = ResetEffect;
    record[lighting_field::Brightness] = ResetBrightness;
    record[lighting_field::Speed] = ResetSpeed;
    record[lighting_field::Direction] = DirectionSecond;
    // A non-zero random byte matches the mirror's randomColour true; the effect colour is white,
    // as the breath and reaction colours above.
    record[lighting_field::RandomColour] = 0xFF;
    record[lighting_field::EffectColour] = 0xFF;
    record[lighting_field::EffectColour + 1] = 0xFF;
    record[lighting_field::EffectColour + 2] = 0xFF;
    // Written at offset 0 after the colour load, so the whole head of the record ends up holding
    // the reset values.
    const int written = writeLightingField(0, record.data(), record.size());
    return selected != result::Success ? selected : written;
}

bool LightingModel::readLightingView()
{
    // A missing key reads as "0", and any value but "1" means off.
    const bool on = IniFile(m_settingsFile).readString(ViewSection, ViewKey, "0") == "1";
    m_mirror.lightingView = on;
    return on;
}

bool LightingModel::setLightingView(bool on)
{
    m_mirror.lightingView = on;
    // The mirror changes even when the file cannot be written; the return tells only whether
    // writeString succeeded.
    return IniFile(m_settingsFile).writeString(ViewSection, ViewKey, on ? "1" : "0");
}

// --- Command-line support -------------------------------------------------------------------

LightingSummary SummariseLighting(const LightingModel& model)
{
    LightingSummary s;
    const LightingFields& f = model.fields();
    s.profile = model.currentProfile();
    s.effectCodes = model.effects().codes();
    for (int code : s.effectCodes) {
        s.effectNames.push_back(model.effectName(code));
    }
    s.effect = f.effect;
    s.effectName = model.effectName(f.effect);
    s.brightness = f.brightness;
    s.speed = f.speed;
    s.speedPosition = model.speedPosition();
    // DirectionSecond prints as "right", any other value as "left".
    s.direction = f.direction == DirectionSecond ? "right" : "left";
    s.randomColour = f.randomColour;
    // The breath colour stands for the effect colour.
    s.colour = f.breathColour;
    s.reactionColour = f.reactionColour;
    s.colourChoice = f.colourChoice;
    s.reportRate = model.reportRate();
    s.lightingView = model.lightingView();
    return s;
}

namespace {
std::string HexColour(Colour c)
{
    // Six upper-case hex digits, red first: pure red gives "FF0000".
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : {ColourRed(c), ColourGreen(c), ColourBlue(c)}) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::optional<int> ParseDecimal(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12a" and "" are refused, "-3" parses as -3.
    if (ec != std::errc{} || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Colour> ParseHexColour(const std::string& text)
{
    // Exactly six hex digits with no prefix: "00FF80" gives red 0, green 255, blue 128.
    if (text.size() != 6) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + 6, value, 16);
    if (ec != std::errc{} || ptr != text.data() + 6) {
        return std::nullopt;
    }
    return ColourFromRgb(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value));
}
} // namespace

std::string FormatLightingSummary(const LightingSummary& s)
{
    std::ostringstream out;
    // Profiles print one-based.
    out << "profile: " << s.profile + 1 << "\n";
    out << "effects:";
    for (size_t i = 0; i < s.effectCodes.size(); ++i) {
        out << (i ? ", " : " ") << s.effectCodes[i] << " (" << s.effectNames[i] << ")";
    }
    out << "\n";
    out << "effect: " << s.effect << " (" << s.effectName << ")\n";
    out << "brightness: " << s.brightness << "\n";
    out << "speed: " << s.speed << " (slider position " << s.speedPosition << ")\n";
    out << "direction: " << s.direction << "\n";
    out << "random: " << (s.randomColour ? 1 : 0) << "\n";
    out << "colour: " << HexColour(s.colour) << "\n";
    out << "reaction colour: " << HexColour(s.reactionColour) << "\n";
    out << "colour choice: " << s.colourChoice << "\n";
    out << "report rate: " << DescribeReportRate(s.reportRate) << "\n";
    out << "lighting view: " << (s.lightingView ? "on" : "off") << "\n";
    return out.str();
}

// Two passes: every argument is parsed first, and a bad one returns an error sentence before
// anything is sent. A device failure only stops the later changes; it is reported through
// deviceResult and failedSetting while the return stays empty.
std::string ApplyLightingSettings(LightingModel& model, const std::vector<std::string>& args,
                                  int* deviceResult, std::string* failedSetting)
{
    if (deviceResult != nullptr) {
        *deviceResult = result::Success;
    }
    struct Change {
        std::string key;
        int number = 0;
        Colour colour = 0;
    };
    std::vector<Change> changes;
    for (const std::string& arg : args) {
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            return "expected key=value, got \"" + arg + "\"";
        }
        Change change{arg.substr(0, eq)};
        const std::string value = arg.substr(eq + 1);
        const std::optional<int> number = ParseDecimal(value);
        if (change.key == "effect") {
            if (!number || !model.effects().contains(*number)) {
                return "effect \"" + value + "\" is not an effect code the keyboard lists";
            }
            change.number = *number;
        } else if (change.key == "brightness" || change.key == "speed") {
            if (!number || *number < 0 || *number > SliderMax) {
                return change.key + " must be a number from 0 to 5, got \"" + value + "\"";
            }
            change.number = *number;
        } else if (change.key == "direction") {
            if (value != "left" && value != "right") {
                return "direction must be left or right, got \"" + value + "\"";
            }
            // "left" maps to setDirection(true), "right" to DirectionSecond, the same value the
            // summary prints as "right".
            change.number = value == "left" ? 1 : 0;
        } else if (change.key == "colour" || change.key == "color") {
            const std::optional<Colour> colour = ParseHexColour(value);
            if (!colour) {
                return "colour must be six hex digits RRGGBB, got \"" + value + "\"";
            }
            // The spelling "color" is folded into "colour" so the apply pass tests one key.
            change.key = "colour";
            change.colour = *colour;
        } else if (change.key == "random") {
            if (value != "0" && value != "1") {
                return "random must be 0 or 1, got \"" + value + "\"";
            }
            change.number = value == "1" ? 1 : 0;
        } else {
            return "unknown lighting setting \"" + change.key +
                   "\" (use effect, brightness, speed, direction, colour, random)";
        }
        changes.push_back(change);
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        const Change& change = changes[i];
        int rc = result::Success;
        if (change.key == "effect") {
            // The code was checked against the list above, so positionOf finds it.
            rc = model.selectEffect(model.effects().positionOf(change.number))
                     .value_or(result::Success);
        } else if (change.key == "brightness") {
            rc = model.setBrightness(change.number);
        } else if (change.key == "speed") {
            // The user gives a speed value; it is turned into a slider position that
            // setSpeedPosition turns back: speed 4 gives position 1 gives speed 4.
            rc = model.setSpeedPosition(SliderMax - change.number);
        } else if (change.key == "direction") {
            rc = model.setDirection(change.number == 1);
        } else if (change.key == "colour") {
            rc = model.setEffectColour(change.colour);
        } else if (change.key == "random") {
            rc = model.setRandomColour(change.number == 1);
        }
        if (rc != result::Success) {
            // The first refused change ends the run: later ones would hide what failed.
            if (deviceResult != nullptr) {
                *deviceResult = rc;
            }
            if (failedSetting != nullptr) {
                *failedSetting = args[i];
            }
            break;
        }
    }
    return {};
}

std::string ApplyReportRate(LightingModel& model, const std::string& value, int* deviceResult)
{
    const std::optional<int> k = ParseDecimal(value);
    if (!k || *k < 0 || *k > MaxReportRate) {
        return "report rate must be a number from 0 to 3, got \"" + value + "\"";
    }
    // The range was checked above, so setReportRate never returns nullopt here.
    const int rc = model.setReportRate(*k).value_or(result::Success);
    if (deviceResult != nullptr) {
        *deviceResult = rc;
    }
    return {};
}

} // namespace hx1
