// The one QApplication of a Qt test program, on the offscreen platform. Header-only so that
// the shared test helper library stays free of Qt; only Qt tests include it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace hx1::test {

/// Creates the application before the first test and destroys it after the last. Register it
/// once per program: `::testing::AddGlobalTestEnvironment(new OffscreenQtApplication("name"))`.
class OffscreenQtApplication : public ::testing::Environment {
public:
    explicit OffscreenQtApplication(std::string programName) : m_name(std::move(programName)) {}

    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps argc and argv for its lifetime; they live in this object.
        m_argv[0] = m_name.data();
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_app;
};

/// Runs the calling thread's events until `done` holds (true) or `limitMs` passes (false).
inline bool RunEventsUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

/// Runs the calling thread's event loop for `ms`, as a program's own loop does: it sleeps
/// between events instead of spinning.
inline void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace hx1::test
