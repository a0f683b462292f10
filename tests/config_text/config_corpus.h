// Profile images for the configuration-text tests: one per thing a file can hold, built in
// code so that each shows what it is about, and the shipped language file for the names.
#pragma once

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "keyboard/key_record.h"
#include "lang/language_files.h"
#include "profiles/profile_file.h"
#include "profiles/profile_image.h"
#include "shell/settings.h"

namespace hx1::test {

using Bytes = std::vector<uint8_t>;

/// The program's own English language file, as hx1ctl reads it.
inline const LanguageFiles& EnglishTexts()
{
    static const std::filesystem::path config =
        std::filesystem::temp_directory_path() / "hx1-config-text-registry";
    static const LanguageFiles files(HX1_LANGUAGE_DIR, RegistryKey::Open(config),
                                     [] { return uint16_t{0x0409}; });
    return files;
}

inline MacroRecord Macro(uint16_t id, std::u16string_view name, uint8_t cycles, size_t events,
                         uint32_t delayStep = 10)
{
    MacroRecord m{};
    m.id = id;
    m.setName(name);
    m.cycleCount = cycles;
    m.setEventCount(events);
    for (size_t i = 0; i < events; ++i) {
        m.events[i].keyCode = static_cast<uint16_t>(0x10 + i % 40);
        m.events[i].direction = i % 2 ? direction::Release : direction::Press;
        m.events[i].delay = static_cast<uint32_t>((i * delayStep) % 40001);
    }
    return m;
}

/// An image with group ids in every profile, as a file built from the keyboard has them.
inline ProfileImage SnapshotLikeImage()
{
    ProfileImage image;
    CreateDefaultImage(image);
    for (size_t p = 1; p < ImageProfileCount; ++p)
        SetGKeyIds(image.body.group(p));
    return image;
}

inline Bytes Serialized(ProfileImage image)
{
    return *SerializeProfileImage(image);
}

struct CorpusFile {
    std::string name;
    std::function<Bytes()> make;
};

inline std::vector<CorpusFile> ProfileCorpus()
{
    return {
        {"default image",
         [] {
             ProfileImage image;
             CreateDefaultImage(image);
             return Serialized(std::move(image));
         }},
        {"every kind and strings",
         [] {
             ProfileImage image = SnapshotLikeImage();
             image.macros.push_back(Macro(1, u"build", 3, 4));
             image.macros.push_back(Macro(2, u"Grüße \"quoted\"", 1, 2));
             KeyEntry* p1 = image.body.group(0);
             p1[0x3F] = {kind::Macro, 3, 1, 0, 0};          // F5 plays "build"
             p1[0x40] = {kind::Macro, 7, 2, 0, 0};          // F6, its own cycle count
             p1[0x1E] = {kind::KeyOrMouse, 0, 0x30, 0, 0};  // A sends B
             p1[0x1F] = {kind::KeyOrMouse, 0, 0x171, 0, 0}; // S clicks
             p1[0x3A] = {kind::Disabled, 0, 0, 0, 0};       // Caps Lock
             p1[0x41] = {kind::StopMacro, 0, 0, 0, 0};
             p1[0x42] = {kind::Media, 0, 4, 0, 0};
             p1[0x43] = {kind::Function, 0, 10, 0, 0};
             p1[0x44] = {kind::Program, 0, 0, 0, 0};
             SetStringSlot(image, RecordIndex(0, 0x44), u"/usr/bin/kate --new \"a b\"");
             KeyEntry* p3 = image.body.group(2);
             p3[0x10] = {kind::TextBlock, 0, 0, 0, 0};
             SetStringSlot(image, RecordIndex(2, 0x10), u"Hello,\n\tworld — 世界 \\ 😀");
             p3[GKeyFirstEntry + 2] = {kind::Macro, 2, 2, 0, 0};               // G3 page A
             p3[GKeyFirstEntry + 11] = {kind::KeyOrMouse, 0x1303, 0x2E, 0, 0}; // G3 page B
             p3[0x56] = {kind::Media, 0, 17, 0, 0};
             return Serialized(std::move(image));
         }},
        {"full macro area",
         [] {
             // 100 named macros whose area without names just fits the 16-bit length.
             ProfileImage image = SnapshotLikeImage();
             for (uint16_t id = 1; id <= 100; ++id)
                 image.macros.push_back(
                     Macro(id, u"m" + std::u16string(1, u'0' + id % 10), 2, 160, id));
             image.body.group(1)[0x02] = {kind::Macro, 2, 100, 0, 0};
             return Serialized(std::move(image));
         }},
        {"records the text cannot name",
         [] {
             ProfileImage image = SnapshotLikeImage();
             image.macros.push_back(Macro(5, u"a", 1, 3));
             image.macros.push_back(Macro(5, u"a", 0, 1)); // same id, same name, no cycles
             KeyEntry* p2 = image.body.group(1);
             p2[0x10] = {9, 0, 7, 0, 0};             // a kind the program does not know
             p2[0x11] = {kind::Default, 0, 5, 0, 0}; // default with a value
             p2[0x12] = {kind::Media, 0, 40, 0, 0};  // past the media list
             p2[0x13] = {kind::KeyOrMouse, 0, 0x1E, 3, 0};
             p2[0x14] = {kind::Macro, 0, 5, 0, 0};                     // no cycle count
             p2[0x15] = {kind::Macro, 1, 77, 0, 0};                    // a macro that is not there
             image.body.group(3)[0x20] = {kind::Disabled, 0, 0, 0, 0}; // group 3 in use
             return Serialized(std::move(image));
         }},
        {"bytes outside the fields",
         [] {
             ProfileImage image = SnapshotLikeImage();
             MacroRecord m = Macro(1, u"odd", 2, 3);
             m.events[0].delay = 45000;  // over the longest delay
             m.events[1].direction = 7;  // neither press nor release
             m.events[5].keyCode = 0x1E; // after the last event
             m.setNewMark(1);
             m.reserved1 = 9;
             m.name[100] = u'x'; // after the name's NUL
             image.macros.push_back(m);
             MacroRecord many = Macro(2, u"many", 1, 2000);
             image.macros.push_back(many);
             image.body.group(0)[0x10] = {kind::Program, 0, 0, 0, 0};
             SetStringSlot(image, RecordIndex(0, 0x10), std::u16string(u"x\xD800y")); // unpaired
             Bytes bytes = Serialized(std::move(image));
             // The stored count of the second macro claims more than the record holds.
             const size_t second = ProfileBodySize + MacroRecordSize + 508;
             bytes[second] = 0xFF;
             bytes[second + 1] = 0x0F;
             bytes[32 + 5] ^= 0x40;             // a "KH" word
             bytes.push_back(0xAB);             // after the total length
             bytes[profile_header::FlagAt] = 1; // the header flag
             uint8_t sum = 0;
             for (size_t i = 0; i < 31; ++i)
                 sum = static_cast<uint8_t>(sum + bytes[i]);
             bytes[31] = sum;
             return bytes;
         }},
        {"keyboard records kept as they stand",
         [] {
             // Records of other software the program cannot name, kept as the reload keeps
             // them: disabled keys (a consumer usage outside the media list, a G-key page
             // record) and a key that sends two modifiers at once.
             ProfileImage image = SnapshotLikeImage();
             const auto kept = [&](size_t p, size_t entry, uint16_t kind, uint32_t value,
                                   KeyAssignment record) {
                 KeyEntry& e = image.body.group(p)[entry];
                 e.kind = kind;
                 e.value = value;
                 KeepRecord(e, record);
             };
             kept(0, 0x1E, kind::Disabled, 0, {0x03, 0x96, 0x01});
             kept(1, GKeyFirstEntry + 4, kind::Disabled, 0, {0x06, 0xA2, 0x0C});
             kept(2, 0x3B, kind::KeyOrMouse, 0x01D, {0x02, 0x01, 0x03});
             return Serialized(std::move(image));
         }},
    };
}

} // namespace hx1::test
