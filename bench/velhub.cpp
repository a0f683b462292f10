// Round trips through the vendor library's C entry points against the in-process emulator:
// one command report out, its answer back on the library's delivery thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

#include "sim/emulator.h"
#include "sim/in_process.h"
#include "velhub/check.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_answered;
uint64_t g_answers = 0;

int OnAnswer(const VelhubNotification* n)
{
    if (n->kind == VELHUB_NOTIFY_INPUT) {
        {
            std::lock_guard lock(g_mutex);
            ++g_answers;
        }
        g_answered.notify_one();
    }
    return 1;
}

// Sends reports and waits for each answer through the library's entry points, whatever
// backend it runs; `latencyUs` is the keyboard's own share of each round trip.
void Trips(benchmark::State& state, int64_t latencyUs)
{
    const VelhubFilter vendor = velhub::makeFilter(VELHUB_VENDOR_PAGE, VELHUB_VENDOR_USAGE);
    uint32_t handle = 0;
    RequestAsyncRead(&vendor, &OnAnswer, VELHUB_TAG_CTRL,
                     velhub::requestCheck(vendor, &OnAnswer, VELHUB_TAG_CTRL, nullptr, 0), &handle);

    uint8_t report[64] = {};
    report[0] = hx1::report::RequestId;
    report[3] = hx1::command::ReadSettingsBlock;
    report[4] = 44;
    const uint16_t sum = hx1::sim::ReportChecksum(report);
    report[1] = static_cast<uint8_t>(sum);
    report[2] = static_cast<uint8_t>(sum >> 8);
    const uint32_t check = velhub::requestCheck(vendor, nullptr, 0, report, sizeof report);

    uint64_t expected;
    {
        std::lock_guard lock(g_mutex);
        expected = g_answers;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (RequestWriteOne(&vendor, nullptr, 0, report, sizeof report, check, nullptr) <= 0) {
            state.SkipWithError("the library refused to send");
            break;
        }
        ++expected;
        std::unique_lock lock(g_mutex);
        if (!g_answered.wait_for(lock, std::chrono::seconds(2),
                                 [&] { return g_answers >= expected; })) {
            state.SkipWithError("no answer");
            break;
        }
    }
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    DeleteRequestFromUnitId(handle);
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // A round trip cannot beat the emulator's latency; the rest is the library's own cost.
    state.counters["lower_bound_us"] = static_cast<double>(latencyUs);
    const double perTrip =
        state.iterations() > 0 ? elapsed.count() / static_cast<double>(state.iterations()) : 0.0;
    state.counters["overhead_us"] = perTrip - static_cast<double>(latencyUs);
}

void RoundTrips(benchmark::State& state)
{
    hx1::sim::InProcessKeyboard::Options options;
    options.latency = std::chrono::microseconds(state.range(0));
    hx1::sim::InProcessKeyboard kb(options);
    Trips(state, state.range(0));
}

// 0: the library's own cost; 1000: a keyboard polled every millisecond (the round trip should
// stay within a few per cent of 1 ms).
BENCHMARK(RoundTrips)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same round trips over the hidraw backend: a real keyboard, or hx1-uhid answering at
// once (scripts/vm-test runs it in a virtual machine with /dev/uhid). The difference to
// RoundTrips/0 is the kernel's HID path and the backend's reading of the node.
void HidrawRoundTrips(benchmark::State& state)
{
    setenv("VELHUB_DEVICE", "hidraw", 1);
    const bool started = Init(0) > 0;
    unsetenv("VELHUB_DEVICE");
    const VelhubFilter vendor = velhub::makeFilter(VELHUB_VENDOR_PAGE, VELHUB_VENDOR_USAGE);
    if (!started ||
        RequestGetDeviceCount(&vendor, nullptr, 0,
                              velhub::requestCheck(vendor, nullptr, 0, nullptr, 0), nullptr) <= 0) {
        state.SkipWithError("no keyboard on hidraw");
        for (auto _ : state) {
        }
    } else {
        Trips(state, 0);
    }
    End();
}
BENCHMARK(HidrawRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
