// The QCoreApplication of a QtDBus test program, made before its first test and ended after
// its last: QtDBus delivers to objects through the application's event loops.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace hx1::test {

class CoreApplication : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "test_desktop";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

} // namespace hx1::test
