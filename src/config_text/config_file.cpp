/*
 * Turns a profile file's bytes into configuration text and back again, so that a valid file comes
 * back byte for byte. When it reads a file, it checks the file, loads it into the image, works out
 * each profile's G key flag and then tests whether the file is already canonical. When it is not,
 * it serializes the canonical form and records, as a FilePatch, the runs where the original bytes
 * differ. When it writes a file, it serializes the canonical form again and applies the patch only
 * if the patch's checksum still matches those bytes. CanonicalImage rebuilds the image as the text
 * reader would see it.
 */
#include "config_text/config_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "config_text/config_text.h"
#include "profiles/profile_file.h"

namespace hx1 {

namespace {

// Runs of differing bytes closer than this are written as one.
constexpr size_t PatchGap = 8;

// True when the text comes back unchanged after converting to UTF-8 and back, which is how the
// configuration text carries strings.
bool SurvivesUtf8(std::u16string_view text)
{
    return Utf8ToUtf16(Utf16ToUtf8(text)) == text;
}

// The image the text reader builds from what the writer writes of `config`.
ProfileImage CanonicalImage(const ConfigText& config)
{
    // Starts from a fresh config with the same G key flags, so StartConfigImage writes the same
    // header, KH block and G key ids the reader would.
    ConfigText canonical;
    canonical.gKeyIds = config.gKeyIds;
    StartConfigImage(canonical);
    ProfileImage& image = *canonical.image;
    const ProfileImage& source = *config.image;
    // Key entries are copied as they are; only named program and text entries get their strings
    // re-stored.
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        std::copy(source.body.group(p), source.body.group(p) + KeyEntriesPerGroup,
                  image.body.group(p));
        for (size_t entry = 0; entry < KeyEntriesPerGroup; ++entry) {
            const KeyEntry& e = image.body.group(p)[entry];
            const bool named = EntryIsNamed(config, p, entry);
            if (named && (e.kind == kind::Program || e.kind == kind::TextBlock)) {
                // The offset is cleared because the writer places strings itself.
                image.body.group(p)[entry].value = 0;
                const std::u16string& text = source.strings[RecordIndex(p, entry)].text;
                // Text that cannot pass through UTF-8 unchanged is stored in its converted form,
                // which is what the reader gets back.
                SetStringSlot(image, RecordIndex(p, entry),
                              SurvivesUtf8(text) ? text : Utf8ToUtf16(Utf16ToUtf8(text)));
            }
        }
    }
    std::vector<uint16_t> given;
    for (const MacroRecord& m : source.macros)
        given.push_back(m.id);
    // Each macro takes the id at its own index, so ids must be computed from every given id before
    // any macro is filled.
    const std::vector<uint16_t> ids = EffectiveMacroIds(given);
    image.macros.reserve(std::min(source.macros.size(), MacroMaxCount));
    // Macros beyond MacroMaxCount are dropped from the canonical image.
    for (size_t i = 0; i < source.macros.size() && i < MacroMaxCount; ++i) {
        const MacroRecord& m = source.macros[i];
        const std::u16string name = Utf8ToUtf16(Utf16ToUtf8(m.nameView()));
        FillCanonicalMacro(image.macros.emplace_back(), ids[i], name, m.cycleCount, m.events.data(),
                           m.eventCount());
    }
    // The image is moved out of the local config, which is destroyed on return.
    return std::move(image);
}

// Whether a file is exactly what its named content gives, found without building that file:
// a header for its content with flag 0, the constant "KH" block, group 3 empty, strings
// packed in record order with nothing after them, every macro in its canonical form.
bool IsCanonicalFile(const ConfigText& config, std::span<const uint8_t> bytes)
{
    const ProfileImage& image = *config.image;
    // The length check comes first because it is the cheapest way to reject a file.
    if (bytes.size() != ProfileFileLength(image.macros.size(), image.stringTotal))
        return false;
    ProfileBody expected;
    BuildProfileHeader(expected, image.macroCount(), image.stringTotal, 0);
    WriteKhBlock(expected);
    const auto* head = reinterpret_cast<const uint8_t*>(&expected);
    // The file must start with exactly the header and KH block that its own counts would produce.
    if (!std::equal(head, head + ProfileHeaderSize + KhBlockSize, bytes.begin()))
        return false;
    const KeyEntry* group3 = image.body.group(3);
    if (std::any_of(group3, group3 + KeyEntriesPerGroup,
                    [](const KeyEntry& e) { return e != KeyEntry{}; }))
        return false;
    // Strings must be packed in record order; for example, lengths 5 and 3 require values 0 and 5.
    uint32_t offset = 0;
    for (size_t p = 0; p < ImageProfileCount; ++p) {
        for (size_t entry = 0; entry < KeyEntriesPerGroup; ++entry) {
            const KeyEntry& e = image.body.group(p)[entry];
            if (e.kind != kind::Program && e.kind != kind::TextBlock)
                continue;
            const StringSlot& slot = image.strings[RecordIndex(p, entry)];
            if (!EntryIsNamed(config, p, entry) || e.value != offset || !SurvivesUtf8(slot.text))
                return false;
            offset += slot.length;
        }
    }
    std::vector<uint16_t> given;
    for (const MacroRecord& m : image.macros)
        given.push_back(m.id);
    const std::vector<uint16_t> ids = EffectiveMacroIds(given);
    // One scratch record is reset before each fill, so memcmp compares a freshly built canonical
    // macro, bytes left over from the previous one excluded.
    auto scratch = std::make_unique<MacroRecord>();
    for (size_t i = 0; i < image.macros.size(); ++i) {
        const MacroRecord& m = image.macros[i];
        if (!SurvivesUtf8(m.nameView()))
            return false;
        *scratch = MacroRecord{};
        FillCanonicalMacro(*scratch, ids[i], m.nameView(), m.cycleCount, m.events.data(),
                           m.eventCount());
        if (std::memcmp(scratch.get(), &m, sizeof m) != 0)
            return false;
    }
    return true;
}

FilePatch MakePatch(const std::vector<uint8_t>& canonical, std::span<const uint8_t> original)
{
    FilePatch patch;
    // The base is the checksum of the canonical bytes; the writer applies the patch only while the
    // content still hashes to it.
    patch.base = ContentChecksum(canonical);
    // The writer resizes to this length, so the patch can also lengthen or shorten the canonical
    // file.
    patch.size = static_cast<uint32_t>(original.size());
    size_t i = 0;
    while (i < original.size()) {
        // Bytes past the end of the canonical file always count as different.
        if (i < canonical.size() && canonical[i] == original[i]) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        size_t same = 0;
        // The run grows past each differing byte and stops after more than PatchGap equal bytes in
        // a row. For example, differences at 10 and 19 (eight equal bytes between) form one run
        // from 10 to 19, while differences at 10 and 20 form two runs.
        for (size_t j = end; j < original.size() && same <= PatchGap; ++j) {
            if (j < canonical.size() && canonical[j] == original[j]) {
                ++same;
            } else {
                same = 0;
                end = j + 1;
            }
        }
        // The run stores original bytes, including the equal bytes inside merged gaps.
        patch.runs.push_back({static_cast<uint32_t>(i),
                              std::vector<uint8_t>(original.begin() + static_cast<long>(i),
                                                   original.begin() + static_cast<long>(end))});
        i = end;
    }
    return patch;
}

} // namespace

std::optional<std::vector<uint8_t>> CanonicalProfileBytes(const ConfigText& config)
{
    try {
        // A config already marked canonical is serialized from its own image; any other is rebuilt
        // first. Running out of memory in either case gives nullopt.
        ProfileImage image = config.canonical ? *config.image : CanonicalImage(config);
        return SerializeProfileImage(image);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<ConfigText> ConfigFromProfileBytes(std::span<const uint8_t> bytes, std::string* error)
{
    if (CheckProfileBytes(bytes) != ProfileFileCheck::Valid) {
        if (error) {
            // An empty description falls back to a general sentence.
            const std::string reason = DescribeProfileProblem(bytes);
            *error = reason.empty() ? "it does not hold what its header announces" : reason;
        }
        return std::nullopt;
    }
    ConfigText config;
    if (!LoadProfileBytes(bytes, *config.image)) {
        if (error)
            *error = "it does not hold what its header announces";
        return std::nullopt;
    }
    config.hasKeys = true;
    // A profile has G key ids when its first G key entry carries the page A id, or holds a macro,
    // whose keyId is a cycle count instead.
    for (size_t p = 0; p < ImageProfileCount; ++p)
        config.gKeyIds[p] = config.image->body.group(p)[GKeyFirstEntry].keyId == GKeyIdPageA ||
                            config.image->body.group(p)[GKeyFirstEntry].kind == kind::Macro;
    // A canonical file needs no patch, and this test avoids serializing anything.
    if (IsCanonicalFile(config, bytes))
        return config;
    const auto canonical = CanonicalProfileBytes(config);
    if (!canonical) {
        if (error)
            *error = "not enough memory";
        return std::nullopt;
    }
    // Only a file that differs from its canonical bytes gets a patch.
    if (!std::equal(canonical->begin(), canonical->end(), bytes.begin(), bytes.end()))
        config.filePatch = MakePatch(*canonical, bytes);
    return config;
}

std::optional<std::vector<uint8_t>> ProfileBytesFromConfig(const ConfigText& config,
                                                           std::string* warning, std::string* error)
{
    auto bytes = CanonicalProfileBytes(config);
    if (!bytes) {
        if (error)
            *error = "the macros do not fit in a profile file, or memory ran out";
        return std::nullopt;
    }
    if (config.filePatch) {
        const FilePatch& patch = *config.filePatch;
        // A mismatched patch is skipped with a warning; the canonical bytes are still returned if
        // they are valid.
        if (ContentChecksum(*bytes) != patch.base) {
            if (warning)
                *warning = "the [file] table belongs to the text as it was exported; the text "
                           "has changed since, so it is left out";
        } else {
            // Growing the file zero-fills it before the runs are copied in.
            bytes->resize(patch.size, 0);
            for (const FilePatchRun& run : patch.runs) {
                // Runs that do not fit are skipped; the 64-bit sum keeps offset plus length from
                // wrapping.
                if (uint64_t{run.offset} + run.bytes.size() <= bytes->size())
                    std::copy(run.bytes.begin(), run.bytes.end(),
                              bytes->begin() + static_cast<long>(run.offset));
            }
        }
    }
    // The result is checked whether or not a patch was applied.
    if (CheckProfileBytes(*bytes) != ProfileFileCheck::Valid) {
        if (error)
            *error =
                "the [file] patch makes an invalid profile file: " + DescribeProfileProblem(*bytes);
        return std::nullopt;
    }
    return bytes;
}

} // namespace hx1
