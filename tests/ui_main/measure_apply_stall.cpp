// Measures how long the main window's thread goes without running its events while Apply
// writes a full macro area to the emulator with 1 ms answer latency.
#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "shell/companion.h"
#include "sim/in_process.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/orvane_dlg.h"

using namespace hx1;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder = test::MakeScratchFolder("measure");
    if (folder.empty())
        return 1;
    sim::InProcessKeyboard::Options options;
    options.latency = std::chrono::milliseconds(1);
    int code = 0;
    {
        sim::InProcessKeyboard keyboard(options);
        test::RecordingPrompter prompter;
        const auto owned = test::MakeWindowContext(folder, "Hx1Measure");
        ui::AppContext& context = *owned;
        context.prompter = &prompter;
        ui::COrvaneDlg window(context, keyboard.library());
        if (!window.initialise())
            return 2;
        test::WaitForArrival(window);

        // Macros until the keyboard's macro area is full: each event takes a few bytes there.
        {
            std::lock_guard<ImageLock> lock(context.imageLock);
            ProfileImage& image = window.profiles()->image();
            image.macros.clear();
            const unsigned capacity = window.mirror()->macroCapacity.load();
            const size_t macros = 10;
            const size_t events = std::min<size_t>(MacroMaxEvents, capacity / macros / 12);
            for (size_t m = 0; m < macros; ++m) {
                MacroRecord record;
                record.id = static_cast<uint16_t>(m + 1);
                record.name[0] = u'M';
                record.setEventCount(events);
                for (size_t e = 0; e < events; ++e)
                    record.events[e] = {10, 0x1E, static_cast<uint16_t>(e % 2)};
                image.macros.push_back(record);
            }
        }
        window.profiles()->setModified(true);

        qint64 longest = 0;
        QElapsedTimer tick;
        tick.start();
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout,
                         [&] { longest = std::max(longest, tick.restart()); });
        beat.start();
        QElapsedTimer applyClock;
        applyClock.start();
        window.apply();
        while (window.isBusy() && applyClock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 duration = applyClock.elapsed();
        beat.stop();
        std::printf(
            "apply-duration %lld ms\napply-longest-stall %lld ms\napply-modified-after %d\n",
            static_cast<long long>(duration), static_cast<long long>(longest),
            window.profiles()->modified() ? 1 : 0);
        for (const std::string& m : prompter.messages())
            std::printf("message: %s\n", m.c_str());
        code = window.isBusy() ? 3 : 0;
    }
    std::filesystem::remove_all(folder);
    return code;
}
