// Time the window thread spends on one per-key colour action on the factory colour file: a
// key paint, a base-colour change and a colour-set load, each with its keyboard transfers to
// the emulator. "background" hands the edited file to the writer thread and the keyboard
// transfers to the write queue, as the window does; "immediate" writes and renames the file
// and waits for the transfers (with their 10 ms end-of-sequence pause) in the caller.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "device/listener.h"
#include "device/memory_map.h"
#include "device/transact.h"
#include "device/write_queue.h"
#include "lighting/colour_sets.h"
#include "lighting/key_button_map.h"
#include "shell/colour.h"
#include "shell/file_writer.h"
#include "sim/in_process.h"

namespace {

using namespace hx1;

// A keyboard, a fresh profile store seeded with the factory colour file, and the sets.
class ColourRig {
public:
    explicit ColourRig(bool background)
    {
        char name[] = "/tmp/hx1-bench-colours-XXXXXX";
        if (::mkdtemp(name) != nullptr)
            m_folder = name;
        listener.startAnswerListener();
        const std::filesystem::path templates =
            std::filesystem::path(HX1_SOURCE_DIR) / "data" / "program" / "Skins" /
            "UserDengColor_";
        SeedUserColourFiles(templates, m_folder / "UserDengColor_");
        if (background) {
            m_writer = std::make_unique<BackgroundFileWriter>();
            m_queue = std::make_unique<DeviceWriteQueue>();
        }
        sets = std::make_unique<ColourSets>(link, mirror, m_folder / "UserDengColor_", templates,
                                            m_writer.get());
        sets->setWriteQueue(m_queue.get());
        sets->fillColourSetList();
        sets->loadColourSet();
    }
    /// Waits for the queued transfers, outside the timed part: a user's next action comes
    /// long after the last one was sent.
    void settle(benchmark::State& state)
    {
        if (!m_queue)
            return;
        state.PauseTiming();
        m_queue->drain();
        state.ResumeTiming();
    }
    ~ColourRig()
    {
        sets.reset();
        m_queue.reset();
        m_writer.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    sim::InProcessKeyboard keyboard;
    DeviceLink link{keyboard.library()};
    InputListener listener{link, nullptr, nullptr};
    ConfigMirror mirror;
    std::unique_ptr<ColourSets> sets;

private:
    std::filesystem::path m_folder;
    std::unique_ptr<BackgroundFileWriter> m_writer;
    std::unique_ptr<DeviceWriteQueue> m_queue;
};

const char* WriterName(int64_t background)
{
    return background ? "background" : "immediate";
}

void KeyPaint(benchmark::State& state)
{
    ColourRig rig(state.range(0) != 0);
    rig.sets->chooseTool(0);
    const auto& keys = KeyButtons();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.sets->paintKey(keys[i++ % keys.size()].controlId, true));
        rig.settle(state);
    }
    state.SetLabel(WriterName(state.range(0)));
}

void BaseColourChange(benchmark::State& state)
{
    ColourRig rig(state.range(0) != 0);
    uint8_t shade = 0;
    rig.sets->chooseTool(1);
    // Every key painted with the base colour, so that a change recolours them all.
    for (const KeyButton& key : KeyButtons())
        rig.sets->paintKey(key.controlId, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.sets->chooseBaseColour(ColourFromRgb(++shade, 10, 200)));
        rig.settle(state);
    }
    state.SetLabel(WriterName(state.range(0)));
}

void ColourSetLoad(benchmark::State& state)
{
    ColourRig rig(state.range(0) != 0);
    int set = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.sets->chooseColourSet(++set % ColourSetCount));
        rig.settle(state);
    }
    state.SetLabel(WriterName(state.range(0)));
}

BENCHMARK(KeyPaint)->ArgName("background")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BaseColourChange)->ArgName("background")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourSetLoad)->ArgName("background")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
