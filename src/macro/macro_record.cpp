/*
 * Accessors for the fixed macro record, lookups over the macro list, and UTF-16/UTF-8 conversion
 * for names. The accessors guard fields that a file may fill with anything: the event count is
 * capped at 2000, names end at 249 characters or the first NUL, and the new mark is copied
 * bytewise from its unaligned offset.
 */
#include "macro/macro_record.h"

#include <algorithm>
#include <cstring>

#include "lang/utf8.h"

namespace hx1 {

size_t MacroRecord::eventCount() const
{
    // A file record claiming 5000 events yields 2000, so loops over the events never index past
    // the array.
    return std::min<size_t>(storedEventCount, MacroMaxEvents);
}

bool MacroRecord::clampDelays()
{
    bool cut = false;
    for (size_t i = 0; i < eventCount(); ++i) {
        if (events[i].delay > MacroMaxDelayMs) {
            events[i].delay = MacroMaxDelayMs;
            cut = true;
        }
    }
    return cut;
}

void MacroRecord::setEventCount(size_t count)
{
    storedEventCount = static_cast<uint16_t>(std::min(count, MacroMaxEvents));
}

uint32_t MacroRecord::newMark() const
{
    uint32_t mark = 0;
    // memcpy avoids an unaligned uint32_t read at offset 502; the four bytes are taken in native
    // order.
    std::memcpy(&mark, newMarkBytes.data(), sizeof mark);
    return mark;
}

void MacroRecord::setNewMark(uint32_t mark)
{
    std::memcpy(newMarkBytes.data(), &mark, sizeof mark);
}

size_t MacroRecord::nameLength() const
{
    size_t n = 0;
    // The 249 bound ends the scan even when a record read from a file has no NUL in its name
    // field.
    while (n < MacroMaxNameChars && name[n] != 0) {
        ++n;
    }
    return n;
}

std::u16string_view MacroRecord::nameView() const
{
    return std::u16string_view(name.data(), nameLength());
}

void MacroRecord::setName(std::u16string_view text)
{
    // Clearing first leaves zero padding after the copied characters, so the last unit of the
    // field always stays NUL.
    name.fill(0);
    const size_t n = std::min(text.size(), MacroMaxNameChars);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == 0) {
            break;
        }
        name[i] = text[i];
    }
}

uint8_t MacroPosition(const MacroList& list, uint32_t id)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id) {
            return static_cast<uint8_t>(i);
        }
    }
    // A missing id yields 0, the same value as the first macro's position.
    return 0;
}

uint16_t MacroIdAt(const MacroList& list, size_t position)
{
    return position < list.size() ? list[position].id : 0;
}

uint16_t LowestFreeMacroId(const MacroList& list)
{
    // Linear search upward from 1: with ids 1, 2 and 4 in use the result is 3.
    for (uint16_t id = 1; id <= MacroMaxId; ++id) {
        if (FindMacro(list, id) == nullptr) {
            return id;
        }
    }
    return 0;
}

const MacroRecord* FindMacro(const MacroList& list, uint32_t id)
{
    for (const MacroRecord& m : list) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(cp, out);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t extra = 0;
        // Lead bytes 0x80..0xBF and 0xF8..0xFF match no branch, leave extra at 0 and so fail the
        // ok check below.
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1Fu;
            extra = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0Fu;
            extra = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07u;
            extra = 3;
        }
        bool ok = b0 < 0x80 || extra > 0;
        for (size_t k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
            }
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Only the lead byte is consumed on failure, so decoding resumes at the next byte and
            // each stray continuation byte gives its own U+FFFD.
            cp = 0xFFFD;
            extra = 0;
        }
        i += extra + 1;
        // Code points above 0xFFFF become a surrogate pair: 0x1F600 gives D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace hx1
