// Export and import of a whole configuration as text: a profile file with 100 macros and
// 2000 events among them, keys of every kind in all three profiles; and the largest legal
// file (100 macros of 2000 events) for scale.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "config_text/config_file.h"
#include "config_text/config_text.h"
#include "lang/language_files.h"
#include "profiles/profile_file.h"
#include "shell/settings.h"

namespace {

// Built once on first call and shared by all four benchmarks; the lambda returns the same fixed
// language code on every call, so the names used in the text do not depend on the machine's
// setting.
const hx1::LanguageFiles& Texts()
{
    static const hx1::LanguageFiles files(
        std::filesystem::path(HX1_SOURCE_DIR) / "data/program",
        hx1::RegistryKey::Open(std::filesystem::temp_directory_path() / "hx1-bench-config-text"),
        [] { return uint16_t{0x0409}; });
    return files;
}

// Starts from the default image, adds 100 macros of `eventsPerMacro` events and reassigns the
// ordinary keys of all three profiles, then returns the serialized profile file bytes that Export
// and Import both start from.
std::vector<uint8_t> FullConfiguration(size_t eventsPerMacro)
{
    hx1::ProfileImage image;
    hx1::CreateDefaultImage(image);
    for (uint16_t id = 1; id <= 100; ++id) {
        hx1::MacroRecord m{};
        m.id = id;
        // The name is "macro " plus a letter from id % 26, the ones digit and the tens digit: id
        // 27 gives 'A'+1, '0'+7 and '0'+2, that is "macro B72".
        m.setName(u"macro " + std::u16string(1, static_cast<char16_t>(u'A' + id % 26)) +
                  std::u16string(1, static_cast<char16_t>(u'0' + id % 10)) +
                  std::u16string(1, static_cast<char16_t>(u'0' + id / 10)));
        // id % 3 is 0 to 2, so cycle counts run 1, 2, 3 in turn.
        m.cycleCount = static_cast<uint8_t>(1 + id % 3);
        m.setEventCount(eventsPerMacro);
        // Event times are 10 * (k % 400), so they climb to 3990 and restart at 0; the code steps
        // through 0x10 to 0x37 and the last field alternates 0 and 1.
        for (size_t k = 0; k < eventsPerMacro; ++k)
            m.events[k] = {static_cast<uint32_t>(10 * (k % 400)),
                           static_cast<uint16_t>(0x10 + k % 40), static_cast<uint16_t>(k % 2)};
        image.macros.push_back(m);
    }
    // Every ordinary key of the three profiles reassigned, kinds in turn.
    for (size_t p = 0; p < 3; ++p) {
        // Entries 1 to 0x7F are reassigned; entry 0 keeps its default.
        for (uint16_t entry = 1; entry < 0x80; ++entry) {
            hx1::KeyEntry& e = image.body.group(p)[entry];
            // Kinds cycle by entry % 5: entry 5 becomes a key or mouse entry, entry 6 a macro
            // entry, entry 7 a media entry, entry 8 a text block and entry 9 disabled.
            switch (entry % 5) {
            case 0:
                e = {hx1::kind::KeyOrMouse, 0, static_cast<uint32_t>(0x10 + entry % 40), 0, 0};
                break;
            case 1:
                // The macro id 1 + entry % 100 lies in 1 to 100, so every macro key refers to one
                // of the macros added above; entry 6 refers to macro 7.
                e = {hx1::kind::Macro, 1, static_cast<uint32_t>(1 + entry % 100), 0, 0};
                break;
            case 2:
                e = {hx1::kind::Media, 0, static_cast<uint32_t>(entry % 18), 0, 0};
                break;
            case 3:
                e = {hx1::kind::TextBlock, 0, 0, 0, 0};
                // A text block entry gets its text in the image's string slot for that record,
                // here the same text on every text block key.
                hx1::SetStringSlot(image, hx1::RecordIndex(p, entry), u"some text to type");
                break;
            default:
                e = {hx1::kind::Disabled, 0, 0, 0, 0};
            }
        }
    }
    return *hx1::SerializeProfileImage(image);
}

// The profile bytes are built once outside the timed loop; each iteration parses them into a
// configuration and writes its whole text.
void Export(benchmark::State& state, size_t eventsPerMacro)
{
    const std::vector<uint8_t> file = FullConfiguration(eventsPerMacro);
    const hx1::ConfigNames names(Texts());
    size_t length = 0;
    for (auto _ : state) {
        std::string error;
        const auto config = hx1::ConfigFromProfileBytes(file, &error);
        const std::string text = hx1::WriteConfigText(*config, names);
        length = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // The length recorded is that of the last iteration's text, which is the same on every
    // iteration because the input never changes.
    state.counters["text_bytes"] = static_cast<double>(length);
}

// The text is produced once, before the timed loop, through the same export path, so every
// iteration reads the same text and converts it back to profile bytes.
void Import(benchmark::State& state, size_t eventsPerMacro)
{
    const hx1::ConfigNames names(Texts());
    std::string error;
    const std::string text = hx1::WriteConfigText(
        *hx1::ConfigFromProfileBytes(FullConfiguration(eventsPerMacro), &error), names);
    for (auto _ : state) {
        hx1::ConfigReadResult read = hx1::ReadConfigText(text, names);
        std::string warning;
        const auto bytes = hx1::ProfileBytesFromConfig(*read.config, &warning, &error);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

// 100 macros of 20 events: 2000 events in all.
void BM_ExportFullConfiguration(benchmark::State& state)
{
    // 20 events per macro, matching the 2000-event configuration described at the top of the file.
    Export(state, 20);
}
void BM_ImportFullConfiguration(benchmark::State& state)
{
    Import(state, 20);
}
// 100 macros of 2000 events: the largest profile file.
void BM_ExportLargestFile(benchmark::State& state)
{
    Export(state, hx1::MacroMaxEvents);
}
void BM_ImportLargestFile(benchmark::State& state)
{
    Import(state, hx1::MacroMaxEvents);
}

BENCHMARK(BM_ExportFullConfiguration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFullConfiguration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportLargestFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLargestFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
