// The key settings dialog on the offscreen platform, driven with synthetic key and mouse events
// that carry Linux scan codes as a desktop delivers them: key capture and its rules, the pages
// opened from stored records, Apply and OK into the profile image, recording a macro, the
// memory meter, Enter / Esc, placement, the language message; and renders of every page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "keyboard/key_entry.h"
#include "keyboard/key_record.h"
#include "lang/texts.h"
#include "macro/macro_record.h"
#include "profiles/profile_image.h"
#include "shell/ini_file.h"
#include "support/qt_application.h"
#include "support/recording_prompter.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/widgets/png_button.h"
#include <QHeaderView>

#include "ui/widgets/color_static.h"
#include "ui/widgets/report_ctrl.h"

namespace hx1::ui {
namespace {

// The pointer is kept only so that the registration runs during static initialisation. GoogleTest
// owns the environment, and through it the offscreen application, for the rest of the run.
const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_keyset"));

// The product's own language file, read as the program reads section "TEXT".
class ProductTexts : public Texts {
public:
    // The language file is read from the source tree named by HX1_PROGRAM_SOURCE_DIR, not from an
    // installed copy.
    ProductTexts() : m_file(std::string(HX1_PROGRAM_SOURCE_DIR) + "/Lang0409.ini") {}
    // Looks in `overrides` first, then in section "TEXT" of the file. A key found in neither gives
    // MissingText, so an unknown key shows up as that text rather than as an empty label.
    std::string text(std::string_view key) const override
    {
        if (const auto it = overrides.find(std::string(key)); it != overrides.end())
            return it->second;
        return m_file.readString("TEXT", key, MissingText);
    }
    // Texts a test makes distinct from the shipped ones.
    std::map<std::string, std::string> overrides;
    // Light and mode texts come straight from their sections; `overrides` applies only to
    // `text()`.
    std::string lightText(std::string_view key) const override
    {
        return m_file.readString("LIGHT", key, MissingText);
    }
    std::string modeText(std::string_view key) const override
    {
        return m_file.readString("MODE", key, MissingText);
    }

private:
    IniFile m_file;
};

// Linux input event codes.
namespace linux_key {
// Each code becomes a native scan code in `key()` by adding 8; for example, A (30) is sent as 38.
constexpr uint16_t Esc = 1;
constexpr uint16_t Enter = 28;
constexpr uint16_t A = 30;
constexpr uint16_t B = 48;
constexpr uint16_t C = 46;
constexpr uint16_t VolumeDown = 114;
} // namespace linux_key

// Entry codes index `m_image.body.entries` through RecordIndex. EntryB is the key whose settings
// every test edits.
constexpr uint16_t EntryA = 0x01E;
constexpr uint16_t EntryB = 0x030;
// The values a captured Linux A or B is stored as; the tests compare `KeyEntry::value` and macro
// key codes against them.
constexpr KeyCode CodeA = 0x01E;
constexpr KeyCode CodeB = 0x030;

// Notes whether a key event got through to its receiver.
class KeyProbe : public QObject {
public:
    // Cleared by `key()` before each send, so it reflects only the last event.
    bool seen = false;

protected:
    // Installed on the receiver for one event only. Returning false lets the event go on, so the
    // probe observes without changing what the dialog does. The flag stays false when something
    // consumes the event before it reaches the receiver's filters.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            seen = true;
        return false;
    }
};

// Each test gets a fresh image, lock, texts, prompter and clock. The dialog is built by `open()`
// and points at these members.
class KeySettingsDialogTest : public ::testing::Test {
protected:
    // A reference into the profile image. Tests write it before `open()` to choose the page that
    // opens, and read it after OK or Apply to see what was stored.
    KeyEntry& entry(uint16_t entryCode, size_t profile = 0)
    {
        return m_image.body.entries[RecordIndex(profile, entryCode)];
    }

    // Opens the dialog for `entryCode` of profile 0 and shows it (not modally, so the test
    // keeps the thread).
    Orvane_DlgComposite& open(uint16_t entryCode, bool macroMode = false,
                              QRect keyButton = QRect(40, 40, 40, 40))
    {
        // Every pointer in the request refers to a fixture member, so the dialog reads and writes
        // `m_image` directly under `m_lock`.
        KeySettingsRequest request;
        request.image = &m_image;
        request.imageLock = &m_lock;
        request.texts = &m_texts;
        request.prompter = &m_prompter;
        request.profile = 0;
        request.entryCode = entryCode;
        request.macroEditMode = macroMode;
        request.macroCapacity = m_capacity;
        request.keyButtonRect = keyButton;
        request.skinFolder = QStringLiteral(HX1_SKIN_SOURCE_DIR);
        // The lambda returns `m_now` on each call, so a test moves time by changing `m_now`
        // between key events; recorded delays are measured from it.
        request.clock = [this] { return m_now; };
        // Counts the starts and reports success, so no real on-screen keyboard is launched.
        request.startOnScreenKeyboard = [this] {
            ++m_oskStarts;
            return true;
        };
        // Assigning to `m_dialog` destroys any dialog an earlier `open()` made.
        m_dialog = std::make_unique<Orvane_DlgComposite>(request);
        EXPECT_TRUE(m_dialog->initialise());
        m_dialog->show();
        // `click()` sends mouse events to the window handle, so the window must be exposed before
        // a test clicks anything.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        return *m_dialog;
    }

    // The widget a key event goes to first: the grabber while keys are captured or recorded,
    // else the focus widget.
    QWidget* keyTarget() const
    {
        // The same order Qt uses to deliver key events. The dialog itself is the last fallback, so
        // `key()` always has a receiver.
        if (QWidget* grabber = QWidget::keyboardGrabber())
            return grabber;
        if (QWidget* focus = QApplication::focusWidget())
            return focus;
        return m_dialog.get();
    }

    // Sends one key event with the native scan code a desktop gives (Linux code + 8); true
    // when it reached its receiver (false: swallowed before it).
    bool key(QEvent::Type type, uint16_t linuxCode, bool autoRepeat = false)
    {
        // The Qt key is Key_unknown and the text is empty, so the dialog can only tell keys apart
        // by the native scan code. The last argument marks auto-repeat presses.
        QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, quint32(linuxCode) + 8, 0, 0,
                        QString(), autoRepeat);
        QWidget* target = keyTarget();
        // `sendEvent` is synchronous, so the probe can be installed for this event alone and
        // removed right after. It then never sees events the test did not send through `key()`.
        m_probe.seen = false;
        target->installEventFilter(&m_probe);
        QApplication::sendEvent(target, &event);
        target->removeEventFilter(&m_probe);
        return m_probe.seen;
    }
    // These helpers drop `key()`'s result; tests that check swallowing call `key()` directly.
    void press(uint16_t code, bool repeat = false) { key(QEvent::KeyPress, code, repeat); }
    void release(uint16_t code) { key(QEvent::KeyRelease, code); }
    void stroke(uint16_t code)
    {
        press(code);
        release(code);
    }

    // A click as the desktop delivers it: to the dialog's window, at the control's centre.
    void click(int controlId)
    {
        // A fatal assertion here ends only this helper, not the calling test, which then goes on
        // with no click made.
        QWidget* w = m_dialog->control(controlId);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << controlId;
        // The centre is mapped into dialog coordinates because the click goes to the whole window.
        // This lets the dialog see it as it sees a desktop click, which matters when clicks are
        // recorded into a macro.
        const QPoint at = w->mapTo(m_dialog.get(), w->rect().center());
        QTest::mouseClick(m_dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Null when the control is missing or is not a combo box.
    QComboBox* combo(int id) const { return qobject_cast<QComboBox*>(m_dialog->control(id)); }
    QString editText(int id) const
    {
        auto* edit = qobject_cast<QLineEdit*>(m_dialog->control(id));
        return edit ? edit->text() : QString("<none>");
    }

    void renderTo(const QString& page)
    {
        // Creates the output folder on first use; the file is named "keyset_" plus the page name
        // plus ".png".
        QDir().mkpath(HX1_OUTPUT_DIR);
        const QString path = QString(HX1_OUTPUT_DIR) + "/keyset_" + page + ".png";
        ASSERT_TRUE(m_dialog->grab().save(path)) << path.toStdString();
    }

    ProfileImage m_image;
    ImageLock m_lock;
    ProductTexts m_texts;
    test::RecordingPrompter m_prompter;
    // Passed as `macroCapacity`; the meter tests set it before `open()` to move between fits,
    // names dropped and too large.
    size_t m_capacity = 4096;
    // The clock's starting value; tests only add to it.
    uint64_t m_now = 1000;
    int m_oskStarts = 0;
    KeyProbe m_probe;
    // Declared last, so it is destroyed first, while the image, lock, texts, prompter and probe it
    // points at still exist.
    std::unique_ptr<Orvane_DlgComposite> m_dialog;
};

// Builds a macro with one cycle. The events are copied from slot 0 onward, then the count is set
// from the list's size.
MacroRecord Macro(uint16_t id, std::u16string_view name, std::vector<MacroEvent> events)
{
    MacroRecord m;
    m.id = id;
    m.setName(name);
    m.cycleCount = 1;
    for (size_t i = 0; i < events.size(); ++i)
        m.events[i] = events[i];
    m.setEventCount(events.size());
    return m;
}

TEST_F(KeySettingsDialogTest, CapturedKeyIsStoredByOk)
{
    Orvane_DlgComposite& dialog = open(EntryB);
    EXPECT_EQ(QWidget::keyboardGrabber(), &dialog);    // the single-key page grabs the keyboard
    EXPECT_FALSE(key(QEvent::KeyPress, linux_key::A)); // swallowed
    EXPECT_FALSE(key(QEvent::KeyRelease, linux_key::A));
    // Capture happens during the swallowed press and release; the key input field shows the
    // captured key's name.
    EXPECT_EQ(editText(keyset::KeyInput), "A");
    EXPECT_TRUE(dialog.control(keyset::Apply)->isEnabled());

    // OK both closes the dialog and writes the profile image. Closing also ends the keyboard grab.
    click(keyset::Ok);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.applied());
    EXPECT_EQ(entry(EntryB).kind, kind::KeyOrMouse);
    EXPECT_EQ(entry(EntryB).value, CodeA);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(KeySettingsDialogTest, CapturingTheKeyItselfStoresTheDefault)
{
    // B starts out mapped to A, so the page opens showing A.
    entry(EntryB) = KeyEntry{kind::KeyOrMouse, 0, CodeA, 0, 0};
    Orvane_DlgComposite& dialog = open(EntryB);
    EXPECT_EQ(editText(keyset::KeyInput), "A"); // the stored value is shown
    // B captured on B's own page means "no remapping", so OK stores the Default kind rather than
    // KeyOrMouse with B's code.
    stroke(linux_key::B);
    EXPECT_EQ(editText(keyset::KeyInput), "B");
    click(keyset::Ok);
    EXPECT_TRUE(dialog.applied());
    EXPECT_EQ(entry(EntryB).kind, kind::Default);
}

TEST_F(KeySettingsDialogTest, HeldKeyIsCapturedOnceAndRepeatsAreIgnored)
{
    Orvane_DlgComposite& dialog = open(EntryB);
    // C was held before the dialog opened: only its repeats arrive.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(key(QEvent::KeyPress, linux_key::C, true));
    // 0 means nothing captured: repeats alone never start a capture, so Apply stays off.
    EXPECT_EQ(dialog.session().capturedKey(), 0);
    EXPECT_FALSE(dialog.control(keyset::Apply)->isEnabled());

    // Repeats of C arriving between A's press and release do not replace A; only A's own release
    // completes the capture.
    press(linux_key::A);
    for (int i = 0; i < 5; ++i)
        press(linux_key::C, true);
    release(linux_key::A);
    EXPECT_EQ(dialog.session().capturedKey(), CodeA);
    EXPECT_EQ(editText(keyset::KeyInput), "A");
}

TEST_F(KeySettingsDialogTest, MediaKeyIsPassedOnAndNotCaptured)
{
    Orvane_DlgComposite& dialog = open(EntryB);
    // The media key reaches its receiver (true) and leaves the capture empty.
    EXPECT_TRUE(key(QEvent::KeyPress, linux_key::VolumeDown)); // passed on
    EXPECT_TRUE(key(QEvent::KeyRelease, linux_key::VolumeDown));
    EXPECT_EQ(dialog.session().capturedKey(), 0);
    EXPECT_EQ(editText(keyset::KeyInput), "");
    EXPECT_FALSE(dialog.control(keyset::Apply)->isEnabled());
}

TEST_F(KeySettingsDialogTest, MediaRecordOpensTheMediaPageWithItsValueSelected)
{
    // A media record with value 5.
    entry(EntryB) = KeyEntry{kind::Media, 0, 5, 0, 0};
    Orvane_DlgComposite& dialog = open(EntryB);
    QComboBox* media = combo(keyset::MediaList);
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->isVisible());
    EXPECT_FALSE(dialog.control(keyset::KeyInput)->isVisible());
    // The list index equals the stored value: index 5 opens selected, and choosing index 7 stores
    // 7.
    EXPECT_EQ(media->currentIndex(), 5);
    EXPECT_EQ(media->currentText(), "Volume Down");
    EXPECT_TRUE(dialog.button(keyset::PageMedia)->isCheckedState());
    EXPECT_FALSE(dialog.button(keyset::PageKey)->isCheckedState());
    // No key capture away from the single-key page.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    media->setCurrentIndex(7);
    click(keyset::Ok);
    EXPECT_EQ(entry(EntryB).kind, kind::Media);
    EXPECT_EQ(entry(EntryB).value, 7u);
}

TEST_F(KeySettingsDialogTest, TextBlockRecordIsKeptByOk)
{
    // The string slot shares the entry's record index.
    const size_t index = RecordIndex(0, EntryB);
    entry(EntryB) = KeyEntry{kind::TextBlock, 0, 0x40, 0, 0};
    // The slot and the image's string total must come back unchanged, since OK on this page does
    // not re-encode the text.
    m_image.strings[index] = StringSlot{u"hello", 12};
    m_image.stringTotal = 12;
    Orvane_DlgComposite& dialog = open(EntryB);
    click(keyset::Ok);
    EXPECT_TRUE(dialog.applied());
    EXPECT_EQ(entry(EntryB).kind, kind::TextBlock);
    EXPECT_EQ(entry(EntryB).value, 0x40u);
    EXPECT_EQ(m_image.strings[index].text, u"hello");
    EXPECT_EQ(m_image.stringTotal, 12u);
}

TEST_F(KeySettingsDialogTest, KeptRecordShowsItsBytesAndIsKeptByOk)
{
    KeyEntry kept{kind::Disabled, 0, 0, 0, 0};
    // KeepRecord stores raw bytes the dialog has no page for. They are shown in hex, and OK must
    // leave the whole entry equal to what was stored.
    KeepRecord(kept, {0x03, 0x96, 0x01});
    entry(EntryB) = kept;
    Orvane_DlgComposite& dialog = open(EntryB);
    EXPECT_EQ(editText(keyset::KeyInput), "Other (kept as is): 03 96 01");
    click(keyset::Ok);
    EXPECT_TRUE(dialog.applied());
    EXPECT_EQ(entry(EntryB), kept);
}

TEST_F(KeySettingsDialogTest, RecordsTwoKeysIntoANewMacroAndApplies)
{
    Orvane_DlgComposite& dialog = open(EntryB);
    // Opens the macro page; MacroAdd then creates the first macro, named "Macro 1".
    click(keyset::PageMacro);
    ASSERT_TRUE(dialog.control(keyset::ActionList)->isVisible());
    click(keyset::MacroAdd);
    ASSERT_EQ(dialog.session().editor().macroCount(), 1u);
    EXPECT_EQ(combo(keyset::MacroList)->currentText(), "Macro 1");
    ASSERT_FALSE(dialog.session().recorder().recordDelays());

    // While recording, the dialog grabs the keyboard, the button reads "Stop" and adding macros is
    // off.
    click(keyset::Record);
    ASSERT_TRUE(dialog.session().recorder().recording());
    EXPECT_EQ(QWidget::keyboardGrabber(), &dialog);
    EXPECT_EQ(dialog.button(keyset::Record)->text(), "Stop");
    EXPECT_FALSE(dialog.control(keyset::MacroAdd)->isEnabled());
    // The clock advances, but with recordDelays off every stored wait is the fixed 50 ms, not the
    // 120, 300 or 70 ms measured here.
    m_now += 120;
    press(linux_key::A);
    m_now += 300;
    release(linux_key::A);
    m_now += 70;
    stroke(linux_key::B);
    // A right click elsewhere is recorded; the click on the record button that stops is not.
    const QPoint list = dialog.control(keyset::CyclesLabel)->geometry().center();
    // The right click at the CyclesLabel centre becomes the down and up events with code 0x172,
    // rows 4 and 5.
    QTest::mouseClick(dialog.windowHandle(), Qt::RightButton, Qt::NoModifier, list);
    click(keyset::Record);
    EXPECT_FALSE(dialog.session().recorder().recording());

    auto* rows = qobject_cast<CReportCtrl*>(dialog.control(keyset::ActionList));
    // Six rows: A down and up, B down and up, then the right click's down and up. Column 1 shows
    // an arrow for the release.
    ASSERT_EQ(rows->itemCount(), 6);
    EXPECT_EQ(rows->itemText(0, 0), "A");
    EXPECT_EQ(rows->itemText(1, 1), "  \u2191");
    EXPECT_EQ(rows->itemText(2, 0), "B");

    // Apply writes the macro and the key's assignment, then turns itself off until the next
    // change.
    click(keyset::Apply);
    EXPECT_TRUE(dialog.applied());
    EXPECT_FALSE(dialog.control(keyset::Apply)->isEnabled());
    ASSERT_EQ(m_image.macros.size(), 1u);
    const MacroRecord& macro = m_image.macros[0];
    EXPECT_EQ(macro.id, 1);
    EXPECT_EQ(macro.newMark(), 0u);
    ASSERT_EQ(macro.eventCount(), 6u);
    const KeyCode keys[] = {CodeA, CodeA, CodeB, CodeB, 0x172, 0x172};
    const uint16_t directions[] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(macro.events[i].keyCode, keys[i]) << i;
        EXPECT_EQ(macro.events[i].direction, directions[i]) << i;
        // Every wait is the fixed 50 ms; the last event's wait after the macro is 0.
        EXPECT_EQ(macro.events[i].delay, i < 5 ? 50u : 0u) << i;
    }
    // The key is assigned to the new macro.
    EXPECT_EQ(entry(EntryB).kind, kind::Macro);
    EXPECT_EQ(entry(EntryB).value, 1u);
}

TEST_F(KeySettingsDialogTest, MemoryMeterShowsFitNamesDroppedAndTooLarge)
{
    // "ab" with two events: 30 bytes without names, 34 with them.
    m_image.macros.push_back(Macro(1, u"ab", {{50, CodeA, 0}, {0, CodeA, 1}}));
    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    struct Case {
        size_t capacity;
        const char* used;
        const char* state;
    };
    // From the 30 and 34 byte sizes: 128 holds 34 with names; 32 holds only the 30 bytes without
    // names; 16 falls short of 30 by 14.
    const Case cases[] = {
        {128, "34 of 128 bytes", "Fits, names included"},
        {32, "30 of 32 bytes", "Fits; names dropped (34 bytes with names)"},
        {16, "30 of 16 bytes", "Too large by 14 bytes"},
    };
    for (const Case& c : cases) {
        m_capacity = c.capacity;
        Orvane_DlgComposite& dialog = open(EntryB);
        EXPECT_TRUE(dialog.control(keyset::MemoryMeter)->isVisible());
        EXPECT_EQ(dialog.meterText(), QString("Macro memory\n%1\n%2").arg(c.used, c.state))
            << c.capacity;
        // Closes this dialog; the next iteration's `open()` replaces it.
        dialog.onCancel();
    }
}

TEST_F(KeySettingsDialogTest, MeterFollowsTheActionList)
{
    m_image.macros.push_back(Macro(1, u"ab", {{50, CodeA, 0}, {0, CodeA, 1}}));
    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    // 34 bytes is an exact fit with names included.
    m_capacity = 34;
    Orvane_DlgComposite& dialog = open(EntryB);
    EXPECT_TRUE(dialog.meterText().endsWith("Fits, names included"));
    auto* rows = qobject_cast<CReportCtrl*>(dialog.control(keyset::ActionList));
    ASSERT_EQ(rows->itemCount(), 2);
    // The selection is set in the editor, and `refresh()` makes the dialog show it, so
    // ActionDelete deletes row 0.
    dialog.session().editor().selectAction(0);
    dialog.refresh();
    click(keyset::ActionDelete);
    EXPECT_EQ(rows->itemCount(), 1);
    // With one event fewer the used size drops from 34 to 30 bytes.
    EXPECT_TRUE(dialog.meterText().contains("30 of 34 bytes")) << dialog.meterText().toStdString();
}

// Enter and Esc are keys to capture on the single-key page; elsewhere Enter is OK and Esc is
// Cancel.
TEST_F(KeySettingsDialogTest, EnterIsOkAndEscCancelExceptWhereKeysAreCaptured)
{
    // Each case opens a fresh dialog on B with `stored`, sends one press of `code`, and compares
    // B's record with `expected`.
    struct Case {
        const char* name;
        KeyEntry stored;
        uint16_t code;
        bool open;         // the dialog stays open
        int result;        // how it closed
        KeyEntry expected; // B's record afterwards
    };
    const KeyEntry function{kind::Function, 0, 3, 0, 0};
    const Case cases[] = {
        {"Esc on the function page", function, linux_key::Esc, false, QDialog::Rejected, function},
        {"Enter on the function page",
         {kind::Function, 0, 3, 0, 0},
         linux_key::Enter,
         false,
         QDialog::Accepted,
         function},
        {"Enter on the single-key page",
         {kind::KeyOrMouse, 0, CodeA, 0, 0},
         linux_key::Enter,
         true,
         0,
         {kind::KeyOrMouse, 0, CodeA, 0, 0}},
        {"Esc on the single-key page",
         {kind::KeyOrMouse, 0, CodeA, 0, 0},
         linux_key::Esc,
         true,
         0,
         {kind::KeyOrMouse, 0, CodeA, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry(EntryB) = c.stored;
        Orvane_DlgComposite& dialog = open(EntryB);
        // The press is swallowed in every case: it is either captured, or taken as OK or Cancel.
        EXPECT_FALSE(key(QEvent::KeyPress, c.code));
        EXPECT_EQ(dialog.isVisible(), c.open);
        if (c.open)
            EXPECT_FALSE(key(QEvent::KeyRelease, c.code));
        if (c.open) {
            // Captured: the key's name shows, and Cancel leaves the record.
            EXPECT_NE(editText(keyset::KeyInput), "A");
            // Cancel drops the capture, so B's record stays at its stored A.
            dialog.onCancel();
        } else {
            EXPECT_EQ(dialog.result(), c.result);
            EXPECT_EQ(dialog.applied(), c.result == QDialog::Accepted);
        }
        // On the function page, OK and Cancel both leave the record equal to the stored one, since
        // nothing on the page was changed.
        EXPECT_EQ(entry(EntryB), c.expected);
    }
}

TEST_F(KeySettingsDialogTest, DialogGoesAboveAndLeftOfAKeyInTheLowerRightCorner)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // The key's rectangle is placed 50 px in from the right and bottom edges of the available
    // area, where a dialog below or to the right of it would not fit.
    const QRect keyButton(avail.right() - 50, avail.bottom() - 50, 40, 40);
    Orvane_DlgComposite& dialog = open(EntryB, false, keyButton);
    // The screen must be wide enough for the expected position to lie on it.
    ASSERT_GE(avail.width(), dialog.width() + 60);
    // The dialog's right edge meets the key's left edge, and its bottom edge meets the key's top
    // edge.
    EXPECT_EQ(dialog.pos(),
              QPoint(keyButton.left() - dialog.width(), keyButton.top() - dialog.height()));
}

TEST_F(KeySettingsDialogTest, MacroEditModeShowsOnlyTheMacroPage)
{
    // Opened with `macroEditMode` set; the page buttons and Clear are disabled, and the title and
    // the page labels change.
    Orvane_DlgComposite& dialog = open(256 + 8, true);
    EXPECT_TRUE(dialog.control(keyset::ActionList)->isVisible());
    for (int id : {keyset::PageKey, keyset::PageMedia, keyset::PageFunction, keyset::Clear})
        EXPECT_FALSE(dialog.control(id)->isEnabled()) << id;
    EXPECT_EQ(dialog.button(keyset::Title)->text(), "Macro Editor");
    EXPECT_EQ(dialog.button(keyset::PageKey)->text(), "");
    EXPECT_EQ(dialog.button(keyset::PageMacro)->text(), "Macro");
}

TEST_F(KeySettingsDialogTest, LanguageMessageWithAWrongTagIsIgnored)
{
    Orvane_DlgComposite& dialog = open(EntryB);
    dialog.button(keyset::Ok)->setText("x");
    // A tag other than KeySettingsLangTag returns 0 and leaves the texts alone. The right tag
    // returns 1 and reloads them, so OK reads from the language file again.
    EXPECT_EQ(dialog.dispatch(KeySettingsLangMessage, 0x4B494C4C, 0), 0);
    EXPECT_EQ(dialog.button(keyset::Ok)->text(), "x");
    EXPECT_EQ(dialog.dispatch(KeySettingsLangMessage, KeySettingsLangTag, 0), 1);
    EXPECT_EQ(dialog.button(keyset::Ok)->text(), "OK");
}

TEST_F(KeySettingsDialogTest, OnScreenKeyboardButtonStartsIt)
{
    open(EntryB);
    // The button calls the request's `startOnScreenKeyboard` exactly once.
    click(keyset::Osk);
    EXPECT_EQ(m_oskStarts, 1);
}

TEST_F(KeySettingsDialogTest, DelayCellEditRoundsDownAndStopsRecording)
{
    m_image.macros.push_back(Macro(1, u"ab", {{50, CodeA, 0}, {0, CodeA, 1}}));
    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    Orvane_DlgComposite& dialog = open(EntryB);
    click(keyset::Record);
    ASSERT_TRUE(dialog.session().recorder().recording());
    // Opening a delay cell for editing stops the recording in progress.
    auto* edit = qobject_cast<QLineEdit*>(dialog.editCell(0, 2));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(dialog.session().recorder().recording());
    // A typed 12345 is rounded down to a multiple of 10, giving 12340, in both the editor and the
    // list.
    edit->setText("12345");
    emit edit->editingFinished();
    EXPECT_EQ(dialog.session().editor().actions()[0].delay, 12340u);
    auto* rows = qobject_cast<CReportCtrl*>(dialog.control(keyset::ActionList));
    EXPECT_EQ(rows->itemText(0, 2), "12340");
}

// A typed delay is kept whatever ends the edit; Esc alone drops it.
TEST_F(KeySettingsDialogTest, TypedDelayIsKeptByOkApplyAndAnotherCell)
{
    struct Row {
        const char* name;
        std::function<void(Orvane_DlgComposite&)> end;
        uint32_t stored;
    };
    // Each way of ending the edit keeps the typed 1234, rounded down to 1230.
    const Row rows[] = {
        {"Ok", [](Orvane_DlgComposite& d) { d.onOk(); }, 1230},
        {"Apply", [this](Orvane_DlgComposite&) { click(keyset::Apply); }, 1230},
        {"AnotherCell", [](Orvane_DlgComposite& d) { d.editCell(1, 2); }, 1230},
        {"ActionButton", [this](Orvane_DlgComposite&) { click(keyset::ActionBottom); }, 1230},
    };
    for (const Row& row : rows) {
        // Each row starts from the same two-event macro; the press waits 50 ms.
        m_image.macros = {Macro(1, u"ab", {{50, CodeA, 0}, {70, CodeA, 1}})};
        entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
        Orvane_DlgComposite& dialog = open(EntryB);
        auto* edit = qobject_cast<QLineEdit*>(dialog.editCell(0, 2));
        ASSERT_NE(edit, nullptr) << row.name;
        edit->selectAll();
        QTest::keyClicks(edit, "1234"); // typed, no Enter
        row.end(dialog);
        // The row may have moved (to the bottom): find it by its key direction.
        dialog.session().editor().storeSelected();
        const auto& events = dialog.session().editor().actions();
        ASSERT_EQ(events.size(), 2u) << row.name;
        // The press event is the one with direction 0, wherever the row moved.
        const MacroEvent& press = events[0].direction == 0 ? events[0] : events[1];
        EXPECT_EQ(press.delay, row.stored) << row.name;
        // Only the rows that applied the dialog (OK, Apply) wrote the image, so only they are
        // checked there.
        if (dialog.applied()) {
            EXPECT_EQ(m_image.macros[0].events[0].delay, row.stored) << row.name;
        }
        // Destroys the dialog before the next row opens a new one over the same image.
        m_dialog.reset();
    }

    // Esc leaves the cell as it was.
    m_image.macros = {Macro(1, u"ab", {{50, CodeA, 0}, {70, CodeA, 1}})};
    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    Orvane_DlgComposite& dialog = open(EntryB);
    auto* edit = qobject_cast<QLineEdit*>(dialog.editCell(0, 2));
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, "1234");
    // Esc drops the typed value, so Apply stores the original 50.
    QTest::keyClick(edit, Qt::Key_Escape);
    dialog.onApply();
    EXPECT_EQ(m_image.macros[0].events[0].delay, 50u);
}

TEST_F(KeySettingsDialogTest, OkThatEndsARecordingIsNotRecordedAndClearIsOff)
{
    m_image.macros = {Macro(1, u"ab", {{50, CodeA, 0}, {0, CodeA, 1}})};
    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    // Both Apply and OK stop the recording and store the macro.
    for (int stop : {keyset::Apply, keyset::Ok}) {
        Orvane_DlgComposite& dialog = open(EntryB);
        EXPECT_TRUE(dialog.control(keyset::ActionClear)->isEnabled());
        click(keyset::Record);
        ASSERT_TRUE(dialog.session().recorder().recording());
        // Clear would ask a question while every click is recorded: it is off, and refused.
        EXPECT_FALSE(dialog.control(keyset::ActionClear)->isEnabled());
        // Refused while recording, and no question reaches the prompter.
        EXPECT_FALSE(dialog.session().clearActions());
        EXPECT_TRUE(m_prompter.questions().empty());
        // C is inserted between the macro's A down and A up, giving four events.
        stroke(linux_key::C);
        click(stop);
        ASSERT_EQ(m_image.macros.size(), 1u) << stop;
        const MacroRecord& macro = m_image.macros[0];
        ASSERT_EQ(macro.eventCount(), 4u) << stop; // A down, C down, C up, A up
        // No event carries code 0x171, so the click that ended the recording was not stored.
        for (size_t i = 0; i < macro.eventCount(); ++i)
            EXPECT_NE(macro.events[i].keyCode, 0x171) << stop << " event " << i;
        m_dialog.reset();
        // Restores the macro for the OK pass, since the Apply pass changed it.
        m_image.macros = {Macro(1, u"ab", {{50, CodeA, 0}, {0, CodeA, 1}})};
    }
}

TEST_F(KeySettingsDialogTest, DelaysAboveTheLimitAreHeldToItWhereverTheyEnter)
{
    // From a file or the image: shown and stored as 40000.
    m_image.macros = {Macro(1, u"long", {{45000, CodeA, 0}, {0, CodeA, 1}})};
    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    Orvane_DlgComposite& dialog = open(EntryB);
    auto* rows = qobject_cast<CReportCtrl*>(dialog.control(keyset::ActionList));
    EXPECT_EQ(rows->itemText(0, 2), "40000");
    // Recorded with measured delays after a long pause.
    click(keyset::RecordDelays);
    ASSERT_TRUE(dialog.session().recorder().recordDelays());
    dialog.editCell(1, 0); // select the last row so that the new events follow it
    click(keyset::Record);
    // A pause of 90000 ms exceeds the limit; it becomes the wait after A up (event 1) and is held
    // to MacroMaxDelayMs.
    m_now += 90000;
    stroke(linux_key::C);
    click(keyset::Record);
    click(keyset::Apply);
    const MacroRecord& macro = m_image.macros[0];
    ASSERT_EQ(macro.eventCount(), 4u);
    for (size_t i = 0; i < macro.eventCount(); ++i)
        EXPECT_LE(macro.events[i].delay, MacroMaxDelayMs) << i;
    // Event 1 is the old A up, whose wait was 0 before the new events followed it.
    EXPECT_EQ(macro.events[1].delay, MacroMaxDelayMs);
}

TEST_F(KeySettingsDialogTest, RendersEveryPage)
{
    m_image.macros.push_back(Macro(1, u"Reload combo",
                                   {{50, 0x02A, 0},
                                    {30, 0x013, 0},
                                    {80, 0x013, 1},
                                    {20, 0x02A, 1},
                                    {120, 0x171, 0},
                                    {60, 0x171, 1}}));
    m_image.macros.push_back(Macro(2, u"Jump", {{50, 0x039, 0}, {0, 0x039, 1}}));
    // 256 bytes, so the meter shows a partly filled memory in the renders.
    m_capacity = 256;

    open(EntryB);
    stroke(linux_key::A);
    renderTo("single");
    // Each page is cancelled before the next `open()`, so no render changes the image.
    m_dialog->onCancel();

    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    open(EntryB);
    // Selects row 2 so that the macro render shows a selected row.
    m_dialog->session().editor().selectAction(2);
    m_dialog->refresh();
    renderTo("macro");
    m_dialog->onCancel();

    entry(EntryB) = KeyEntry{kind::Media, 0, 5, 0, 0};
    open(EntryB);
    renderTo("media");
    m_dialog->onCancel();

    entry(EntryB) = KeyEntry{kind::Function, 0, 2, 0, 0};
    open(EntryB);
    renderTo("function");
    m_dialog->onCancel();

    open(256 + 8, true);
    renderTo("macro_edit");
    // Checks the last render's file exists.
    EXPECT_TRUE(QFile::exists(QString(HX1_OUTPUT_DIR) + "/keyset_macro_edit.png"));
}

TEST_F(KeySettingsDialogTest, MacroPageEditsShowWhatIsStoredAndEnableApply)
{
    m_image.macros.push_back(Macro(1, u"Macro", {{50, 0x01E, 0}, {0, 0x01E, 1}}));
    m_image.macros.push_back(Macro(2, u"Other", {}));
    // The overrides make the record button's two texts distinct from each other and from the
    // shipped file.
    m_texts.overrides["A_RECORD"] = "Record (first)";
    m_texts.overrides["MACRO_ACTION_RECORD"] = "Record again";
    entry(EntryB) = KeyEntry{kind::Macro, 1, 1, 0, 0};
    Orvane_DlgComposite& dialog = open(EntryB);
    QComboBox* macros = combo(keyset::MacroList);
    ASSERT_TRUE(macros && macros->lineEdit());
    // No completer offers a name that is not the stored one.
    EXPECT_EQ(macros->completer(), nullptr);
    // Nothing has changed yet, so Apply is off.
    EXPECT_FALSE(dialog.control(keyset::Apply)->isEnabled());

    // Choosing another macro is a change.
    macros->setCurrentIndex(1);
    EXPECT_EQ(dialog.session().editor().selected(), 1);
    EXPECT_TRUE(dialog.control(keyset::Apply)->isEnabled());
    macros->setCurrentIndex(0);

    // Typing at the start of the name keeps the cursor where the user types.
    QLineEdit* name = macros->lineEdit();
    name->setFocus();
    name->setCursorPosition(0);
    // Typing at position 0 leaves the cursor after the typed text, at 2, rather than moving it to
    // the end.
    QTest::keyClicks(name, "XY");
    EXPECT_EQ(name->text(), "XYMacro");
    EXPECT_EQ(name->cursorPosition(), 2);
    EXPECT_EQ(dialog.session().editor().macroName(0), "XYMacro");

    // The cycle count shows the number it stores.
    auto* cycles = qobject_cast<QLineEdit*>(dialog.control(keyset::Cycles));
    ASSERT_TRUE(cycles);
    cycles->setFocus();
    cycles->selectAll();
    // Letters are dropped, so "12abc" shows and stores 12.
    QTest::keyClicks(cycles, "12abc");
    EXPECT_EQ(cycles->text(), "12");
    EXPECT_EQ(dialog.session().editor().cycleCount(), 12);

    // The record button reads "A_RECORD" until a recording stops, then the recorder's text.
    EXPECT_EQ(dialog.button(keyset::Record)->text(), "Record (first)");
    // Start and stop one recording, after which the button takes "MACRO_ACTION_RECORD".
    click(keyset::Record);
    click(keyset::Record);
    EXPECT_EQ(dialog.button(keyset::Record)->text(), "Record again");

    // Hint labels in the dialog's label colour; the action columns keep their own width.
    for (int id : {keyset::SingleHint, keyset::MediaHint, keyset::FunctionHint}) {
        auto* hint = qobject_cast<ColorStatic*>(dialog.control(id));
        ASSERT_TRUE(hint) << id;
        // The label colour is checked as the RGB value e4 e4 e4.
        EXPECT_EQ(hint->textColor(), QColor(0xe4, 0xe4, 0xe4)) << id;
    }
    auto* list = qobject_cast<CReportCtrl*>(dialog.control(keyset::ActionList));
    ASSERT_TRUE(list);
    const QFontMetrics metrics(list->header()->font());
    for (int c = 0; c < 3; ++c) {
        EXPECT_NE(list->header()->sectionResizeMode(c), QHeaderView::Stretch) << c;
        // The width is the header text's advance plus 18 px, but at least 62. For example, a 30 px
        // heading gives 62, and a 50 px heading gives 68.
        const int heading = metrics.horizontalAdvance(list->headerItem()->text(c)) + 18;
        EXPECT_EQ(list->columnWidth(c), std::max(62, heading)) << c;
    }
}

} // namespace
} // namespace hx1::ui
