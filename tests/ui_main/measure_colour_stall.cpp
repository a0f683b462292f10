// Measures how long the main window's thread is held by the per-key colour actions: a scripted
// series of key paints, base-colour changes and colour-set loads on the factory colour file,
// driven through the window's own widgets against the keyboard emulator. Prints, per action,
// the median, the 99th percentile and the longest time, and the longest gap between two runs
// of the window's event loop over the whole series.
//   measure_colour_stall [LATENCY_US]   (emulator answer latency, default 0)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "lighting/key_button_map.h"
#include "shell/colour.h"
#include "shell/companion.h"
#include "sim/in_process.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/orvane_dlg.h"
#include "ui/widgets/skin_color_button.h"

using namespace hx1;

namespace {

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long latencyUs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    const std::filesystem::path folder = test::MakeScratchFolder("measure-colour");
    if (folder.empty())
        return 1;
    sim::InProcessKeyboard::Options options;
    options.latency = std::chrono::microseconds(latencyUs);
    int code = 0;
    {
        sim::InProcessKeyboard keyboard(options);
        test::RecordingPrompter prompter;
        const auto owned = test::MakeWindowContext(folder, "Hx1MeasureColour");
        ui::AppContext& context = *owned;
        context.prompter = &prompter;
        ui::COrvaneDlg window(context, keyboard.library());
        if (!window.initialise())
            return 2;
        test::WaitForArrival(window);
        QElapsedTimer clock;
        clock.start();
        window.onCommand(ui::command::Open);

        // Lighting view on, effect 20 chosen in the effect list.
        if (!window.mirror()->lightingView.load())
            emit qobject_cast<ui::PictureLabel*>(window.panelControl(panel::DengSwitch))
                ->clicked(panel::DengSwitch);
        // The view turns on through the window's device work.
        clock.restart();
        while ((!window.mirror()->lightingView.load() || !window.idle()) && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto* effects = qobject_cast<QComboBox*>(window.panelControl(panel::EffectList));
        auto* sets = qobject_cast<QComboBox*>(window.panelControl(panel::ColourSetList));
        auto* base =
            qobject_cast<ui::CSkinColorButton*>(window.panelControl(panel::BaseColourButton));
        const int position = window.lighting()->positionOf(20);
        if (!effects || !sets || !base || position < 0) {
            std::fprintf(stderr, "the window offers no per-key colours\n");
            return 3;
        }
        effects->setCurrentIndex(position);
        emit effects->activated(position);
        Pump(100);
        if (!window.mirror()->lightingView.load() || effects->currentData().toInt() != 20) {
            std::fprintf(stderr, "the lighting view with per-key colours could not be shown\n");
            return 3;
        }

        // A 1 ms beat on the window thread: the gaps between its runs are how long the thread
        // did not run its events (held by a handler, a repaint, or not given the processor).
        std::vector<double> gaps;
        QElapsedTimer tick;
        tick.start();
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            gaps.push_back(double(tick.nsecsElapsed()) / 1e6), tick.restart();
        });
        beat.start();
        const int writesBefore = window.lighting()->colourFileWrites();

        std::map<std::string, std::vector<double>> times;
        QElapsedTimer action;
        const auto& keys = KeyButtons();
        int actions = 0;
        for (int i = 0; i < 300; ++i) {
            if (i % 10 == 3) {
                const uint32_t colour = ColourFromRgb(static_cast<uint8_t>(i), 40, 200);
                action.start();
                emit base->colourChosen(panel::BaseColourButton, colour);
                times["base-colour change"].push_back(double(action.nsecsElapsed()) / 1e6);
            } else if (i % 10 == 7) {
                const int set = (i / 10) % 10;
                action.start();
                sets->setCurrentIndex(set);
                emit sets->activated(set);
                times["colour-set load"].push_back(double(action.nsecsElapsed()) / 1e6);
            } else {
                ui::CPngButton* key =
                    window.button(keys[static_cast<size_t>(i) % keys.size()].controlId);
                action.start();
                key->click();
                times["key paint"].push_back(double(action.nsecsElapsed()) / 1e6);
            }
            ++actions;
            // A user's clicks come no faster than this; the window runs its events between.
            Pump(5);
        }
        beat.stop();
        window.lighting()->flushColourFiles();
        const int writes = window.lighting()->colourFileWrites() - writesBefore;

        std::printf("colour actions on the window thread (emulator latency %ld us):\n", latencyUs);
        double worstP99 = 0;
        for (const auto& [kind, values] : times) {
            const double p99 = Percentile(values, 0.99);
            worstP99 = std::max(worstP99, p99);
            std::printf("  %-20s %3zu runs: median %.2f ms, 99th percentile %.2f ms, longest "
                        "%.2f ms\n",
                        kind.c_str(), values.size(), Percentile(values, 0.5), p99,
                        *std::max_element(values.begin(), values.end()));
        }
        std::printf("  budget of 16 ms per action at the 99th percentile: %s\n",
                    worstP99 <= 16.0 ? "met" : "NOT met");
        std::printf("  window-thread gaps over the series (1 ms beat, %zu runs): 99th percentile "
                    "%.2f ms, longest %.2f ms\n",
                    gaps.size(), Percentile(gaps, 0.99),
                    gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()));
        double load = 0;
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1)
                load = 0;
            std::fclose(f);
        }
        std::printf("  (machine load average %.2f)\n", load);
        std::printf("  colour-file writes: %d for %d actions (at most one per action)\n", writes,
                    actions);
        code = worstP99 <= 16.0 && writes <= actions ? 0 : 4;
    }
    std::filesystem::remove_all(folder);
    return code;
}
