#include "ui/app/orvane_app.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QSessionManager>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "device/main_window_port.h"
#include "shell/companion.h"
#include "shell/exit_signals.h"
#include "ui/app/auto_switching.h"
#include "ui/app/auto_switching_menu.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

InstanceMessages MainWindowInstanceMessages()
{
    return {window_message::Open, window_tag::Open, window_message::Kill,
            window_tag::Kill,     CommandMessage,   static_cast<uint32_t>(command::FirmwareUpdate)};
}

bool ShownWindowReporter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow())
            std::fprintf(stderr, "window-shown %s\n", widget->metaObject()->className());
    }
    return false;
}

COrvaneApp::COrvaneApp(int& argc, char** argv, const char* version)
    : m_argc(argc), m_argv(argv), m_version(version)
{
}

namespace {

// Lets other processes' messages reach the window: they may arrive before it exists (a second
// start during this one's start-up), and must not reach it once it is gone.
class InstanceGate {
public:
    uint32_t deliver(uint32_t message, uint32_t tag)
    {
        COrvaneDlg* window = enter();
        if (!window)
            return 0;
        const uint32_t answer = handle(*window, message, tag);
        leave();
        return answer;
    }

    void open(COrvaneDlg* window)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_window = window;
        }
        m_changed.notify_all();
    }

    // Waits for the deliveries in progress; each of them ends by itself within its bounds.
    void close()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_closed = true;
        m_window = nullptr;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_inUse == 0; });
    }

private:
    COrvaneDlg* enter()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, StartLimit, [this] { return m_window || m_closed; });
        if (!m_window)
            return nullptr;
        ++m_inUse;
        return m_window;
    }
    void leave()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            --m_inUse;
        }
        m_changed.notify_all();
    }
    bool closed()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_closed;
    }

    // Waits, in short steps so that the program's end cuts it short, until `ready` holds.
    template <class F> bool waitUntil(F ready, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ready()) {
            if (closed() || std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    uint32_t handle(COrvaneDlg& window, uint32_t message, uint32_t tag)
    {
        if (message == window_message::Kill && tag == window_tag::Kill)
            return window.requestExit(ExitLimit) ? 1 : 0;
        // The window has handled INIT (it would hide a window shown before it), and the first
        // presence event is handled, so that Open knows whether a keyboard is there.
        waitUntil([&] { return window.windowReady(); }, StartLimit);
        if (message == window_message::Open && tag == window_tag::Open) {
            waitUntil([&] { return window.presence()->waitIdle(std::chrono::milliseconds(0)); },
                      StartLimit);
            if (window.exitDone())
                return 0;
            // Posted: Open may show a modal box, and the sender must not wait for the user.
            window.postMessage(message, tag);
            return 1;
        }
        if ((message == CommandMessage && tag == static_cast<uint32_t>(command::FirmwareUpdate)) ||
            (message == window_message::Reload && tag == window_tag::Prof))
            return window.exitDone() ? 0 : static_cast<uint32_t>(window.sendMessage(message, tag));
        return 0;
    }

    static constexpr std::chrono::milliseconds StartLimit{10000};
    static constexpr std::chrono::milliseconds ExitLimit{5000};
    std::mutex m_lock;
    std::condition_variable m_changed;
    COrvaneDlg* m_window = nullptr;
    bool m_closed = false;
    int m_inUse = 0;
};

// Everything after the main loop (the window's threads, the vendor library's) is bounded; if
// anything still holds the process this long after the exit sequence, it ends here.
void StartExitWatchdog()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::fputs("halvora-hx1: the end took too long; ending at once\n", stderr);
        std::_Exit(0);
    }).detach();
}

} // namespace

int COrvaneApp::run()
{
    const auto started = std::chrono::steady_clock::now();
    const CommandLine line = ParseCommandLine(m_argc, m_argv);
    if (line.help) {
        std::fputs(CommandLineUsage("halvora-hx1").c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("halvora-hx1 %s\n", m_version);
        return 0;
    }
    std::string why;
    const std::optional<std::filesystem::path> runtime = RuntimeFolder(&why);
    if (!runtime) {
        std::fprintf(stderr, "halvora-hx1: no private folder for the lock and the socket: %s\n",
                     why.c_str());
        return 1;
    }
    // From here on SIGTERM, SIGINT and SIGHUP end the program through its Exit.
    ExitSignals exitSignals;

    // Handing over to a running instance ("/Kill", a second start) needs no display: it is
    // settled before the GUI is set up, so it works from a console or a script too.
    InstanceDecision decision =
        ResolveInstance(line, InstancePlaces::InFolder(*runtime), MainWindowInstanceMessages());
    if (decision.kind == InstanceDecision::Kind::Killed) {
        if (decision.delivery != DeliverResult::Answered || decision.answer != 1) {
            std::fprintf(stderr, "halvora-hx1: /Kill: %s\n",
                         decision.delivery == DeliverResult::Answered
                             ? "the running instance did not run its exit"
                             : DescribeDelivery(decision.delivery).c_str());
            return 1;
        }
        if (!decision.instanceEnded)
            std::fputs("halvora-hx1: /Kill: the instance ran its exit, but its process has not "
                       "ended yet\n",
                       stderr);
        return 0;
    }
    if (decision.kind == InstanceDecision::Kind::HandedOver) {
        if (decision.delivery != DeliverResult::Answered || decision.answer == 0) {
            std::fprintf(stderr, "halvora-hx1: %s: %s\n", line.update ? "/Update" : "open",
                         decision.delivery == DeliverResult::Answered
                             ? "the running instance refused"
                             : DescribeDelivery(decision.delivery).c_str());
            return line.update ? 1 : 0;
        }
        return 0;
    }
    // A second start may come while this one is still starting: the socket listens at once,
    // and its messages wait for the window.
    InstanceGate gate;
    if (decision.instance)
        decision.instance->listen(
            [&gate](uint32_t message, uint32_t tag) { return gate.deliver(message, tag); });

    QApplication application(m_argc, m_argv);
    application.setQuitOnLastWindowClosed(false);
    application.setApplicationName("Halvora HX-1");
    // Wayland desktops match the window to its menu entry (name, icon) by this id.
    application.setDesktopFileName(HX1_DESKTOP_ID);
    // For measurements and tests: every top-level window the program shows, as it is shown.
    const bool report = std::getenv("HX1_REPORT_READY") != nullptr;
    ShownWindowReporter shownReporter;
    if (report)
        application.installEventFilter(&shownReporter);

    AppContext context(ProgramPaths::FromExecutable(), UserPaths::FromEnvironment());
    context.autoOpenDone = decision.autoOpenDone;
    context.instance = decision.instance.get();
    context.runtimeFolder = *runtime;
    StartCompanion(context.program);

    int code = 0;
    {
        COrvaneDlg window(context);
        if (!window.initialise())
            std::_Exit(0); // the device binding or the skin failed: end at once, silently
        gate.open(&window);
        AutoSwitching autoSwitching(window, context.program, context.user);
        autoSwitching.start();
        AutoSwitchingMenu autoSwitchingMenu(
            window, autoSwitching,
            QString::fromStdString((context.program.programFolder() / "Skins").string()));
        exitSignals.start([&window](int) { window.requestExit(std::chrono::seconds(5)); });
        // The session manager ends the program by quitting its loop; it must not be
        // restarted with the session, and the quit runs Exit like any other end.
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                         [](QSessionManager& manager) {
                             manager.setRestartHint(QSessionManager::RestartNever);
                         });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &window, [&window] {
            if (!window.exitDone())
                window.onCommand(command::Exit);
        });
        if (decision.openUpdate)
            window.postMessage(CommandMessage, static_cast<uint32_t>(command::FirmwareUpdate));
        // For measurements: report the moment the window is in the tray, or end there.
        const char* exitWhenReady = std::getenv("HX1_EXIT_WHEN_READY");
        if (report || exitWhenReady) {
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
                if (!window.windowReady())
                    return;
                poll->stop();
                const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - started)
                                      .count();
                std::fprintf(stderr, "tray-ready %.1f ms\n", ms);
                if (exitWhenReady)
                    window.onCommand(command::Exit);
            });
            poll->start(1);
        }
        // The window runs under the application's loop, not a modal loop of its own, and is
        // never shown here: INIT leaves it in the tray and only Open shows it. Hiding it
        // (OK, Cancel, unplugging) leaves the program in the tray; only its Exit command,
        // which finishes the dialog, ends the program.
        QObject::connect(&window, &QDialog::finished, &application,
                         [&application](int result) { application.exit(result); });
        code = application.exec();
        if (!window.exitDone())
            window.onCommand(command::Exit);
        StartExitWatchdog();
        exitSignals.stop();
        gate.close();
        if (decision.instance)
            decision.instance->shutdown();
    }
    return code == QDialog::Rejected ? 0 : code;
}

} // namespace hx1::ui
