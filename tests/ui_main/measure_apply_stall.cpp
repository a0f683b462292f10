// Measures how long the main window's thread goes without running its events (1 ms emulator,
// a full macro area): during Apply, a profile switch, a restore, a G-key page switch during
// Apply, a Backup during Apply, and a slider dragged over a keyboard that answers and over one
// that went silent; then the window with nothing to do for as long as the silent flow took,
// which is the machine's own share. Each longest stall is split into the time the window
// thread ran and the time it waited for a processor: on a loaded machine a ready thread waits.
#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "lighting/panel_model.h"
#include "shell/companion.h"
#include "sim/in_process.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/orvane_dlg.h"
#include "ui/widgets/bitmap_slider.h"

using namespace hx1;

namespace {

/// The calling thread's time on a processor and its time ready but waiting for one, in ms.
struct ThreadTimes {
    long long ran = 0;
    long long waited = 0;
};

ThreadTimes CurrentThreadTimes()
{
    // Nanoseconds on a processor, then nanoseconds waiting on a run queue.
    std::ifstream file("/proc/thread-self/schedstat");
    long long ran = 0;
    long long waited = 0;
    file >> ran >> waited;
    return {ran / 1000000, waited / 1000000};
}

} // namespace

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
        ThreadTimes before;
        ThreadTimes inLongest;
        QElapsedTimer tick;
        tick.start();
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 gap = tick.restart();
            const ThreadTimes now = CurrentThreadTimes();
            if (gap > longest) {
                longest = gap;
                inLongest = {now.ran - before.ran, now.waited - before.waited};
            }
            before = now;
        });
        // Runs `start`, then the window's events until `done` (no device work by default),
        // calling `during` between them; prints the longest gap between two beats. Between
        // events the thread sleeps, as the program's event loop does: a thread that never
        // sleeps is the first a loaded machine makes wait.
        const auto stall = [&](const char* label, const std::function<void()>& start,
                               const std::function<void()>& during = {},
                               const std::function<bool()>& done = {}) {
            longest = 0;
            inLongest = {};
            before = CurrentThreadTimes();
            tick.restart();
            beat.start();
            QElapsedTimer clock;
            clock.start();
            start();
            const auto finished = [&] { return done ? done() : window.idle(); };
            while (!finished() && clock.elapsed() < 90000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents |
                                                QEventLoop::WaitForMoreEvents);
                if (during && window.isBusy())
                    during();
            }
            beat.stop();
            std::printf("%s-duration %lld ms\n%s-longest-stall %lld ms (ran %lld ms, waited "
                        "%lld ms for a processor)\n",
                        label, static_cast<long long>(clock.elapsed()), label,
                        static_cast<long long>(longest), inLongest.ran, inLongest.waited);
            return clock.elapsed();
        };

        stall("apply", [&] { window.apply(); });
        std::printf("apply-modified-after %d\n", window.profiles()->modified() ? 1 : 0);

        // A profile switch by its button, with nothing to apply.
        stall("switch", [&] { window.onCommand(ui::control::Profile1 + 1); });

        // Restore of the full macro area, from the backup of the image.
        const std::filesystem::path backup = folder / "full.orv";
        window.backupTo(backup.string());
        stall("restore", [&] { window.restoreFrom(backup.string()); });

        // A G-key page switch, and a Backup from the menu, while Apply writes and reads back.
        int page = 0;
        window.profiles()->setModified(true);
        stall(
            "gpage-during-apply", [&] { window.apply(); },
            [&] {
                page = 1 - page;
                window.relabelGKeys(page);
                window.markAssignedKeys();
            });
        bool asked = false;
        window.profiles()->setModified(true);
        stall(
            "backup-during-apply", [&] { window.apply(); },
            [&] {
                if (asked)
                    return;
                asked = true;
                session::Intent intent = session::MakeIntent(session::Intent::Kind::Backup);
                intent.path = folder / "during.orv";
                window.session()->send(intent);
            });

        // A slider dragged over the keyboard, answering and then silent, until every change
        // went out (or was refused and the lighting read again).
        auto* slider =
            qobject_cast<ui::CBitmapSlider*>(window.panelControl(panel::BrightnessSlider));
        const auto drag = [&](std::initializer_list<int> positions) {
            for (int position : positions)
                if (slider)
                    emit slider->positionMoved(panel::BrightnessSlider, position);
        };
        const auto written = [&] {
            return window.lighting()->drainDeviceWrites(std::chrono::milliseconds(0)) &&
                   window.idle();
        };
        // The drag's moves reach the panel as queued calls; this one follows them.
        bool moved = false;
        QObject::connect(
            slider, &ui::CBitmapSlider::positionMoved, &beat, [&] { moved = true; },
            Qt::QueuedConnection);
        const auto dragged = [&] { return moved && written(); };
        const size_t messagesBefore = prompter.messages().size();
        stall(
            "slider-answering",
            [&] {
                moved = false;
                drag({5, 4, 3, 2, 1, 0});
            },
            {}, dragged);
        sim::Faults silent;
        silent.loseAnswers = 1000000;
        keyboard.emulator().setFaults(silent);
        const qint64 silentTook = stall(
            "slider-silent",
            [&] {
                moved = false;
                drag({0, 1, 2, 3, 4, 5});
            },
            {}, [&] { return prompter.messages().size() > messagesBefore && dragged(); });
        keyboard.emulator().setFaults({});
        std::printf("messages %zu\n", prompter.messages().size() - messagesBefore);
        // Nothing to do for as long: what the machine alone costs the window thread.
        QElapsedTimer quiet;
        stall(
            "quiet", [&] { quiet.start(); }, {}, [&] { return quiet.elapsed() >= silentTook; });
        code = window.isBusy() ? 3 : 0;
    }
    std::filesystem::remove_all(folder);
    return code;
}
