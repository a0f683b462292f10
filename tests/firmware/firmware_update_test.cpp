// Preparing a firmware update against a scripted keyboard: which file counts as chosen, the
// boot-mode report, starting the updater, and the texts the user sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/listener.h"
#include "profiles/firmware_update.h"
#include "support/recording_prompter.h"
#include "support/scripted_exchange.h"

namespace hx1 {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Each test gets a fresh scripted keyboard, a link and answer listener on it, its own temporary
// folder with an executable script at updater, and a FirmwareUpdate whose backup and start
// callbacks only record the path and report backupWorks or startWorks.
class FirmwareUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        link = std::make_unique<DeviceLink>(kb.library(), test::ShortTiming);
        listener = std::make_unique<InputListener>(*link, nullptr, nullptr);
        listener->startAnswerListener();
        // The folder carries the running test's name, so each test here gets its own folder, and
        // remove_all first clears whatever an earlier run left there.
        folder = fs::path(::testing::TempDir()) /
                 ("hx1_update_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        updater = folder / "updater";
        std::ofstream(updater) << "#!/bin/sh\n";
        // Adding the owner execute bit is what makes IsRunnable accept this file; the
        // refused-download test checks both this file and one without the bit.
        fs::permissions(updater, fs::perms::owner_exec, fs::perm_options::add);
        update = std::make_unique<FirmwareUpdate>(
            *link, prompter,
            [this](const fs::path& p, std::function<void(bool)> written) {
                backups.push_back(p);
                // The backup callback answers at once, inside the call, so a test that flips
                // backupWorks between two backup calls gets one success and then one failure, in
                // that order.
                written(backupWorks);
            },
            [this](const fs::path& p) {
                started.push_back(p);
                return startWorks;
            });
    }
    void TearDown() override
    {
        // FirmwareUpdate and InputListener were built on *link, so they go first and the link
        // last; kb, declared first, outlives all three.
        update.reset();
        listener.reset();
        link.reset();
        fs::remove_all(folder);
    }

    test::ScriptedExchange kb;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<InputListener> listener;
    test::RecordingPrompter prompter;
    fs::path folder, updater;
    std::vector<fs::path> backups, started;
    // Tests set these before acting, to script what the two callbacks report.
    bool backupWorks = true, startWorks = true;
    std::unique_ptr<FirmwareUpdate> update;
};

TEST_F(FirmwareUpdateTest, NoUsableFileSendsNothing)
{
    // An empty path, a file that does not exist and a folder all count as no usable file; each
    // press shows the same message, three in all, and the keyboard gets nothing.
    const fs::path cases[] = {fs::path(), folder / "gone", folder};
    for (const fs::path& chosen : cases) {
        update->choose(chosen);
        EXPECT_EQ(update->update(), FirmwareUpdate::Outcome::NoFile) << chosen;
    }
    EXPECT_EQ(kb.sentCount(), 0u);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(prompter.messages(), Texts(3, "请选择正确的更新文件! "));
}

TEST_F(FirmwareUpdateTest, FileWithoutTheExecuteBitIsRefusedBeforeBootMode)
{
    const fs::path download = folder / "downloaded-updater";
    std::ofstream(download) << "#!/bin/sh\n";
    // replace sets exactly owner read and write, so no execute bit is left on the file.
    fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    update->choose(download);
    EXPECT_FALSE(FirmwareUpdate::IsRunnable(download));
    EXPECT_TRUE(FirmwareUpdate::IsRunnable(updater));
    EXPECT_EQ(update->update(), FirmwareUpdate::Outcome::NotRunnable);
    // Nothing reached the keyboard; the choice stays so that the file can be fixed and run.
    EXPECT_EQ(kb.sentCount(), 0u);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(update->updatePath(), download);
    EXPECT_EQ(prompter.messages(), Texts{"无法执行更新文件! "});
}

TEST_F(FirmwareUpdateTest, RefusedBootModeLeavesTheChoiceAndRunsNothing)
{
    // The keyboard is scripted to refuse the boot-mode request; the chosen file stays so that
    // Update can be pressed again.
    kb.expect(test::bootModeRequest()).noChecksum().refuse();
    update->choose(updater);
    EXPECT_EQ(update->update(), FirmwareUpdate::Outcome::NoBootMode);
    EXPECT_EQ(update->updatePath(), updater);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(prompter.messages(), Texts{"无法进入Boot模式! "});
}

TEST_F(FirmwareUpdateTest, BootModeThenTheUpdaterAndThePathIsCleared)
{
    // With no reply scripted for the boot-mode request the update still counts as started: one
    // message sent, the updater run once and the path cleared.
    kb.expect(test::bootModeRequest()).noChecksum().noReply();
    update->choose(updater);
    EXPECT_EQ(update->update(), FirmwareUpdate::Outcome::Started);
    EXPECT_EQ(started, std::vector<fs::path>{updater});
    EXPECT_TRUE(update->updatePath().empty());
    EXPECT_TRUE(prompter.messages().empty());
    EXPECT_EQ(kb.sentCount(), 1u);
}

TEST_F(FirmwareUpdateTest, UpdaterThatCannotRunLeavesTheKeyboardInBootModeAndNeedsANewChoice)
{
    startWorks = false;
    kb.expect(test::bootModeRequest()).noChecksum().noReply();
    update->choose(updater);
    // The boot-mode request went out but the updater failed, so the path is cleared anyway and the
    // next press finds no file.
    EXPECT_EQ(update->update(), FirmwareUpdate::Outcome::NotStarted);
    EXPECT_TRUE(update->updatePath().empty());
    // Pressing Update again asks for a file; nothing more is sent.
    EXPECT_EQ(update->update(), FirmwareUpdate::Outcome::NoFile);
    EXPECT_EQ(kb.sentCount(), 1u);
    EXPECT_EQ(prompter.messages(), (Texts{"无法执行更新文件! ", "请选择正确的更新文件! "}));
}

TEST_F(FirmwareUpdateTest, BackupTellsWhetherItWorkedAndCancelForgetsTheChoice)
{
    // Backups need no keyboard: none of these calls sends anything, and cancel forgets the chosen
    // file.
    update->backup(folder / "a.orv");
    backupWorks = false;
    update->backup(folder / "b.orv");
    EXPECT_EQ(backups, (std::vector<fs::path>{folder / "a.orv", folder / "b.orv"}));
    EXPECT_EQ(prompter.messages(), (Texts{"备份成功!", "备份失败,请重新备份!"}));
    update->choose(updater);
    update->cancel();
    EXPECT_TRUE(update->updatePath().empty());
    EXPECT_EQ(kb.sentCount(), 0u);
}

} // namespace
} // namespace hx1
