/*
 * Opens the key settings dialog modally and keeps its controls in step with a KeySettingsSession,
 * which holds every edit. Each user action calls the session and then refresh(), which reads the
 * session back and sets each control's visibility, enabled state, text and selection. Keys and
 * clicks reach the session through an application-wide event filter that initialise() installs and
 * endInput() removes, and the keyboard is grabbed only while the session captures a key or records
 * a macro. The macro action list is edited in place through one editor widget at a time and a
 * pending commit function. A static guarded pointer names the dialog that is open.
 */
#include "ui/keyset/key_settings_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "keyboard/key_codes.h"
#include "lang/texts.h"
#include "profiles/profile_image.h"
#include "ui/keyset/key_settings_look.h"
#include "ui/keyset/macro_memory_meter.h"
#include "ui/skin/placement.h"
#include "ui/widgets/color_static.h"
#include "ui/widgets/dialog_look.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/png_button.h"
#include "ui/widgets/report_ctrl.h"

namespace hx1::ui {

using namespace keyset_look;

namespace {

// Joined to the skin folder in the constructor to name the layout that CBaseDialog reads.
constexpr const char* LayoutFile = "Composite.ini";
// Linux input event codes arrive as X11 / Wayland keycodes, 8 higher.
constexpr quint32 NativeScanCodeOffset = 8;

// A QPointer, so it turns null by itself if the dialog is destroyed. initialise() sets it only
// after it succeeds; done() and the destructor clear it when it still names that dialog.
QPointer<Orvane_DlgComposite> g_openDialog;

// The key's own name for the hint above the capture field: "G1".."G9" for the G records.
std::string TargetName(const Texts& texts, uint16_t entryCode)
{
    // Both pages of G records map to the same nine labels: entry GKeyFirstEntry +
    // GKeyRecordsPerPage + 2 gives label index 2, the same as GKeyFirstEntry + 2. Any other entry
    // is named after its key code.
    if (entryCode >= GKeyFirstEntry && entryCode < GKeyFirstEntry + 2 * GKeyRecordsPerPage)
        return GKeyLabel(int((entryCode - GKeyFirstEntry) % GKeyRecordsPerPage));
    return KeyName(texts, EntryToKeyCode(entryCode));
}

bool StartOnboard()
{
    // Searches the executable path for onboard; false when it is not found or cannot be started.
    // onOsk() ignores the result.
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("onboard"));
    return !exe.isEmpty() && QProcess::startDetached(exe, {});
}

} // namespace

// The dialog lives on the stack for the whole exec(). A skin that cannot be applied ends the
// process with SkinFailureExitCode instead of returning. The result is true when Apply or OK ran
// at least once, even if the dialog was then cancelled.
bool OpenKeySettings(QWidget* parent, const KeySettingsRequest& request)
{
    Orvane_DlgComposite dialog(request, parent);
    if (!dialog.initialise())
        std::exit(SkinFailureExitCode);
    dialog.exec();
    return dialog.applied();
}

Orvane_DlgComposite* Orvane_DlgComposite::openDialog()
{
    // Null when no dialog is open.
    return g_openDialog.data();
}

// The session is built here from the request: image, imageLock, texts and prompter are
// dereferenced, so they must be set. With no clock given it uses SteadyMilliseconds.
Orvane_DlgComposite::Orvane_DlgComposite(const KeySettingsRequest& request, QWidget* parent)
    : CBaseDialog(request.skinFolder + QLatin1Char('/') + QLatin1String(LayoutFile),
                  request.skinFolder, parent),
      m_request(request)
{
    setModal(true);
    setObjectName(QStringLiteral("Orvane_DlgComposite"));
    KeySettingsTarget target;
    target.profile = request.profile;
    target.entryCode = request.entryCode;
    target.macroEditMode = request.macroEditMode;
    KeySettingsOptions options;
    options.settings = request.settings;
    options.clock = request.clock ? request.clock : MillisecondClock(SteadyMilliseconds);
    m_session =
        std::make_unique<KeySettingsSession>(*request.image, *request.imageLock, *request.texts,
                                             *request.prompter, target, std::move(options));
}

// Releases the grab and the filter even when done() never ran, so the application filter never
// keeps a pointer to a destroyed dialog.
Orvane_DlgComposite::~Orvane_DlgComposite()
{
    endInput();
    if (g_openDialog == this)
        g_openDialog = nullptr;
}

// The skin is applied on every call, but the controls are built only the first time (m_built), so
// calling again re-skins without making a second set of controls. Returns false when either step
// fails.
bool Orvane_DlgComposite::initialise()
{
    if (applySkin() != SkinStatus::Ok)
        return false;
    if (!m_built && !buildControls())
        return false;
    m_built = true;
    g_openDialog = this;

    // Beside the key button, on the screen that shows it.
    const QRect key = m_request.keyButtonRect;
    // The screen under the key button's centre, else the primary screen; with neither the dialog
    // stays where it is.
    QScreen* screen = QGuiApplication::screenAt(key.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect avail = screen->availableGeometry();
        // The rectangles go over as left, top, left + width, top + height: a key at (100, 50), 40
        // by 30, becomes {100, 50, 140, 80}.
        const ScreenPoint at = PlaceKeySettingsDialog(
            {key.left(), key.top(), key.left() + key.width(), key.top() + key.height()},
            {width(), height()},
            {avail.left(), avail.top(), avail.left() + avail.width(), avail.top() + avail.height()},
            m_request.macroEditMode);
        move(at.x, at.y);
    }

    // Installed only once, so a second initialise() does not filter each event twice.
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    refresh();
    // Passes through dispatch(), which calls applyLanguage() for this message and tag; that sets
    // every text and refreshes again.
    dispatch(KeySettingsLangMessage, KeySettingsLangTag, m_request.languageIndex);
    return true;
}

qintptr Orvane_DlgComposite::dispatch(uint32_t message, uint32_t wParam, qintptr)
{
    // Only the language message with its tag is handled, returning 1; everything else returns 0,
    // and the third argument is unused.
    if (message != KeySettingsLangMessage || wParam != KeySettingsLangTag)
        return 0;
    applyLanguage();
    return 1;
}

// Null for an id that no control was created for.
QWidget* Orvane_DlgComposite::control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

CPngButton* Orvane_DlgComposite::button(int id) const
{
    // Null when the control is missing or is not a CPngButton.
    return qobject_cast<CPngButton*>(control(id));
}

QString Orvane_DlgComposite::meterText() const
{
    auto* meter = qobject_cast<MacroMemoryMeter*>(control(keyset::MemoryMeter));
    return meter ? meter->text() : QString();
}

void Orvane_DlgComposite::applyLanguage()
{
    const Texts& t = *m_request.texts;
    // Looks each key up in the request's texts.
    const auto text = [&t](const char* key) { return Q(t.text(key)); };
    // Sets text on buttons and on labels; a control of any other kind, or a missing one, is left
    // alone.
    const auto setText = [this](int id, const QString& value) {
        if (auto* b = qobject_cast<QAbstractButton*>(control(id)))
            b->setText(value);
        else if (auto* l = qobject_cast<QLabel*>(control(id)))
            l->setText(value);
    };
    const bool macroMode = m_request.macroEditMode;
    setText(keyset::CyclesLabel, text("MACRO_CYCLES"));
    setText(keyset::RecordDelaysLabel, text("RECORD_DELAY"));
    setText(keyset::KeyboardLabel, text("IDS_MACRO_KB_KEY"));
    setText(keyset::MouseLabel, text("IDS_MACRO_MOU_KEY"));
    setText(keyset::SingleHint, text("SINGLE_STATIC"));
    setText(keyset::MacroNameHint, text("MACRO_NAME_SETTING"));
    setText(keyset::MediaHint, text("MEDIA_EDIT_TISHI"));
    setText(keyset::FunctionHint, text("FUNCTION_TISHI"));
    setText(keyset::KeySettingHint, Q(TargetName(t, m_request.entryCode)));
    setText(keyset::Title, text(macroMode ? "MACRO_EDIT_TISHI" : "KEY_SETTING_TISHI"));
    // In macro edit mode the key, media and function page buttons get no text, while the macro
    // button keeps its label.
    setText(keyset::PageKey, macroMode ? QString() : text("SINGLE_KEY"));
    setText(keyset::PageMedia, macroMode ? QString() : text("MULTI_MEDIA"));
    setText(keyset::PageFunction, macroMode ? QString() : text("FUNCTION_KEY"));
    setText(keyset::PageMacro, text("MACRO_SETTING"));
    setText(keyset::Ok, text("MACRO_OK"));
    setText(keyset::Cancel, text("MACRO_CANCLE"));
    setText(keyset::Apply, text("PROFILE_APPLY"));
    setText(keyset::ActionTop, text("A_TOP"));
    setText(keyset::ActionUp, text("A_UP"));
    setText(keyset::ActionDown, text("A_DOWN"));
    setText(keyset::ActionBottom, text("A_BOTTOM"));
    setText(keyset::ActionDelete, text("A_DELETE"));
    setText(keyset::ActionClear, text("A_CLEAR"));
    if (QWidget* clear = control(keyset::Clear))
        clear->setToolTip(text("COMPOSITE_PROMPT_CLEAR"));
    if (QWidget* osk = control(keyset::Osk))
        osk->setToolTip(text("COMPOSITE_PROMPT_OSK"));
    if (auto* list = qobject_cast<CReportCtrl*>(control(keyset::ActionList))) {
        list->setColumns(
            {text("MACRO_KEYS_TISHI"), text("MACRO_ACTION_TISHI"), text("MACRO_DELAY_MS")},
            {ActionColumnWidth, ActionColumnWidth, ActionColumnWidth});
        // Each column keeps its 62 pixels, or as much as its heading needs.
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        const QFontMetrics metrics(header->font());
        for (int c = 0; c < 3; ++c) {
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            const QString heading = list->headerItem()->text(c);
            // A heading 50 pixels wide needs 68, which wins over 62; one 30 wide needs 48, so the
            // column stays at 62.
            header->resizeSection(
                c, std::max(ActionColumnWidth, metrics.horizontalAdvance(heading) + 18));
        }
    }
    // All ones never equals a real change count, so the next refreshActions() rebuilds the rows
    // under the new headings.
    m_shownChanges = ~uint64_t{0};
    refresh();
}

void Orvane_DlgComposite::refresh()
{
    // Does nothing until buildControls() has succeeded, because every lookup below needs the
    // controls.
    if (!m_built)
        return;
    const KeySettingsSession& s = *m_session;
    const MacroEditor& editor = s.editor();
    const KeySettingsPage page = s.page();
    const bool macroMode = m_request.macroEditMode;

    const auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (QWidget* w = control(id))
                w->setVisible(on);
    };
    // The single-key controls show only on that page; its hint, like the media and function hints,
    // also hides in macro edit mode.
    show({keyset::KeySettingHint, keyset::KeyboardOption, keyset::KeyboardLabel, keyset::KeyInput,
          keyset::MouseOption, keyset::MouseLabel, keyset::MouseList},
         page == KeySettingsPage::SingleKey);
    show({keyset::SingleHint}, page == KeySettingsPage::SingleKey && !macroMode);
    show({keyset::MacroNameHint, keyset::MacroList, keyset::MacroAdd, keyset::MacroDelete,
          keyset::ActionList, keyset::Record, keyset::ActionTop, keyset::ActionUp,
          keyset::ActionDown, keyset::ActionBottom, keyset::ActionDelete, keyset::ActionClear,
          keyset::CyclesLabel, keyset::Cycles, keyset::RecordDelays, keyset::RecordDelaysLabel,
          keyset::MemoryMeter},
         page == KeySettingsPage::Macro);
    // The mask covers the meter's area on every page except Macro, where the meter takes its
    // place.
    show({keyset::Mask}, page != KeySettingsPage::Macro);
    show({keyset::MediaList}, page == KeySettingsPage::Media);
    show({keyset::MediaHint}, page == KeySettingsPage::Media && !macroMode);
    show({keyset::FunctionList}, page == KeySettingsPage::Function);
    show({keyset::FunctionHint}, page == KeySettingsPage::Function && !macroMode);

    // Page buttons: the shown page's button has its "_down" face.
    const std::pair<int, KeySettingsPage> pages[] = {
        {keyset::PageKey, KeySettingsPage::SingleKey},
        {keyset::PageMacro, KeySettingsPage::Macro},
        {keyset::PageMedia, KeySettingsPage::Media},
        {keyset::PageFunction, KeySettingsPage::Function}};
    // Each page button is enabled as the session allows, though an unplaced one stays off, and
    // only the shown page's button is checked.
    for (const auto& [id, p] : pages) {
        if (CPngButton* b = button(id)) {
            enable(id, s.pageButtonEnabled(p));
            b->setCheckedState(p == page);
        }
    }
    enable(keyset::Clear, s.clearEnabled());

    // Single-key page.
    if (auto* kb = qobject_cast<QRadioButton*>(control(keyset::KeyboardOption)))
        kb->setChecked(!s.mouseOption());
    if (auto* mou = qobject_cast<QRadioButton*>(control(keyset::MouseOption)))
        mou->setChecked(s.mouseOption());
    if (auto* input = qobject_cast<QLineEdit*>(control(keyset::KeyInput))) {
        input->setText(Q(s.capturedKeyText()));
        // The capture field is disabled while the mouse option is chosen.
        input->setEnabled(!s.mouseOption());
    }
    // Sets the index with signals blocked, so the combos' handlers do not send the same choice
    // back to the session.
    const auto select = [this](int id, int index, bool enabled) {
        if (auto* box = qobject_cast<QComboBox*>(control(id))) {
            const QSignalBlocker block(box);
            box->setCurrentIndex(index);
            box->setEnabled(enabled);
        }
    };
    select(keyset::MouseList, s.mouseSelection(), s.mouseListEnabled());
    select(keyset::MediaList, s.mediaSelection(), true);
    select(keyset::FunctionList, s.functionSelection(), true);

    // Macro page.
    const bool recording = s.recorder().recording();
    const bool hasMacro = editor.selected() >= 0;
    refreshMacroList();
    refreshActions();
    if (CPngButton* record = button(keyset::Record)) {
        // "A_RECORD" until the first recording; after a stop the recorder's own text.
        if (recording)
            m_recordStopped = true;
        record->setText(Q(m_request.texts->text(recording         ? "MACRO_ACTION_STOP_RECORD"
                                                : m_recordStopped ? "MACRO_ACTION_RECORD"
                                                                  : "A_RECORD")));
        record->setCheckedState(recording);
    }
    // These buttons need a selected macro; recording does not disable them, so Record stays usable
    // to stop.
    for (int id : {keyset::Record, keyset::ActionTop, keyset::ActionUp, keyset::ActionDown,
                   keyset::ActionBottom, keyset::ActionDelete})
        enable(id, hasMacro);
    enable(keyset::ActionClear, s.clearActionsEnabled());
    // Adding, switching or deleting macros is blocked while recording.
    enable(keyset::MacroAdd, !recording);
    enable(keyset::MacroList, !recording);
    enable(keyset::MacroDelete, !recording && hasMacro);
    if (auto* cycles = qobject_cast<QLineEdit*>(control(keyset::Cycles))) {
        const QString wanted = QString::number(editor.cycleCount());
        // A focused, empty field is not refilled, so the user can clear it to type a new count:
        // deleting "5" to type "12" leaves the field empty in between.
        if (cycles->text() != wanted && !(cycles->hasFocus() && cycles->text().isEmpty()))
            cycles->setText(wanted);
        cycles->setEnabled(hasMacro);
    }
    if (CPngButton* delays = button(keyset::RecordDelays))
        delays->setCheckedState(s.recorder().recordDelays());
    if (auto* meter = qobject_cast<MacroMemoryMeter*>(control(keyset::MemoryMeter)))
        meter->setMemory(editor.memory(m_request.macroCapacity), *m_request.texts);

    enable(keyset::Apply, s.applyEnabled());
    // Run last, so the keyboard grab follows whatever capture or recording state the session now
    // has.
    updateGrab();
}

// Updates the items in place instead of clearing the box, so the edit field keeps the name being
// typed; items past editor.macroCount() are removed: 3 shown with 2 macros drops the third.
void Orvane_DlgComposite::refreshMacroList()
{
    auto* box = qobject_cast<QComboBox*>(control(keyset::MacroList));
    if (box == nullptr)
        return;
    const MacroEditor& editor = m_session->editor();
    const QSignalBlocker block(box);
    // Renaming through the edit field changes the item's text, which puts the cursor at the
    // end; the user's cursor is put back.
    QLineEdit* edit = box->lineEdit();
    const QString typed = edit ? edit->text() : QString();
    const int cursor = edit ? edit->cursorPosition() : 0;
    const int count = int(editor.macroCount());
    for (int i = 0; i < count; ++i) {
        const QString name = Q(editor.macroName(size_t(i)));
        if (i < box->count()) {
            if (box->itemText(i) != name)
                box->setItemText(i, name);
        } else {
            box->addItem(name);
        }
    }
    while (box->count() > count)
        box->removeItem(box->count() - 1);
    // Typing renames the selected macro; leave the edit field (and its cursor) alone then.
    const int selected = editor.selected();
    if (box->currentIndex() != selected)
        box->setCurrentIndex(selected);
    // With no macro selected the edit field keeps its text; otherwise it is made to show the
    // selected macro's stored name.
    const QString shown = selected >= 0 ? box->itemText(selected) : box->currentText();
    if (edit && edit->text() != shown && selected >= 0)
        edit->setText(shown);
    // If the field's text came back unchanged but its cursor moved, the user's cursor position is
    // restored.
    if (edit && edit->text() == typed && edit->cursorPosition() != cursor)
        edit->setCursorPosition(cursor);
}

// Rows are rebuilt only when the editor's change count or selected macro differs from what was
// last shown, so a plain selection change keeps the rows. A rebuild first closes any cell editor,
// whose row may no longer exist.
void Orvane_DlgComposite::refreshActions()
{
    auto* list = qobject_cast<CReportCtrl*>(control(keyset::ActionList));
    if (list == nullptr)
        return;
    const MacroEditor& editor = m_session->editor();
    const QSignalBlocker block(list);
    if (editor.changeCount() != m_shownChanges || editor.selected() != m_shownMacro) {
        closeCellEditor();
        list->deleteAllItems();
        for (size_t row = 0; row < editor.actionCount(); ++row) {
            const MacroActionRow r = editor.actionRow(row);
            const int at = list->appendItem({Q(r.key), Q(r.direction), Q(r.delay)});
            if (QTreeWidgetItem* item = list->topLevelItem(at)) {
                for (int c = 0; c < 3; ++c)
                    item->setForeground(c, RowColour);
                item->setTextAlignment(1, Qt::AlignCenter);
                item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            }
        }
        m_shownChanges = editor.changeCount();
        m_shownMacro = editor.selected();
    }
    // The list's selection then follows the editor's selected action; -1, or a row past the list,
    // marks and scrolls to nothing.
    const int row = editor.selectedAction();
    list->setItemState(-1, 0, CReportCtrl::StateSelected);
    if (row >= 0 && row < list->itemCount()) {
        list->setItemState(row, CReportCtrl::StateSelected, CReportCtrl::StateSelected);
        list->scrollToItem(list->topLevelItem(row));
    }
}

// Commits a delay still being typed, then closes the editor; with no edit open it only closes,
// which does nothing when no editor is shown.
void Orvane_DlgComposite::commitCellEdit()
{
    if (m_cellCommit) {
        // Taken first: the commit may show a message box, whose focus change ends the edit
        // once more.
        const std::function<void()> commit = std::exchange(m_cellCommit, nullptr);
        commit();
    }
    closeCellEditor();
}

void Orvane_DlgComposite::closeCellEditor()
{
    // Clearing the commit first means closing discards what was typed; this is how Escape leaves a
    // cell as it was.
    m_cellCommit = nullptr;
    if (m_cellEditor) {
        QWidget* editor = m_cellEditor;
        m_cellEditor = nullptr;
        editor->hide();
        // deleteLater, because this runs from the editor's own signal handlers (activated,
        // editingFinished).
        editor->deleteLater();
    }
}

// Opens an editor over one cell of the action list and returns it, or null for a bad row, an
// unknown column or a missing list.
QWidget* Orvane_DlgComposite::editCell(int row, int column)
{
    auto* list = qobject_cast<CReportCtrl*>(control(keyset::ActionList));
    MacroEditor& editor = m_session->editor();
    if (list == nullptr || row < 0 || size_t(row) >= editor.actionCount())
        return nullptr;
    // Moving to another cell keeps what was typed into the one left.
    commitCellEdit();
    // The action count is checked again after the previous cell's commit, which runs editor code,
    // before this row is used.
    if (size_t(row) >= editor.actionCount())
        return nullptr;
    // Selecting and refreshing first highlights the row; no editor is open yet, so a rebuild here
    // closes nothing new.
    editor.selectAction(row);
    refresh();
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (item == nullptr)
        return nullptr;
    // The row's rectangle narrowed to the clicked column's header section.
    QRect cell = list->visualItemRect(item);
    cell.setLeft(list->header()->sectionViewportPosition(column));
    cell.setWidth(list->header()->sectionSize(column));

    QWidget* widget = nullptr;
    if (column == 0 || column == 1) {
        auto* combo = new CComboBox4ListCtrl(list->viewport());
        if (column == 0) {
            for (const std::string& name : editor.keyChoices())
                combo->addItem(Q(name));
            combo->setCurrentIndex(editor.actionKeyChoice(size_t(row)));
        } else {
            combo->addItem(Q(MacroDirectionText(0)));
            combo->addItem(Q(MacroDirectionText(1)));
            // Direction 1 shows the second item; any other value shows the first.
            combo->setCurrentIndex(editor.actions()[size_t(row)].direction == 1 ? 1 : 0);
        }
        // activated fires only on a user choice; the value is written at once and the combo
        // closes, so combos have no pending commit.
        connect(combo, &QComboBox::activated, this, [this, row, column](int index) {
            if (column == 0)
                m_session->editor().setActionKey(size_t(row), index);
            else
                m_session->editor().setActionDirection(size_t(row), uint16_t(index));
            closeCellEditor();
            refresh();
        });
        widget = combo;
    } else if (column == 2) {
        // A delay edit stops the recording first.
        m_session->beginDelayEdit();
        refresh();
        auto* edit = new QLineEdit(list->viewport());
        // Only whole numbers from 0 to 999999 can be typed.
        edit->setValidator(new QIntValidator(0, 999999, edit));
        edit->setText(item->text(2));
        edit->selectAll();
        // A typed delay is an edit: Apply can take it.
        connect(edit, &QLineEdit::textEdited, this, [this] { enable(keyset::Apply, true); });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            // Ignored once this edit is no longer the open editor, such as after Escape closed it,
            // which also removes the focus and emits editingFinished.
            if (m_cellEditor != edit)
                return;
            commitCellEdit();
            refresh();
        });
        widget = edit;
    } else {
        // Other columns are not editable; the editor is told and no widget is made.
        m_session->editor().refuseCellEdit();
        return nullptr;
    }
    widget->setGeometry(cell);
    widget->show();
    widget->setFocus();
    m_cellEditor = widget;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // The typed delay is kept by Enter, OK, Apply, another cell or any other action.
        m_cellCommit = [this, row, edit] {
            const std::string text = edit->text().toStdString();
            m_session->editor().setActionDelay(size_t(row), text);
        };
    }
    return widget;
}

void Orvane_DlgComposite::onPage(KeySettingsPage page)
{
    // Commits any typed delay before the page changes.
    commitCellEdit();
    m_session->choosePage(page);
    refresh();
}

void Orvane_DlgComposite::onRecord()
{
    commitCellEdit();
    m_session->recorder().toggleRecording();
    refresh();
}

void Orvane_DlgComposite::onOsk()
{
    // The request's callback is preferred; without one the onboard program is started.
    if (m_request.startOnScreenKeyboard)
        m_request.startOnScreenKeyboard();
    else
        StartOnboard();
}

void Orvane_DlgComposite::onApply()
{
    // A typed delay is committed first so that the apply includes it; m_applied stays true even if
    // the dialog is cancelled afterwards.
    commitCellEdit();
    m_session->apply();
    m_applied = true;
    refresh();
}

void Orvane_DlgComposite::onOk()
{
    onApply();
    // Set before accept() so that updateGrab() no longer grabs while the dialog closes.
    m_closing = true;
    accept();
}

void Orvane_DlgComposite::onCancel()
{
    reject();
}

void Orvane_DlgComposite::reject()
{
    // Cancel and Escape from handleKey() both end here, so the session's edits are cancelled
    // before the dialog closes.
    m_session->cancel();
    m_closing = true;
    CBaseDialog::reject();
}

void Orvane_DlgComposite::done(int result)
{
    // Input is ended before the base class finishes, so the grab and the filter are gone before
    // exec() returns.
    endInput();
    CBaseDialog::done(result);
    if (g_openDialog == this)
        g_openDialog = nullptr;
}

// Each step checks its own state, so this can run from both done() and the destructor.
void Orvane_DlgComposite::endInput()
{
    closeCellEditor();
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

void Orvane_DlgComposite::updateGrab()
{
    // The desktop must not act on Super and the other keys while they are captured or
    // recorded.
    const bool want =
        isVisible() && !m_closing && (m_session->capturing() || m_session->recorder().recording());
    if (want && QWidget::keyboardGrabber() != this)
        grabKeyboard();
    else if (!want && QWidget::keyboardGrabber() == this)
        releaseKeyboard();
}

void Orvane_DlgComposite::showEvent(QShowEvent* event)
{
    CBaseDialog::showEvent(event);
    // Checked after the base show, since updateGrab() only grabs a visible dialog.
    updateGrab();
}

void Orvane_DlgComposite::hideEvent(QHideEvent* event)
{
    // A hidden dialog must not keep the keyboard.
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
    CBaseDialog::hideEvent(event);
}

bool Orvane_DlgComposite::handleKey(QKeyEvent* event)
{
    const quint32 native = event->nativeScanCode();
    KeyInput input;
    // Scan codes below 8 give 0, read below as no Linux code: native 36 becomes code 28.
    input.linuxCode = native >= NativeScanCodeOffset ? uint16_t(native - NativeScanCodeOffset) : 0;
    input.pressed = event->type() == QEvent::KeyPress;
    input.autoRepeat = event->isAutoRepeat();
    // A snapshot of what refresh() shows, so a key that changes none of it causes no refresh.
    const auto state = [this] {
        return std::tuple(m_session->editor().changeCount(), m_session->capturedKey(),
                          m_session->pageKind(), m_session->applyEnabled());
    };
    const auto before = state();
    const InputResult result = m_session->onKey(input);
    if (state() != before)
        refresh();
    if (result == InputResult::Swallow)
        return true;
    // Enter and Esc captured or recorded never got here. On the other pages Enter is OK, the
    // default button, and Esc is Cancel; neither reaches the framework's own handling.
    const int key = event->key();
    // With a Linux code the session's own list decides; without one, Return, Enter and Escape are
    // matched by Qt key.
    const bool enterOrEsc = input.linuxCode != 0 ? SwallowedByKeySettings(input.linuxCode)
                                                 : key == Qt::Key_Return || key == Qt::Key_Enter ||
                                                       key == Qt::Key_Escape;
    // Only a first press acts; releases and repeats of these keys are still consumed but do
    // nothing.
    if (enterOrEsc && input.pressed && !input.autoRepeat) {
        const bool esc = input.linuxCode != 0 ? KeyFromLinuxCode(input.linuxCode) == 0x001
                                              : key == Qt::Key_Escape;
        if (esc)
            onCancel();
        else
            onOk();
    }
    return enterOrEsc;
}

void Orvane_DlgComposite::handleMouse(QMouseEvent* event)
{
    // Clicks matter only while recording.
    if (!m_session->recorder().recording())
        return;
    MouseInput input;
    switch (event->button()) {
    case Qt::LeftButton:
        input.button = MouseButton::Left;
        break;
    case Qt::RightButton:
        input.button = MouseButton::Right;
        break;
    case Qt::MiddleButton:
        input.button = MouseButton::Middle;
        break;
    default:
        input.button = MouseButton::Other;
        break;
    }
    input.pressed = event->type() == QEvent::MouseButtonPress;
    const QPoint at = event->globalPosition().toPoint();
    // True when the global click point lies inside the visible control's global rectangle; a
    // hidden or missing control never counts.
    const auto over = [this, at](int id) {
        const QWidget* w = control(id);
        return w != nullptr && w->isVisible() &&
               QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(at);
    };
    input.overRecordButton = over(keyset::Record);
    // Lets the session tell a click on Record, OK, Apply or Cancel apart from a click to record.
    input.overStopControl = over(keyset::Ok) || over(keyset::Apply) || over(keyset::Cancel);
    // The dialog refreshes only when the click changed the macro.
    const uint64_t changes = m_session->editor().changeCount();
    m_session->onMouse(input);
    if (m_session->editor().changeCount() != changes)
        refresh();
}

bool Orvane_DlgComposite::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Mouse events are always passed on (false), so buttons still get their clicks.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
        // Every click reaches a window of the program first, once; the widgets below get
        // copies, so the window is where a click is seen exactly once.
        // A message box over the dialog (a question the dialog asks) is no part of a macro.
        const QWidget* modal = QApplication::activeModalWidget();
        if (watched->isWindowType() && (modal == nullptr || modal == this))
            handleMouse(static_cast<QMouseEvent*>(event));
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events for non-widgets, or any key while the dialog is hidden, are passed on.
    if (widget == nullptr || !isVisible())
        return false;
    // The first receiver only: a key passed on climbs to the parents and must not count twice.
    QWidget* first = QWidget::keyboardGrabber();
    if (first == nullptr)
        first = QApplication::focusWidget();
    if (first == nullptr || (first != this && !isAncestorOf(first)))
        first = this;
    if (widget != first || (widget != this && !isAncestorOf(widget)))
        return false;
    // An in-place editor takes its own keys (Enter commits, Esc ends it).
    if (m_cellEditor && (widget == m_cellEditor || m_cellEditor->isAncestorOf(widget))) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (type == QEvent::KeyPress && key == Qt::Key_Escape) {
            closeCellEditor(); // Esc leaves the cell as it was
            return true;
        }
        return false;
    }
    // Returns true when the session swallowed the key or it was Enter or Escape, so the widget
    // never sees it.
    return handleKey(static_cast<QKeyEvent*>(event));
}

} // namespace hx1::ui
