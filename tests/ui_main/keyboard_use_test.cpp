// The main window as a user without a mouse, or waiting for the keyboard, meets it: real
// message boxes (offscreen) and real key events on the real window, its worker and the
// in-process keyboard.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "shell/companion.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/window_rig.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/widgets/png_button.h"
#include "window_fixture.h"

namespace hx1::ui {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_keyboard_use"));

constexpr int LimitMs = 20000;

bool WaitFor(const std::function<bool()>& done, int limitMs = LimitMs)
{
    return test::RunEventsUntil(done, limitMs);
}

QMessageBox* ShownMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Runs `action` (which may open a modal box) while `step` is called every 10 ms on the window
// thread, inside the box's own loop too. A box still open after the bound is closed by the
// test, which the result tells (true: the test had to close it).
bool RunWithBoxes(const std::function<void()>& action, const std::function<void()>& step)
{
    bool closedByTest = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, step);
    poll.start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        if (QMessageBox* box = ShownMessageBox()) {
            closedByTest = true;
            box->done(QMessageBox::Ok);
        }
    });
    bound.start(LimitMs);
    action();
    poll.stop();
    return closedByTest;
}

// A desktop that cannot open pages: Help then tells the user in a box.
class NoBrowser : public UrlOpener {
public:
    bool openUrl(const std::string&) override { return false; }
};

class KeyboardUse : public test::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWindow({.folderTag = "ui-keyboard-use",
                                .eventPrefix = "Hx1KeyboardUseTest",
                                .arrivalLimitMs = LimitMs,
                                .urlOpener = &m_noBrowser}));
    }

    // The window shown and active, as after Open from the tray.
    void Show()
    {
        m_window->onCommand(command::Open);
        ASSERT_TRUE(m_window->isVisible());
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(WaitFor([&] { return m_window->isActiveWindow(); }));
    }
    // Tab (or Shift+Tab) as the keyboard sends it, to whatever has the focus.
    void Tab(bool back = false)
    {
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        QTest::keyClick(at, back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
    }
    bool IsKey(CPngButton* b)
    {
        const auto& keys = m_window->keyView().previewButtons();
        return std::find(keys.begin(), keys.end(), b) != keys.end();
    }
    // Tabs to the first key of the picture; null when none takes the focus.
    CPngButton* TabToFirstKey()
    {
        for (int i = 0; i < 400; ++i) {
            Tab();
            auto* b = qobject_cast<CPngButton*>(QApplication::focusWidget());
            if (b && IsKey(b))
                return b;
        }
        return nullptr;
    }
    void Key(Qt::Key key)
    {
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        QTest::keyClick(at, key);
    }
    // Every control of the window a Tab may reach now: shown, enabled, taking the focus.
    std::set<QWidget*> Reachable() const
    {
        std::set<QWidget*> all;
        for (QWidget* w : m_window->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(m_window.get()) ||
                !w->isEnabled())
                continue;
            bool inner = false;
            for (QWidget* up = w->parentWidget(); up && up != m_window.get();
                 up = up->parentWidget())
                inner = inner || (up->focusPolicy() & Qt::TabFocus);
            if (!inner)
                all.insert(w);
        }
        return all;
    }

    NoBrowser m_noBrowser;
};

// Open without a keyboard says so; the keyboard plugged in meanwhile closes the box, and the
// window the user asked for opens.
TEST_F(KeyboardUse, TheNoKeyboardBoxClosesWhenAKeyboardArrives)
{
    ASSERT_TRUE(unplugKeyboard(LimitMs));
    bool plugged = false;
    const bool closedByTest = RunWithBoxes([&] { m_window->onCommand(command::Open); },
                                           [&] {
                                               if (!plugged && ShownMessageBox()) {
                                                   plugged = true;
                                                   m_keyboard.plug();
                                               }
                                           });
    EXPECT_TRUE(plugged);
    EXPECT_FALSE(closedByTest);
    EXPECT_EQ(ShownMessageBox(), nullptr);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 1; }));
}

// Tab walks every control once, row by row from the top, each showing that it has the focus;
// Shift+Tab walks back.
TEST_F(KeyboardUse, TabReachesEveryControlInReadingOrderWithAVisibleFocus)
{
    Show();
    const std::set<QWidget*> reachable = Reachable();
    ASSERT_GT(reachable.size(), 100u); // the keys, the toolbar, the panel
    std::vector<QWidget*> walked;
    std::set<QWidget*> seen;
    int withoutRing = 0;
    for (size_t i = 0; i < 3 * reachable.size() && seen.size() < reachable.size(); ++i) {
        Tab();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (!seen.insert(now).second)
            continue;
        walked.push_back(now);
        if (auto* b = qobject_cast<CPngButton*>(now); b && !b->keyboardFocusShown())
            ++withoutRing;
    }
    std::vector<QWidget*> missing;
    for (QWidget* w : reachable)
        if (!seen.count(w))
            missing.push_back(w);
    EXPECT_TRUE(missing.empty()) << missing.size() << " controls never get the focus, e.g. "
                                 << missing.front()->metaObject()->className();
    EXPECT_EQ(withoutRing, 0);
    // Reading order, once round from wherever the walk began.
    size_t descents = 0;
    for (size_t i = 1; i < walked.size(); ++i) {
        const QPoint a = walked[i - 1]->mapTo(m_window.get(), QPoint(0, 0));
        const QPoint b = walked[i]->mapTo(m_window.get(), QPoint(0, 0));
        if (b.y() < a.y() || (b.y() == a.y() && b.x() < a.x()))
            ++descents;
    }
    EXPECT_LE(descents, 1u);
    QWidget* last = QApplication::focusWidget();
    Tab();
    Tab(true);
    EXPECT_EQ(QApplication::focusWidget(), last);
}

// Enter presses the button the keyboard is on (a key opens its settings), else OK; Esc is
// Cancel: the window hides and the program stays.
TEST_F(KeyboardUse, EnterPressesTheFocusedButtonOrOkAndEscHidesTheWindow)
{
    std::vector<int> opened;
    m_window->setKeySettingsOpener(
        [&](int controlId, uint16_t, bool) { opened.push_back(controlId); });
    Show();
    CPngButton* key = TabToFirstKey();
    ASSERT_NE(key, nullptr);
    Key(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], key->controlId());
    EXPECT_TRUE(m_window->isVisible());

    Key(Qt::Key_Escape);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_window->exited());

    // With the focus given by a click, Enter is OK: Apply, then the window hides.
    Show();
    QTest::mouseClick(key, Qt::LeftButton);
    opened.clear();
    m_window->profiles()->setModified(true);
    Key(Qt::Key_Enter);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(WaitFor([&] { return m_window->idle() && !m_window->profiles()->modified(); }));
}

// A key that had the keyboard's focus shows no ring once a box has come and gone, nor after a
// click.
TEST_F(KeyboardUse, NoFocusRingIsLeftOnAKeyAfterABoxOrAClick)
{
    int opened = 0;
    m_window->setKeySettingsOpener([&](int, uint16_t, bool) { ++opened; });
    Show();
    CPngButton* key = TabToFirstKey();
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->keyboardFocusShown());
    // Help on a desktop without a browser says so in a box; OK closes it.
    const bool closedByTest = RunWithBoxes([&] { m_window->onCommand(control::Help); },
                                           [&] {
                                               if (QMessageBox* box = ShownMessageBox())
                                                   QTest::keyClick(box, Qt::Key_Return);
                                           });
    EXPECT_FALSE(closedByTest);
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(WaitFor([&] { return m_window->isActiveWindow(); }));
    for (auto* b : m_window->findChildren<CPngButton*>())
        EXPECT_FALSE(b->keyboardFocusShown()) << b->controlId();

    Tab();
    auto* next = qobject_cast<CPngButton*>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->keyboardFocusShown());
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_FALSE(next->keyboardFocusShown());
    EXPECT_EQ(opened, IsKey(next) ? 1 : 0);
}

// Apply, once the keyboard holds the edits, is disabled and its focus moves on: after a mouse
// click without the ring a Tab shows, after Space on the Apply the keyboard reached with it.
TEST_F(KeyboardUse, TheFocusLeavingAnAppliedApplyShowsItsRingOnlyAfterTheKeyboardPressedIt)
{
    struct Row {
        const char* how;
        bool byKeyboard;
    };
    const Row rows[] = {{"a mouse click", false}, {"Space on Apply", true}};
    Show();
    CPngButton* apply = m_window->button(control::Apply);
    ASSERT_NE(apply, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        DisableKeyAThroughTheWindow();
        ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); }));
        if (row.byKeyboard) {
            for (int i = 0; i < 400 && QApplication::focusWidget() != apply; ++i)
                Tab();
            ASSERT_TRUE(apply->keyboardFocusShown());
            Key(Qt::Key_Space);
        } else {
            QTest::mouseClick(apply, Qt::LeftButton);
        }
        ASSERT_TRUE(WaitFor([&] {
            return m_window->idle() && !m_window->profiles()->modified() && !apply->isEnabled();
        }));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_NE(focused, apply);
        EXPECT_EQ(focused->window(), m_window.get());
        for (auto* b : m_window->findChildren<CPngButton*>())
            EXPECT_EQ(b->keyboardFocusShown(), row.byKeyboard && b == focused) << b->controlId();
    }
}

} // namespace
} // namespace hx1::ui
