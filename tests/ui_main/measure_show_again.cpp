// Measures what keeping no whole picture costs in time: the main window over the keyboard
// emulator, hidden long enough to drop its pictures, then shown (Open up to its first paint
// done); shown and cut, a paint of the whole window and of a few pixels of its surface (the
// background decoded again) and a key's first hover (the hover picture decoded again and cut).
// Prints the median and the slowest of several runs of each, in milliseconds of wall time, and the
// machine's load.
//   measure_show_again [RUNS]   (default 7)
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/in_process.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/orvane_dlg.h"

using namespace hx1;

namespace {

// Resident memory of this process: "total MB (anonymous MB)".
std::string Resident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    double total = 0, anonymous = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            total = std::atof(line.c_str() + 6) / 1024;
        else if (line.rfind("RssAnon:", 0) == 0)
            anonymous = std::atof(line.c_str() + 8) / 1024;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB (anonymous %.1f)", total, anonymous);
    return text;
}

void Print(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.1f ms, slowest %.1f ms of %zu runs\n", what, ms[ms.size() / 2],
                ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::filesystem::path folder = test::MakeScratchFolder("measure-show");
    if (folder.empty())
        return 1;
    sim::InProcessKeyboard keyboard;
    test::RecordingPrompter prompter;
    const auto owned = test::MakeWindowContext(folder, "Hx1MeasureShow");
    ui::AppContext& context = *owned;
    context.prompter = &prompter;
    context.pictureCutMs = 100;
    // As the program starts: the controls come with the first show.
    context.controlsAtStart = false;
    ui::COrvaneDlg window(context, keyboard.library());
    if (!window.initialise())
        return 2;
    test::WaitForArrival(window);
    test::RunEventsFor(500);
    std::printf("resident in the tray before the first show: %s\n", Resident().c_str());
    QElapsedTimer first;
    first.start();
    window.onCommand(ui::command::Open);
    QCoreApplication::processEvents();
    window.repaint();
    std::printf("first show (the controls made, Open to the first paint): %.1f ms\n",
                double(first.nsecsElapsed()) / 1e6);
    test::RunEventsFor(1500);
    std::printf("resident shown, the pictures cut: %s\n", Resident().c_str());
    ui::CPngButton* key = window.button(1058);
    if (key == nullptr)
        return 3;
    const QSize whole = window.size();
    const auto released = [&] { return key->surfaces().normal.size() == QSize(1, 1); };
    const auto cut = [&] {
        return window.background().isNull() && key->surfaces().normal.size() == key->size() &&
               key->surfaces().hover.size() != whole;
    };
    std::vector<double> show, paint, corner, hover;
    QElapsedTimer clock;
    for (int run = 0; run < runs; ++run) {
        window.hide();
        if (!test::RunEventsUntil(released, 20000))
            return 4;
        if (run == 0)
            std::printf("resident back in the tray, the pictures dropped: %s\n",
                        Resident().c_str());
        clock.start();
        window.onCommand(ui::command::Open);
        // The show decodes the shown faces; the expose paints the whole window.
        QCoreApplication::processEvents();
        window.repaint();
        show.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!test::RunEventsUntil(cut, 20000))
            return 5;

        clock.start();
        window.repaint();
        paint.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!test::RunEventsUntil(cut, 20000))
            return 5;

        // A few pixels of the window's own surface, as a label's change repaints them.
        clock.start();
        window.repaint(QRect(4, 4, 8, 8));
        corner.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!test::RunEventsUntil(cut, 20000))
            return 5;

        clock.start();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(key->mapToGlobal(QPoint(2, 2))));
        QCoreApplication::sendEvent(key, &enter);
        // The key's face drawn as the key picture view draws it.
        key->grab();
        hover.push_back(double(clock.nsecsElapsed()) / 1e6);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(key, &leave);
        test::RunEventsFor(10);
        if (!test::RunEventsUntil(cut, 20000))
            return 5;
    }
    Print("show after the pictures were dropped (Open to the first paint)", show);
    Print("paint of the whole shown window after the cut (background decoded again)", paint);
    Print("paint of a few pixels of the window's surface after the cut (background decoded "
          "again)",
          corner);
    Print("first hover of a key after the cut (hover picture decoded again)", hover);
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    std::printf("machine load (1 min): %.2f\n", load);
    std::filesystem::remove_all(folder);
    return 0;
}
