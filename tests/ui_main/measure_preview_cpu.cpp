// Measures the processor time the lighting preview costs: the main window shown over the
// keyboard emulator with the lighting view on, each effect of the effect list in turn for a
// while. Prints, per effect, the process's processor time as a share of one processor and the
// preview frames drawn per second; then the slowest and the mean effect.
//   measure_preview_cpu [SECONDS_PER_EFFECT [EFFECT...]]   (default 5 s, every effect)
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

// Runs the window's events for `ms` as the program's own loop does: asleep between them, so
// that the measuring adds no processor time of its own.
void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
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

    struct Row {
        int code;
        double cpuPercent;
        double framesPerSecond;
    };
    std::vector<int> chosen;
    for (int i = 2; i < argc; ++i)
        chosen.push_back(std::atoi(argv[i]));
    std::vector<Row> rows;
    for (int code : window.lighting()->effectCodes()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), code) == chosen.end())
            continue;
        const int position = window.lighting()->positionOf(code);
        if (position < 0)
            continue;
        effects->setCurrentIndex(position);
        emit effects->activated(position);
        // The change goes to the keyboard through the window's device work; then the preview
        // settles into its frames.
        clock.restart();
        while (!window.idle() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Pump(300);
        const int framesBefore = window.previewTicks();
        const double cpuBefore = ProcessCpuSeconds();
        clock.restart();
        Pump(seconds * 1000);
        const double wall = double(clock.elapsed()) / 1000.0;
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        rows.push_back({code, 100.0 * cpu / wall, (window.previewTicks() - framesBefore) / wall});
        std::printf("preview CPU, effect %2d: %.2f %% (%.1f frames/s)\n", code,
                    rows.back().cpuPercent, rows.back().framesPerSecond);
        std::fflush(stdout);
    }
    if (rows.empty())
        return 3;
    const auto slowest = std::max_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.cpuPercent < b.cpuPercent;
    });
    double sum = 0;
    for (const Row& r : rows)
        sum += r.cpuPercent;
    std::printf(
        "preview CPU over %zu effects, %d s each: slowest %.2f %% (effect %d), mean %.2f %% "
        "(target: below 1 %% for every effect)\n",
        rows.size(), seconds, slowest->cpuPercent, slowest->code, sum / double(rows.size()));
    return 0;
}
