// Speed of the device link against the keyboard emulator behind the linked-in library.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/commands.h"
#include "device/listener.h"
#include "device/memory_map.h"
#include "lang/texts.h"
#include "profiles/key_configuration.h"
#include "profiles/profile_manager.h"
#include "shell/prompter.h"
#include "sim/in_process.h"

namespace {

using namespace hx1;

struct Usage {
    double cpuUs = 0;
    double switches = 0;
};

// What the whole process has used so far.
Usage processUsage()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto us = [](const timeval& t) {
        return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec);
    };
    return {us(u.ru_utime) + us(u.ru_stime), static_cast<double>(u.ru_nvcsw + u.ru_nivcsw)};
}

// Round trips per second with an emulator that answers at once.
void BM_TransactionsZeroLatency(benchmark::State& state)
{
    sim::InProcessKeyboard kb;
    DeviceLink link(kb.library());
    InputListener listener(link, nullptr, nullptr);
    listener.startAnswerListener();
    int failures = 0;
    const Usage before = processUsage();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (TestCommand(link) != result::Success)
            ++failures;
    }
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    const Usage after = processUsage();
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    // Processor time of every thread (the emulator's delivery thread included) and the
    // switches between threads: unlike the wall time, neither grows when other programs load
    // the machine.
    state.counters["cpu_us"] = (after.cpuUs - before.cpuUs) / n;
    state.counters["switches"] = (after.switches - before.switches) / n;
    state.SetItemsProcessed(state.iterations());
    state.counters["transactions_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
    // The whole time of one transaction is the host's own cost: the emulator answers at once.
    state.counters["overhead_us"] =
        state.iterations() > 0 ? elapsed.count() / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_TransactionsZeroLatency)->UseRealTime();

// Everything the program can read from the keyboard, with a 1 ms answer latency: the
// settings block, the lighting read (three records in a session), the three key tables and a
// macro area of the whole capacity. No sequence can be faster than one latency per report plus
// the designed pause of each EndSession; the counters set the measured time beside that bound.
void BM_ReadAllAreas1ms(benchmark::State& state)
{
    sim::InProcessKeyboard::Options options;
    options.latency = std::chrono::milliseconds(1);
    sim::InProcessKeyboard kb(options);
    DeviceLink link(kb.library());
    InputListener listener(link, nullptr, nullptr);
    listener.startAnswerListener();

    SettingsBlock block{};
    std::array<uint8_t, 56> memory{};
    KeyTableBytes table{};
    std::vector<uint8_t> macros;
    unsigned reports = 0;
    int failures = 0;
    constexpr int EndSessions = 1;
    std::vector<double> measuredMs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const unsigned before = kb.emulator().reportsSeen();
        int r = ReadSettingsBlock(link, block.data());
        const size_t capacity = static_cast<size_t>(block[settings_block::MacroCapacity]) *
                                settings_block::MacroCapacityUnit;
        macros.resize(capacity);
        BeginSession(link);
        for (int p = 0; p < ProfileCount && r == result::Success; ++p)
            r = ReadMemory(link, memory.data(), 56, lightingRecordAddress(p));
        EndSession(link);
        for (int p = 0; p < ProfileCount && r == result::Success; ++p)
            r = ReadKeyTable(link, table.data(), p);
        if (r == result::Success)
            r = ReadMacroArea(link, macros.data(), macros.size());
        if (r != result::Success)
            ++failures;
        reports = kb.emulator().reportsSeen() - before;
        benchmark::DoNotOptimize(macros.data());
        measuredMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const double latencyMs = std::chrono::duration<double, std::milli>(options.latency).count();
    const double pauseMs =
        std::chrono::duration<double, std::milli>(link.timing().endSessionPause).count();
    const double lowerBound = reports * latencyMs + EndSessions * pauseMs;
    std::sort(measuredMs.begin(), measuredMs.end());
    const double best = measuredMs.empty() ? 0.0 : measuredMs.front();
    const double median = measuredMs.empty() ? 0.0 : measuredMs[measuredMs.size() / 2];
    state.counters["reports"] = reports;
    state.counters["lower_bound_ms"] = lowerBound;
    state.counters["best_ms"] = best;
    state.counters["median_ms"] = median;
    state.counters["best_over_bound_pct"] = lowerBound > 0 ? (best / lowerBound - 1) * 100 : 0;
    state.counters["macro_bytes"] = static_cast<double>(macros.size());
    state.counters["failures"] = failures;
}
BENCHMARK(BM_ReadAllAreas1ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The read-back after a full Apply with a 1 ms answer latency: the macro area of the whole
// capacity and the three key tables, read and compared with what was written. Its lower bound
// is one latency per report; the budget is 1.1 x that bound ("x_bound_*" below 1.1 on an idle
// machine).
void BM_ApplyReadBack1ms(benchmark::State& state)
{
    sim::InProcessKeyboard::Options options;
    options.latency = std::chrono::milliseconds(1);
    sim::InProcessKeyboard kb(options);
    DeviceLink link(kb.library());
    InputListener listener(link, nullptr, nullptr);
    listener.startAnswerListener();

    const std::vector<uint8_t> macros = kb.emulator().readArea(sim::Area::MacroArea);
    const std::vector<uint8_t> tables = kb.emulator().readArea(sim::Area::KeyTables);
    unsigned reports = 0;
    int failures = 0;
    std::vector<double> measuredMs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const unsigned before = kb.emulator().reportsSeen();
        int r = VerifyMacroArea(link, macros.data(), macros.size());
        for (int p = 0; p < ProfileCount && r == result::Success; ++p)
            r = VerifyKeyTable(link, tables.data() + keyTableAddress(p), p);
        if (r != result::Success)
            ++failures;
        reports = kb.emulator().reportsSeen() - before;
        measuredMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const double latencyMs = std::chrono::duration<double, std::milli>(options.latency).count();
    const double lowerBound = reports * latencyMs;
    std::sort(measuredMs.begin(), measuredMs.end());
    const double best = measuredMs.empty() ? 0 : measuredMs.front();
    const double median = measuredMs.empty() ? 0 : measuredMs[measuredMs.size() / 2];
    state.counters["reports"] = reports;
    state.counters["lower_bound_ms"] = lowerBound;
    state.counters["best_ms"] = best;
    state.counters["median_ms"] = median;
    state.counters["x_bound_best"] = lowerBound > 0 ? best / lowerBound : 0;
    state.counters["x_bound_median"] = lowerBound > 0 ? median / lowerBound : 0;
    state.counters["macro_bytes"] = static_cast<double>(macros.size());
    state.counters["failures"] = failures;
}
BENCHMARK(BM_ApplyReadBack1ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Texts and boxes nobody reads: a message counts as a failure of the measured Apply.
class NoTexts : public Texts {
public:
    std::string text(std::string_view) const override { return MissingText; }
    std::string lightText(std::string_view) const override { return MissingText; }
    std::string modeText(std::string_view) const override { return MissingText; }
};
class CountingPrompter : public Prompter {
public:
    void message(const std::string&) override { ++messages; }
    bool askYesNo(const std::string&, bool) override
    {
        ++messages;
        return false;
    }
    int messages = 0;
};

// Apply of one changed key through the profile manager, with a 1 ms answer latency. The
// bound is what one changed table needs and no Apply can skip: the table as the keyboard
// holds it (its kind-3 keys and fixed slots are kept), BeginSession, the table, EndSession
// with its designed pause, and the table read back; one latency per report. The measured
// Apply also reads the macro area first (what a failed write goes back to) and saves the
// cache file.
void BM_ApplyOneChangedKey1ms(benchmark::State& state)
{
    sim::InProcessKeyboard::Options options;
    options.latency = std::chrono::milliseconds(1);
    sim::InProcessKeyboard kb(options);
    DeviceLink link(kb.library());
    InputListener listener(link, nullptr, nullptr);
    listener.startAnswerListener();
    ConfigMirror mirror;
    KeyTableBytes defaults{};
    ReadDefaultKeyTable(link, defaults.data());
    mirror.setDefaultKeyTable(defaults);
    mirror.macroCapacity = static_cast<unsigned>(kb.emulator().areaSize(sim::Area::MacroArea));
    const auto folder =
        std::filesystem::temp_directory_path() / ("hx1_bench_apply_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto image = std::make_unique<ProfileImage>();
    CreateDefaultImage(*image);
    auto committed = std::make_unique<CommittedImage>();
    ImageLock imageLock;
    CommitLock commitLock;
    NoTexts texts;
    CountingPrompter prompter;
    ProfileWindow window;
    ProfileManager manager(link, mirror, *image, *committed, imageLock, commitLock,
                           UserPaths::ForFolders(folder / "data", folder / "config"), prompter,
                           texts, window);
    manager.ReloadOnArrival();

    constexpr size_t KeyA = 0x1E;
    constexpr unsigned TableReports = (KeyTableSize + ReportDataSize - 1) / ReportDataSize;
    constexpr unsigned BoundReports = TableReports + 1 + TableReports + 1 + TableReports;
    unsigned reports = 0;
    int failures = 0;
    bool shift = false;
    std::vector<double> measuredMs;
    for (auto _ : state) {
        shift = !shift;
        {
            std::lock_guard<ImageLock> lock(imageLock);
            image->body.entries[RecordIndex(0, KeyA)] =
                shift ? KeyEntry{kind::KeyOrMouse, 0, 0x02A} : KeyEntry{};
        }
        manager.setModified(true);
        const auto start = std::chrono::steady_clock::now();
        const unsigned before = kb.emulator().reportsSeen();
        if (!manager.Apply())
            ++failures;
        reports = kb.emulator().reportsSeen() - before;
        measuredMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const double latencyMs = std::chrono::duration<double, std::milli>(options.latency).count();
    const double pauseMs =
        std::chrono::duration<double, std::milli>(link.timing().endSessionPause).count();
    const double lowerBound = BoundReports * latencyMs + pauseMs;
    std::sort(measuredMs.begin(), measuredMs.end());
    const double best = measuredMs.empty() ? 0 : measuredMs.front();
    const double median = measuredMs.empty() ? 0 : measuredMs[measuredMs.size() / 2];
    state.counters["reports"] = reports;
    state.counters["bound_reports"] = BoundReports;
    state.counters["lower_bound_ms"] = lowerBound;
    state.counters["best_ms"] = best;
    state.counters["median_ms"] = median;
    state.counters["x_bound_best"] = lowerBound > 0 ? best / lowerBound : 0;
    state.counters["x_bound_median"] = lowerBound > 0 ? median / lowerBound : 0;
    state.counters["failures"] = failures + prompter.messages;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ApplyOneChangedKey1ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

} // namespace

BENCHMARK_MAIN();
