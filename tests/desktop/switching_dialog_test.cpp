// The "Automatic switching" dialog through the real window offscreen: opened from menu 144,
// driven with QTest, saving to the section hx1ctl writes while hx1ctl writes it too, and
// "Pick a window" through the real X11 watcher on Xvfb with openbox.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cli/hx1ctl_run.h"
#include "private_bus.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/switching_window.h"
#include "support/window_rig.h"
#include "ui/app/auto_switching.h"
#include "ui/app/auto_switching_dlg.h"
#include "ui/app/auto_switching_menu.h"
#include "ui/widgets/bc_menu.h"
#include "ui/widgets/color_static.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/png_button.h"
#include "ui/widgets/report_ctrl.h"
#include "x11_session.h"

// Failures show the rows as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace hx1::ui {
namespace {

namespace fs = std::filesystem;

// Registering the offscreen Qt application as a global environment makes it exist before any
// fixture creates widgets. The variable only holds the returned pointer so the registration runs
// during static initialisation.
const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_switching_dialog"));

// Waits by running Qt events, so timers, dialogs and file watchers keep working in the meantime.
// The default limit is 20 seconds.
bool WaitFor(const std::function<bool()>& done, int limitMs = 20000)
{
    return test::RunEventsUntil(done, limitMs);
}

// Reads the whole file as raw bytes, so comparisons see the exact text including line ends. A
// missing file gives an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Line 6 names a profile the keyboard does not have.
const char* const StoredRules = "[PROFILES]\n"
                                "Flip=0\n"
                                "[AUTOSWITCH]\n"
                                "Rule1=profile=2; class=Steam\n"
                                "Rule2=profile=3; exe=doom.exe\n"
                                "Rule3=profile=5; class=Broken\n";

// The servers every test shares: one session bus (Qt reads its address once) and one X
// session.
class DesktopServers : public ::testing::Environment {
public:
    // The bus starts first and its address is exported before any Qt D-Bus use, because Qt reads
    // the address only once.
    void SetUp() override
    {
        bus = std::make_unique<test::PrivateBus>();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        x = std::make_unique<test::X11Session>();
    }
    // Torn down in the reverse order of creation.
    void TearDown() override
    {
        x.reset();
        bus.reset();
    }
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::X11Session> x;
};

// Kept as the concrete type so fixtures can reach bus and x. Google Test owns the object.
auto* const Servers =
    static_cast<DesktopServers*>(::testing::AddGlobalTestEnvironment(new DesktopServers));

// Each test calls start() itself, choosing the X11 watcher or none. It gets a fresh scratch
// folder, a settings file holding StoredRules, the main window with switching, and the menu that
// opens the dialog.
class SwitchingDialog : public ::testing::Test {
protected:
    // `withWatcher`: the X11 session on Xvfb; otherwise a desktop without any watcher.
    void start(bool withWatcher)
    {
        ASSERT_FALSE(Servers->bus->address.empty()) << "dbus-daemon did not start";
        test::X11Session* s_x = Servers->x.get();
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_CURRENT_DESKTOP");
        // Clearing WAYLAND_DISPLAY and XDG_CURRENT_DESKTOP, and setting or clearing DISPLAY,
        // decides which watcher the switching code can find. With a watcher requested, a missing X
        // session skips the test and a broken one fails it.
        if (withWatcher) {
            if (!s_x->skipReason.empty())
                GTEST_SKIP() << s_x->skipReason;
            ASSERT_EQ(s_x->failure, "");
            ::setenv("DISPLAY", s_x->display.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
        // The settings file is written before the window opens, so the switching reads StoredRules
        // when it starts. The parent folder may not exist yet in a new scratch folder.
        m_folder = test::MakeScratchFolder("autoswitch-dialog");
        ASSERT_FALSE(m_folder.empty());
        m_context = test::MakeWindowContext(m_folder, "Hx1AutoSwitchDlg");
        m_context->prompter = &m_prompter;
        fs::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << StoredRules;
        ASSERT_NO_FATAL_FAILURE(
            test::OpenWindowWithSwitching(*m_context, m_keyboard.library(), m_window, m_switching));
        // Menu and dialog take their pictures from the Skins folder beside the program.
        m_menu = std::make_unique<AutoSwitchingMenu>(
            *m_window, *m_switching,
            QString::fromStdString((m_context->program.programFolder() / "Skins").string()));
    }
    // The menu goes first because it was built on references to the window and the switching.
    void TearDown() override
    {
        m_menu.reset();
        m_switching.reset();
        m_window.reset();
        if (!m_folder.empty())
            fs::remove_all(m_folder);
    }

    fs::path settingsFile() const { return m_context->user.settingsFile(); }

    // hx1ctl run as a user would, in the same user folders.
    test::Outcome hx1ctl(const std::string& arguments)
    {
        const fs::path out = m_folder / "hx1ctl.out";
        // hx1ctl gets the test's data and config folders and the simulated keyboard file, so it
        // edits the same settings file the window uses. Its bus address points nowhere, so it
        // cannot reach the window over the session bus.
        const std::string command = "env XDG_DATA_HOME='" + (m_folder / "data").string() +
                                    "' XDG_CONFIG_HOME='" + (m_folder / "config").string() +
                                    "' VELHUB_DEVICE='sim:" + (m_folder / "kb.bin").string() +
                                    "' DBUS_SESSION_BUS_ADDRESS='unix:path=/nonexistent' '" +
                                    (fs::path(HX1_PROGRAM_DIR) / "hx1ctl").string() + "' " +
                                    arguments + " >'" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        // The exit code is -1 when hx1ctl did not exit normally, for example when killed by a
        // signal. Standard output and error come back together from one file.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), {}};
    }

    // Menu 144 as the user opens it: the window's menu button, then the item.
    CAutoSwitchDlg* openFromMenu144()
    {
        // The item is chosen from a zero-delay timer queued before the click, so it runs while the
        // popup is open. chosen is read only after click() returns.
        bool chosen = false;
        QTimer::singleShot(0, m_window.get(), [&] {
            WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000);
            auto* menu = qobject_cast<BCMenu*>(QApplication::activePopupWidget());
            // If no popup appears or it lacks the item, any popup is closed so that click() can
            // return and the expectation below records the failure.
            if (menu == nullptr || menu->itemByCommand(autoswitch_command::Dialog) == nullptr) {
                if (menu)
                    menu->close();
                return;
            }
            menu->setActiveAction(menu->itemByCommand(autoswitch_command::Dialog));
            QTest::keyClick(menu, Qt::Key_Return);
            chosen = true;
        });
        m_window->button(control::Menu)->click();
        EXPECT_TRUE(chosen) << "menu 144 has no automatic switching item";
        // The menu owns the dialog; reopening returns the same pointer, as the Cancel test checks.
        CAutoSwitchDlg* dialog = m_menu->dialog();
        EXPECT_TRUE(dialog != nullptr && WaitFor([&] { return dialog->isVisible(); }));
        return dialog;
    }

    // One string per row: checkbox, column 1 and column 2. For example, the first stored rule
    // gives "on|Profile 2|class=Steam".
    static QStringList Rows(const CAutoSwitchDlg& d)
    {
        QStringList rows;
        for (int i = 0; i < d.ruleList()->itemCount(); ++i)
            rows << QString("%1|%2|%3")
                        .arg(d.ruleList()->itemState(i, CReportCtrl::StateChecked) ? "on" : "off",
                             d.ruleList()->itemText(i, 1), d.ruleList()->itemText(i, 2));
        return rows;
    }

    // ASSERT inside a void helper ends only the helper, so a missing or disabled button records a
    // failure and the test goes on.
    static void Click(CAutoSwitchForm& form, int id)
    {
        CPngButton* b = form.button(id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << "button " << id << " is disabled";
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Add: the editor opens over the dialog.
    CAutoSwitchRuleDlg* openEditor(CAutoSwitchDlg& d, int id)
    {
        // Returns whatever editor the dialog holds, possibly null, so callers assert on it.
        Click(d, id);
        EXPECT_TRUE(WaitFor([&] { return d.ruleEditor() && d.ruleEditor()->isVisible(); }));
        return d.ruleEditor();
    }

    // Clearing first makes the typed text replace any earlier value. keyClicks types one key at a
    // time, as a user would.
    static void Type(CEditBox* box, const QString& text)
    {
        box->clear();
        QTest::keyClicks(box, text);
    }

    fs::path m_folder;
    sim::InProcessKeyboard m_keyboard;
    test::RecordingPrompter m_prompter;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<COrvaneDlg> m_window;
    std::unique_ptr<AutoSwitching> m_switching;
    std::unique_ptr<AutoSwitchingMenu> m_menu;
};

TEST_F(SwitchingDialog, OpensFromMenu144WithTheRulesTheWatcherAndTheBadLineNamed)
{
    // StoredRules holds three rules, but the third names profile 5. It is not shown as a row, only
    // in the problem text with its line number 6.
    start(true);
    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Rows(*d), (QStringList{"on|Profile 2|class=Steam", "on|Profile 3|exe=doom.exe"}));
    EXPECT_TRUE(d->onBox()->isChecked());
    EXPECT_EQ(d->defaultList()->currentIndex(), 0); // leave the profile
    EXPECT_EQ(d->backendText(), "Focused windows are watched through x11.");
    EXPECT_TRUE(d->problemText().contains("mrkb.ini:6: the profile is 1, 2 or 3"))
        << d->problemText().toStdString();
    EXPECT_TRUE(m_prompter.messages().empty());
    // The dialog's own skin: the background picture's size.
    EXPECT_EQ(d->size(), QSize(560, 420));
}

TEST_F(SwitchingDialog, EditsReachTheSectionHx1ctlReadsAndTheSwitcherAtOnce)
{
    start(true);
    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);

    CAutoSwitchRuleDlg* e = openEditor(*d, autoswitch_dlg::Add);
    ASSERT_NE(e, nullptr);
    // The expected rows show the field order: 0 is app, 1 class, 2 exe and 3 title. The regex box
    // makes the title "~^E1M[0-9]$". Profile index 2 shows as "Profile 3".
    Type(e->field(1), "Quake");
    Type(e->field(3), "^E1M[0-9]$");
    e->regexBox()->setChecked(true);
    e->profileList()->setCurrentIndex(2);
    Click(*e, autoswitch_dlg::Ok);
    ASSERT_TRUE(WaitFor([&] { return d->ruleEditor() == nullptr; }));
    // The new rule is appended as row 2 and selected, so Up moves it to row 1, above doom.exe.
    EXPECT_EQ(d->selectedRow(), 2);
    Click(*d, autoswitch_dlg::Up); // Quake above doom.exe

    d->selectRow(0);
    e = openEditor(*d, autoswitch_dlg::Edit);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->field(1)->text(), "Steam");
    // Adds app=steam beside class=Steam. Return in a field accepts the editor just as OK does.
    Type(e->field(0), "steam");
    QTest::keyClick(e->field(0), Qt::Key_Return); // Enter is OK
    ASSERT_TRUE(WaitFor([&] { return d->ruleEditor() == nullptr; }));

    // Unchecking column 0 of row 2 turns doom.exe off; it is saved with a trailing "; off".
    d->ruleList()->setItemState(2, 0, CReportCtrl::StateChecked); // doom.exe off
    // A move down and back up leaves the order unchanged, as the rows below confirm.
    d->selectRow(1);
    Click(*d, autoswitch_dlg::Down);
    Click(*d, autoswitch_dlg::Up);
    d->defaultList()->setCurrentIndex(1); // profile 1
    EXPECT_EQ(Rows(*d), (QStringList{"on|Profile 2|app=steam; class=Steam",
                                     "on|Profile 3|class=Quake; title=~^E1M[0-9]$",
                                     "off|Profile 3|exe=doom.exe"}));
    EXPECT_TRUE(d->button(autoswitch_dlg::Apply)->isEnabled());

    Click(*d, autoswitch_dlg::Ok);
    EXPECT_FALSE(d->isVisible());
    // The saved text adds Enabled and Default (index 1 gives Default=1) and numbers the rules in
    // the shown order. The unreadable profile-5 line is kept as a "; not read:" comment, not
    // dropped.
    EXPECT_EQ(ReadText(settingsFile()), "[PROFILES]\nFlip=0\n[AUTOSWITCH]\nEnabled=1\nDefault=1\n"
                                        "Rule1=profile=2; app=steam; class=Steam\n"
                                        "Rule2=profile=3; class=Quake; title=~^E1M[0-9]$\n"
                                        "Rule3=profile=3; exe=doom.exe; off\n"
                                        "; not read: Rule3=profile=5; class=Broken\n");
    const test::Outcome listed = hx1ctl("rules");
    EXPECT_EQ(listed.exitCode, 0) << listed.out;
    EXPECT_NE(listed.out.find("class=Quake; title=~^E1M[0-9]$"), std::string::npos) << listed.out;
    EXPECT_TRUE(m_prompter.messages().empty());
}

// One refused rule. name becomes the test-name suffix, windowClass and title are typed into fields
// 1 and 3, and reason must appear in the editor's state text.
struct RefusedRule {
    const char* name;
    const char* windowClass;
    const char* title;
    bool regex;
    const char* reason;
};

class RefusedRules : public SwitchingDialog, public ::testing::WithParamInterface<RefusedRule> {};

// No watcher is needed, so the test runs without X. OK must leave the editor open with the reason.
// After Cancel, the list still holds only the two readable rules and no edit is recorded.
TEST_P(RefusedRules, StayInTheEditorWithTheReasonAndNothingIsAdded)
{
    start(false);
    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);
    CAutoSwitchRuleDlg* e = openEditor(*d, autoswitch_dlg::Add);
    ASSERT_NE(e, nullptr);
    Type(e->field(1), GetParam().windowClass);
    Type(e->field(3), GetParam().title);
    e->regexBox()->setChecked(GetParam().regex);
    Click(*e, autoswitch_dlg::Ok);
    // One pass of events lets OK's handling finish before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(e->stateText().startsWith("This rule cannot be kept"));
    EXPECT_TRUE(e->stateText().contains(GetParam().reason)) << e->stateText().toStdString();
    Click(*e, autoswitch_dlg::Cancel);
    ASSERT_TRUE(WaitFor([&] { return d->ruleEditor() == nullptr; }));
    EXPECT_EQ(d->ruleList()->itemCount(), 2);
    EXPECT_FALSE(d->editing().modified());
}

// A class of a single space gives nothing to match. "(E1" with the regex box checked is an
// unclosed group.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRules,
    ::testing::Values(RefusedRule{"NoMatcher", " ", "", false, "nothing to match"},
                      RefusedRule{"BadExpression", "", "(E1", true, "not valid"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(SwitchingDialog, ChangesMadeByHx1ctlMeanwhileAreShownMergedOrAskedAboutNeverLost)
{
    start(true);
    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);

    // No edits: the dialog shows the new rule at once.
    ASSERT_EQ(hx1ctl("rules add --class Quake 1").exitCode, 0);
    // With no local edits, hx1ctl's write reaches the dialog directly: 2 rows plus the new Quake
    // rule make 3.
    ASSERT_TRUE(WaitFor([&] { return d->ruleList()->itemCount() == 3; }))
        << Rows(*d).join(", ").toStdString();

    // Edits of another part: merged when the dialog saves.
    d->selectRow(0);
    // The local change is to the rule list and hx1ctl's is to the on/off switch. Since the parts
    // differ, Apply merges them without asking.
    Click(*d, autoswitch_dlg::Remove);
    ASSERT_EQ(hx1ctl("rules off").exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return d->editing().changedElsewhere(); }));
    EXPECT_TRUE(d->problemText().startsWith("The rules were changed by another program"))
        << d->problemText().toStdString();
    EXPECT_TRUE(d->onBox()->isChecked()); // shown as the user left it until the save
    // After Apply, the box follows the file (off), and the rows keep the local removal of Steam
    // plus hx1ctl's Quake rule. Quake was added with "1" and shows as Profile 1.
    Click(*d, autoswitch_dlg::Apply);
    EXPECT_FALSE(d->onBox()->isChecked());
    EXPECT_EQ(Rows(*d), (QStringList{"on|Profile 3|exe=doom.exe", "on|Profile 1|class=Quake"}));
    ASSERT_TRUE(WaitFor([&] { return !m_switching->enabled(); }));

    // Both changed the rule list: the user is asked; No shows the file's rules.
    d->selectRow(0);
    // Now both sides change the rule list: locally doom.exe is removed, and hx1ctl adds quake.exe.
    Click(*d, autoswitch_dlg::Remove);
    ASSERT_EQ(hx1ctl("rules add --exe quake.exe 2").exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return d->editing().changedElsewhere(); }));
    const std::string theirs = ReadText(settingsFile());
    // Answering No leaves the file exactly as hx1ctl wrote it. The dialog stays open, reloads the
    // file's three rules and drops the local edit.
    m_prompter.answerNext(false);
    Click(*d, autoswitch_dlg::Ok);
    ASSERT_EQ(m_prompter.questions().size(), 1u);
    EXPECT_TRUE(m_prompter.questions()[0].text.find("changed the same part") != std::string::npos);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(ReadText(settingsFile()), theirs);
    EXPECT_EQ(d->ruleList()->itemCount(), 3);
    EXPECT_FALSE(d->editing().modified());

    // Again, and Yes: the dialog's rules replace theirs.
    d->selectRow(2);
    // The file's rows are doom.exe, Quake and quake.exe. Locally quake.exe is removed, while
    // hx1ctl removes rule 1, doom.exe. Yes saves the dialog's list, so doom.exe survives and
    // quake.exe is gone.
    Click(*d, autoswitch_dlg::Remove);
    ASSERT_EQ(hx1ctl("rules remove 1").exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return d->editing().changedElsewhere(); }));
    m_prompter.answerNext(true);
    Click(*d, autoswitch_dlg::Ok);
    EXPECT_EQ(m_prompter.questions().size(), 2u);
    EXPECT_FALSE(d->isVisible());
    const test::Outcome listed = hx1ctl("rules");
    EXPECT_NE(listed.out.find("exe=doom.exe"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("quake.exe"), std::string::npos) << listed.out;
}

TEST_F(SwitchingDialog, ARuleBeingEditedStaysTheRuleItReplacesWhenHx1ctlReordersTheFile)
{
    start(false);
    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);
    d->selectRow(1);
    // The editor opens on doom.exe, row 1. Meanwhile hx1ctl moves that rule to the top of the
    // file.
    CAutoSwitchRuleDlg* e = openEditor(*d, autoswitch_dlg::Edit);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->field(2)->text(), "doom.exe");
    int told = 0;
    // Counts the file-change notices. The editor is the connection's context, so the connection
    // ends when the editor is deleted.
    QObject::connect(m_switching.get(), &AutoSwitching::rulesFileChanged, e, [&] { ++told; });
    ASSERT_EQ(hx1ctl("rules move 2 1").exitCode, 0);
    // The file watcher's news waits for the editor.
    const QStringList shown = Rows(*d);
    ASSERT_TRUE(WaitFor([&] { return told > 0; }));
    // Once the notice has arrived, the rows still show the old order because the editor is open.
    EXPECT_EQ(Rows(*d), shown);
    Type(e->field(2), "doom2.exe");
    Click(*e, autoswitch_dlg::Ok);
    ASSERT_TRUE(WaitFor([&] { return d->ruleEditor() == nullptr; }));
    // The edit replaced the row the editor was opened on, even though the file now lists doom.exe
    // first.
    EXPECT_EQ(Rows(*d), (QStringList{"on|Profile 2|class=Steam", "on|Profile 3|exe=doom2.exe"}));
    EXPECT_TRUE(d->editing().changedElsewhere());
    // Both changed the list: the user chooses; Yes keeps the edited rule.
    m_prompter.answerNext(true);
    // Yes writes the dialog's order, so the edited rule is Rule2 again.
    Click(*d, autoswitch_dlg::Ok);
    ASSERT_EQ(m_prompter.questions().size(), 1u);
    EXPECT_NE(ReadText(settingsFile()).find("Rule2=profile=3; exe=doom2.exe"), std::string::npos);
}

TEST_F(SwitchingDialog, CancelAsksBeforeDroppingEditsAndAClosedDialogKeepsNoPictures)
{
    start(false);
    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);
    // Changing the default is an edit, so Cancel asks. No keeps the dialog open; Yes closes it and
    // leaves the file untouched.
    d->defaultList()->setCurrentIndex(3);
    m_prompter.answerNext(false);
    Click(*d, autoswitch_dlg::Cancel);
    EXPECT_TRUE(d->isVisible());
    m_prompter.answerNext(true);
    Click(*d, autoswitch_dlg::Cancel);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(m_prompter.questions().size(), 2u);
    EXPECT_EQ(ReadText(settingsFile()), StoredRules);

    // Closed, the dialog keeps no pictures; opened again it shows them and the file's rules.
    const QSize whole(560, 420);
    // While the dialog is shown, each button face is the whole 560 by 420 picture. After closing
    // the face is released, so its size differs.
    EXPECT_NE(d->button(autoswitch_dlg::Ok)->surfaces().normal.size(), whole);
    ASSERT_EQ(openFromMenu144(), d);
    EXPECT_EQ(d->button(autoswitch_dlg::Ok)->surfaces().normal.size(), whole);
    // The hover face is decoded when the button first shows it.
    CPngButton* add = d->button(autoswitch_dlg::Add);
    // A synthetic enter event at local point (2, 2) makes the button show its hover face, which
    // loads it.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(add->mapToGlobal(QPoint(2, 2))));
    QCoreApplication::sendEvent(add, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(add->surfaces().hover.size(), whole);
    // The reopened dialog shows the file's default, index 0, not the cancelled 3.
    EXPECT_EQ(d->defaultList()->currentIndex(), 0);
}

TEST_F(SwitchingDialog, TheTrayItemTurnsSwitchingOffAndOnInStepWithHx1ctl)
{
    start(false);
    BCMenu tray;
    // The switching items go into a tray menu that already has an item, as the window's tray menu
    // does.
    tray.appendItem(32771, "Open");
    m_menu->appendItems(tray, true);
    // As the window's tray menu hands its commands over.
    QObject::connect(&tray, &BCMenu::commandChosen, m_menu.get(),
                     [&](int id) { m_menu->runCommand(id); });
    QAction* toggle = tray.itemByCommand(autoswitch_command::Toggle);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Switch profiles &automatically");
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_NE(tray.itemByCommand(autoswitch_command::Dialog), nullptr);

    // Triggering the item turns switching off and writes Enabled=0 at once. The check mark changes
    // only when refreshItems runs.
    toggle->trigger();
    EXPECT_FALSE(m_switching->enabled());
    EXPECT_NE(ReadText(settingsFile()).find("Enabled=0\n"), std::string::npos);
    m_menu->refreshItems(tray);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(toggle->isCheckable());

    // hx1ctl turns switching back on through the file. The switching notices the change, and a
    // refresh updates the check mark.
    ASSERT_EQ(hx1ctl("rules on").exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return m_switching->enabled(); }));
    m_menu->refreshItems(tray);
    EXPECT_TRUE(toggle->isChecked());
    // The bad line stays in the file through both writes.
    EXPECT_NE(ReadText(settingsFile()).find("profile=5; class=Broken"), std::string::npos);
}

TEST_F(SwitchingDialog, WithoutAWatcherTheDialogSaysSoOnceAndCannotPick)
{
    start(false);
    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->backendText().startsWith("No focus watcher is available here"))
        << d->backendText().toStdString();
    // The backend text carries the watcher's own problem, and the problem text does not repeat it.
    EXPECT_TRUE(d->backendText().contains(m_switching->watcherProblem()));
    EXPECT_FALSE(d->problemText().contains("watcher")) << d->problemText().toStdString();
    CAutoSwitchRuleDlg* e = openEditor(*d, autoswitch_dlg::Add);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->button(autoswitch_dlg::Pick)->isEnabled());
}

TEST_F(SwitchingDialog, PickAWindowFillsTheRuleFromTheNextFocusedWindowNotTheProgramsOwn)
{
    start(true);
    test::X11Session& x = *Servers->x;
    // The own window carries this process's pid; the others carry the pids of Xvfb and the window
    // manager. So only the first belongs to the program.
    const xcb_window_t own =
        x.createWindow("halvora-hx1", "halvora-hx1", "Halvora HX-1", ::getpid());
    const xcb_window_t game = x.createWindow("game", "Game", "Level 1", x.xvfbPid());
    const xcb_window_t other = x.createWindow("notes", "Notes", "plan.txt", x.wmPid());
    // Focus starts elsewhere, so the pick reacts to a focus change.
    ASSERT_TRUE(x.focus(other));

    CAutoSwitchDlg* d = openFromMenu144();
    ASSERT_NE(d, nullptr);
    CAutoSwitchRuleDlg* e = openEditor(*d, autoswitch_dlg::Add);
    ASSERT_NE(e, nullptr);
    // Index 1 shows as "Profile 2" in the final row.
    e->profileList()->setCurrentIndex(1);
    Click(*e, autoswitch_dlg::Pick);
    EXPECT_EQ(e->stateText(), "Now click into the window the rule is for.");
    // The program's own window comes first and is passed over.
    ASSERT_TRUE(x.focus(own));
    ASSERT_TRUE(x.focus(game));
    ASSERT_TRUE(WaitFor([&] { return !e->field(1)->text().isEmpty(); }));
    EXPECT_EQ(e->field(1)->text(), "Game");
    EXPECT_EQ(e->stateText(), "Filled from Level 1.");
    // A later focus changes nothing: the pick is over. The switcher decides on a window after
    // the picker has seen it.
    QStringList decided;
    // The first argument here is the window class ("Notes"). Once it arrives, the later focus has
    // been handled, so the unchanged field shows the pick is over.
    QObject::connect(m_switching.get(), &AutoSwitching::decided, e,
                     [&](const QString& window, const QString&) { decided << window; });
    ASSERT_TRUE(x.focus(other));
    ASSERT_TRUE(WaitFor([&] { return decided.contains("Notes"); }))
        << decided.join(", ").toStdString();
    EXPECT_EQ(e->field(1)->text(), "Game");

    Click(*e, autoswitch_dlg::Ok);
    ASSERT_TRUE(WaitFor([&] { return d->ruleEditor() == nullptr; }));
    EXPECT_EQ(Rows(*d).last(), "on|Profile 2|class=Game");
    // The windows live on the shared X session, so they are destroyed and flushed to keep them out
    // of later tests.
    xcb_destroy_window(x.c, own);
    xcb_destroy_window(x.c, game);
    xcb_destroy_window(x.c, other);
    xcb_flush(x.c);
}

} // namespace
} // namespace hx1::ui
