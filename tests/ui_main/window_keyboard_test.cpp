// Automatic switching and D-Bus over the real window and its session: a switch they ask for is
// an intent that never asks and keeps unapplied edits, its answer comes once the keyboard took
// it or refused it, and every switch the keyboard takes reaches the observer the D-Bus service
// turns into ActiveProfileChanged, those made with the window's own buttons included.
#include "ui/app/window_keyboard.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "device/memory_map.h"
#include "device/report.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/orvane_dlg.h"
#include "window_fixture.h"

namespace hx1::ui {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_window_keyboard"));

bool WaitFor(const std::function<bool()>& done, int limitMs = 30000)
{
    return test::RunEventsUntil(done, limitMs);
}

class WindowKeyboardTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWindow({.folderTag = "ui-window-keyboard",
                                .eventPrefix = "Hx1WindowKeyboardTest",
                                .recordPrompts = true}));
        m_control = std::make_unique<WindowKeyboard>(*m_window);
        m_control->setSwitchObserver([this](int index) { m_switches.push_back(index); });
    }
    void TearDown() override
    {
        m_control.reset();
        WindowFixture::TearDown();
    }

    std::unique_ptr<WindowKeyboard> m_control;
    std::vector<int> m_switches;
};

TEST_F(WindowKeyboardTest, SwitchesAreAnsweredOnceDoneAndEveryOneIsReported)
{
    struct Answer {
        bool ok = false;
        std::string error;
    };
    struct Row {
        const char* name;
        std::function<std::optional<Answer>*(std::optional<Answer>&)> ask;
        bool refuse;
        int keyboardAfter;
        std::vector<int> reported;
    };
    // Asks through the D-Bus path and returns where its answer lands.
    auto viaDbus = [this](int index) {
        return [this, index](std::optional<Answer>& answer) {
            m_control->switchProfile(index, [&answer](bool ok, const std::string& error) {
                answer = Answer{ok, error};
            });
            return &answer;
        };
    };
    const Row rows[] = {
        {"D-Bus with unapplied edits", viaDbus(2), false, 2, {2}},
        {"the window's own profile button",
         [this](std::optional<Answer>&) -> std::optional<Answer>* {
             m_window->profiles()->setModified(false);
             m_window->onCommand(control::Profile1 + 1);
             return nullptr;
         },
         false,
         1,
         {1}},
        {"D-Bus, refused by the keyboard", viaDbus(0), true, 1, {}},
    };
    m_window->profiles()->setModified(true);
    for (const Row& row : rows) {
        m_switches.clear();
        if (row.refuse) {
            sim::Faults faults;
            faults.rules.push_back(
                {sim::FaultRule::Kind::StatusFF, hx1::command::WriteSettingsBlock, 0});
            m_keyboard.emulator().setFaults(faults);
        }
        std::optional<Answer> answer;
        std::optional<Answer>* lands = row.ask(answer);
        ASSERT_TRUE(WaitFor([&] {
            return m_window->idle() && (!lands || lands->has_value()) &&
                   m_switches.size() >= row.reported.size();
        })) << row.name;
        m_keyboard.emulator().setFaults({});
        if (lands) {
            EXPECT_EQ((*lands)->ok, !row.refuse) << row.name;
            EXPECT_EQ((*lands)->error.empty(), !row.refuse) << row.name;
        }
        EXPECT_EQ(KeyboardActive(), row.keyboardAfter) << row.name;
        EXPECT_EQ(m_switches, row.reported) << row.name;
    }
    EXPECT_TRUE(m_prompter.questions().empty());
}

// D-Bus's switch leaves edits not yet applied alone and asks nothing.
TEST_F(WindowKeyboardTest, ADbusSwitchKeepsTheEdits)
{
    m_window->profiles()->setModified(true);
    bool answered = false;
    m_control->switchProfile(1, [&](bool ok, const std::string&) { answered = ok; });
    ASSERT_TRUE(WaitFor([&] { return answered && m_window->idle(); }));
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_TRUE(m_control->modified());
    EXPECT_EQ(m_window->mirror()->currentProfile.load(), 0);
    EXPECT_TRUE(m_prompter.questions().empty());
}

} // namespace
} // namespace hx1::ui
