// Time of one on-screen preview frame per effect code; the window asks for one every 50 ms.
#include "lighting/preview.h"

#include <benchmark/benchmark.h>

namespace {

void PreviewFrameTime(benchmark::State& state)
{
    hx1::PreviewEngine engine(42);
    hx1::PreviewInput input;
    input.effect = static_cast<int>(state.range(0));
    input.direction = 255;
    input.randomColour = true;
    input.colour = hx1::MakeColour(200, 100, 50);
    hx1::PreviewFrame frame;
    for (auto _ : state) {
        engine.tick(input, frame);
        benchmark::DoNotOptimize(frame);
    }
}

BENCHMARK(PreviewFrameTime)
    ->ArgName("effect")
    ->DenseRange(1, 18)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
