/*
 * Renders a profile image as text for people or as JSON for tools. Both renderings walk the keys
 * the same way, through ForEachAssignedKey. It turns each non-default key entry of each profile
 * into a KeyLine holding the entry, key code, name, summary and, for program and text-block keys,
 * the stored string. After the keys, both list the image's macros in stored order, each with its
 * events. The text form escapes only control characters in names and strings, while the JSON form
 * quotes every string through JsonString.
 */
#include "cli/profile_report.h"

#include <cstdio>
#include <sstream>

#include "assign/assignment.h"
#include "config_text/quoted_text.h"
#include "keyboard/key_codes.h"
#include "lang/texts.h"
#include "profiles/profile_image.h"

namespace hx1::cli {

namespace {

// One non-default key as both renderings print it; record points into the image's key group, so it
// is valid only as long as that image lives.
struct KeyLine {
    uint16_t entry;
    KeyCode code;
    std::string name;
    const KeyEntry* record;
    std::string summary;
    std::string string; // kinds 3 and 6
};

template <typename Visit>
void ForEachAssignedKey(const ProfileImage& image, const Texts& texts, size_t profile, Visit visit)
{
    // Entries run from 0 up to KeyEntriesPerGroup in order, so keys come out in entry order;
    // entries of kind Default are skipped, which is why a profile without assignments yields no
    // visit at all.
    const KeyEntry* group = image.body.group(profile);
    for (uint16_t entry = 0; entry < KeyEntriesPerGroup; ++entry) {
        const KeyEntry& record = group[entry];
        if (record.kind == kind::Default)
            continue;
        KeyLine line{entry, EntryToKeyCode(entry), EntryName(texts, entry), &record, {}, {}};
        line.summary =
            AssignmentSummary(texts, SummaryKeyForEntry(entry), record, image.macros).text;
        if (record.kind == kind::Program || record.kind == kind::TextBlock) {
            // The string slot is found by profile and entry together; an empty slot leaves
            // line.string empty, and the text rendering then prints no quoted string after the
            // summary.
            const StringSlot& slot = image.strings[RecordIndex(profile, entry)];
            if (slot.length > 0)
                line.string = Utf16ToUtf8(slot.text);
        }
        visit(line);
    }
}

const char* DirectionWord(uint16_t direction)
{
    return direction == direction::Press ? "press" : "release";
}

// Upper-case hex with 0x and at least `digits` places, zero-padded: code 30 with 3 digits gives
// 0x01E; a longer value is printed in full, not cut.
std::string Hex(unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

} // namespace

// Uses QuotedText's default escaping, while the text rendering asks for ControlsOnly.
std::string JsonString(const std::string& text)
{
    return QuotedText(text);
}

std::string RenderProfileText(const ProfileImage& image, const Texts& texts)
{
    std::ostringstream out;
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        out << "Profile " << p + 1 << "\n";
        // any stays false only when the visitor never ran, that is when every entry of the profile
        // is Default, and then the placeholder line is printed instead.
        bool any = false;
        ForEachAssignedKey(image, texts, p, [&](const KeyLine& line) {
            any = true;
            out << "  " << line.name << " [" << Hex(line.code, 3) << "]: " << line.summary;
            if (!line.string.empty())
                out << " " << QuotedText(line.string, QuoteEscapes::ControlsOnly);
            out << "\n";
        });
        if (!any)
            out << "  (every key has its default function)\n";
    }
    out << "Macros: " << image.macros.size() << "\n";
    for (const MacroRecord& macro : image.macros) {
        // Singular and plural are chosen per count: a macro with cycleCount 1 and 2 events prints
        // "played 1 time, 2 events".
        size_t count = macro.eventCount();
        out << "  " << macro.id << " "
            << QuotedText(Utf16ToUtf8(macro.nameView()), QuoteEscapes::ControlsOnly) << ", played "
            << unsigned(macro.cycleCount) << (macro.cycleCount == 1 ? " time" : " times") << ", "
            << count << (count == 1 ? " event" : " events") << "\n";
        for (size_t i = 0; i < count; ++i) {
            const MacroEvent& event = macro.events[i];
            out << "    " << DirectionWord(event.direction) << " " << KeyName(texts, event.keyCode)
                << ", then wait " << event.delay << " ms\n";
        }
    }
    return out.str();
}

std::string RenderProfileJson(const ProfileImage& image, const Texts& texts)
{
    std::ostringstream out;
    out << "{\"profiles\":[";
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        out << (p ? "," : "") << "{\"profile\":" << p + 1 << ",\"keys\":[";
        // first decides whether a comma goes before each key object, so the keys of a profile join
        // without a leading or trailing comma; profiles and events use the index for the same
        // purpose.
        bool first = true;
        ForEachAssignedKey(image, texts, p, [&](const KeyLine& line) {
            out << (first ? "" : ",") << "{\"entry\":" << line.entry << ",\"keyCode\":" << line.code
                << ",\"name\":" << JsonString(line.name) << ",\"kind\":" << line.record->kind
                << ",\"value\":" << line.record->value
                << ",\"summary\":" << JsonString(line.summary);
            // The string member follows the record's kind, not line.string, so a program or
            // text-block key whose slot is empty still gets "string":"".
            if (line.record->kind == kind::Program || line.record->kind == kind::TextBlock)
                out << ",\"string\":" << JsonString(line.string);
            out << "}";
            first = false;
        });
        out << "]}";
    }
    out << "],\"macros\":[";
    bool firstMacro = true;
    for (const MacroRecord& macro : image.macros) {
        out << (firstMacro ? "" : ",") << "{\"id\":" << macro.id
            << ",\"name\":" << JsonString(Utf16ToUtf8(macro.nameView()))
            << ",\"cycles\":" << unsigned(macro.cycleCount) << ",\"events\":[";
        for (size_t i = 0; i < macro.eventCount(); ++i) {
            const MacroEvent& event = macro.events[i];
            out << (i ? "," : "") << "{\"keyCode\":" << event.keyCode
                << ",\"name\":" << JsonString(KeyName(texts, event.keyCode)) << ",\"direction\":\""
                << DirectionWord(event.direction) << "\",\"delay\":" << event.delay << "}";
        }
        out << "]}";
        firstMacro = false;
    }
    // The whole object ends with one newline, so the output is a single JSON document.
    out << "]}\n";
    return out.str();
}

} // namespace hx1::cli
