// Display names of keys from the language file.
#include <cstddef>

#include "keyboard/key_catalogue.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_entry.h"
#include "lang/texts.h"

namespace hx1 {
namespace {

// Names are shown in buffers of 260 characters, terminator included.
constexpr size_t KeyNameMaxCharacters = 259;

// Cuts a UTF-8 text after `limit` characters without splitting a character.
std::string CutCharacters(std::string text, size_t limit)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            if (characters == limit) {
                text.resize(i);
                return text;
            }
            ++characters;
        }
    }
    return text;
}

} // namespace

std::string KeyName(const Texts& texts, KeyCode code)
{
    const uint16_t entry = KeyCodeToEntry(code);
    std::string name;
    if (entry < KeyCatalogueSize) {
        const std::string_view nameKey = CatalogueRow(entry).nameKey;
        if (!nameKey.empty()) {
            name = texts.text(nameKey);
        }
    }
    if (name.empty()) {
        name = UnknownKeyName(texts, code);
    }
    return CutCharacters(std::move(name), KeyNameMaxCharacters);
}

std::string UnknownKeyName(const Texts& texts, KeyCode code)
{
    return FormatText(texts.text("UNKNOWN_KEY"), {static_cast<int64_t>(code)});
}

std::string EntryName(const Texts& texts, uint16_t entry)
{
    if (entry >= GKeyFirstEntry && entry < GKeyFirstEntry + 2 * GKeyRecordsPerPage) {
        const size_t index = entry - GKeyFirstEntry;
        return GKeyLabel(static_cast<int>(index % GKeyRecordsPerPage)) +
               (index >= GKeyRecordsPerPage ? " (page B)" : "");
    }
    return KeyName(texts, EntryToKeyCode(entry));
}

} // namespace hx1
