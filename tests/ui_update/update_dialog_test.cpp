// The firmware update dialog on the offscreen platform, over a scripted keyboard: the path
// text, Update's checks, closing once the updater runs, and a render of its look.
#include <QTest>

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/listener.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/scripted_exchange.h"
#include "ui/main/update_dlg.h"

namespace hx1::ui {
namespace {

namespace fs = std::filesystem;

// Registers the offscreen Qt application once for the whole program, before any case runs, so
// every dialog here can be made and shown without a display.
const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_update"));

// Each case gets its own link over a scripted keyboard, an answer listener, a scratch folder
// holding an executable named hx1-updater, and a dialog whose file chooser and updater start are
// both replaced by the fixture.
class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown puts this folder back, so a case that changes the working directory cannot
        // affect the next one.
        m_cwd = QDir::currentPath();
        link = std::make_unique<DeviceLink>(kb.library(), test::ShortTiming);
        listener = std::make_unique<InputListener>(*link, nullptr, nullptr);
        listener->startAnswerListener();
        // ctest runs the cases of this program side by side: each has a folder of its own.
        folder = fs::path(::testing::TempDir()) /
                 ("hx1_update_dialog_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removing first means a folder left by an earlier run of the same case starts empty.
        fs::remove_all(folder);
        fs::create_directories(folder);
        updater = folder / "hx1-updater";
        // A shell script with only its first line, made executable by adding the owner's execute
        // bit to the mode it was created with, so it passes as a runnable updater.
        std::ofstream(updater) << "#!/bin/sh\n";
        fs::permissions(updater, fs::perms::owner_exec, fs::perm_options::add);
        // The writer reports success at once; the starter records each path it is asked to run and
        // returns startWorks, which a case sets to false to make the start fail.
        update = std::make_unique<FirmwareUpdate>(
            *link, prompter,
            [](const fs::path&, std::function<void(bool)> written) { written(true); },
            [this](const fs::path& p) {
                started.push_back(p);
                return startWorks;
            });
        dialog = std::make_unique<COrvane_DlgUpdate>(paths, *update, nullptr);
        // Replaces the file dialog: it records the folder it was offered and answers with
        // `chosen`, where an empty `chosen` acts as a cancelled dialog.
        dialog->setUpdaterChooser([this](const QString& from) {
            offeredFolder = from;
            return chosen;
        });
        ASSERT_TRUE(dialog->initialise());
        dialog->show();
    }
    // Members go in the reverse order of their making, because the dialog holds the update and
    // both the update and the listener hold the link.
    void TearDown() override
    {
        dialog.reset();
        update.reset();
        listener.reset();
        link.reset();
        fs::remove_all(folder);
        QDir::setCurrent(m_cwd);
    }

    ProgramPaths paths = ProgramPaths::ForExecutableFolder(HX1_PROGRAM_DIR);
    test::ScriptedExchange kb;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<InputListener> listener;
    test::RecordingPrompter prompter;
    fs::path folder, updater;
    std::vector<fs::path> started;
    bool startWorks = true;
    QString chosen, offeredFolder;
    std::unique_ptr<FirmwareUpdate> update;
    std::unique_ptr<COrvane_DlgUpdate> dialog;
    QString m_cwd;
};

TEST_F(UpdateDialogTest, ControlsComeFromTheSkinAndTheLookIsRendered)
{
    const QRect open = dialog->button(update_control::Choose)->geometry();
    EXPECT_EQ(open, QRect(16, 160, 106, 32));
    for (int id : {update_control::Backup, update_control::Update, update_control::Cancel})
        EXPECT_TRUE(dialog->button(id) && dialog->button(id)->isEnabled()) << id;
    EXPECT_TRUE(dialog->pathText().isEmpty());
    chosen = QString::fromStdString(updater.string());
    dialog->button(update_control::Choose)->click();
    // The picture goes to a tests/output folder two levels above the program folder, and is made
    // if missing.
    const fs::path out = fs::path(HX1_PROGRAM_DIR) / ".." / ".." / "tests" / "output";
    fs::create_directories(out);
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString((out / "update_dialog.png").string())));
}

TEST_F(UpdateDialogTest, ChoosingShowsThePathAndCancellingTheFileDialogClearsIt)
{
    chosen = QString::fromStdString(updater.string());
    dialog->button(update_control::Choose)->click();
    EXPECT_EQ(offeredFolder, QString::fromStdString(paths.updaterFolder().string()));
    EXPECT_EQ(dialog->pathText(), chosen);
    EXPECT_EQ(update->updatePath(), updater);
    chosen.clear();
    dialog->button(update_control::Choose)->click();
    EXPECT_TRUE(dialog->pathText().isEmpty());
    EXPECT_TRUE(update->updatePath().empty());
}

// Update before any choice sends nothing to the keyboard and only shows a message, the first of
// the three checked below.
TEST_F(UpdateDialogTest, FailedStartKeepsTheTextButNeedsANewChoiceAndEveryOpeningStartsEmpty)
{
    dialog->button(update_control::Update)->click();
    EXPECT_EQ(kb.sentCount(), 0u);

    // The scripted keyboard expects one boot mode request, sent without a checksum and never
    // answered.
    kb.expect(test::bootModeRequest()).noChecksum().noReply();
    // With a failing start the dialog stays open and keeps its text but drops the update's path,
    // so the next Update asks for a choice again without sending a second request.
    startWorks = false;
    chosen = QString::fromStdString(updater.string());
    dialog->button(update_control::Choose)->click();
    dialog->button(update_control::Update)->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->pathText(), chosen);
    EXPECT_TRUE(update->updatePath().empty());
    dialog->button(update_control::Update)->click();
    EXPECT_EQ(prompter.messages(),
              (std::vector<std::string>{"请选择正确的更新文件! ", "无法执行更新文件! ",
                                        "请选择正确的更新文件! "}));
    EXPECT_EQ(kb.sentCount(), 1u);

    // Initialising again is how the dialog is opened anew, and it empties the path text.
    ASSERT_TRUE(dialog->initialise());
    EXPECT_TRUE(dialog->pathText().isEmpty());
}

// One request is sent and the updater started once before the dialog hides; a later Cancel clears
// the choice and sends nothing more.
TEST_F(UpdateDialogTest, StartedUpdaterClosesTheDialogAndCancelForgetsTheChoice)
{
    kb.expect(test::bootModeRequest()).noChecksum().noReply();
    chosen = QString::fromStdString(updater.string());
    dialog->button(update_control::Choose)->click();
    dialog->button(update_control::Update)->click();
    EXPECT_EQ(started, std::vector<fs::path>{updater});
    EXPECT_FALSE(dialog->isVisible());

    dialog->show();
    dialog->button(update_control::Choose)->click();
    dialog->button(update_control::Cancel)->click();
    EXPECT_TRUE(update->updatePath().empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(kb.sentCount(), 1u);
}

TEST_F(UpdateDialogTest, EscForgetsTheChoiceAndTheChooserListsEveryProgram)
{
    chosen = QString::fromStdString(updater.string());
    dialog->show();
    dialog->button(update_control::Choose)->click();
    ASSERT_EQ(update->updatePath(), updater);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(update->updatePath().empty());

    // Any file with the execute bit is offered, whatever its name; other files are not.
    std::ofstream(folder / "notes.txt") << "x";
    // std::ofstream makes files without the execute bit, so this .exe name is not enough to be
    // listed.
    std::ofstream(folder / "flash.exe") << "x";
    const QStringList listed =
        QDir(QString::fromStdString(folder.string())).entryList(UpdaterFileFilter());
    EXPECT_TRUE(listed.contains("hx1-updater")) << listed.join(",").toStdString();
    EXPECT_FALSE(listed.contains("notes.txt"));
    EXPECT_FALSE(listed.contains("flash.exe"));
}

} // namespace
} // namespace hx1::ui
