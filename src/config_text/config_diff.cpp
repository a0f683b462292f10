// The plan of an apply: what differs between the text and the keyboard, as readable lines and
// as the bytes to write.
#include "config_text/config_apply.h"

#include <algorithm>

#include "config_text/quoted_text.h"
#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "lighting/lighting_model.h"
#include "lighting/report_rate.h"
#include "macro/macro_area.h"
#include "profiles/key_configuration.h"

namespace hx1 {

namespace {

// Names and texts are quoted as the configuration text writes them: escaped, so that none of
// their characters breaks the line and each reads back as it was.
std::string DescribeKey(const ConfigText& c, size_t p, uint16_t entry, const ConfigNames& names)
{
    // Raw keyboard records the text keeps for this entry come first, then a kept disabled record,
    // so such entries are shown by their bytes; the image's record is described by kind only when
    // neither exists.
    if (auto raw = c.keyboardRecords[p].find(entry); raw != c.keyboardRecords[p].end())
        return "record " + BytesHex(raw->second);
    if (const auto kept = KeptDisabledRecord(c, p, entry))
        return "record " + BytesHex(*kept);
    const KeyEntry& e = c.image->body.group(p)[entry];
    switch (e.kind) {
    case kind::Default:
        return "default";
    case kind::Disabled:
        return "disabled";
    case kind::KeyOrMouse: {
        // An empty code name falls back to KeyCodeText of the same code.
        const std::string name = names.codeName(static_cast<KeyCode>(e.value));
        return "key " + (name.empty() ? KeyCodeText(static_cast<KeyCode>(e.value)) : name);
    }
    case kind::Program:
    case kind::TextBlock:
        return std::string(e.kind == kind::Program ? "program " : "text ") +
               QuotedText(Utf16ToUtf8(c.image->strings[RecordIndex(p, entry)].text));
    case kind::Macro: {
        // The macro is looked up by the record's value; a missing macro, or one without a name, is
        // shown by that number, e.g. macro 4.
        const MacroRecord* m = FindMacro(c.image->macros, e.value);
        std::string text = m && m->nameLength() > 0
                               ? "macro " + QuotedText(Utf16ToUtf8(m->nameView()))
                               : "macro " + std::to_string(e.value);
        // A keyId other than 1 is appended, so keyId 3 gives e.g. macro "build" x3.
        if (e.keyId != 1)
            text += " x" + std::to_string(e.keyId);
        return text;
    }
    case kind::StopMacro:
        return "stop macro";
    case kind::Media: {
        const std::string name = names.mediaName(e.value);
        return "media key " + (name.empty() ? std::to_string(e.value) : name);
    }
    case kind::Function:
        // The stored value counts from 0 but is shown from 1: value 0 prints special function 1.
        return "special function " + std::to_string(e.value + 1);
    }
    // Kinds the switch does not name reach this line and are shown as the raw bytes of the whole
    // entry.
    return "record " + BytesHex(std::span(reinterpret_cast<const uint8_t*>(&e), sizeof e));
}

std::string DescribeMacro(const MacroRecord& m)
{
    const size_t events = m.eventCount();
    std::string text = QuotedText(Utf16ToUtf8(m.nameView())) + ", " + std::to_string(events) +
                       (events == 1 ? " event" : " events");
    // A play count of 1 is left out of the text, while a count of 5 adds "played 5 times".
    if (m.cycleCount != 1)
        text += ", played " + std::to_string(m.cycleCount) + " times";
    return text;
}

bool SameMacro(const MacroRecord& a, const MacroRecord& b)
{
    if (a.nameView() != b.nameView() || a.cycleCount != b.cycleCount ||
        a.eventCount() != b.eventCount())
        return false;
    // Only the first eventCount events are compared, so event slots past the count never make two
    // macros differ.
    return std::equal(a.events.begin(), a.events.begin() + static_cast<long>(a.eventCount()),
                      b.events.begin());
}

void PlanMacros(const ConfigText& current, const ConfigText& target, ApplyPlan& plan,
                const std::vector<uint8_t>& currentArea, const PreparedMacroArea& area)
{
    const MacroList& before = current.image->macros;
    const MacroList& after = target.image->macros;
    // An empty list is an area without macros, whether or not the keyboard has its header.
    if (before.empty() && after.empty())
        return;
    // The packed area is compared byte for byte with the keyboard's area; only a difference puts
    // the area into the plan, whatever the macro lists say.
    if (area.bytes == currentArea)
        return;
    plan.macroArea = area.bytes;
    plan.namesDropped = area.namesDropped;
    // Macros are paired by position up to the longer list, so inserting one at the front reports
    // every later macro as changed and the last one as added.
    const size_t n = std::max(before.size(), after.size());
    bool told = false;
    for (size_t i = 0; i < n; ++i) {
        std::string line = "macro " + std::to_string(i + 1) + ": ";
        if (i >= before.size())
            line += "added " + DescribeMacro(after[i]);
        else if (i >= after.size())
            line += "removed " + DescribeMacro(before[i]);
        else if (!SameMacro(before[i], after[i]))
            line += DescribeMacro(before[i]) + " → " + DescribeMacro(after[i]);
        else
            continue;
        plan.changes.push_back({ApplyPart::KeysAndMacros, -1, line});
        told = true;
    }
    // When the bytes differ but every macro pairs up equal, e.g. because names were dropped, one
    // line still records that the area is written.
    if (!told)
        plan.changes.push_back(
            {ApplyPart::KeysAndMacros, -1, "macro area: written again (the same macros)"});
    if (area.namesDropped)
        plan.notes.push_back("The macro names do not fit in the keyboard's memory; the macros "
                             "go without them.");
}

void PlanKeys(const KeyboardConfig& keyboard, const ConfigText& current, const ConfigText& target,
              const ConfigNames& names, ApplyPlan& plan)
{
    // The target image is copied before it is committed, and each profile's table is then encoded
    // from the keyboard's defaults and its current table for that profile.
    ProfileImage image = *target.image;
    CommittedImage committed;
    FillCommittedImage(image, committed);
    // Maps each of the 126 three-byte table slots to its key entry; a negative value marks a slot
    // that has no entry.
    const std::array<int, 126> entries = SlotEntries(keyboard.defaults);
    for (size_t p = 0; p < 3; ++p) {
        ProfileKeyTable table = EncodeCommittedTable(keyboard.defaults, keyboard.tables[p],
                                                     committed, p, !keyboard.defaultsRead);
        // Raw records the text keeps are copied over every slot of their entry, 3 bytes at offset
        // slot * 3, except the fixed slots, which keep what the encoder produced.
        for (const auto& [entry, record] : target.keyboardRecords[p]) {
            for (size_t slot = 0; slot < entries.size(); ++slot) {
                const bool fixed =
                    std::find(FixedSlots.begin(), FixedSlots.end(), slot) != FixedSlots.end();
                if (entries[slot] == entry && !fixed)
                    std::copy(record.begin(), record.end(), table.begin() + slot * 3);
            }
        }
        const std::string profile = "profile " + std::to_string(p + 1) + ", ";
        for (uint16_t entry = 0; entry < KeyEntriesPerGroup; ++entry) {
            const uint16_t k = target.image->body.group(p)[entry].kind;
            // Program and text-block keys that change get a note instead of an error, and the rest
            // of the plan goes ahead.
            if ((k == kind::Program || k == kind::TextBlock) &&
                DescribeKey(current, p, entry, names) != DescribeKey(target, p, entry, names))
                plan.notes.push_back(
                    profile + "key " + names.entryName(entry) + ": " +
                    (k == kind::Program
                         ? "a launch-program key is kept in profile files only; the "
                           "keyboard keeps the key it has"
                         : "a text-block key is kept in profile files only; the keyboard gets "
                           "a key that sends nothing"));
        }
        // An unchanged table adds neither a write nor lines; a changed table is written whole, and
        // each of its differing slots gets its own line.
        if (table == keyboard.tables[p])
            continue;
        plan.tables.emplace_back(static_cast<int>(p), table);
        for (size_t slot = 0; slot < entries.size(); ++slot) {
            const uint8_t* was = keyboard.tables[p].data() + slot * 3;
            const uint8_t* will = table.data() + slot * 3;
            if (std::equal(was, was + 3, will))
                continue;
            const std::string wasHex = BytesHex(std::span(was, 3));
            const std::string willHex = BytesHex(std::span(will, 3));
            std::string line;
            // A slot without an entry can only be shown by its bytes.
            if (entries[slot] < 0) {
                line = profile + "slot " + std::to_string(slot) + ": record " + wasHex + " → " +
                       willHex;
            } else {
                const auto entry = static_cast<uint16_t>(entries[slot]);
                std::string before = DescribeKey(current, p, entry, names);
                std::string after = DescribeKey(target, p, entry, names);
                if (before == after) {
                    // The assignment stays; its record moves (a macro changed its position).
                    before += " (record " + wasHex + ")";
                    after = "record " + willHex;
                }
                line = profile + "key " + names.entryName(entry) + ": " + before + " → " + after;
            }
            plan.changes.push_back({ApplyPart::KeysAndMacros, -1, line});
        }
    }
}

std::string DirectionText(int d)
{
    // Codes other than the two known directions print as their number.
    return d == DirectionFirst ? "left" : d == DirectionSecond ? "right" : std::to_string(d);
}

void PlanLighting(const KeyboardConfig& keyboard, const ConfigText& target,
                  const ConfigNames& names, ApplyPlan& plan)
{
    // The effects the keyboard offers are read from the effect codes of its settings block.
    const EffectList effects =
        EffectList::FromCodes(keyboard.settings.data() + settings_block::EffectCodes);
    for (size_t p = 0; p < 3; ++p) {
        // Profiles for which the text gives no lighting keep the keyboard's lighting.
        if (!target.lighting[p])
            continue;
        const LightingText& want = *target.lighting[p];
        const LightingText have = LightingFromRecord(keyboard.lighting[p]);
        const std::string profile = "profile " + std::to_string(p + 1) + ", ";
        // An effect the keyboard does not offer is an error only when it differs from the current
        // one; that profile is skipped, and the error later clears every write of the plan.
        if (want.effect != have.effect && !effects.contains(want.effect)) {
            plan.errors.push_back(profile + "lighting: the keyboard does not offer effect " +
                                  std::to_string(want.effect));
            continue;
        }
        LightingRecord record = keyboard.lighting[p];
        LightingIntoRecord(want, record);
        // The wanted lighting is merged into a copy of the keyboard's record, so the record's
        // other bytes stay as the keyboard has them.
        if (record == keyboard.lighting[p])
            continue;
        // The equality check above guarantees at least one differing byte, so both scans stop
        // inside the record; if bytes 4 and 9 differ, the write starts at offset 4 and carries the
        // 6 bytes 4 to 9, including the equal ones between them.
        size_t first = 0;
        while (record[first] == keyboard.lighting[p][first])
            ++first;
        size_t last = record.size() - 1;
        while (record[last] == keyboard.lighting[p][last])
            --last;
        plan.lighting.push_back(
            {static_cast<int>(p), first,
             std::vector<uint8_t>(record.begin() + static_cast<long>(first),
                                  record.begin() + static_cast<long>(last) + 1)});
        const auto effectText = [&](int code) {
            const std::string name = names.effectName(code);
            return name.empty() ? std::to_string(code) : name;
        };
        // A field gets a line only when its text differs, so a byte change that reads the same in
        // both forms adds a write but no line.
        const auto line = [&](const std::string& field, const std::string& a,
                              const std::string& b) {
            if (a != b)
                plan.changes.push_back({ApplyPart::Lighting, static_cast<int>(p),
                                        profile + field + ": " + a + " → " + b});
        };
        line("lighting effect", effectText(have.effect), effectText(want.effect));
        line("brightness", std::to_string(have.brightness), std::to_string(want.brightness));
        line("speed", std::to_string(have.speed), std::to_string(want.speed));
        line("direction", DirectionText(have.direction), DirectionText(want.direction));
        line("colours", have.random ? "many" : "single", want.random ? "many" : "single");
        line("colour", ColourHex(have.colour), ColourHex(want.colour));
        line("report rate", DescribeReportRate(have.reportRate),
             DescribeReportRate(want.reportRate));
    }
}

} // namespace

ApplyPlan PlanApply(const KeyboardConfig& keyboard, const ConfigText& target,
                    const ConfigNames& names)
{
    ApplyPlan plan;
    // The keyboard's state is turned into the same form as the target, so both sides are described
    // by the same DescribeKey and DescribeMacro.
    const auto current = ConfigFromKeyboard(keyboard);
    if (!current) {
        plan.errors.push_back("The keyboard's macro area points outside itself; it cannot be "
                              "compared.");
        return plan;
    }
    if (target.hasKeys) {
        // The target's macros are packed to fit the keyboard's capacity; nullopt means they do not
        // fit, and the error quotes the size they need without names.
        const auto area = PackForCapacity(target.image->macros, keyboard.macroCapacity);
        if (!area) {
            const MacroAreaSize size = MacroAreaSizes(target.image->macros);
            plan.errors.push_back("The macros need " + std::to_string(size.withoutNames) +
                                  " bytes of the keyboard's memory, which holds " +
                                  std::to_string(keyboard.macroCapacity) + ".");
        } else {
            PlanMacros(*current, target, plan, keyboard.macroArea, *area);
            // Keys and macros are planned only when the text gives keys and the macros fit.
            PlanKeys(keyboard, *current, target, names, plan);
        }
    }
    PlanLighting(keyboard, target, names, plan);
    for (size_t p = 0; p < 3; ++p) {
        if (!target.colours[p])
            continue;
        // Unknown colour paths end the loop after a single error, whichever profile is the first
        // to ask for colours.
        if (!keyboard.colourPaths) {
            plan.errors.push_back("The colour sets cannot be applied here: their files are not "
                                  "known.");
            break;
        }
        // Both sides are compared after parsing, so a file that differs only in text which parses
        // the same needs no write.
        const ProfileColours have = ParseColourFileText(keyboard.colourTexts[p]);
        if (have == *target.colours[p])
            continue;
        const auto edited = EditColourFileText(keyboard.colourTexts[p], *target.colours[p]);
        if (!edited) {
            plan.errors.push_back("profile " + std::to_string(p + 1) +
                                  ": a colour set's name cannot be stored in its colour file");
            continue;
        }
        plan.colourFiles.emplace_back(static_cast<int>(p), *edited);
        // The flag depends only on the keyboard's effect list, so every profile with a colour
        // change sets it to the same value.
        plan.colourRowsShown =
            EffectList::FromCodes(keyboard.settings.data() + settings_block::EffectCodes)
                .contains(UserColourEffect);
        for (std::string& line : DescribeColourChanges(have, *target.colours[p],
                                                       "profile " + std::to_string(p + 1) + ", "))
            plan.changes.push_back({ApplyPart::Colours, static_cast<int>(p), std::move(line)});
    }
    // Profiles are stored from 0 but shown from 1: a change from index 1 to index 2 prints "active
    // profile: 2 → 3".
    if (target.activeProfile && *target.activeProfile != keyboard.activeProfile) {
        plan.activeProfile = *target.activeProfile;
        plan.changes.push_back({ApplyPart::ActiveProfile, -1,
                                "active profile: " + std::to_string(keyboard.activeProfile + 1) +
                                    " → " + std::to_string(*target.activeProfile + 1)});
    }
    // The change lines and notes are kept, so the plan still shows what the text would change next
    // to its errors.
    if (!plan.errors.empty()) {
        // Nothing of a text that cannot be applied whole is written.
        plan.macroArea.reset();
        plan.tables.clear();
        plan.lighting.clear();
        plan.colourFiles.clear();
        plan.activeProfile.reset();
    }
    return plan;
}

} // namespace hx1
