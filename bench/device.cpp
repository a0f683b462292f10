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

// The keyboard emulator answering each report after `latency`, the link to it and the
// listener that hands its answers to the link.
struct SlowKeyboard {
    explicit SlowKeyboard(std::chrono::milliseconds answerLatency)
        : latency(answerLatency), kb(WithLatency(answerLatency)), link(kb.library()),
          listener(link, nullptr, nullptr)
    {
        listener.startAnswerListener();
    }
    static sim::InProcessKeyboard::Options WithLatency(std::chrono::milliseconds latency)
    {
        sim::InProcessKeyboard::Options options;
        options.latency = latency;
        return options;
    }
    double latencyMs() const { return std::chrono::duration<double, std::milli>(latency).count(); }

    const std::chrono::milliseconds latency;
    sim::InProcessKeyboard kb;
    DeviceLink link;
    InputListener listener;
};

// The wall time of each measured run and the reports the keyboard saw in the last one, set
// beside the run's lower bound in the benchmark's counters.
class Runs {
public:
    explicit Runs(sim::InProcessKeyboard& kb) : m_kb(kb) {}
    template <typename Run> void measure(Run run)
    {
        const auto start = std::chrono::steady_clock::now();
        const unsigned before = m_kb.emulator().reportsSeen();
        run();
        m_reports = m_kb.emulator().reportsSeen() - before;
        m_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    unsigned reports() const { return m_reports; }
    /// Sets "reports", the bound, the best and median times and their ratios to the bound;
    /// the best time.
    double count(benchmark::State& state, double lowerBoundMs)
    {
        std::sort(m_ms.begin(), m_ms.end());
        const double best = m_ms.empty() ? 0.0 : m_ms.front();
        const double median = m_ms.empty() ? 0.0 : m_ms[m_ms.size() / 2];
        state.counters["reports"] = m_reports;
        state.counters["lower_bound_ms"] = lowerBoundMs;
        state.counters["best_ms"] = best;
        state.counters["median_ms"] = median;
        state.counters["x_bound_best"] = lowerBoundMs > 0 ? best / lowerBoundMs : 0;
        state.counters["x_bound_median"] = lowerBoundMs > 0 ? median / lowerBoundMs : 0;
        return best;
    }

private:
    sim::InProcessKeyboard& m_kb;
    unsigned m_reports = 0;
    std::vector<double> m_ms;
};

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
    SlowKeyboard keyboard(std::chrono::milliseconds(1));
    DeviceLink& link = keyboard.link;

    SettingsBlock block{};
    std::array<uint8_t, 56> memory{};
    KeyTableBytes table{};
    std::vector<uint8_t> macros;
    int failures = 0;
    constexpr int EndSessions = 1;
    Runs runs(keyboard.kb);
    for (auto _ : state) {
        runs.measure([&] {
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
        });
        benchmark::DoNotOptimize(macros.data());
    }
    const double pauseMs =
        std::chrono::duration<double, std::milli>(link.timing().endSessionPause).count();
    const double lowerBound = runs.reports() * keyboard.latencyMs() + EndSessions * pauseMs;
    const double best = runs.count(state, lowerBound);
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
    SlowKeyboard keyboard(std::chrono::milliseconds(1));
    sim::InProcessKeyboard& kb = keyboard.kb;

    const std::vector<uint8_t> macros = kb.emulator().readArea(sim::Area::MacroArea);
    const std::vector<uint8_t> tables = kb.emulator().readArea(sim::Area::KeyTables);
    int failures = 0;
    Runs runs(kb);
    for (auto _ : state) {
        runs.measure([&] {
            int r = VerifyMacroArea(keyboard.link, macros.data(), macros.size());
            for (int p = 0; p < ProfileCount && r == result::Success; ++p)
                r = VerifyKeyTable(keyboard.link, tables.data() + keyTableAddress(p), p);
            if (r != result::Success)
                ++failures;
        });
    }
    runs.count(state, runs.reports() * keyboard.latencyMs());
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
    SlowKeyboard keyboard(std::chrono::milliseconds(1));
    sim::InProcessKeyboard& kb = keyboard.kb;
    DeviceLink& link = keyboard.link;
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
    int failures = 0;
    bool shift = false;
    Runs runs(kb);
    for (auto _ : state) {
        shift = !shift;
        {
            std::lock_guard<ImageLock> lock(imageLock);
            image->body.entries[RecordIndex(0, KeyA)] =
                shift ? KeyEntry{kind::KeyOrMouse, 0, 0x02A} : KeyEntry{};
        }
        manager.setModified(true);
        runs.measure([&] {
            if (!manager.Apply())
                ++failures;
        });
    }
    const double pauseMs =
        std::chrono::duration<double, std::milli>(link.timing().endSessionPause).count();
    runs.count(state, BoundReports * keyboard.latencyMs() + pauseMs);
    state.counters["bound_reports"] = BoundReports;
    state.counters["failures"] = failures + prompter.messages;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ApplyOneChangedKey1ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

} // namespace

BENCHMARK_MAIN();
