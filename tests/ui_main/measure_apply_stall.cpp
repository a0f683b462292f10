// Measures how long the main window's thread goes without running its events (1 ms emulator,
// a full macro area): during Apply, a profile switch, a restore, a G-key page switch during
// Apply, a Backup during Apply, and a slider dragged over a keyboard that went silent.
#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "lighting/panel_model.h"
#include "shell/companion.h"
#include "sim/in_process.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/orvane_dlg.h"
#include "ui/widgets/bitmap_slider.h"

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
        // Runs `start`, then the window's events until `done` (no device work by default),
        // calling `during` between them; prints the longest gap between two beats.
        const auto stall = [&](const char* label, const std::function<void()>& start,
                               const std::function<void()>& during = {},
                               const std::function<bool()>& done = {}) {
            longest = 0;
            tick.restart();
            beat.start();
            QElapsedTimer clock;
            clock.start();
            start();
            const auto finished = [&] { return done ? done() : window.idle(); };
            while (!finished() && clock.elapsed() < 90000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (during && window.isBusy())
                    during();
            }
            beat.stop();
            std::printf("%s-duration %lld ms\n%s-longest-stall %lld ms\n", label,
                        static_cast<long long>(clock.elapsed()), label,
                        static_cast<long long>(longest));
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

        // A slider dragged over a keyboard that went silent, until every change was refused
        // and the lighting read again.
        sim::Faults silent;
        silent.loseAnswers = 1000000;
        keyboard.emulator().setFaults(silent);
        auto* slider =
            qobject_cast<ui::CBitmapSlider*>(window.panelControl(panel::BrightnessSlider));
        stall(
            "slider-silent",
            [&] {
                for (int position : {0, 1, 2, 3, 4, 5})
                    if (slider)
                        emit slider->positionMoved(panel::BrightnessSlider, position);
            },
            {},
            [&] {
                return !prompter.messages().empty() &&
                       window.lighting()->drainDeviceWrites(std::chrono::milliseconds(0)) &&
                       window.idle();
            });
        keyboard.emulator().setFaults({});
        std::printf("messages %zu\n", prompter.messages().size());
        code = window.isBusy() ? 3 : 0;
    }
    std::filesystem::remove_all(folder);
    return code;
}
