// A window kept in the tray holds no controls; they are made when it is first shown, and then
// show everything the session told the window meanwhile: edits, switches made elsewhere,
// lighting and report rate changes, the lighting view. Real worker, in-process keyboard,
// offscreen window.
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QMetaObject>

#include <gtest/gtest.h>

#include "lighting/panel_model.h"
#include "lighting/report_rate.h"
#include "session/keyboard_session.h"
#include "ui/main/main_skin_tables.h"
#include "ui/main/profile_file_button.h"
#include "ui/widgets/bitmap_slider.h"
#include "window_fixture.h"

namespace hx1::ui {
namespace {

using namespace main_skin;

// The application object is main_window_test.cpp's: one per test program.

bool WaitFor(const std::function<bool()>& done, int limitMs = 30000)
{
    return test::RunEventsUntil(done, limitMs);
}

class FirstShowTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWindow({.folderTag = "ui-first-show",
                                .eventPrefix = "Hx1FirstShow",
                                .recordPrompts = true,
                                .controlsAtStart = false}));
        ASSERT_FALSE(m_window->controlsBuilt());
    }
    bool Idle() { return IdleAndRendered(); }
    bool SendLighting(session::LightingChange::Kind kind, int value)
    {
        session::Intent intent = session::MakeIntent(session::Intent::Kind::Lighting);
        intent.lighting = session::MakeChange(kind, value);
        return m_window->session()->send(std::move(intent)) != 0 && Idle();
    }
};

TEST_F(FirstShowTest, ControlsMadeAtTheFirstShowShowWhatHappenedWhileInTheTray)
{
    using K = session::LightingChange::Kind;
    DisableKeyAThroughTheWindow();
    ASSERT_NE(
        m_window->session()->send(session::MakeIntent(session::Intent::Kind::SetActiveProfile, 1)),
        0u);
    ASSERT_TRUE(Idle());
    constexpr int brightness = 2;
    ASSERT_TRUE(SendLighting(K::Brightness, BrightnessSliderPosition(brightness)));
    ASSERT_TRUE(SendLighting(K::ReportRate, 2));
    EXPECT_FALSE(m_window->controlsBuilt());
    EXPECT_EQ(m_window->button(control::Apply), nullptr);

    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    ASSERT_TRUE(m_window->controlsBuilt());
    ASSERT_TRUE(Idle());

    // The edit: Apply offered, key A marked with what it does.
    ASSERT_NE(m_window->button(control::Apply), nullptr);
    EXPECT_TRUE(m_window->button(control::Apply)->isEnabled());
    EXPECT_TRUE(m_window->button(1058)->isMarked());
    EXPECT_FALSE(m_window->button(1058)->toolTip().isEmpty());
    // The switch made elsewhere: profile 1 still edited, and the window says so.
    const QString note = "editing profile 1, keyboard on profile 2";
    EXPECT_TRUE(m_window->button(control::Profile1)->isCheckedState());
    EXPECT_FALSE(m_window->button(control::Profile1 + 1)->isCheckedState());
    EXPECT_TRUE(m_window->windowTitle().contains(note)) << m_window->windowTitle().toStdString();
    EXPECT_EQ(m_window->button(control::Profile1)->toolTip().toStdString(), note.toStdString());
    // The language's texts, the profile file's caption.
    const Texts& texts = m_window->texts();
    for (const auto& t : ButtonTexts)
        EXPECT_EQ(m_window->button(t.id)->text().toStdString(), texts.text(t.key)) << t.key;
    EXPECT_FALSE(m_window->profileFileButton()->caption().isEmpty());
    // The lighting panel and the report rate.
    auto* slider = qobject_cast<CBitmapSlider*>(m_window->panelControl(panel::BrightnessSlider));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->position(), BrightnessSliderPosition(brightness));
    auto* effects = qobject_cast<QComboBox*>(m_window->panelControl(panel::EffectList));
    ASSERT_NE(effects, nullptr);
    EXPECT_GT(effects->count(), 0);
    for (int i = 0; i < ReportRateButtonCount; ++i)
        EXPECT_EQ(m_window->button(ReportRateControls[static_cast<size_t>(i)])->isCheckedState(),
                  ReportRateMarks(2)[static_cast<size_t>(i)])
            << i;
    EXPECT_TRUE(m_window->panelControl(panel::DengSwitch)->isVisible());
    EXPECT_TRUE(m_prompter.messages().empty());
}

// The lighting view turned on while the window is in the tray: at the first show the effect's
// controls are there and the preview paints the keys.
TEST_F(FirstShowTest, TheLightingViewTurnedOnInTheTrayIsPreviewedAtTheFirstShow)
{
    ASSERT_TRUE(SendLighting(session::LightingChange::Kind::LightingView, 1));
    const int ticks = m_window->previewTicks();
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->controlsBuilt());
    ASSERT_TRUE(Idle());
    auto* effects = qobject_cast<QComboBox*>(m_window->panelControl(panel::EffectList));
    ASSERT_NE(effects, nullptr);
    EXPECT_TRUE(effects->isVisible());
    EXPECT_TRUE(WaitFor(
        [&] { return m_window->previewTicks() > ticks && m_window->button(1058)->isOverlayOn(); }));
}

} // namespace
} // namespace hx1::ui
