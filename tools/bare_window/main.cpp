// The memory baseline of scripts/measure: a bare Qt 6 Widgets program showing one label, so that
// the configurator's resident memory can be read beside what any Qt window costs on the same
// machine (fonts, style, platform plugin). Prints "bare-ready" once its window is shown and
// ends on SIGTERM or after the seconds given as its argument (default 600).
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Halvora HX-1"));
    label.show();
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    QTimer::singleShot(0, [] { std::fprintf(stderr, "bare-ready\n"); });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    return app.exec();
}
