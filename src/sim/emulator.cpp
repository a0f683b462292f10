/*
 * Emulates the keyboard's firmware for the simulator: six memory areas held under one mutex,
 * filled with factory contents or loaded from a memory file that stands in for the keyboard's
 * flash. handleReport takes each raw report, applies the installed fault rules and counters, lets
 * execute carry out a checksummed command against an area, and returns a checksummed answer or
 * nothing. Changes mark the emulator dirty; they are saved at EndSession, on a settings block
 * write, on unplug and on destruction. ParseFaultRules turns a text such as "late@5#2:1500" into
 * the rules that setFaults installs.
 */
#include "sim/emulator.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "shell/atomic_file.h"

namespace hx1::sim {

namespace {

// The memory file: this magic, then the areas in this order at their full sizes, the macro
// area last (its size follows from settings block byte 11).
constexpr char FileMagic[8] = {'H', 'X', '1', 'M', 'E', 'M', '0', '1'};

// Nineteen codes, copied in this order into the settings block from settings_block::EffectCodes on
// by resetToFactory.
constexpr uint8_t FactoryEffectCodes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                          11, 12, 13, 14, 15, 16, 17, 18, 20};

// Command numbers the program never sends; the firmware answers them like BeginSession.
constexpr uint8_t Reserved11 = 11;
constexpr uint8_t Reserved12 = 12;
constexpr uint8_t Reserved14 = 14;

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// A 16-bit sum from report::ChecksumFirst to the end of the report, wrapping modulo 65536; execute
// checks requests with it and handleReport stamps answers with it.
uint16_t ReportChecksum(const uint8_t* report)
{
    uint16_t sum = 0;
    for (size_t i = report::ChecksumFirst; i < ReportSize; ++i)
        sum = static_cast<uint16_t>(sum + report[i]);
    return sum;
}

// A capacity of 0 is raised to 1, so the macro area is never empty and matches the rule
// loadOrFactory applies to files, where 0 units is refused.
Emulator::Emulator(EmulatorOptions options) : m_options(std::move(options))
{
    if (m_options.macroCapacityUnits == 0)
        m_options.macroCapacityUnits = 1;
    loadOrFactory();
}

// Unsaved changes are written one last time; a failure is only recorded in m_storageError.
Emulator::~Emulator()
{
    std::lock_guard lock(m_mutex);
    if (m_dirty)
        saveLocked();
}

void Emulator::resetToFactory()
{
    std::lock_guard lock(m_mutex);
    m_settingsBlock.assign(settings_block::Size, 0);
    m_settingsBlock[0] = 0x01; // firmware revision as the keyboard reports it
    m_settingsBlock[settings_block::ActiveProfile] = 0;
    m_settingsBlock[settings_block::MacroCapacity] = m_options.macroCapacityUnits;
    std::copy(std::begin(FactoryEffectCodes), std::end(FactoryEffectCodes),
              m_settingsBlock.begin() + settings_block::EffectCodes);

    m_settingsMemory.assign(SettingsMemorySize, 0);
    const uint8_t effects[ProfileCount] = {1, 4, 20};
    for (size_t p = 0; p < ProfileCount; ++p) {
        // Each profile's lighting record starts at p * LightingRecordStride in settings memory.
        uint8_t* r = m_settingsMemory.data() + p * LightingRecordStride;
        r[lighting::Effect] = effects[p];
        r[lighting::Brightness] = 5;
        r[lighting::Speed] = 2;
        r[lighting::Direction] = 0xFF;
        r[lighting::RandomColour] = 1;
        r[lighting::EffectColour] = 0xFF; // red
        r[lighting::ReportRate] = 3;
    }

    // The default table and every profile's table start as the same factory matrix; the key tables
    // area is ProfileCount copies placed back to back.
    const auto matrix = FactoryKeyMatrix();
    m_defaultKeyTable.assign(matrix.begin(), matrix.end());
    m_keyTables.clear();
    for (size_t p = 0; p < ProfileCount; ++p)
        m_keyTables.insert(m_keyTables.end(), matrix.begin(), matrix.end());

    // For example, 4 units give 4 * MacroCapacityUnit bytes, all zero.
    m_macroArea.assign(size_t{m_options.macroCapacityUnits} * settings_block::MacroCapacityUnit, 0);

    // Every key white; the bytes past the 126 slots of each block stay 0.
    m_colourMemory.assign(ColourMemorySize, 0);
    for (size_t p = 0; p < ProfileCount; ++p)
        std::fill_n(m_colourMemory.begin() + static_cast<ptrdiff_t>(p * ColourMemoryStride),
                    KeySlotCount * ColourRecordSize, uint8_t{0xFF});
}

// Factory contents come first, so every early return and every refusal leaves a working keyboard;
// without a file path the memory lives only in this object.
void Emulator::loadOrFactory()
{
    resetToFactory();
    if (m_options.memoryFile.empty())
        return;
    std::error_code ec;
    if (!std::filesystem::exists(m_options.memoryFile, ec))
        return; // a new keyboard: the first save creates the file
    std::string error;
    // The read is capped at 16 MiB (16 << 20 bytes).
    auto bytes = ReadWholeFile(m_options.memoryFile, 16u << 20, &error);
    std::lock_guard lock(m_mutex);
    // Clearing the path makes every later saveLocked succeed without writing, so the refused file
    // stays untouched for this emulator's whole life.
    auto refuse = [&](const std::string& why) {
        m_storageError = "keyboard memory file " + m_options.memoryFile.string() +
                         " refused: " + why + "; factory contents used, the file is kept as it is";
        m_options.memoryFile.clear(); // never overwrite what could not be read
    };
    if (!bytes) {
        refuse(error.empty() ? "cannot be read" : error);
        return;
    }
    // Every area except the macro area has a fixed size; the macro area's size comes from the file
    // itself.
    const size_t fixed = sizeof FileMagic + settings_block::Size + SettingsMemorySize +
                         KeyTablesSize + KeyTableSize + ColourMemorySize;
    if (bytes->size() < fixed || std::memcmp(bytes->data(), FileMagic, sizeof FileMagic) != 0) {
        refuse("not a keyboard memory file");
        return;
    }
    const uint8_t* p = bytes->data() + sizeof FileMagic;
    // The capacity byte is read from the file's own settings block; with 2 units the file must be
    // exactly fixed + 2 * MacroCapacityUnit bytes long.
    const size_t units = p[settings_block::MacroCapacity];
    if (units == 0 || bytes->size() != fixed + units * settings_block::MacroCapacityUnit) {
        refuse("its size does not match its macro capacity");
        return;
    }
    // Copies one area and moves on; the order of the calls below must match the order saveLocked
    // writes in.
    auto take = [&p](std::vector<uint8_t>& area, size_t size) {
        area.assign(p, p + size);
        p += size;
    };
    take(m_settingsBlock, settings_block::Size);
    take(m_settingsMemory, SettingsMemorySize);
    take(m_keyTables, KeyTablesSize);
    take(m_defaultKeyTable, KeyTableSize);
    take(m_colourMemory, ColourMemorySize);
    take(m_macroArea, units * settings_block::MacroCapacityUnit);
    // The file's capacity replaces the option's, so later settings block writes restore this
    // value.
    m_options.macroCapacityUnits = static_cast<uint8_t>(units);
}

bool Emulator::save()
{
    std::lock_guard lock(m_mutex);
    return saveLocked();
}

// The caller holds m_mutex. Dirty is cleared first and set again only when the write fails; with
// no file it reports success, so a persisting command is never refused.
bool Emulator::saveLocked()
{
    m_dirty = false;
    if (m_options.memoryFile.empty())
        return true;
    std::vector<uint8_t> out(FileMagic, FileMagic + sizeof FileMagic);
    // This order is the file layout that loadOrFactory reads back.
    for (const auto* area : {&m_settingsBlock, &m_settingsMemory, &m_keyTables, &m_defaultKeyTable,
                             &m_colourMemory, &m_macroArea})
        out.insert(out.end(), area->begin(), area->end());
    std::string error;
    if (!WriteFileAtomically(m_options.memoryFile, out, &error)) {
        m_storageError = "keyboard memory not saved: " + error;
        m_dirty = true; // the next session's end tries again
        return false;
    }
    return true;
}

std::string Emulator::storageError() const
{
    std::lock_guard lock(m_mutex);
    return m_storageError;
}

std::vector<uint8_t>& Emulator::areaLocked(Area area)
{
    // Both overloads share one switch; the cast only removes the const that the delegation itself
    // added, since *this is not const here.
    return const_cast<std::vector<uint8_t>&>(std::as_const(*this).areaLocked(area));
}

const std::vector<uint8_t>& Emulator::areaLocked(Area area) const
{
    switch (area) {
    case Area::SettingsBlock:
        return m_settingsBlock;
    case Area::SettingsMemory:
        return m_settingsMemory;
    case Area::KeyTables:
        return m_keyTables;
    case Area::DefaultKeyTable:
        return m_defaultKeyTable;
    case Area::MacroArea:
        return m_macroArea;
    // ColourMemory, and any value outside the enum, land on the colour memory.
    case Area::ColourMemory:
        break;
    }
    return m_colourMemory;
}

size_t Emulator::areaSize(Area area) const
{
    std::lock_guard lock(m_mutex);
    return areaLocked(area).size();
}

// Clamped, not refused: in an area of 10 bytes, offset 8 and length 5 give 2 bytes, and offset 10
// gives none.
std::vector<uint8_t> Emulator::readArea(Area area, size_t offset, size_t length) const
{
    std::lock_guard lock(m_mutex);
    const auto& a = areaLocked(area);
    if (offset >= a.size())
        return {};
    length = std::min(length, a.size() - offset);
    return {a.begin() + static_cast<ptrdiff_t>(offset),
            a.begin() + static_cast<ptrdiff_t>(offset + length)};
}

bool Emulator::writeArea(Area area, size_t offset, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(m_mutex);
    auto& a = areaLocked(area);
    // All or nothing, and written so that offset + size cannot overflow: in 10 bytes, 3 bytes at
    // offset 8 are refused. An empty write at offset == size is accepted and still marks the
    // emulator dirty.
    if (offset > a.size() || bytes.size() > a.size() - offset)
        return false;
    std::copy(bytes.begin(), bytes.end(), a.begin() + static_cast<ptrdiff_t>(offset));
    m_dirty = true;
    return true;
}

unsigned Emulator::reportsSeen() const
{
    std::lock_guard lock(m_mutex);
    return m_reportsSeen;
}

Faults Emulator::faults() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

void Emulator::setFaults(const Faults& faults)
{
    std::lock_guard lock(m_mutex);
    m_faults = faults;
}

void Emulator::setLatency(std::chrono::microseconds latency)
{
    std::lock_guard lock(m_mutex);
    m_faults.latency = latency;
}

std::chrono::microseconds Emulator::latency() const
{
    std::lock_guard lock(m_mutex);
    return m_faults.latency;
}

void Emulator::receiveStatus(const uint8_t* data, size_t length)
{
    std::lock_guard lock(m_mutex);
    // An unplugged keyboard hears nothing; shorter data leaves the remaining byte 0, longer data
    // is cut to two bytes.
    if (!m_plugged || data == nullptr)
        return;
    m_ledStatus = {};
    std::copy_n(data, std::min(length, m_ledStatus.size()), m_ledStatus.begin());
    ++m_ledStatusWrites;
}

std::array<uint8_t, 2> Emulator::ledStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_ledStatus;
}

unsigned Emulator::ledStatusWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_ledStatusWrites;
}

bool Emulator::plugged() const
{
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

void Emulator::plug()
{
    setPluggedAndNotify(true);
}

void Emulator::unplug()
{
    setPluggedAndNotify(false);
}

void Emulator::setPresenceObserver(std::function<void(bool)> observer)
{
    std::lock_guard lock(m_mutex);
    m_presenceObserver = std::move(observer);
}

// Nothing happens when the state does not change. Unplugging saves pending changes; the observer
// is copied under the lock and called after it is dropped, so it may call back into the emulator.
void Emulator::setPluggedAndNotify(bool plugged)
{
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(m_mutex);
        if (m_plugged == plugged)
            return;
        m_plugged = plugged;
        if (!plugged && m_dirty)
            saveLocked();
        observer = m_presenceObserver;
    }
    if (observer)
        observer(plugged);
}

// Returns nullopt whenever the keyboard sends no answer. A shorter report is padded with zeros and
// a longer one cut to ReportSize; extraDelay carries the largest delay of the Late rules that hit.
std::optional<Report> Emulator::handleReport(const uint8_t* report, size_t length,
                                             std::chrono::microseconds* extraDelay)
{
    if (extraDelay != nullptr)
        *extraDelay = std::chrono::microseconds(0);
    if (report == nullptr || length == 0)
        return std::nullopt;
    uint8_t request[ReportSize] = {};
    std::copy_n(report, std::min(length, ReportSize), request);

    std::optional<Report> result;
    bool leave = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_plugged)
            return std::nullopt;
        ++m_reportsSeen;
        // Counts down per report, and the report that reaches it is still handled: with 3, the
        // third report is answered and the keyboard then leaves.
        if (m_faults.unplugAfter) {
            if (*m_faults.unplugAfter <= 1) {
                m_faults.unplugAfter.reset();
                leave = true;
            } else {
                --*m_faults.unplugAfter;
            }
        }
        // The standing rules that hit this report.
        bool lose = false, echo = false, drop = false;
        std::optional<uint8_t> refuse;
        // Boot-mode reports and non-command reports are exempt from the rules and do not advance
        // their counts.
        const bool commandReport = request[report::Id] == report::RequestId &&
                                   request[report::Command] != report::BootModeMark;
        // A rule counts each command report it matches; nth 0 hits every match, nth 2 only the
        // second. Several rules can hit one report: a later status rule overrides an earlier one
        // and Late keeps the largest delay.
        for (FaultRule& rule : m_faults.rules) {
            if (!commandReport ||
                (rule.command && *rule.command != request[report::Command]))
                continue;
            ++rule.seen;
            if (rule.nth != 0 && rule.seen != rule.nth)
                continue;
            switch (rule.kind) {
            case FaultRule::Kind::Lose:
                lose = true;
                break;
            case FaultRule::Kind::Echo:
                echo = true;
                break;
            case FaultRule::Kind::StatusFF:
                refuse = report::StatusRefused;
                break;
            case FaultRule::Kind::StatusFE:
                refuse = report::StatusBadRequest;
                break;
            case FaultRule::Kind::Late:
                if (extraDelay != nullptr)
                    *extraDelay = std::max(*extraDelay, std::chrono::microseconds(rule.late));
                break;
            case FaultRule::Kind::DropWrite:
                drop = true;
                break;
            case FaultRule::Kind::Unplug:
                leave = true;
                lose = true;
                break;
            }
        }
        // First match wins: no answer for foreign reports, a restart for the boot-mode mark, none
        // for a Lose hit; the loseAnswers counter is spent only when no Lose rule hit.
        if (request[report::Id] != report::RequestId) {
            // Not a command report: the firmware ignores it.
        } else if (request[report::Command] == report::BootModeMark &&
                   request[report::Length] == report::BootModeMark) {
            leave = true; // the keyboard restarts into its boot loader
        } else if (lose) {
        } else if (m_faults.loseAnswers > 0) {
            --m_faults.loseAnswers;
        } else {
            Report answer{};
            answer[report::Id] = report::RequestId;
            answer[report::Command] = request[report::Command];
            answer[report::Length] = request[report::Length];
            if (m_faults.echoAddress) {
                answer[report::AddressLow] = request[report::AddressLow];
                answer[report::AddressHigh] = request[report::AddressHigh];
            }
            // A rule's status outranks the failStatus counter, which outranks real execution; a
            // DropWrite hit runs the command with store false.
            bool persist = false;
            if (refuse) {
                answer[report::Status] = *refuse;
            } else if (m_faults.failStatus > 0) {
                --m_faults.failStatus;
                answer[report::Status] = m_faults.failStatusCode;
            } else {
                execute(request, answer, persist, !drop);
            }
            // Flips the top bit of the echoed command, 0x05 to 0x85; an Echo rule does so without
            // spending a wrongEcho count.
            if (m_faults.wrongEcho > 0 || echo) {
                if (!echo)
                    --m_faults.wrongEcho;
                answer[report::Command] = static_cast<uint8_t>(answer[report::Command] ^ 0x80);
            }
            // The memory file is the keyboard's flash: a store that did not reach it is
            // refused, as the firmware refuses a write it could not keep.
            if (persist && !saveLocked())
                answer[report::Status] = report::StatusRefused;
            // Summed after every change above, the flipped command included, so even a wrong echo
            // carries a valid checksum.
            const uint16_t sum = ReportChecksum(answer.data());
            answer[report::ChecksumLow] = static_cast<uint8_t>(sum);
            answer[report::ChecksumHigh] = static_cast<uint8_t>(sum >> 8);
            result = answer;
        }
    }
    // Outside the lock, because setPluggedAndNotify takes it again and calls the observer.
    if (leave)
        setPluggedAndNotify(false);
    return result;
}

// Runs one checked command; fills status and data of `answer`. Called under the lock.
void Emulator::execute(const uint8_t* request, Report& answer, bool& persist, bool store)
{
    uint8_t& st = answer[report::Status];
    const uint16_t sum = readU16(request + report::ChecksumLow);
    // The checksum is checked before the command, so a damaged report of any command gets
    // StatusBadRequest.
    if (sum != ReportChecksum(request)) {
        st = report::StatusBadRequest;
        return;
    }
    const uint8_t cmd = request[report::Command];
    const size_t length = request[report::Length];
    const size_t address = readU16(request + report::AddressLow);

    struct Access {
        Area area;
        bool write;
    };
    std::optional<Access> access;
    switch (cmd) {
    // These are acknowledged with no data and no effect.
    case command::BeginSession:
    case Reserved11:
    case Reserved12:
    case command::TestCommand:
    case Reserved14:
        st = status::Ok;
        return;
    case command::EndSession:
        st = status::Ok;
        // The caller saves only when something changed since the last save.
        persist = m_dirty;
        return;
    case command::ReadSettingsBlock:
        access = Access{Area::SettingsBlock, false};
        break;
    case command::WriteSettingsBlock:
        access = Access{Area::SettingsBlock, true};
        break;
    case command::ReadMemory:
        access = Access{Area::SettingsMemory, false};
        break;
    case command::WriteMemory:
        access = Access{Area::SettingsMemory, true};
        break;
    case command::ReadDefaultKeyTable:
        access = Access{Area::DefaultKeyTable, false};
        break;
    case command::WriteKeyTable:
        access = Access{Area::KeyTables, true};
        break;
    case command::ReadMacroArea:
        access = Access{Area::MacroArea, false};
        break;
    case command::WriteMacroArea:
        access = Access{Area::MacroArea, true};
        break;
    case command::ReadKeyTable:
        access = Access{Area::KeyTables, false};
        break;
    case command::ReadKeyColours:
        access = Access{Area::ColourMemory, false};
        break;
    case command::WriteKeyColours:
        access = Access{Area::ColourMemory, true};
        break;
    // Any other command number is refused.
    default:
        st = report::StatusRefused;
        return;
    }

    auto& area = areaLocked(access->area);
    // The data must fit one report and the range must lie inside the area, written without
    // overflow: in 100 bytes, address 96 with length 8 is refused.
    if (length > ReportDataSize || address > area.size() || length > area.size() - address) {
        st = report::StatusRefused;
        return;
    }
    const auto at = area.begin() + static_cast<ptrdiff_t>(address);
    if (access->write) {
        // A DropWrite hit: the host sees success while the memory is unchanged.
        if (!store) {
            st = status::Ok; // acknowledged, but the memory keeps what it held
            return;
        }
        std::copy_n(request + report::Data, length, at);
        if (access->area == Area::SettingsBlock) {
            // The macro capacity is a property of the firmware, not a setting.
            m_settingsBlock[settings_block::MacroCapacity] = m_options.macroCapacityUnits;
            persist = true; // the settings block is written outside a session
        }
        m_dirty = true;
    } else {
        // Read data fills the answer from report::Data; the bytes past length stay zero.
        std::copy_n(at, length, answer.begin() + report::Data);
    }
    st = status::Ok;
}

// Items are separated by commas; each is a kind name followed by any of "@command", "#nth" and
// ":milliseconds" in any order, a repeated mark keeping its last value. "late@5#2:1500" gives Late
// on command 5, the second such report, 1500 ms. An empty text gives an empty list, not an error.
std::optional<std::vector<FaultRule>> ParseFaultRules(std::string_view text, std::string* error)
{
    static const std::pair<std::string_view, FaultRule::Kind> kinds[] = {
        {"lose", FaultRule::Kind::Lose},           {"echo", FaultRule::Kind::Echo},
        {"status-ff", FaultRule::Kind::StatusFF},  {"status-fe", FaultRule::Kind::StatusFE},
        {"late", FaultRule::Kind::Late},           {"drop-write", FaultRule::Kind::DropWrite},
        {"unplug", FaultRule::Kind::Unplug},
    };
    const auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    const auto number = [](std::string_view digits, unsigned limit) -> std::optional<unsigned> {
        // Nine digits at most keep value * 10 inside 32 bits (999,999,999 is the largest); the
        // limit is checked afterwards.
        if (digits.empty() || digits.size() > 9)
            return std::nullopt;
        unsigned value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > limit)
            return std::nullopt;
        return value;
    };
    std::vector<FaultRule> rules;
    size_t start = 0;
    // The <= lets the last item, which has no comma after it, be parsed; empty items such as the
    // middle one in "lose,,echo" are skipped.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        start = end + 1;
        if (item.empty()) {
            if (end == text.size())
                break;
            continue;
        }
        const std::string whole(item);
        const size_t cut = item.find_first_of("@#:");
        const std::string_view name = item.substr(0, cut);
        FaultRule rule;
        bool known = false;
        // The names differ, so at most one entry matches.
        for (const auto& [kindName, kind] : kinds) {
            if (name == kindName) {
                rule.kind = kind;
                known = true;
            }
        }
        if (!known)
            return fail("unknown fault \"" + std::string(name) + "\" in \"" + whole +
                        "\" (lose, echo, status-ff, status-fe, late, drop-write, unplug)");
        // rest starts at the first mark, so the loop below reads mark and value pairs.
        std::string_view rest = cut == std::string_view::npos ? std::string_view() : item.substr(cut);
        bool haveArg = false;
        while (!rest.empty()) {
            const char mark = rest.front();
            rest.remove_prefix(1);
            const size_t next = rest.find_first_of("@#:");
            const std::string_view value = rest.substr(0, next);
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
            if (mark == '@') {
                const auto cmd = number(value, 255);
                if (!cmd)
                    return fail("bad command number in \"" + whole + "\"");
                rule.command = static_cast<uint8_t>(*cmd);
            } else if (mark == '#') {
                const auto n = number(value, 1000000000);
                // Zero is refused because nth 0 already means every match.
                if (!n || *n == 0)
                    return fail("bad report count in \"" + whole + "\" (1 or more)");
                rule.nth = *n;
            } else {
                const auto ms = number(value, 600000);
                // Only ':' reaches this branch, and only a Late rule accepts it.
                if (!ms || rule.kind != FaultRule::Kind::Late)
                    return fail("bad argument in \"" + whole +
                                "\" (only late takes one: milliseconds)");
                rule.late = std::chrono::milliseconds(*ms);
                haveArg = true;
            }
        }
        // A Late rule without ':' has no delay and is refused.
        if (rule.kind == FaultRule::Kind::Late && !haveArg)
            return fail("late needs its delay in milliseconds, e.g. late:1500");
        rules.push_back(rule);
    }
    return rules;
}

} // namespace hx1::sim
