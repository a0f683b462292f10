// Throughput of the profile file routines on the largest legal file, and of packing and
// unpacking a macro area that fills the keyboard's largest capacity.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "lang/texts.h"
#include "macro/macro_area.h"
#include "profiles/profile_file.h"
#include "shell/prompter.h"

namespace {

// Discards every message and answers no to every question, so validation never waits on a user.
class SilentPrompter : public hx1::Prompter {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&, bool) override { return false; }
};

// Returns an empty string for every text lookup.
class NoTexts : public hx1::Texts {
public:
    std::string text(std::string_view) const override { return {}; }
    std::string lightText(std::string_view) const override { return {}; }
    std::string modeText(std::string_view) const override { return {}; }
};

// Each macro gets its name letter from id % 26 and `events` events timed 10 * (k % 4000); even k
// gives code 0x02A with last field 0, odd k gives code 0x01E with last field 1.
hx1::MacroRecord FullMacro(uint16_t id, size_t events)
{
    hx1::MacroRecord m;
    m.id = id;
    m.setName(u"Macro " + std::u16string(1, static_cast<char16_t>(u'A' + id % 26)));
    m.setEventCount(events);
    for (size_t k = 0; k < events; ++k) {
        m.events[k] = {static_cast<uint32_t>(10 * (k % 4000)),
                       static_cast<uint16_t>(k % 2 ? 0x01E : 0x02A), static_cast<uint16_t>(k % 2)};
    }
    return m;
}

// 100 macros of 2000 events, and a 60-character string on every key record of the three
// profiles, launch-program and text-block in turn.
hx1::ProfileImage LargestImage()
{
    hx1::ProfileImage image;
    hx1::CreateDefaultImage(image);
    for (uint16_t id = 1; id <= 100; ++id) {
        image.macros.push_back(FullMacro(id, hx1::MacroMaxEvents));
    }
    // Every record of the three groups gets a 60-character string of one letter chosen by i % 26;
    // odd records are launch-program and even records are text-block.
    for (size_t i = 0; i < 3 * hx1::KeyEntriesPerGroup; ++i) {
        image.body.entries[i].kind = i % 2 ? hx1::kind::Program : hx1::kind::TextBlock;
        hx1::SetStringSlot(image, i, std::u16string(60, static_cast<char16_t>(u'a' + i % 26)));
    }
    return image;
}

// `image` is filled by its default member initializer before the constructor body runs, so the
// file is written from the complete image, and its size is read back from disk.
struct LargestFile {
    LargestFile()
    {
        path = std::filesystem::temp_directory_path() / "hx1_bench_largest.orv";
        hx1::WriteProfileFile(path, image);
        size = std::filesystem::file_size(path);
    }
    // The shared file is removed when the static instance is destroyed at program exit.
    ~LargestFile() { std::filesystem::remove(path); }
    hx1::ProfileImage image = LargestImage();
    std::filesystem::path path;
    uintmax_t size = 0;
};

// Built on first call and shared, so the three file benchmarks all use one file and one image.
LargestFile& Largest()
{
    static LargestFile file;
    return file;
}

void BM_ValidateProfileFile(benchmark::State& state)
{
    SilentPrompter prompter;
    NoTexts texts;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hx1::ValidateProfileFile(Largest().path, prompter, texts));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Largest().size));
}
BENCHMARK(BM_ValidateProfileFile)->Unit(benchmark::kMillisecond);

void BM_LoadProfileFile(benchmark::State& state)
{
    hx1::ProfileImage image;
    for (auto _ : state) {
        // The image is released before each load, so every iteration loads into an empty image.
        hx1::ReleaseImage(image);
        benchmark::DoNotOptimize(hx1::LoadProfileFile(Largest().path, image));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Largest().size));
}
BENCHMARK(BM_LoadProfileFile)->Unit(benchmark::kMillisecond);

void BM_WriteProfileFile(benchmark::State& state)
{
    // Writes to its own path, so the shared file read by the other benchmarks stays unchanged.
    const auto path = std::filesystem::temp_directory_path() / "hx1_bench_write.orv";
    for (auto _ : state) {
        benchmark::DoNotOptimize(hx1::WriteProfileFile(path, Largest().image));
    }
    // Bytes are counted with the size of the shared file, which was written from this same image.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Largest().size));
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteProfileFile)->Unit(benchmark::kMillisecond);

// 100 macros of 70 events with names: 30616 bytes, within the largest capacity of 32640.
hx1::MacroList FullAreaMacros()
{
    hx1::MacroList list;
    for (uint16_t id = 1; id <= 100; ++id) {
        list.push_back(FullMacro(id, 70));
    }
    return list;
}

void BM_PackMacroArea(benchmark::State& state)
{
    const hx1::MacroList list = FullAreaMacros();
    size_t bytes = 0;
    for (auto _ : state) {
        const auto area = hx1::PackMacroArea(list, true);
        // The byte count kept is that of the last packed area; the list never changes, so every
        // iteration packs the same amount.
        bytes = area->size();
        benchmark::DoNotOptimize(area->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PackMacroArea);

void BM_UnpackMacroArea(benchmark::State& state)
{
    // The area is packed once, outside the timed loop, and each iteration unpacks it into the same
    // `out` list.
    const auto area = *hx1::PackMacroArea(FullAreaMacros(), true);
    hx1::MacroList out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hx1::UnpackMacroArea(area, out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * area.size()));
}
BENCHMARK(BM_UnpackMacroArea);

} // namespace

BENCHMARK_MAIN();
