// The main window against the in-process keyboard emulator, headless.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QSignalSpy>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "shell/companion.h"
#include "sim/in_process.h"
#include "support/recording_prompter.h"

namespace hx1::ui {
namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_ui_main";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Runs the window thread's events until `done` holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int limitMs = 10000)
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

class RecordingOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override
    {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

// A window bound to a factory emulator, in folders of its own; initialised and in the tray.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        char name[] = "/tmp/hx1-ui-main-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
        m_context = std::make_unique<AppContext>(
            ProgramPaths::ForExecutableFolder(HX1_PROGRAM_DIR),
            UserPaths::ForFolders(m_folder / "data", m_folder / "config"));
        m_context->prompter = &m_prompter;
        m_context->urlOpener = &m_opener;
        m_context->sharedEventPrefix = "Hx1UiTest_" + std::to_string(::getpid()) + "_";
        m_context->autoOpenDone = true;
        m_window = std::make_unique<COrvaneDlg>(*m_context, m_keyboard.library());
        ASSERT_TRUE(m_window->initialise());
        ASSERT_TRUE(WaitFor([&] { return m_window->windowReady(); }));
        ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 1; }));
        ASSERT_TRUE(WaitFor([&] { return !m_window->isBusy(); }));
    }
    void TearDown() override
    {
        m_window.reset();
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_folder;
    sim::InProcessKeyboard m_keyboard;
    test::RecordingPrompter m_prompter;
    RecordingOpener m_opener;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<COrvaneDlg> m_window;
};

TEST_F(MainWindowTest, MessagesWithAWrongTagDoNothing)
{
    struct Row {
        uint32_t message;
        uint32_t wrongTag;
    };
    const Row rows[] = {
        {window_message::Open, window_tag::Kill},
        {window_message::Kill, window_tag::Open},
        {window_message::Init, 0},
        {window_message::Lang, window_tag::Led},
        {window_message::Reload, window_tag::Init},
        {window_message::LedChanged, window_tag::Prof},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(m_window->dispatchMessage(row.message, row.wrongTag, 0), 0) << row.message;
        EXPECT_FALSE(m_window->isBusy()) << row.message;
        EXPECT_FALSE(m_window->exited()) << row.message;
        EXPECT_FALSE(m_window->isVisible()) << row.message;
    }
    EXPECT_EQ(m_window->dispatchMessage(0x1234, window_tag::Open, 0), 0);
    // The right tags are taken.
    EXPECT_EQ(m_window->dispatchMessage(window_message::Lang, window_tag::Lang, 9), 1);
    EXPECT_EQ(m_window->dispatchMessage(window_message::Open, window_tag::Open, 0), 1);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->dispatchMessage(window_message::Kill, window_tag::Kill, 0), 1);
    EXPECT_TRUE(m_window->exited());
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(MainWindowTest, UnplugHidesAndReplugReloads)
{
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    m_window->profiles()->setModified(true);

    m_keyboard.unplug();
    ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return !m_window->isVisible(); }));
    // Open without a keyboard shows the no-device message and keeps the window hidden.
    m_window->onCommand(command::Open);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_prompter.messages().size(), 1u);

    QSignalSpy busy(m_window.get(), &COrvaneDlg::busyChanged);
    m_keyboard.plug();
    ASSERT_TRUE(WaitFor([&] { return m_window->mirror()->deviceCount.load() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return busy.count() >= 2; }));
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    // The reload rebuilt the image from the keyboard, which clears the modified flag.
    EXPECT_FALSE(m_window->profiles()->modified());
    EXPECT_GE(m_window->mirror()->activeProfileCache.load(), 0);
    EXPECT_FALSE(m_window->isVisible()); // autoOpenDone: the tray keeps it
}

TEST_F(MainWindowTest, ApplyWithTheModifiedFlagClear)
{
    CPngButton* apply = m_window->button(control::Apply);
    ASSERT_TRUE(apply);
    ASSERT_FALSE(m_window->profiles()->modified());
    const bool enabledBefore = apply->isEnabled();
    QSignalSpy busy(m_window.get(), &COrvaneDlg::busyChanged);
    // The Apply button itself is disabled while nothing is modified; OK applies all the same.
    EXPECT_FALSE(enabledBefore);
    m_window->button(control::Ok)->click();
    EXPECT_TRUE(m_window->isBusy());
    ASSERT_TRUE(WaitFor([&] { return busy.count() >= 2; }));
    ASSERT_TRUE(WaitFor([&] { return m_window->busyShows() >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return !m_window->busyPicture()->isVisible(); }));
    EXPECT_EQ(apply->isEnabled(), enabledBefore);
    EXPECT_FALSE(m_window->profiles()->modified());
}

TEST_F(MainWindowTest, KeyClicksOpenTheKeySettingsForTheirEntryCode)
{
    std::vector<std::tuple<int, uint16_t, bool>> opened;
    m_window->setKeySettingsOpener(
        [&](int id, uint16_t entry, bool macro) { opened.emplace_back(id, entry, macro); });
    m_window->button(1058)->click();            // A
    m_window->button(1091)->click();            // Print Screen, E0 37
    m_window->button(control::Macro)->click();  // as G9 on page A
    m_window->button(control::FirstD)->click(); // D1: nothing
    m_window->button(FnControl)->click();       // Fn with the view off: nothing
    const std::vector<std::tuple<int, uint16_t, bool>> expected = {
        {1058, 0x1E, false}, {1091, 0xB7, false}, {1143, 0x108, true}};
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(m_window->openKeySettings(4242), -1);
}

TEST_F(MainWindowTest, AssignedKeysAreMarkedWithTheirSummary)
{
    const int profile = m_window->mirror()->currentProfile.load();
    m_window->markAssignedKeys();
    CPngButton* a = m_window->button(1058);
    CPngButton* b = m_window->button(1075);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->isMarked());
    const QString plainTip = a->toolTip();
    {
        std::lock_guard<ImageLock> lock(m_context->imageLock);
        KeyEntry& entry =
            m_window->profiles()->image().body.group(static_cast<size_t>(profile))[0x1E];
        entry.kind = kind::Disabled;
    }
    m_window->markAssignedKeys();
    EXPECT_TRUE(a->isMarked());
    EXPECT_FALSE(b->isMarked());
    EXPECT_NE(a->toolTip(), plainTip);
    EXPECT_FALSE(a->toolTip().isEmpty());
    m_window->clearKeyColours();
    EXPECT_FALSE(a->isMarked());
}

TEST_F(MainWindowTest, RenderAndPreview)
{
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    const std::filesystem::path out =
        std::filesystem::path(HX1_PROGRAM_DIR) / ".." / ".." / "tests" / "output";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(m_window->grab().save(QString::fromStdString((out / "main_window.png").string())));

    // With the lighting view on the preview timer animates the keys.
    auto* deng = qobject_cast<PictureLabel*>(m_window->panelControl(panel::DengSwitch));
    ASSERT_TRUE(deng);
    emit deng->clicked(panel::DengSwitch);
    ASSERT_TRUE(m_window->mirror()->lightingView.load());
    EXPECT_TRUE(m_window->panelControl(panel::EffectList)->isVisible());
    const int before = m_window->previewTicks();
    ASSERT_TRUE(WaitFor([&] { return m_window->previewTicks() >= before + 3; }));
    EXPECT_TRUE(
        m_window->grab().save(QString::fromStdString((out / "main_window_lighting.png").string())));
    emit deng->clicked(panel::DengSwitch);
    EXPECT_FALSE(m_window->mirror()->lightingView.load());
    EXPECT_FALSE(m_window->panelControl(panel::EffectList)->isVisible());
}

} // namespace
} // namespace hx1::ui
