// The main window against the in-process keyboard emulator, headless.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "device/memory_map.h"
#include "lighting/key_button_map.h"
#include "macro/macro_record.h"
#include "profiles/profile_file.h"
#include "shell/colour.h"
#include "shell/companion.h"
#include "shell/settings.h"
#include "sim/in_process.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "support/same_picture.h"
#include "support/window_rig.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/bc_menu.h"
#include "ui/widgets/report_ctrl.h"
#include "ui/widgets/skin_color_button.h"
#include "window_fixture.h"
#include <QElapsedTimer>
#include <QThread>

namespace hx1::ui {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_main"));

// Runs the window thread's events until `done` holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int limitMs = 10000)
{
    return test::RunEventsUntil(done, limitMs);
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
// The mouse entering or leaving a key, as the window sees it.
void HoverOver(CPngButton* b, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(b->mapToGlobal(QPoint(2, 2))));
        QCoreApplication::sendEvent(b, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
    }
}

class MainWindowTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openWindow({.folderTag = "ui-main",
                                .eventPrefix = "Hx1UiTest",
                                .arrivalLimitMs = 10000,
                                .recordPrompts = true,
                                .urlOpener = &m_opener}));
    }

    /// The whole window once no device work runs and the busy picture beside Apply has caught
    /// up with that: the picture appears and goes 100 ms after the work's start and end.
    QImage settledPicture()
    {
        EXPECT_TRUE(WaitFor([&] { return test::WindowSettled(*m_window); }, 20000));
        return m_window->grab().toImage();
    }

    RecordingOpener m_opener;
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
    EXPECT_EQ(m_prompter.messages().size(), 1u) << ::testing::PrintToString(m_prompter.messages());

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

// Backup from the window's menu, as a user picks it: the save dialog offers the profile file
// and the whole configuration as text, each saying what it holds; the text file gets the
// lighting and report rate a profile file leaves out.
TEST_F(MainWindowTest, BackupOffersTheWholeConfigurationAsTextBesideTheProfileFile)
{
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    // Something a profile file does not hold: profile 1's report rate.
    session::Intent rate = session::MakeIntent(session::Intent::Kind::Lighting);
    rate.lighting = session::MakeChange(session::LightingChange::Kind::ReportRate, 2);
    ASSERT_TRUE(m_window->session()->send(std::move(rate)) != 0);
    ASSERT_TRUE(WaitFor([&] { return m_window->idle(); }));

    const struct Row {
        int filter;        // position in the dialog's file types
        const char* name;  // typed without a suffix
        const char* saved; // the file written
    } rows[] = {{0, "keys", "keys.orv"}, {1, "whole", "whole.toml"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.saved);
        QStringList offered;
        bool chose = false;
        bool saved = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<BCMenu*>(QApplication::activePopupWidget());
                menu && !chose) {
                chose = true;
                menu->setActiveAction(menu->itemByCommand(command::Backup));
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (!dialog || !dialog->isVisible() || saved)
                    continue;
                saved = true;
                offered = dialog->nameFilters();
                // The file type as a user picks it: the type list, then the name.
                auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
                ASSERT_NE(types, nullptr);
                types->setFocus();
                for (int i = 0; i < row.filter; ++i)
                    QTest::keyClick(types, Qt::Key_Down);
                dialog->selectFile(QString::fromStdString((m_folder / row.name).string()));
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        poll.start();
        m_window->button(control::Menu)->click();
        poll.stop();
        ASSERT_TRUE(saved);
        ASSERT_EQ(offered.size(), 2);
        EXPECT_TRUE(offered[0].contains("keys of all three profiles and macros"))
            << offered[0].toStdString();
        EXPECT_TRUE(offered[1].contains("lighting, painted keys, colour sets and report rate"))
            << offered[1].toStdString();
        ASSERT_TRUE(WaitFor([&] { return m_window->idle(); }));
        EXPECT_TRUE(std::filesystem::exists(m_folder / row.saved));
    }
    std::ifstream in(m_folder / "whole.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[profile.1.lighting]"), std::string::npos) << text;
    EXPECT_NE(text.find("report_rate = 2"), std::string::npos) << text;
    EXPECT_NE(text.find("[profile.1.keys]"), std::string::npos) << text;
    ProfileImage image;
    EXPECT_TRUE(LoadProfileFile(m_folder / "keys.orv", image));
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
    // Turning the view on settles unapplied changes on the worker first.
    ASSERT_TRUE(
        WaitFor([&] { return m_window->mirror()->lightingView.load() && m_window->idle(); }));
    EXPECT_TRUE(m_window->panelControl(panel::EffectList)->isVisible());
    const int before = m_window->previewTicks();
    ASSERT_TRUE(WaitFor([&] { return m_window->previewTicks() >= before + 3; }));
    EXPECT_TRUE(
        m_window->grab().save(QString::fromStdString((out / "main_window_lighting.png").string())));
    emit deng->clicked(panel::DengSwitch);
    EXPECT_FALSE(m_window->mirror()->lightingView.load());
    EXPECT_FALSE(m_window->panelControl(panel::EffectList)->isVisible());
}

TEST_F(MainWindowTest, PreviewTicksOnlyWhileTheWindowIsShown)
{
    m_window->onCommand(command::Open);
    auto* deng = qobject_cast<PictureLabel*>(m_window->panelControl(panel::DengSwitch));
    ASSERT_TRUE(deng);
    emit deng->clicked(panel::DengSwitch);
    // Turning the view on settles unapplied changes on the worker first.
    ASSERT_TRUE(
        WaitFor([&] { return m_window->mirror()->lightingView.load() && m_window->idle(); }));
    const int shown = m_window->previewTicks();
    ASSERT_TRUE(WaitFor([&] { return m_window->previewTicks() >= shown + 2; }));

    // Hidden in the tray: no frame is drawn, not even by the tick already due, which would
    // light keys that no later tick clears.
    m_window->hide();
    const int hidden = m_window->previewTicks();
    WaitFor([] { return false; }, 400);
    EXPECT_EQ(m_window->previewTicks(), hidden);

    m_window->onCommand(command::Open);
    EXPECT_TRUE(WaitFor([&] { return m_window->previewTicks() >= hidden + 2; }));
}

// Hidden in the tray the window drops its state pictures: every button holds a placeholder;
// hidden and shown again at once it keeps them; shown after a while it gets them back, also
// those chosen while it was hidden (the flip indicator's arrow face), and draws as before.
TEST_F(MainWindowTest, HiddenWindowDropsItsPicturesAndShowsThemAgain)
{
    // The shown window keeps the whole pictures here; the next test has them cut.
    m_context->pictureCutMs = 600000;
    ASSERT_FALSE(m_window->isVisible());
    CPngButton* key = m_window->button(1058); // A
    CPngButton* flip = m_window->button(control::FlipIndicator);
    ASSERT_TRUE(key && flip);
    const QSize whole = m_window->size();
    EXPECT_NE(key->surfaces().normal.size(), whole);
    EXPECT_NE(key->surfaces().hover.size(), whole);

    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    EXPECT_EQ(key->surfaces().normal.size(), whole);
    EXPECT_EQ(flip->surfaces().normal, key->surfaces().normal);
    const QImage shown = settledPicture();
    // The hover face is decoded when the key first shows it, once for all keys.
    EXPECT_NE(key->surfaces().hover.size(), whole);
    // What the window shows at the key's place is drawn at once, not when the next paint
    // request of the window comes.
    const auto hoverOver = [&](CPngButton* b, bool in) {
        HoverOver(b, in);
        m_window->grab(b->geometry());
    };
    hoverOver(key, true);
    EXPECT_EQ(key->surfaces().hover.size(), whole);
    // The key's place only: the busy bar beside Apply comes and goes with the device work.
    const QImage hovered = m_window->grab(key->geometry()).toImage();
    EXPECT_NE(hovered, shown.copy(key->geometry()));
    hoverOver(key, false);
    CPngButton* other = m_window->button(1075); // B
    ASSERT_TRUE(other);
    hoverOver(other, true);
    EXPECT_EQ(other->surfaces().hover, key->surfaces().hover);
    hoverOver(other, false);
    const qint64 hover = key->surfaces().hover.cacheKey();
    m_window->hide();
    m_window->onCommand(command::Open);
    EXPECT_EQ(key->surfaces().hover.cacheKey(), hover);

    // Flipped while hidden: the indicator is given the arrow picture's placeholder. The
    // pictures go once the window has stayed hidden a moment.
    m_window->hide();
    EXPECT_TRUE(WaitFor([&] { return key->surfaces().normal.size() != whole; }, 10000));
    m_window->onCommand(control::Flip2);
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    EXPECT_EQ(flip->surfaces().normal.size(), whole);
    EXPECT_NE(flip->surfaces().normal, key->surfaces().normal);
    m_window->onCommand(control::Flip1);
    EXPECT_EQ(flip->surfaces().normal, key->surfaces().normal);
    EXPECT_TRUE(test::SamePicture(settledPicture(), shown, "shown again after the flip"));
    // A face never decoded before the window hid is decoded when shown after it.
    CPngButton* third = m_window->button(1073); // C
    ASSERT_TRUE(third);
    EXPECT_NE(third->surfaces().hover.size(), whole);
    hoverOver(key, true);
    EXPECT_EQ(m_window->grab(key->geometry()).toImage(), hovered);
    hoverOver(key, false);
    hoverOver(third, true);
    EXPECT_EQ(third->surfaces().hover.size(), whole);
    hoverOver(third, false);
    EXPECT_TRUE(test::SamePicture(settledPicture(), shown, "after the hovers"));
}

// Shown, the window keeps of each picture only the buttons' own areas once a moment has passed:
// no face larger than its button, no background; it draws the same, also a hover face decoded
// after the cut, a key moved after it, and after hiding and showing again.
TEST_F(MainWindowTest, ShownWindowKeepsOnlyTheButtonsAreasOfItsPictures)
{
    m_context->pictureCutMs = 50;
    const QSize whole = m_window->size();
    const auto largestFace = [&] {
        qint64 largest = 0;
        for (CPngButton* b : m_window->findChildren<CPngButton*>()) {
            if (b->window() != m_window.get())
                continue;
            const ButtonSurfaces& s = b->surfaces();
            for (const QImage* face : {&s.normal, &s.hover, &s.pressed, &s.disabled, &s.checked})
                largest = std::max(largest, qint64(face->width()) * face->height());
        }
        return largest;
    };
    const auto cut = [&] {
        return m_window->background().isNull() &&
               largestFace() < qint64(whole.width()) * whole.height();
    };
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    // The start-up's device work done: the profile's name in its button, the busy bar gone.
    ASSERT_TRUE(
        WaitFor([&] { return !m_window->profileFileButton()->caption().isEmpty(); }, 20000));
    const QImage shown = settledPicture();
    ASSERT_TRUE(WaitFor(cut, 10000));
    for (CPngButton* b : m_window->findChildren<CPngButton*>()) {
        if (b->window() != m_window.get())
            continue;
        const ButtonSurfaces& s = b->surfaces();
        for (const QImage* face : {&s.normal, &s.hover, &s.pressed, &s.disabled, &s.checked})
            if (face->size() != QSize(1, 1)) { // a placeholder of a face not decoded yet
                EXPECT_LE(qint64(face->width()) * face->height(), qint64(b->width()) * b->height())
                    << b->controlId();
            }
    }
    // The background is decoded again for the grab and goes again.
    EXPECT_TRUE(test::SamePicture(settledPicture(), shown, "cut"));
    EXPECT_TRUE(WaitFor(cut, 10000));

    CPngButton* key = m_window->button(1058); // A
    ASSERT_TRUE(key);
    const auto hoverOver = HoverOver;
    hoverOver(key, true);
    const QImage hovered = key->grab().toImage();
    EXPECT_NE(hovered, shown.copy(key->geometry()));
    ASSERT_TRUE(WaitFor(cut, 10000));
    EXPECT_EQ(key->grab().toImage(), hovered);
    EXPECT_EQ(key->surfaces().hover.size(), key->size());
    hoverOver(key, false);

    // A key moved after its cut shows its new place of the pictures, as one never cut does.
    CPngButton* other = m_window->button(1075); // B
    ASSERT_TRUE(other);
    const QPoint from = key->sourcePoint();
    key->setSourcePoint(other->sourcePoint());
    EXPECT_EQ(key->grab().toImage(), other->grab().toImage());
    key->setSourcePoint(from);
    EXPECT_TRUE(WaitFor(cut, 10000));

    m_window->hide();
    m_window->onCommand(command::Open);
    EXPECT_TRUE(test::SamePicture(settledPicture(), shown, "shown again at once"));
    m_window->hide();
    ASSERT_TRUE(WaitFor([&] { return key->surfaces().normal.size() == QSize(1, 1); }, 10000));
    m_window->onCommand(command::Open);
    EXPECT_TRUE(test::SamePicture(settledPicture(), shown, "shown again later"));
    EXPECT_TRUE(WaitFor(cut, 10000));
    EXPECT_TRUE(test::SamePicture(settledPicture(), shown, "cut again"));
}

TEST_F(MainWindowTest, CommandFirmwareUpdateOpensTheUpdateDialogWhoseBackupWritesAProfileFile)
{
    const std::filesystem::path backup = m_folder / "before-update.orv";
    bool wasOpen = false;
    QString shownPath = "not read";
    QTimer::singleShot(0, m_window.get(), [&] {
        COrvane_DlgUpdate* dialog = m_window->updateDialog();
        ASSERT_TRUE(dialog);
        wasOpen = dialog->isVisible();
        shownPath = dialog->pathText();
        dialog->setBackupChooser([&](const QString&) { return QString::fromStdString(backup); });
        dialog->button(update_control::Backup)->click();
        dialog->button(update_control::Cancel)->click();
    });
    m_window->onCommand(command::FirmwareUpdate);
    EXPECT_TRUE(wasOpen);
    EXPECT_TRUE(shownPath.isEmpty());
    EXPECT_FALSE(m_window->updateDialog()->isVisible());
    // The backup runs on the session's worker; the updater tells its outcome once it is done.
    EXPECT_TRUE(WaitFor([&] { return m_window->idle() && !m_prompter.messages().empty(); }));
    EXPECT_EQ(m_prompter.messages(), std::vector<std::string>{"备份成功!"});
    EXPECT_GT(ValidateProfileFile(backup, m_prompter, m_window->texts()), 0);
}

// Rows of `area` in `face` that are not one colour (skin lettering left in the area).
int MixedRows(const QImage& face, const QRect& area)
{
    int mixed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left() + 1; x <= area.right(); ++x)
            if (face.pixel(x, y) != face.pixel(area.left(), y)) {
                ++mixed;
                break;
            }
    return mixed;
}

TEST_F(MainWindowTest, ProfileFileButtonShowsTheCheckedProfileInPlaceOfTheSkinWord)
{
    CProfileFileButton* b = m_window->profileFileButton();
    ASSERT_TRUE(b);
    // Its faces are cut from the pictures, which the window decodes when it is first shown.
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !b->caption().isEmpty(); }));
    BCMenu* menu = m_window->profileMenu();
    ASSERT_TRUE(menu);
    QString checked;
    for (int i = 0; i < menu->itemCount(); ++i)
        if (menu->itemAt(i) && menu->itemAt(i)->isChecked())
            checked = menu->itemAt(i)->text();
    EXPECT_EQ(b->caption(), checked);
    EXPECT_EQ(b->caption(), "$Profile0"); // the factory keyboard's active profile is 0
    EXPECT_EQ(b->toolTip(),
              QString::fromStdString(m_window->texts().text("PROFILE_TIP")) + checked);
    // Nothing is drawn centred over the folder symbol.
    EXPECT_TRUE(b->text().isEmpty());
    // The skin's own word is gone from every face where the caption goes; the symbol stays.
    const ButtonSurfaces& s = b->surfaces();
    for (const QImage* face : {&s.normal, &s.hover, &s.pressed, &s.disabled, &s.checked}) {
        ASSERT_FALSE(face->isNull());
        EXPECT_EQ(face->size(), b->size());
        EXPECT_EQ(MixedRows(*face, b->captionRect()), 0);
        EXPECT_GT(MixedRows(*face, QRect(8, 8, 20, b->height() - 16)), 0);
    }
}

TEST_F(MainWindowTest, ColourNumbersShowTheColourWithTheColourControls)
{
    struct Row {
        int effect;
        bool shown;
    };
    const Row rows[] = {{1, true},   {4, false},  {6, true},   {11, false}, {16, true},
                        {17, false}, {18, false}, {19, false}, {20, true},  {0, false}};
    for (const Row& row : rows)
        EXPECT_EQ(COrvaneDlg::ColourNumbersVisible(row.effect), row.shown) << row.effect;

    auto* deng = qobject_cast<PictureLabel*>(m_window->panelControl(panel::DengSwitch));
    ASSERT_TRUE(deng);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_window->numberBox(i)->isVisibleTo(m_window.get()));
    emit deng->clicked(panel::DengSwitch);
    // Turning the view on settles unapplied changes on the worker first.
    ASSERT_TRUE(
        WaitFor([&] { return m_window->mirror()->lightingView.load() && m_window->idle(); }));
    const int effect = m_window->lighting()->effect();
    ASSERT_TRUE(COrvaneDlg::ColourNumbersVisible(effect)) << effect;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_window->numberBox(i)->isVisibleTo(m_window.get()));

    auto* single =
        qobject_cast<CSkinColorButton*>(m_window->panelControl(panel::SingleColourButton));
    ASSERT_TRUE(single);
    emit single->colourChosen(panel::SingleColourButton, ColourFromRgb(255, 128, 0));
    EXPECT_EQ(m_window->numberBox(0)->text(), "255");
    EXPECT_EQ(m_window->numberBox(1)->text(), "128");
    EXPECT_EQ(m_window->numberBox(2)->text(), "0");
    // A typed value of 256 or more reads 255.
    m_window->numberBox(1)->setText("300");
    EXPECT_EQ(m_window->numberBox(1)->text(), "255");

    emit deng->clicked(panel::DengSwitch);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_window->numberBox(i)->isVisibleTo(m_window.get()));
}

// The mean grey of an image, or of the button's own area of a face.
double MeanGray(const QImage& image, QRect area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / double(area.width() * area.height());
}

// What a button shows while disabled, against its normal face.
void ExpectDimmedWhenDisabled(CPngButton& b, int index)
{
    const bool enabled = b.isEnabled();
    b.setEnabled(false);
    const QImage shown = b.grab().toImage();
    b.setEnabled(enabled);
    // A face cut to the button's own area lies at its offset.
    const QRect own(b.sourcePoint() - QPoint(1, 1) - b.surfaces().normal.offset(), b.size());
    EXPECT_LT(MeanGray(shown, shown.rect()), MeanGray(b.surfaces().normal, own)) << index;
}

TEST_F(MainWindowTest, DisabledKeysAreDimmedAndIndicatorsShowTheirState)
{
    // Shown: hidden in the tray the window holds no pictures (the next test).
    m_window->onCommand(command::Open);
    ASSERT_TRUE(m_window->isVisible());
    // G6-G9 take no clicks and look dimmed; G1-G5 are ordinary keys.
    for (int j = 0; j < 9; ++j) {
        CPngButton* g = m_window->button(GKeyControls[static_cast<size_t>(j)]);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->isEnabled(), j < 5) << j;
        ExpectDimmedWhenDisabled(*g, j);
    }
    // Flip 0: F1-F4 on, D1-D6 off and dimmed; the flip indicator shows its face undimmed.
    CPngButton* flip = m_window->button(control::FlipIndicator);
    ASSERT_TRUE(flip);
    EXPECT_FALSE(flip->isEnabled());
    EXPECT_EQ(flip->surfaces().disabled, flip->surfaces().normal);
    EXPECT_FALSE(flip->surfaces().disabledShade.isValid());
    const QImage unflipped = flip->surfaces().normal;
    for (int d = 0; d < 6; ++d)
        EXPECT_FALSE(m_window->button(control::FirstD + d)->isEnabled()) << d;
    EXPECT_TRUE(m_window->button(1010)->isEnabled());
    m_window->onCommand(control::Flip2);
    for (int d = 0; d < 6; ++d)
        EXPECT_TRUE(m_window->button(control::FirstD + d)->isEnabled()) << d;
    for (int id = 1010; id <= 1013; ++id)
        EXPECT_FALSE(m_window->button(id)->isEnabled()) << id;
    EXPECT_EQ(flip->surfaces().disabled, flip->surfaces().normal);
    EXPECT_NE(flip->surfaces().normal, unflipped);
    m_window->onCommand(control::Flip1);
    EXPECT_EQ(flip->surfaces().normal, unflipped);
    EXPECT_TRUE(m_window->button(1010)->isEnabled());

    // The lock indicators stay as they are; the page indicator lights on page B, and the G
    // keys take the page's labels.
    CPngButton* caps = m_window->button(control::LockCaps);
    CPngButton* ab = m_window->button(control::LockAB);
    ASSERT_TRUE(caps && ab);
    EXPECT_EQ(ab->surfaces().disabled, caps->surfaces().disabled);
    m_window->relabelGKeys(1);
    ASSERT_TRUE(WaitFor([&] { return m_window->button(GKeyControls[0])->text() == "B1"; }));
    EXPECT_TRUE(m_window->button(GKeyControls[5])->text().isEmpty());
    EXPECT_NE(ab->surfaces().disabled, caps->surfaces().disabled);
    // Lit, it shows the hover picture (the unlit indicators' checked face, decoded only when
    // one shows it).
    EXPECT_EQ(
        ab->surfaces().disabled,
        LoadStateSurface(m_window->skinPath("main_over.jpg"), m_window->size()).value_or(QImage()));
    m_window->relabelGKeys(0);
    ASSERT_TRUE(WaitFor([&] { return m_window->button(GKeyControls[0])->text() == "A1"; }));
    EXPECT_EQ(ab->surfaces().disabled, caps->surfaces().disabled);
}

TEST_F(MainWindowTest, KeyClickOpensTheKeySettingsDialogBesideTheKey)
{
    m_window->onCommand(command::Open);
    struct Seen {
        bool open = false;
        uint16_t entryCode = 0;
        bool macro = true;
        size_t profile = 9;
    };
    // Closes the dialog as the user would: OK or Cancel.
    auto runAndClose = [&](int buttonId, bool ok) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            Orvane_DlgComposite* dialog = Orvane_DlgComposite::openDialog();
            if (!dialog)
                return;
            seen.open = dialog->isVisible();
            seen.entryCode = dialog->session().target().entryCode;
            seen.macro = dialog->session().target().macroEditMode;
            seen.profile = dialog->session().target().profile;
            if (ok)
                dialog->onOk();
            else
                dialog->onCancel();
        });
        m_window->button(buttonId)->click();
        return seen;
    };
    ASSERT_FALSE(m_window->mirror()->lightingView.load());
    const Seen cancelled = runAndClose(1058, false); // A
    EXPECT_TRUE(cancelled.open);
    EXPECT_EQ(cancelled.entryCode, 0x1E);
    EXPECT_FALSE(cancelled.macro);
    EXPECT_EQ(cancelled.profile, static_cast<size_t>(m_window->mirror()->currentProfile.load()));
    EXPECT_EQ(Orvane_DlgComposite::openDialog(), nullptr);
    EXPECT_FALSE(m_window->profiles()->modified());

    const Seen macro = runAndClose(control::Macro, false);
    EXPECT_EQ(macro.entryCode, 0x108);
    EXPECT_TRUE(macro.macro);

    // OK stores into the image: the window's modified flag enables Apply.
    const Seen accepted = runAndClose(1058, true);
    EXPECT_TRUE(accepted.open);
    EXPECT_TRUE(m_window->profiles()->modified());
    EXPECT_TRUE(WaitFor([&] { return m_window->button(control::Apply)->isEnabled(); }));
}

TEST_F(MainWindowTest, ExitWhileTheKeySettingsDialogIsOpenCancelsIt)
{
    bool wasOpen = false;
    QTimer::singleShot(0, [&] {
        wasOpen = Orvane_DlgComposite::openDialog() != nullptr;
        m_window->dispatchMessage(window_message::Kill, window_tag::Kill, 0);
    });
    m_window->button(1058)->click();
    EXPECT_TRUE(wasOpen);
    EXPECT_EQ(Orvane_DlgComposite::openDialog(), nullptr);
    EXPECT_TRUE(m_window->exited());
    EXPECT_FALSE(m_window->profiles()->modified());
}

TEST_F(MainWindowTest, TrayDoubleClickShowsTheProfileMenuNotTheWindow)
{
    ASSERT_TRUE(WaitFor([&] { return m_window->profileMenu() != nullptr; }));
    BCMenu* menu = m_window->profileMenu();
    EXPECT_EQ(m_window->dispatchMessage(tray::CallbackMessage, 141, tray::LeftDoubleClick), 0);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(m_window->dispatchMessage(tray::CallbackMessage, tray::IconId, tray::LeftDoubleClick),
              1);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(m_window->isVisible());
    menu->close();
}

// --- Profile switches through the window's worker ------------------------------------------

class MainWindowSwitchTest : public MainWindowTest {
protected:
    bool Idle()
    {
        return WaitFor([&] { return m_window->idle(); }, 30000);
    }
};

TEST_F(MainWindowSwitchTest, YesAppliesOnTheWorkerBeforeTheButtonSwitches)
{
    ASSERT_EQ(KeyboardActive(), 0);
    const std::vector<uint8_t> factory0 = KeyboardTable(0);
    const std::vector<uint8_t> factory2 = KeyboardTable(2);
    DisableKeyAThroughTheWindow();
    m_prompter.answerNext(true);

    m_window->onCommand(control::Profile1 + 2);
    ASSERT_TRUE(Idle());

    ASSERT_EQ(m_prompter.questions().size(), 1u);
    EXPECT_NE(KeyboardTable(0), factory0); // the edit went to the old profile
    EXPECT_EQ(KeyboardTable(2), factory2);
    EXPECT_EQ(KeyboardActive(), 2);
    EXPECT_FALSE(m_window->profiles()->modified());
    EXPECT_EQ(m_window->mirror()->currentProfile.load(), 2);
    EXPECT_TRUE(m_window->button(control::Profile1 + 2)->isCheckedState());
}

TEST_F(MainWindowSwitchTest, YesWhoseApplyFailsLeavesTheProfileAndTellsTheUser)
{
    const std::vector<uint8_t> factory0 = KeyboardTable(0);
    DisableKeyAThroughTheWindow();
    m_prompter.answerNext(true);
    sim::Faults faults;
    faults.failStatus = 1000;
    m_keyboard.emulator().setFaults(faults);

    m_window->onCommand(control::Profile1 + 1);
    ASSERT_TRUE(Idle());
    m_keyboard.emulator().setFaults({});

    EXPECT_EQ(KeyboardActive(), 0);
    EXPECT_TRUE(m_window->profiles()->modified());
    EXPECT_EQ(m_window->mirror()->currentProfile.load(), 0);
    // One failure, one box: the write's, which says that nothing was switched; no second
    // "not switched" after it.
    ASSERT_EQ(m_prompter.messages().size(), 1u);
    EXPECT_NE(m_prompter.messages().back(), m_window->texts().text("PROFILE_SWITCH_NOT_APPLIED"));
    // The edit is still in the group the key view shows, and Apply now writes it there.
    m_window->onCommand(control::Apply);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(m_window->profiles()->modified());
    EXPECT_NE(KeyboardTable(0), factory0);
}

TEST_F(MainWindowSwitchTest, MenuSwitchMovesTheKeyViewAndTheKeySettingsToTheNewProfile)
{
    ASSERT_TRUE(WaitFor([&] { return m_window->profileMenu() != nullptr; }));
    const std::vector<uint8_t> factory1 = KeyboardTable(1);
    emit m_window->profileMenu()->commandChosen(profile_menu::FirstProfileItem + 1);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_EQ(m_window->mirror()->currentProfile.load(), 1);

    // An edit now lands in profile 1's group, the group Apply writes.
    size_t editedProfile = 9;
    m_window->setKeySettingsRunner([&](const KeySettingsRequest& request) {
        editedProfile = request.profile;
        std::lock_guard<ImageLock> lock(*request.imageLock);
        request.image->body.group(request.profile)[request.entryCode] = {kind::Disabled, 0, 0, 0,
                                                                         0};
        return true;
    });
    ASSERT_EQ(m_window->openKeySettings(1058), 1);
    EXPECT_EQ(editedProfile, 1u);
    m_window->onCommand(control::Apply);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(m_window->profiles()->modified());
    EXPECT_NE(KeyboardTable(1), factory1);
}

TEST_F(MainWindowSwitchTest, ABusyWindowQueuesTheSwitchBehindTheApply)
{
    const std::vector<uint8_t> factory0 = KeyboardTable(0);
    DisableKeyAThroughTheWindow();
    m_window->onCommand(control::Apply);
    ASSERT_TRUE(m_window->isBusy());
    m_window->onCommand(control::Profile1 + 1); // pressed while the Apply runs
    ASSERT_TRUE(Idle());
    EXPECT_EQ(KeyboardActive(), 1);
    EXPECT_NE(KeyboardTable(0), factory0);
    EXPECT_TRUE(m_prompter.questions().empty()); // applied before the switch asked anything
    EXPECT_EQ(m_window->mirror()->currentProfile.load(), 1);
}

TEST_F(MainWindowSwitchTest, RestoreAndBackupFailuresAreTold)
{
    // A restore the keyboard refuses: the flag stays set and the user hears of it.
    ProfileImage file;
    CreateDefaultImage(file);
    file.body.group(1)[0x1E] = {kind::Disabled, 0, 0, 0, 0};
    const std::filesystem::path path = m_folder / "saved.orv";
    ASSERT_TRUE(WriteProfileFile(path, file));
    sim::Faults faults;
    faults.failStatus = 1000;
    m_keyboard.emulator().setFaults(faults);
    m_window->restoreFrom(path.string());
    ASSERT_TRUE(Idle());
    m_keyboard.emulator().setFaults({});
    EXPECT_TRUE(m_window->profiles()->modified());
    ASSERT_FALSE(m_prompter.messages().empty());
    const size_t told = m_prompter.messages().size();

    // A backup that cannot be written names its file.
    const std::string missing = (m_folder / "no such folder" / "b.orv").string();
    EXPECT_FALSE(m_window->backupTo(missing));
    ASSERT_EQ(m_prompter.messages().size(), told + 1);
    EXPECT_NE(m_prompter.messages().back().find(missing), std::string::npos)
        << m_prompter.messages().back();
    EXPECT_TRUE(m_window->backupTo((m_folder / "b.orv").string()));
    EXPECT_EQ(m_prompter.messages().size(), told + 1);
}

TEST(MainWindowStart, SeedsTheColourFilesIntoAStoreFolderThatAlreadyExists)
{
    char name[] = "/tmp/hx1-ui-seed-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path folder = name;
    sim::InProcessKeyboard keyboard;
    test::RecordingPrompter prompter;
    RecordingOpener opener;
    AppContext context(ProgramPaths::ForExecutableFolder(HX1_PROGRAM_DIR),
                       UserPaths::ForFolders(folder / "data", folder / "config"));
    context.prompter = &prompter;
    context.urlOpener = &opener;
    context.sharedEventPrefix = "Hx1UiSeed_" + std::to_string(::getpid()) + "_";
    context.autoOpenDone = true;
    // The store exists (made by an earlier run or another part of the program); one file is
    // the user's own.
    std::filesystem::create_directories(context.user.profileStore());
    const std::filesystem::path own = context.user.userColourPrefix().string() + "1.userd";
    {
        std::ofstream(own) << "[MODENAME]\n0=Mine\n";
    }
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string factory = read(context.program.colourTemplatePrefix().string() + "3.userd");
    ASSERT_FALSE(factory.empty());
    {
        COrvaneDlg window(context, keyboard.library());
        ASSERT_TRUE(window.initialise());
        EXPECT_EQ(read(context.user.userColourPrefix().string() + "0.userd"), factory);
        EXPECT_EQ(read(context.user.userColourPrefix().string() + "2.userd"), factory);
        EXPECT_EQ(read(own), "[MODENAME]\n0=Mine\n");
        WaitFor([&] { return window.windowReady() && window.idle(); });
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace hx1::ui

// --- Profile dialog ----------------------------------------------------------------------

namespace hx1::ui {
namespace {

class ProfileDialogTest : public MainWindowTest {
protected:
    int KeyboardActive()
    {
        return m_keyboard.emulator().readArea(
            sim::Area::SettingsBlock)[settings_block::ActiveProfile];
    }
    std::string Setting(const char* key)
    {
        return UserSettings::InConfigFolder(m_folder / "config")
            .readString(UserSettings::ProfilesSection, key, "<missing>");
    }
    /// Clicks button 1005 and runs `inside` once the dialog is up; returns when it closed.
    void RunDialog(const std::function<void(COrvane_DlgProfile&)>& inside)
    {
        COrvane_DlgProfile* dialog = m_window->profileDialog();
        ASSERT_TRUE(dialog);
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            inside(*dialog);
            // A failed expectation must not leave the modal loop running.
            if (dialog->isVisible())
                dialog->onCancel();
        });
        m_window->button(control::Profiles)->click();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(m_window->profileDialogOpen());
    }
};

TEST_F(ProfileDialogTest, ButtonOpensTheListAndAddLoadDeleteApplyReachSettingsAndKeyboard)
{
    m_window->onCommand(command::Open);
    ASSERT_EQ(KeyboardActive(), 0);
    const std::filesystem::path store = m_folder / "data" / "Halvora HX-1";
    std::vector<ProfileFileRequest> requests;
    std::vector<QString> answers = {QString::fromStdString((m_folder / "new.orv").string()),
                                    QString::fromStdString((m_folder / "loaded.orv").string())};
    m_window->profileDialog()->setFileChooser([&](QWidget*, const ProfileFileRequest& request) {
        requests.push_back(request);
        const QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });

    RunDialog([&](COrvane_DlgProfile& dialog) {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(m_window->profileDialogOpen());
        CReportCtrl* list = dialog.listControl();
        CPngButton* apply = dialog.button(profile_dlg::Apply);
        ASSERT_TRUE(list && apply);
        ASSERT_EQ(list->columnCount(), 3);
        EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("激活"));
        EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("名称"));
        EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("路径"));
        EXPECT_EQ(list->columnWidth(0), 60);
        EXPECT_EQ(list->columnWidth(1), 120);
        ASSERT_EQ(list->itemCount(), 3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(list->itemText(r, 1), "$Profile0") << r;
            EXPECT_EQ(list->itemText(r, 2), QString::fromStdString(store.string() + "/")) << r;
            EXPECT_EQ(list->itemState(r, CReportCtrl::StateChecked) != 0, r == 0) << r;
        }
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_FALSE(m_window->profileDialogModified());

        // The user checks profile 3: the only check, and Apply can be pressed.
        list->setItemState(2, CReportCtrl::StateChecked, CReportCtrl::StateChecked);
        EXPECT_EQ(list->findFirstItem(CReportCtrl::StateChecked), 2);
        EXPECT_TRUE(apply->isEnabled());
        EXPECT_TRUE(m_window->profileDialogModified());

        dialog.button(profile_dlg::Add)->click();
        dialog.button(profile_dlg::Load)->click();
        ASSERT_EQ(list->itemCount(), 5);
        EXPECT_EQ(list->itemText(3, 1), "new");
        EXPECT_EQ(list->itemText(4, 1), "loaded");
        EXPECT_EQ(list->itemText(4, 2), QString::fromStdString(m_folder.string() + "/"));
        EXPECT_TRUE(std::filesystem::exists(m_folder / "new.orv"));
        // Nothing selected: Delete does nothing.
        dialog.button(profile_dlg::Delete)->click();
        EXPECT_EQ(list->itemCount(), 5);
        list->setItemState(3, CReportCtrl::StateSelected, CReportCtrl::StateSelected);
        dialog.button(profile_dlg::Delete)->click();
        ASSERT_EQ(list->itemCount(), 4);
        EXPECT_EQ(list->itemText(3, 1), "loaded");

        const std::filesystem::path out =
            std::filesystem::path(HX1_PROGRAM_DIR) / ".." / ".." / "tests" / "output";
        std::filesystem::create_directories(out);
        EXPECT_TRUE(
            dialog.grab().save(QString::fromStdString((out / "profile_dialog.png").string())));

        apply->click();
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_TRUE(WaitFor([&] { return !m_window->isBusy(); }));
        EXPECT_EQ(KeyboardActive(), 2);
        EXPECT_EQ(Setting("PROFILE00"), "4");
        EXPECT_EQ(Setting("PROFILE04"), (m_folder / "loaded.orv").string());
        EXPECT_TRUE(dialog.isVisible());

        // F1 opens the help; Esc closes as Cancel.
        QTest::keyClick(&dialog, Qt::Key_F1);
        EXPECT_EQ(m_opener.urls.size(), 1u);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    });

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].proposed,
              QString::fromStdString((store / m_window->texts().text("PROFILE_NEW")).string()));
    EXPECT_FALSE(requests[1].save);
    EXPECT_EQ(requests[1].proposed, QString::fromStdString((store / "*.orv").string()));
    // The menu and the profile button follow the newly active profile.
    EXPECT_EQ(m_window->mirror()->activeProfileCache.load(), 2);

    // The next opening shows the three profile rows again, the active one checked.
    RunDialog([&](COrvane_DlgProfile& dialog) {
        ASSERT_EQ(dialog.listControl()->itemCount(), 3);
        EXPECT_EQ(dialog.listControl()->findFirstItem(CReportCtrl::StateChecked), 2);
        EXPECT_FALSE(dialog.button(profile_dlg::Apply)->isEnabled());
        dialog.onCancel();
    });
}

TEST_F(ProfileDialogTest, ExitWhileOpenCancelsAndABusyWindowDoesNotOpenIt)
{
    RunDialog([&](COrvane_DlgProfile& dialog) {
        dialog.listControl()->setItemState(1, CReportCtrl::StateChecked, CReportCtrl::StateChecked);
        ASSERT_TRUE(m_window->profileDialogModified());
        m_window->dispatchMessage(window_message::Kill, window_tag::Kill, 0);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_TRUE(m_window->exited());
    EXPECT_FALSE(m_window->profileDialogModified());
    EXPECT_EQ(KeyboardActive(), 0);
    EXPECT_EQ(Setting("PROFILE00"), "<missing>");
}

TEST_F(ProfileDialogTest, BusyWindowRefusesTheButtonAndSwitchesMarkTheOpenList)
{
    // Busy with device work: the button does nothing (it would otherwise block here).
    m_window->apply();
    ASSERT_TRUE(m_window->isBusy());
    bool opened = false;
    QTimer::singleShot(0, [&] {
        opened = m_window->profileDialog()->isVisible();
        if (opened)
            m_window->profileDialog()->onCancel();
    });
    m_window->button(control::Profiles)->click();
    WaitFor([&] { return !m_window->isBusy(); });
    EXPECT_FALSE(opened);

    // A profile switch from elsewhere while the dialog is open and unchanged marks its row.
    RunDialog([&](COrvane_DlgProfile& dialog) {
        EXPECT_TRUE(m_window->profiles()->SelectProfile(1));
        // The session tells the window to mark the row; the switch does not wait for it.
        EXPECT_TRUE(WaitFor(
            [&] { return dialog.listControl()->findFirstItem(CReportCtrl::StateChecked) == 1; }));
        EXPECT_FALSE(m_window->profileDialogModified());
        EXPECT_FALSE(dialog.button(profile_dlg::Apply)->isEnabled());
        dialog.button(profile_dlg::Cancel)->click();
    });
    EXPECT_EQ(KeyboardActive(), 1);
}

// A box that Apply's worker shows must leave the window thread free: a G-key page switch
// (which redraws the G keys from the image under the ImageLock) while "EXTRA_MACRO_TOO_LONG"
// or a failed write's message is open must finish without waiting for the box.
TEST_F(MainWindowTest, ApplysBoxesLeaveTheWindowThreadFree)
{
    struct Case {
        const char* name;
        unsigned capacity;
        const char* faults;
    };
    const Case cases[] = {
        {"macros too long", 1, ""},
        {"macro area refused", 16384, "status-ff@10"},
    };
    ProfileManager& profiles = *m_window->profiles();
    for (const Case& c : cases) {
        std::atomic<int> boxes{0};
        std::atomic<int> blocked{0};
        m_prompter.setOnShow([&](const std::string&) {
            ++boxes;
            // The box is open on the worker's behalf; the window thread gets a page switch.
            auto switched = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                m_window.get(),
                [this, switched] {
                    m_window->dispatchMessage(window_message::LedChanged, window_tag::Led, 0);
                    *switched = true;
                },
                Qt::QueuedConnection);
            QElapsedTimer clock;
            clock.start();
            while (!*switched && clock.elapsed() < 5000)
                QThread::msleep(5);
            if (!*switched)
                ++blocked;
        });
        m_window->mirror()->macroCapacity = c.capacity;
        {
            std::lock_guard<ImageLock> lock(profiles.imageLock());
            MacroRecord macro;
            macro.id = 1;
            macro.setName(u"m");
            macro.setEventCount(2);
            macro.events[0] = {30, 0x01E, 0};
            macro.events[1] = {0, 0x01E, 1};
            profiles.image().macros = {macro};
        }
        sim::Faults faults;
        faults.rules = *sim::ParseFaultRules(c.faults, nullptr);
        m_keyboard.emulator().setFaults(faults);
        profiles.setModified(true);
        QSignalSpy busy(m_window.get(), &COrvaneDlg::busyChanged);

        CPngButton* apply = m_window->button(control::Apply);
        ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); })) << c.name;
        apply->click();
        ASSERT_TRUE(WaitFor([&] { return busy.count() >= 2; }, 30000)) << c.name;
        m_keyboard.emulator().setFaults({});
        m_prompter.setOnShow({});

        EXPECT_EQ(boxes.load(), 1) << c.name;
        EXPECT_EQ(blocked.load(), 0) << c.name;
        EXPECT_TRUE(profiles.modified()) << c.name; // nothing reached the keyboard
    }
}

} // namespace
} // namespace hx1::ui
