// Measures the processor time the lighting preview costs: the main window shown over the
// keyboard emulator with the lighting view on, each effect of the effect list in turn for a
// while. Prints, per effect, the median over several runs of the process's processor time as a
// share of one processor, and the preview frames drawn per second; then the slowest and the
// mean effect, and the machine's load.
//   measure_preview_cpu [SECONDS_PER_RUN [EFFECT...]]   (default 5 s, every effect)
//   HX1_MEASURE_EFFECT_RUNS: runs per effect (default 3)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "sim/in_process.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/orvane_dlg.h"

using namespace hx1;

namespace {

double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path folder = test::MakeScratchFolder("measure-preview");
    if (folder.empty())
        return 1;
    sim::InProcessKeyboard keyboard;
    test::RecordingPrompter prompter;
    const auto owned = test::MakeWindowContext(folder, "Hx1MeasurePreview");
    ui::AppContext& context = *owned;
    context.prompter = &prompter;
    ui::COrvaneDlg window(context, keyboard.library());
    if (!window.initialise())
        return 2;
    test::WaitForArrival(window);
    window.onCommand(ui::command::Open);
    if (!window.mirror()->lightingView.load())
        emit qobject_cast<ui::PictureLabel*>(window.panelControl(panel::DengSwitch))
            ->clicked(panel::DengSwitch);
    QElapsedTimer clock;
    clock.start();
    while ((!window.mirror()->lightingView.load() || !window.idle()) && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto* effects = qobject_cast<QComboBox*>(window.panelControl(panel::EffectList));
    if (!effects || !window.mirror()->lightingView.load()) {
        std::fprintf(stderr, "the lighting view could not be shown\n");
        return 3;
    }

    std::vector<int> chosen;
    for (int i = 2; i < argc; ++i)
        chosen.push_back(std::atoi(argv[i]));
    std::vector<int> codes;
    for (int code : window.lighting()->effectCodes())
        if (window.lighting()->positionOf(code) >= 0 &&
            (chosen.empty() || std::find(chosen.begin(), chosen.end(), code) != chosen.end()))
            codes.push_back(code);
    if (codes.empty())
        return 3;
    const char* runsText = std::getenv("HX1_MEASURE_EFFECT_RUNS");
    const int runs = std::max(1, runsText != nullptr ? std::atoi(runsText) : 3);

    // The runs go round every effect in turn, so that a change of the machine's load while
    // they run falls on all effects alike.
    std::vector<std::vector<double>> cpu(codes.size()), fps(codes.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t e = 0; e < codes.size(); ++e) {
            const int position = window.lighting()->positionOf(codes[e]);
            effects->setCurrentIndex(position);
            emit effects->activated(position);
            // The change goes to the keyboard through the window's device work; then the
            // preview settles into its frames.
            clock.restart();
            while (!window.idle() && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            test::RunEventsFor(300);
            const int framesBefore = window.previewTicks();
            const double cpuBefore = ProcessCpuSeconds();
            clock.restart();
            test::RunEventsFor(seconds * 1000);
            const double wall = double(clock.elapsed()) / 1000.0;
            cpu[e].push_back(100.0 * (ProcessCpuSeconds() - cpuBefore) / wall);
            fps[e].push_back((window.previewTicks() - framesBefore) / wall);
        }
    }

    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    size_t slowest = 0;
    double sum = 0;
    for (size_t e = 0; e < codes.size(); ++e) {
        const double m = median(cpu[e]);
        std::printf("preview CPU, effect %2d: median %.2f %% of %d runs (", codes[e], m, runs);
        for (size_t r = 0; r < cpu[e].size(); ++r)
            std::printf("%s%.2f", r ? " " : "", cpu[e][r]);
        std::printf("; %.1f frames/s)\n", median(fps[e]));
        if (m > median(cpu[slowest]))
            slowest = e;
        sum += m;
    }
    std::printf("preview CPU over %zu effects, %d runs of %d s each: slowest %.2f %% (effect %d), "
                "mean %.2f %% (target: below 1 %% for every effect; machine load %.2f)\n",
                codes.size(), runs, seconds, median(cpu[slowest]), codes[slowest],
                sum / double(codes.size()), load);
    return 0;
}
