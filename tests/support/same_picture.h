// Comparing whole pictures of widgets, with a failure that shows where and what differs.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace hx1::test {

/// The smallest rectangle holding every pixel where `a` and `b` differ; both the same size.
inline QRect DifferingArea(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if (x.pixel(col, row) != y.pixel(col, row))
                area |= QRect(col, row, 1, 1);
    return area;
}

/// Whether `actual` equals `expected`. When not, the failure names the differing rectangle and
/// both pictures are kept as PNG files in the test's temporary folder, named after the case and
/// `what`, so that a rare failure can be looked at afterwards.
inline ::testing::AssertionResult SamePicture(const QImage& actual, const QImage& expected,
                                              const std::string& what)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string stem = std::string(info ? info->test_suite_name() : "case") + "." +
                             (info ? info->name() : "picture") + "-" + what;
    const std::filesystem::path folder(::testing::TempDir());
    const auto save = [&](const QImage& picture, const char* which) {
        const std::filesystem::path path = folder / (CaseName(stem + "-" + which) + ".png");
        return picture.save(QString::fromStdString(path.string())) ? path.string() : "(not saved)";
    };
    auto failure = ::testing::AssertionFailure() << what << " differs";
    if (actual.size() != expected.size()) {
        failure << " in size: " << actual.width() << "x" << actual.height() << " against "
                << expected.width() << "x" << expected.height();
    } else if (actual.format() != expected.format()) {
        failure << " in format: " << actual.format() << " against " << expected.format();
    } else {
        const QRect area = DifferingArea(actual, expected);
        failure << " in " << area.width() << "x" << area.height() << " at (" << area.x() << ","
                << area.y() << ")";
    }
    return failure << "; actual " << save(actual, "actual") << ", expected "
                   << save(expected, "expected");
}

} // namespace hx1::test
