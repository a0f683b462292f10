#include "ui/app/orvane_app.h"

#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "device/main_window_port.h"
#include "shell/companion.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

InstanceMessages MainWindowInstanceMessages()
{
    return {window_message::Open, window_tag::Open, window_message::Kill, window_tag::Kill};
}

COrvaneApp::COrvaneApp(int& argc, char** argv, const char* version)
    : m_argc(argc), m_argv(argv), m_version(version)
{
}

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

    // Handing over to a running instance ("/Kill", a second start) needs no display: it is
    // settled before the GUI is set up, so it works from a console or a script too.
    InstanceDecision decision =
        ResolveInstance(line, InstancePlaces::FromEnvironment(), MainWindowInstanceMessages());
    if (decision.kind != InstanceDecision::Kind::FirstInstance)
        return 0;

    QApplication application(m_argc, m_argv);
    application.setQuitOnLastWindowClosed(false);
    application.setApplicationName("Halvora HX-1");
    // Wayland desktops match the window to its menu entry (name, icon) by this id.
    application.setDesktopFileName(HX1_DESKTOP_ID);

    AppContext context(ProgramPaths::FromExecutable(), UserPaths::FromEnvironment());
    context.autoOpenDone = decision.autoOpenDone;
    context.instance = decision.instance.get();
    StartCompanion(context.program);

    int code = 0;
    {
        COrvaneDlg window(context);
        if (!window.initialise())
            std::_Exit(0); // the device binding or the skin failed: end at once, silently
        if (decision.instance) {
            decision.instance->listen([&window](uint32_t message, uint32_t tag) {
                return static_cast<uint32_t>(window.sendMessage(message, tag));
            });
        }
        // For measurements: report the moment the window is in the tray, or end there.
        const char* report = std::getenv("HX1_REPORT_READY");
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
        // The window runs under the application's loop, not a modal loop of its own: hiding
        // it (INIT, OK, Cancel, unplugging) must leave the program in the tray; only its Exit
        // command, which finishes the dialog, ends the program.
        QObject::connect(&window, &QDialog::finished, &application,
                         [&application](int result) { application.exit(result); });
        window.show();
        code = application.exec();
    }
    return code == QDialog::Rejected ? 0 : code;
}

} // namespace hx1::ui
