// The lighting panel, the per-key colour sets and the window's small dialogs, driven through
// the real widgets of the main window against the in-process keyboard emulator, headless.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "lighting/colour_sets.h"
#include "lighting/key_button_map.h"
#include "lighting/report_rate.h"
#include "shell/colour.h"
#include "shell/companion.h"
#include "shell/ini_file.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/window_rig.h"
#include "ui/main/about_dlg.h"
#include "ui/widgets/report_ctrl.h"
#include "ui/widgets/skin_color_button.h"

namespace hx1::ui {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_lighting"));

constexpr int KeyA = 1058; // slot 64
constexpr int KeyS = 1059; // slot 65

bool WaitFor(const std::function<bool()>& done, int limitMs = 20000)
{
    return test::RunEventsUntil(done, limitMs);
}

// Records the pages asked for; answers as told (false: no program takes the page).
class SwitchableOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override
    {
        urls.push_back(url);
        return accept;
    }
    bool accept = true;
    std::vector<std::string> urls;
};

std::filesystem::path OutputFolder()
{
    const auto out = std::filesystem::path(HX1_PROGRAM_DIR) / ".." / ".." / "tests" / "output";
    std::filesystem::create_directories(out);
    return out;
}

class LightingWindow : public ::testing::Test {
protected:
    virtual sim::InProcessKeyboard::Options keyboardOptions() const { return {}; }

    void SetUp() override
    {
        m_folder = test::MakeScratchFolder("ui-lighting");
        ASSERT_FALSE(m_folder.empty());
        m_keyboard = std::make_unique<sim::InProcessKeyboard>(keyboardOptions());
        m_context = test::MakeWindowContext(m_folder, "Hx1UiLight");
        m_context->prompter = &m_prompter;
        m_context->urlOpener = &m_opener;
        m_window = std::make_unique<COrvaneDlg>(*m_context, m_keyboard->library());
        ASSERT_TRUE(m_window->initialise());
        // The arrival's reload and the work it queues are done: the window takes input.
        ASSERT_TRUE(test::WaitForArrival(*m_window));
        m_window->onCommand(command::Open);
    }
    void TearDown() override
    {
        m_window.reset();
        m_keyboard.reset();
        std::filesystem::remove_all(m_folder);
    }

    QComboBox* effectList() const
    {
        return qobject_cast<QComboBox*>(m_window->panelControl(panel::EffectList));
    }
    QComboBox* setList() const
    {
        return qobject_cast<QComboBox*>(m_window->panelControl(panel::ColourSetList));
    }
    QString pictureOf(int id) const
    {
        auto* p = qobject_cast<PictureLabel*>(m_window->panelControl(id));
        return p ? p->pictureName() : QString();
    }
    uint32_t colourButton(int id) const
    {
        auto* b = qobject_cast<CSkinColorButton*>(m_window->panelControl(id));
        return b ? b->colour() : 0xFFFFFFFFu;
    }
    void clickPicture(int id)
    {
        auto* p = qobject_cast<PictureLabel*>(m_window->panelControl(id));
        ASSERT_TRUE(p);
        emit p->clicked(id);
    }
    // The user picks an entry of a drop-down list.
    static void choose(QComboBox* list, int index)
    {
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    void lightingViewOn()
    {
        ASSERT_TRUE(WaitFor([&] { return m_window->idle(); }));
        if (!m_window->mirror()->lightingView.load())
            clickPicture(panel::DengSwitch);
        // Turning the view on selects the profile through the window's device work.
        ASSERT_TRUE(
            WaitFor([&] { return m_window->mirror()->lightingView.load() && m_window->idle(); }));
    }
    void chooseEffect(int code)
    {
        const int position = m_window->lighting()->positionOf(code);
        ASSERT_GE(position, 0) << code;
        choose(effectList(), position);
        ASSERT_EQ(effectList()->currentData().toInt(), code);
    }
    std::string colourFileEntry(const std::string& section, const std::string& key)
    {
        m_window->lighting()->flushColourFiles();
        return IniFile(m_context->user.userColourPrefix().string() + "0.userd")
            .readString(section, key, "<missing>");
    }
    std::vector<uint8_t> lightingRecord(int profile)
    {
        return m_keyboard->emulator().readArea(sim::Area::SettingsMemory,
                                               static_cast<size_t>(profile) * LightingRecordSize,
                                               LightingRecordSize);
    }

    std::filesystem::path m_folder;
    std::unique_ptr<sim::InProcessKeyboard> m_keyboard;
    test::RecordingPrompter m_prompter;
    SwitchableOpener m_opener;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<COrvaneDlg> m_window;
};

TEST_F(LightingWindow, ChosenColourSetMovesListToolsAndColourButtonsAndPaintsWithItsTool)
{
    // The factory colour sets, as a new profile store holds them.
    std::filesystem::create_directories(m_context->user.profileStore());
    ASSERT_TRUE(std::filesystem::exists(
        ColourFilePath(m_context->program.colourTemplatePrefix(), FactoryColourFileNumber)))
        << m_context->program.colourTemplatePrefix();
    ASSERT_TRUE(std::filesystem::is_directory(m_context->user.userColourPrefix().parent_path()))
        << m_context->user.userColourPrefix();
    SeedUserColourFiles(m_context->program.colourTemplatePrefix(),
                        m_context->user.userColourPrefix());
    ASSERT_TRUE(std::filesystem::exists(ColourFilePath(m_context->user.userColourPrefix(), 0)));
    m_window->reloadColourSets();
    m_window->refreshLightingPanel();
    lightingViewOn();
    chooseEffect(20);
    // The factory set 3 paints with the base colour (tool 1), yellow, and white.
    choose(setList(), 3);
    EXPECT_EQ(setList()->currentIndex(), 3);
    EXPECT_EQ(m_window->lighting()->paintTool(), 1);
    EXPECT_EQ(pictureOf(panel::ToolPaint), "user1up.bmp");
    EXPECT_EQ(pictureOf(panel::ToolBase), "user2down.bmp");
    const Colour yellow = ColourFromRgb(255, 255, 0);
    const Colour white = ColourFromRgb(255, 255, 255);
    EXPECT_EQ(colourButton(panel::BaseColourButton), yellow);
    EXPECT_EQ(colourButton(panel::UserColourButton), white);
    // Every key shows the set's colours.
    const auto colours = m_window->lighting()->userColours();
    EXPECT_TRUE(m_window->button(KeyA)->isOverlayOn());
    EXPECT_EQ(m_window->button(KeyA)->overlayColour(), colours[64]);

    m_window->button(KeyA)->click();
    EXPECT_EQ(m_window->button(KeyA)->overlayColour(), yellow);
    // The paint tool, then a paint colour: the next key takes that colour.
    clickPicture(panel::ToolPaint);
    EXPECT_EQ(pictureOf(panel::ToolPaint), "user1down.bmp");
    EXPECT_EQ(pictureOf(panel::ToolBase), "user2up.bmp");
    auto* paint = qobject_cast<CSkinColorButton*>(m_window->panelControl(panel::UserColourButton));
    const Colour blue = ColourFromRgb(0, 0, 255);
    emit paint->colourChosen(panel::UserColourButton, blue);
    m_window->button(KeyS)->click();
    EXPECT_EQ(m_window->button(KeyS)->overlayColour(), blue);

    EXPECT_TRUE(m_window->grab().save(
        QString::fromStdString((OutputFolder() / "main_window_colour_set.png").string())));
    EXPECT_EQ(colourFileEntry("PRESENTMODE", "mode"), "3");
    EXPECT_EQ(colourFileEntry("Mode3", "64"), "255,255,0,1");
    EXPECT_EQ(colourFileEntry("Mode3", "65"), "0,0,255,0");
    EXPECT_EQ(colourFileEntry("Mode3", "tool"), "0");

    // The transfers run off the window thread, in order: the keyboard ends up with the
    // window's colours of every key.
    m_window->lighting()->drainDeviceWrites();
    const auto shown = m_window->lighting()->userColours();
    for (const KeyButton& key : KeyButtons()) {
        const auto rgb = m_keyboard->emulator().readArea(
            sim::Area::ColourMemory, static_cast<size_t>(keyColourAddress(0, key.slot)), 3);
        EXPECT_EQ(ColourFromRgb(rgb[0], rgb[1], rgb[2]), shown[static_cast<size_t>(key.slot)])
            << key.controlId;
    }
}

TEST_F(LightingWindow, ToolOfTheLoadedSetIsShownWhenTheViewOpens)
{
    // Profile 0's current set is 0, whose tool is 0: the paint tool is shown selected before
    // any tool was clicked.
    lightingViewOn();
    chooseEffect(20);
    const bool paintTool = m_window->lighting()->paintTool() == 0;
    EXPECT_EQ(pictureOf(panel::ToolPaint), paintTool ? "user1down.bmp" : "user1up.bmp");
    EXPECT_EQ(pictureOf(panel::ToolBase), paintTool ? "user2up.bmp" : "user2down.bmp");
}

TEST_F(LightingWindow, FnPaintsOnlyItselfAndNoKeyIsPaintedOutsideEffect20)
{
    lightingViewOn();
    chooseEffect(20);
    m_window->button(KeyA)->setOverlay(0x123456, 50, true);
    m_window->button(FnControl)->click();
    EXPECT_EQ(m_window->button(FnControl)->overlayColour(),
              m_window->lighting()->userColours()[116]);
    EXPECT_TRUE(m_window->button(FnControl)->isOverlayOn());
    EXPECT_EQ(m_window->button(KeyA)->overlayColour(), 0x123456u);

    chooseEffect(4);
    const unsigned reports = m_keyboard->emulator().reportsSeen();
    const auto colours = m_window->lighting()->userColours();
    for (int id : {KeyA, FnControl, static_cast<int>(GKeyControls[2])})
        m_window->button(id)->click();
    EXPECT_EQ(m_keyboard->emulator().reportsSeen(), reports);
    EXPECT_EQ(m_window->lighting()->userColours(), colours);
}

// The preview draws from a copy of the lighting, never from the model the worker rewrites: a
// key painted on the window thread or by another client of the session keeps its colour over
// the frames that follow, so the copy is taken again after either change.
TEST_F(LightingWindow, ThePreviewDrawsEveryPaintedKeyFromAFreshCopy)
{
    lightingViewOn();
    chooseEffect(20);
    clickPicture(panel::ToolPaint);
    ASSERT_EQ(m_window->lighting()->paintTool(), 0);
    session::Session& session = *m_window->session();
    const auto& frameKeys = m_window->keyView().previewButtons();
    struct Row {
        const char* name;
        int key;
        Colour colour;
        std::function<void(int key, Colour colour)> paint;
    };
    const Row rows[] = {
        {"on the window thread", KeyA, ColourFromRgb(0, 0, 255),
         [&](int key, Colour colour) {
             auto* paint =
                 qobject_cast<CSkinColorButton*>(m_window->panelControl(panel::UserColourButton));
             emit paint->colourChosen(panel::UserColourButton, colour);
             m_window->button(key)->click();
         }},
        {"by another client", KeyS, ColourFromRgb(0, 255, 0),
         [&](int key, Colour colour) {
             using K = session::LightingChange::Kind;
             for (const session::LightingChange& change :
                  {session::MakeChange(K::PaintColour, 0, 0, colour),
                   session::MakeChange(K::PaintKey, key, 20)}) {
                 session::Intent intent = session::MakeIntent(session::Intent::Kind::Lighting);
                 intent.lighting = change;
                 session.send(intent);
             }
         }},
    };
    for (const Row& row : rows) {
        CPngButton* key = m_window->button(row.key);
        ASSERT_NE(std::find(frameKeys.begin(), frameKeys.end(), key), frameKeys.end()) << row.name;
        row.paint(row.key, row.colour);
        ASSERT_TRUE(WaitFor([&] { return m_window->idle(); })) << row.name;
        const int ticks = m_window->previewTicks();
        ASSERT_TRUE(WaitFor([&] { return m_window->previewTicks() >= ticks + 2; })) << row.name;
        EXPECT_TRUE(key->isOverlayOn()) << row.name;
        EXPECT_EQ(key->overlayColour(), row.colour) << row.name;
    }
}

TEST_F(LightingWindow, DefaultInTheLightingViewRunsTheSelectionOfEffect1)
{
    lightingViewOn();
    chooseEffect(20);
    m_window->button(KeyA)->click();
    ASSERT_TRUE(m_window->button(KeyA)->isOverlayOn());

    // Hidden, so that no preview frame paints the keys while the reset runs.
    m_window->hide();
    m_prompter.answerNext(true);
    m_window->button(control::DefaultButton)->click();
    ASSERT_TRUE(WaitFor([&] { return m_window->idle(); }));
    // The selection cleared every key colour and shows the controls of effect 1; the
    // session's last events may still be on their way to the window when it is idle.
    ASSERT_TRUE(WaitFor([&] { return effectList()->currentData().toInt() == 1; }));
    for (int id : {KeyA, KeyS, FnControl})
        EXPECT_TRUE(WaitFor([&] { return !m_window->button(id)->isOverlayOn(); })) << id;
    EXPECT_TRUE(m_window->panelControl(panel::SpeedSlider)->isVisibleTo(m_window.get()));
    EXPECT_TRUE(m_window->panelControl(panel::DirectionFirst)->isVisibleTo(m_window.get()));
    EXPECT_FALSE(m_window->panelControl(panel::ColourSetList)->isVisibleTo(m_window.get()));
    m_window->lighting()->drainDeviceWrites();
    EXPECT_EQ(lightingRecord(0)[0], 1);
    ASSERT_TRUE(WaitFor([&] { return !m_window->isBusy(); }));
}

// Hidden in the tray the preview draws no frame, also not the one whose tick was already due
// when the window was hidden; shown again, it goes on.
TEST_F(LightingWindow, TheHiddenWindowsPreviewDrawsNoFrame)
{
    lightingViewOn();
    chooseEffect(1);
    const int shown = m_window->previewTicks();
    ASSERT_TRUE(WaitFor([&] { return m_window->previewTicks() > shown; }));
    m_window->hide();
    const int hidden = m_window->previewTicks();
    QTest::qWait(m_context->previewMs * 4);
    EXPECT_EQ(m_window->previewTicks(), hidden);
    m_window->onCommand(command::Open);
    EXPECT_TRUE(WaitFor([&] { return m_window->previewTicks() > hidden; }));
}

// Lighting changes go to the keyboard from the write queue, which nobody waits for; one the
// keyboard refuses is still told, and the panel goes back to what the keyboard holds.
TEST_F(LightingWindow, ARefusedLightingChangeIsToldAndThePanelShowsTheKeyboard)
{
    lightingViewOn();
    auto* brightness =
        qobject_cast<CBitmapSlider*>(m_window->panelControl(panel::BrightnessSlider));
    ASSERT_TRUE(brightness);
    const std::vector<uint8_t> before = lightingRecord(0);
    const int other = before[1] == 0 ? 3 : 0;
    std::string why;
    auto rules = sim::ParseFaultRules("status-ff@6", &why);
    ASSERT_TRUE(rules) << why;
    sim::Faults faults;
    faults.rules = *rules;
    m_keyboard->emulator().setFaults(faults);
    // A box runs its own event loop while it is open, as this wait does.
    m_prompter.setOnShow([](const std::string&) { QTest::qWait(300); });

    // A drag over several positions: every write is refused, one box tells of them.
    emit brightness->positionMoved(panel::BrightnessSlider, other);
    emit brightness->positionMoved(panel::BrightnessSlider, other + 1);
    ASSERT_TRUE(WaitFor([&] { return !m_prompter.messages().empty(); }));
    m_window->lighting()->drainDeviceWrites();
    m_keyboard->emulator().setFaults({});
    ASSERT_TRUE(WaitFor([&] { return m_window->lighting()->brightness() == before[1]; }))
        << m_window->lighting()->brightness();
    QTest::qWait(50);

    ASSERT_EQ(m_prompter.messages().size(), 1u);
    EXPECT_NE(m_prompter.messages()[0].find("status 0xFF"), std::string::npos)
        << m_prompter.messages()[0];
    EXPECT_EQ(m_prompter.messages()[0].rfind("The keyboard did not take the lighting change", 0),
              0u);
    EXPECT_EQ(lightingRecord(0), before);
}

TEST_F(LightingWindow, WithoutEffectsTheControlsStayHiddenAndKeysAreNotPainted)
{
    m_keyboard->emulator().writeArea(sim::Area::SettingsBlock, settings_block::EffectCodes,
                                     std::vector<uint8_t>(settings_block::EffectCodeCount, 0));
    m_window->readLightingState(false);
    m_window->refreshLightingPanel();
    lightingViewOn();
    EXPECT_EQ(effectList()->count(), 0);
    for (int id : {panel::EffectList, panel::BrightnessSlider, panel::SpeedSlider,
                   panel::ColourSetList, panel::BaseColourButton})
        EXPECT_FALSE(m_window->panelControl(id)->isVisible()) << id;
    EXPECT_TRUE(m_window->panelControl(panel::DengSwitch)->isVisible());
    const unsigned reports = m_keyboard->emulator().reportsSeen();
    m_window->button(KeyA)->click();
    EXPECT_EQ(m_keyboard->emulator().reportsSeen(), reports);
}

TEST_F(LightingWindow, EnterRenamesTheSetInPlace)
{
    lightingViewOn();
    chooseEffect(20);
    const int set = m_window->lighting()->colourSet();
    QLineEdit* edit = setList()->lineEdit();
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "Evening");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(setList()->count(), 10);
    EXPECT_EQ(setList()->itemText(set), "Evening");
    EXPECT_EQ(setList()->currentIndex(), set);
    EXPECT_EQ(m_window->lighting()->setNames()[static_cast<size_t>(set)], "Evening");
    EXPECT_EQ(colourFileEntry("MODENAME", std::to_string(set)), "Evening");
    // Enter never closes the window.
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(LightingWindow, LanguageChangeInTheUserColourViewPaintsEveryKey)
{
    lightingViewOn();
    chooseEffect(20);
    m_window->clearKeyColours();
    ASSERT_FALSE(m_window->button(KeyA)->isOverlayOn());
    m_window->dispatchMessage(window_message::Lang, window_tag::Lang, 0);
    EXPECT_TRUE(m_window->button(KeyA)->isOverlayOn());
    EXPECT_EQ(m_window->button(KeyA)->overlayColour(), m_window->lighting()->userColours()[64]);
}

TEST_F(LightingWindow, AboutBoxShowsTheVersionAndTheSkinsLink)
{
    m_window->onCommand(command::About);
    CAboutDlg* about = m_window->aboutBox();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->versionText().contains(QRegularExpression("[0-9]+\\.[0-9]+")))
        << about->versionText().toStdString();
    EXPECT_EQ(about->link()->url().toString(), "https://halvora.example/hx-1");
    EXPECT_TRUE(about->link()->open());
    ASSERT_FALSE(m_opener.urls.empty());
    EXPECT_EQ(m_opener.urls.back(), "https://halvora.example/hx-1");
}

TEST_F(LightingWindow, PagesThatCannotBeOpenedAreToldToTheUser)
{
    m_opener.accept = false;
    const std::pair<int, std::string> rows[] = {
        {control::Help, HelpPageUrl(m_context->program)},
        {control::Link, "https://halvora.example/hx-1"},
    };
    size_t told = 0;
    for (const auto& [id, url] : rows) {
        m_window->button(id)->click();
        ASSERT_EQ(m_prompter.messages().size(), ++told) << id;
        EXPECT_NE(m_prompter.messages().back().find(url), std::string::npos)
            << m_prompter.messages().back();
    }
    m_opener.accept = true;
    m_window->button(control::Help)->click();
    EXPECT_EQ(m_prompter.messages().size(), told);
}

TEST_F(LightingWindow, EnterInTheProfileDialogPressesOk)
{
    COrvane_DlgProfile* dialog = m_window->profileDialog();
    ASSERT_TRUE(dialog);
    bool ran = false;
    bool closedByEnter = false;
    QTimer::singleShot(0, m_window.get(), [&] {
        ran = true;
        CReportCtrl* list = dialog->listControl();
        ASSERT_TRUE(list);
        list->setItemState(1, CReportCtrl::StateChecked, CReportCtrl::StateChecked);
        QTest::keyClick(dialog, Qt::Key_Return);
        closedByEnter = !dialog->isVisible();
        if (dialog->isVisible())
            dialog->onCancel();
    });
    m_window->button(control::Profiles)->click();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(closedByEnter);
    // OK applied: the checked profile is the keyboard's active one.
    ASSERT_TRUE(WaitFor([&] { return !m_window->isBusy(); }));
    EXPECT_EQ(m_keyboard->emulator().readArea(sim::Area::SettingsBlock,
                                              settings_block::ActiveProfile, 1)[0],
              1);
}

TEST_F(LightingWindow, ToolbarTextsFitTheirAreas)
{
    // The report-rate caption is shown whole.
    auto* usb = qobject_cast<QLabel*>(m_window->panelControl(control::UsbLabel));
    ASSERT_TRUE(usb);
    ASSERT_FALSE(usb->text().isEmpty());
    EXPECT_LE(usb->fontMetrics().horizontalAdvance(usb->text()), usb->contentsRect().width())
        << usb->text().toStdString() << " in " << usb->width() << " pixels";
    // The folder symbol of the profile-file button ends a few pixels before the profile name.
    CProfileFileButton* files = m_window->profileFileButton();
    ASSERT_TRUE(files);
    const QImage face = files->surfaces().normal;
    const QRect caption = files->captionRect();
    // The last column left of the name that differs from the cleared fill beside the name.
    int symbolEnd = -1;
    for (int x = 8; x < caption.left(); ++x)
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            if (face.pixel(x, y) != face.pixel(caption.left(), y)) {
                symbolEnd = x;
                break;
            }
    ASSERT_GE(symbolEnd, 0) << "no symbol";
    EXPECT_GE(caption.left() - symbolEnd, 4);
}

// A keyboard slow enough that the arrival reload is still running while the user acts.
class SlowKeyboardWindow : public LightingWindow {
protected:
    sim::InProcessKeyboard::Options keyboardOptions() const override
    {
        sim::InProcessKeyboard::Options options;
        options.latency = std::chrono::milliseconds(2);
        return options;
    }
};

// Input given while the arrival reload runs is neither dropped nor snapped back: it waits
// its turn behind the reload and reaches the keyboard in the order given.
TEST_F(SlowKeyboardWindow, LightingInputDuringTheArrivalReloadIsAppliedAfterItInOrder)
{
    lightingViewOn();
    const std::vector<uint8_t> before = lightingRecord(0);
    const int effect4 = m_window->lighting()->positionOf(4);
    ASSERT_GE(effect4, 0);
    m_keyboard->unplug();
    ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 0; }));
    m_keyboard->plug();
    ASSERT_TRUE(WaitFor([&] { return m_window->isBusy(); }));

    auto* brightness =
        qobject_cast<CBitmapSlider*>(m_window->panelControl(panel::BrightnessSlider));
    ASSERT_TRUE(brightness);
    choose(effectList(), effect4);
    const int other = BrightnessSliderPosition(before[1]) == 0 ? 3 : 0;
    emit brightness->positionMoved(panel::BrightnessSlider, other);
    m_window->button(ReportRateControls[3])->click();
    QCoreApplication::processEvents();
    const bool stillBusy = m_window->isBusy();

    ASSERT_TRUE(WaitFor([&] { return !m_window->isBusy(); }));
    ASSERT_TRUE(stillBusy) << "the reload ended before the input was given";
    m_window->lighting()->drainDeviceWrites();
    const std::vector<uint8_t> after = lightingRecord(0);
    EXPECT_EQ(after[0], 4);
    EXPECT_EQ(BrightnessSliderPosition(after[1]), other);
    EXPECT_EQ(m_window->lighting()->reportRate(), 3);
    EXPECT_EQ(m_window->lighting()->brightness(), after[1]);
    EXPECT_EQ(effectList()->currentData().toInt(), 4);
}

TEST(NoTrayNoKeyboard, TheUserIsToldThatTheProgramRunsWithoutAWindow)
{
    char name[] = "/tmp/hx1-ui-notray-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    {
        sim::InProcessKeyboard keyboard;
        keyboard.unplug();
        test::RecordingPrompter prompter;
        SwitchableOpener opener;
        AppContext context(ProgramPaths::ForExecutableFolder(HX1_PROGRAM_DIR),
                           UserPaths::ForFolders(folder / "data", folder / "config"));
        context.prompter = &prompter;
        context.urlOpener = &opener;
        context.sharedEventPrefix = "Hx1UiNoTray_" + std::to_string(::getpid()) + "_";
        context.autoOpenDone = true;
        COrvaneDlg window(context, keyboard.library());
        ASSERT_TRUE(window.initialise());
        ASSERT_TRUE(WaitFor([&] { return window.windowReady(); }));
        ASSERT_FALSE(window.trayAvailable()); // the offscreen platform has no tray
        ASSERT_EQ(prompter.messages().size(), 1u);
        EXPECT_EQ(prompter.messages()[0], window.texts().text("MAIN_NO_TRAY_PROMPT"));
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace hx1::ui
