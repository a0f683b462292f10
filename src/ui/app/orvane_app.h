// COrvaneApp: the application object. Builds the paths and the registry key, settles the
// command line and the single-instance rule, creates the image locks, and runs the main
// window modally until Exit.
#pragma once

#include <QApplication>

#include <memory>

#include "shell/command_line.h"
#include "shell/single_instance.h"
#include "ui/main/app_context.h"

namespace hx1::ui {

class COrvaneApp {
public:
    COrvaneApp(int& argc, char** argv, const char* version);

    /// Runs the program; returns the process exit code.
    int run();

private:
    int& m_argc;
    char** m_argv;
    const char* m_version;
};

/// Prints "window-shown CLASS" for each top-level window as it is shown (measurements and
/// tests: the program must show nothing while it starts).
class ShownWindowReporter : public QObject {
    Q_OBJECT
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// The single-instance messages OPEN and KILL as window messages of the main window.
InstanceMessages MainWindowInstanceMessages();

} // namespace hx1::ui
