/*
 * Builds the two skinned dialogs for automatic switching on a shared base. CAutoSwitchForm loads a
 * layout and three face pictures, and makes buttons and labels placed by layout keys.
 * CAutoSwitchDlg shows an editing copy of the rules (m_editing), changes it through the list, the
 * check boxes and the default list, and writes it on Apply or OK. CAutoSwitchRuleDlg edits one
 * rule; openEditor opens it with the row it replaces, or -1 for a new rule, and it can fill itself
 * from a window picked through AutoSwitching. m_showing mutes control signals while fillView
 * writes the controls, and showState recomputes labels and button states after each change.
 */
#include "ui/app/auto_switching_dlg.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>

#include "desktop/watcher_choice.h"
#include "lang/texts.h"
#include "shell/prompter.h"
#include "ui/app/auto_switching.h"
#include "ui/skin/placement.h"
#include "ui/widgets/color_static.h"
#include "ui/widgets/dialog_look.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/hidden_faces.h"
#include "ui/widgets/png_button.h"
#include "ui/widgets/report_ctrl.h"

namespace hx1::ui {
namespace {

// Every control of both dialogs is placed from this layout section.
constexpr const char* Section = "BUTTONINFO";
// Dynamic property on each button: true when the layout left the button disabled, so showState
// never enables it.
constexpr const char* UnplacedProperty = "hx1Unplaced";

const QColor LabelColour(0xa8, 0xb0, 0xbe);
const QColor ProblemColour(0xf0, 0x7a, 0x5a);

// Plain Qt controls in the dark look of the skin; the rules' list draws a line under each row.
QString ControlStyle()
{
    return QLatin1String(DarkFieldsStyle) + DarkListStyle("#c8cfdb") +
           QStringLiteral("QTreeWidget::item { height: 22px; border-bottom: 1px solid #2b303a; }\n"
                          "QCheckBox { color: #e4e4e4; }\n") +
           DarkCheckStyle("QTreeWidget") + DarkCheckStyle("QCheckBox");
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The default list's rows: "keep", then the three profiles.
std::optional<int> DefaultOfRow(int row)
{
    // Row 0 is "keep" (no default profile) and row n is profile n. -1, which a QComboBox reports
    // when it has no current item, also gives "keep".
    return row <= 0 ? std::nullopt : std::optional<int>(row);
}

} // namespace

// ---------------------------------------------------------------------------------------------

CAutoSwitchForm::CAutoSwitchForm(const QString& layoutPath, const Texts& texts, QWidget* parent)
    : CBaseDialog(layoutPath, QFileInfo(layoutPath).absolutePath(), parent), m_texts(texts)
{
    // The style sheet is set before any control exists, so every child made later inherits it.
    setStyleSheet(ControlStyle());
    setFont(DialogFont(12));
}

QString CAutoSwitchForm::text(const char* key) const
{
    return Q(m_texts.text(key));
}

bool CAutoSwitchForm::loadFaces(const QString& prefix)
{
    // For the prefix AutoSwitch the pictures are AutoSwitch_normal.jpg, AutoSwitch_over.jpg and
    // AutoSwitch_down.jpg. The normal name is kept in m_normal for restoreFaces.
    const QString normal = m_normal = prefix + QStringLiteral("_normal.jpg");
    const QString over = prefix + QStringLiteral("_over.jpg");
    const QString down = prefix + QStringLiteral("_down.jpg");
    AdoptWindowBackground(*this, m_surfaces, normal);
    // Surfaces are loaded at the window's current size, after the background has been adopted.
    if (!m_surfaces.load(skinFolder(), {normal, over, down}, size()))
        return false;
    const QImage n = m_surfaces.surface(normal);
    const QImage d = m_surfaces.surface(down);
    // The normal and down pictures each serve in two positions of the button surfaces.
    m_faces = ButtonSurfaces{n, m_surfaces.surface(over), d, n, d, DisabledShade};
    return true;
}

void CAutoSwitchForm::releaseFaces()
{
    // Pairs with restoreFaces: the list dialog releases its surfaces on hide and restores them on
    // its next initialise.
    ReleaseWindowSurfaces(*this, m_surfaces);
    ReturnFreeMemory();
}

void CAutoSwitchForm::restoreFaces()
{
    RestoreDialogSurfaces(*this, m_surfaces, m_normal);
}

CPngButton* CAutoSwitchForm::button(int id) const
{
    // Returns null for an id that was never made; showState's enable helper skips those.
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

CPngButton* CAutoSwitchForm::makeButton(int id, const char* key)
{
    auto* b = new CPngButton(id, this);
    // SkinButton disables a button whose layout rectangle starts at (1, 1), which is what a
    // missing key gives.
    SkinButton(*b, layout(), Section, key, m_faces);
    b->setFont(DialogFont(12, true));
    b->setTextColor(QColor(0xe4, 0xe8, 0xf0));
    b->setDisabledTextColor(QColor(0x5a, 0x60, 0x70));
    b->setFocusPolicy(Qt::NoFocus);
    // A button whose layout key is missing stays disabled for good.
    b->setProperty(UnplacedProperty, !b->isEnabled());
    // A second button with the same id replaces the first in the map. The dialog, as Qt parent,
    // owns the button.
    m_buttons[id] = b;
    return b;
}

template <class W> W* CAutoSwitchForm::place(W* widget, const char* key)
{
    // Moves and sizes the widget to the key's rectangle. Returning the widget lets creation,
    // placement and assignment share one line.
    PlaceControl(*widget, layout(), Section, key);
    return widget;
}

ColorStatic* CAutoSwitchForm::makeLabel(const char* key)
{
    auto* l = place(new ColorStatic(this), key);
    l->setTextColor(LabelColour);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// ---------------------------------------------------------------------------------------------

CAutoSwitchRuleDlg::CAutoSwitchRuleDlg(const QString& layoutPath, const Texts& texts,
                                       AutoSwitching& switching, QWidget* parent)
    : CAutoSwitchForm(layoutPath, texts, parent), m_switching(switching)
{
    setObjectName(QStringLiteral("CAutoSwitchRuleDlg"));
    // Window modal: it blocks its parent, the list dialog, while it is open.
    setWindowModality(Qt::WindowModal);
}

CAutoSwitchRuleDlg::~CAutoSwitchRuleDlg()
{
    // A pending pick is cancelled so that its result is not delivered after the dialog is gone.
    m_switching.cancelPick();
}

bool CAutoSwitchRuleDlg::initialise(const focus::RuleFields& fields)
{
    using namespace autoswitch_keys;
    // Faces load only after the skin is applied; either failure makes initialise return false.
    if (applySkin() != SkinStatus::Ok || !loadFaces(QStringLiteral("AutoSwitchRule")))
        return false;
    setWindowTitle(text(RuleTitle));
    // labels, boxes, m_fields, showFields and fields() share one order: app id, class, executable,
    // title.
    const char* labels[][2] = {{"RULE_APP_LABEL", RuleApp},
                               {"RULE_CLASS_LABEL", RuleClass},
                               {"RULE_EXE_LABEL", RuleExe},
                               {"RULE_TITLE_LABEL", RuleTitleText}};
    const char* boxes[] = {"RULE_APP", "RULE_CLASS", "RULE_EXE", "RULE_TITLE"};
    for (size_t i = 0; i < m_fields.size(); ++i) {
        makeLabel(labels[i][0])->setText(text(labels[i][1]));
        m_fields[i] = place(new CEditBox(this), boxes[i]);
        m_fields[i]->setTextColor(QColor(0xe4, 0xe8, 0xf0));
        m_fields[i]->setBackgroundColor(QColor(0x12, 0x14, 0x18));
    }
    m_regex = place(new QCheckBox(text(RuleRegex), this), "RULE_REGEX");
    makeLabel("RULE_PROFILE_LABEL")->setText(text(RuleProfile));
    m_profile = place(new QComboBox(this), "RULE_PROFILE");
    // Row p - 1 holds profile p, which showFields and fields() rely on.
    for (int p = 1; p <= focus::ProfileCount; ++p)
        m_profile->addItem(Q(FormatText(m_texts.text(Profile), {int64_t{p}})));
    // m_state shows the progress of a pick and the reason a rule is invalid.
    m_state = makeLabel("RULE_PICK_STATE");

    CPngButton* pick = makeButton(autoswitch_dlg::Pick, "FUNC_PICK");
    pick->setText(text(RulePick));
    // Without a watcher no focus change arrives; the dialog says why.
    pick->setEnabled(pick->isEnabled() && m_switching.watching());
    connect(pick, &QAbstractButton::clicked, this, &CAutoSwitchRuleDlg::onPick);
    CPngButton* ok = makeButton(autoswitch_dlg::Ok, "CONTROL_OK");
    ok->setText(text(Ok));
    connect(ok, &QAbstractButton::clicked, this, &CAutoSwitchRuleDlg::onOk);
    CPngButton* cancel = makeButton(autoswitch_dlg::Cancel, "CONTROL_CANCEL");
    cancel->setText(text(Cancel));
    connect(cancel, &QAbstractButton::clicked, this, &CAutoSwitchRuleDlg::reject);
    // Fields are filled last, once every control they write exists.
    showFields(fields);
    return true;
}

void CAutoSwitchRuleDlg::showFields(const focus::RuleFields& f)
{
    const std::string* values[] = {&f.appId, &f.windowClass, &f.executable, &f.title};
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(Q(*values[i]));
    m_regex->setChecked(f.titleIsRegex);
    // Out-of-range profiles are clamped: 0 shows the first profile, and a number past ProfileCount
    // shows the last.
    m_profile->setCurrentIndex(std::clamp(f.profile, 1, focus::ProfileCount) - 1);
    // Kept aside because no control shows it; fields() passes it through unchanged.
    m_enabled = f.enabled;
}

focus::RuleFields CAutoSwitchRuleDlg::fields() const
{
    focus::RuleFields f;
    f.appId = m_fields[0]->text().toStdString();
    f.windowClass = m_fields[1]->text().toStdString();
    f.executable = m_fields[2]->text().toStdString();
    f.title = m_fields[3]->text().toStdString();
    f.titleIsRegex = m_regex->isChecked();
    // Turns the row index back into the 1-based profile: row 0 is profile 1.
    f.profile = m_profile->currentIndex() + 1;
    f.enabled = m_enabled;
    return f;
}

QString CAutoSwitchRuleDlg::stateText() const
{
    // Empty until initialise has made the label.
    return m_state ? m_state->text() : QString();
}

void CAutoSwitchRuleDlg::onPick()
{
    m_state->setTextColor(LabelColour);
    m_state->setText(text(autoswitch_keys::RulePicking));
    // The QPointer becomes null if the dialog is deleted before the queued result arrives.
    QPointer<CAutoSwitchRuleDlg> self(this);
    m_switching.pickWindow([self](const focus::FocusedWindow& w) {
        if (!self)
            return;
        // The picked window fills all four fields, while the chosen profile and the enabled flag
        // stay as they were.
        focus::RuleFields picked = focus::FieldsForWindow(w, self->m_profile->currentIndex() + 1);
        picked.enabled = self->m_enabled;
        self->showFields(picked);
        // The title is shown first, or the app id when the window has no title.
        const std::string shown = !w.title.empty() ? w.title : w.appId;
        self->m_state->setText(
            Q(FormatText(self->m_texts.text(autoswitch_keys::RulePicked), {std::string(shown)})));
    });
}

void CAutoSwitchRuleDlg::onOk()
{
    std::string why;
    // Validation happens here: an invalid rule keeps the dialog open and shows the reason in the
    // problem colour.
    auto rule = focus::RuleFromFields(fields(), &why);
    if (!rule) {
        m_state->setTextColor(ProblemColour);
        m_state->setText(Q(FormatText(m_texts.text(autoswitch_keys::RuleInvalid), {why})));
        return;
    }
    // The rule is stored before accept so that the finished handler can read it.
    m_rule = std::move(*rule);
    accept();
}

void CAutoSwitchRuleDlg::keyPressEvent(QKeyEvent* event)
{
    // OK is the editor's default button: Enter presses it. Esc reaches reject(), as Cancel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        onOk();
        return;
    }
    CAutoSwitchForm::keyPressEvent(event);
}

void CAutoSwitchRuleDlg::hideEvent(QHideEvent* event)
{
    // A hidden editor must not fill itself from the next focus change.
    m_switching.cancelPick();
    CAutoSwitchForm::hideEvent(event);
}

// ---------------------------------------------------------------------------------------------

CAutoSwitchDlg::CAutoSwitchDlg(const QString& skinFolder, const Texts& texts, Prompter& prompter,
                               AutoSwitching& switching, QWidget* parent)
    : CAutoSwitchForm(skinFolder + QStringLiteral("/AutoSwitch.ini"), texts, parent),
      m_skinFolder(skinFolder), m_prompter(prompter), m_switching(switching),
      m_editing(switching.store())
{
    setObjectName(QStringLiteral("CAutoSwitchDlg"));
    // The editing copy reads from the same store the switcher uses. File changes are heard from
    // construction on; onFileChanged ignores them while the dialog is hidden.
    connect(&m_switching, &AutoSwitching::rulesFileChanged, this, &CAutoSwitchDlg::onFileChanged);
}

CAutoSwitchDlg::~CAutoSwitchDlg() = default;

bool CAutoSwitchDlg::initialise()
{
    // Runs at each showing: the skin is applied, controls are built only the first time, faces are
    // restored because hideEvent released them, and the editing copy is reloaded from the file.
    if (applySkin() != SkinStatus::Ok)
        return false;
    if (!m_built && !buildControls())
        return false;
    m_built = true;
    restoreFaces();
    std::string error;
    // A read failure is shown, but the dialog still opens with whatever m_editing holds.
    if (!m_editing.load(&error))
        m_prompter.message(FormatText(m_texts.text(autoswitch_keys::ReadFailed), {error}));
    fillView();
    return true;
}

bool CAutoSwitchDlg::buildControls()
{
    using namespace autoswitch_keys;
    if (!loadFaces(QStringLiteral("AutoSwitch")))
        return false;
    setWindowTitle(text(Title));
    m_on = place(new QCheckBox(text(On), this), "SWITCH_ON");
    connect(m_on, &QCheckBox::toggled, this, [this](bool on) {
        // m_showing marks fillView's own writes, so only user toggles change the editing copy.
        if (m_showing)
            return;
        m_editing.setEnabled(on);
        showState();
    });
    m_backend = makeLabel("SWITCH_BACKEND");
    // KWin or GNOME Shell may come, go or turn the extension on while the dialog is open.
    connect(&m_switching, &AutoSwitching::watchingChanged, this, &CAutoSwitchDlg::showState);

    m_list = place(new CReportCtrl(this), "RULE_LIST");
    m_list->setObjectName(QStringLiteral("RuleList"));
    // The first two columns are 44 and 84 pixels wide; the match column takes the rest as the
    // stretching last section.
    m_list->setColumns({text(ColumnOn), text(ColumnProfile), text(ColumnMatch)}, {44, 84, 0});
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setSectionsMovable(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setCheckboxes(true);
    // The list row equals the rule's index because fillView appends the rules in order.
    m_list->setCheckCallback([this](int row, bool checked) {
        if (m_showing)
            return;
        m_editing.setRuleEnabled(static_cast<size_t>(row), checked);
        showState();
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CAutoSwitchDlg::showState);
    // A double click edits the row, as Edit does.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { onEdit(); });

    // Each entry holds a button's id, layout key, text key and handler.
    struct ButtonOf {
        int id;
        const char* key;
        const char* text;
        std::function<void()> handler;
    };
    const ButtonOf buttons[] = {
        {autoswitch_dlg::Add, "FUNC_ADD", Add, [this] { onAdd(); }},
        {autoswitch_dlg::Edit, "FUNC_EDIT", Edit, [this] { onEdit(); }},
        {autoswitch_dlg::Remove, "FUNC_REMOVE", Remove, [this] { onRemove(); }},
        {autoswitch_dlg::Up, "FUNC_UP", Up, [this] { onMove(-1); }},
        {autoswitch_dlg::Down, "FUNC_DOWN", Down, [this] { onMove(1); }},
        {autoswitch_dlg::Ok, "CONTROL_OK", Ok, [this] { onOk(); }},
        {autoswitch_dlg::Cancel, "CONTROL_CANCEL", Cancel, [this] { onCancel(); }},
        {autoswitch_dlg::Apply, "CONTROL2_APPLY", Apply, [this] { onApply(); }},
    };
    for (const ButtonOf& made : buttons) {
        CPngButton* b = makeButton(made.id, made.key);
        b->setText(text(made.text));
        // Each handler is copied into its connection, so the table can go when the function
        // returns.
        connect(b, &QAbstractButton::clicked, this, made.handler);
    }

    makeLabel("DEFAULT_LABEL")->setText(text(Default));
    m_default = place(new QComboBox(this), "DEFAULT_LIST");
    // Row 0 is "keep", followed by one row per profile, matching DefaultOfRow.
    m_default->addItem(text(Keep));
    for (int p = 1; p <= focus::ProfileCount; ++p)
        m_default->addItem(Q(FormatText(m_texts.text(Profile), {int64_t{p}})));
    connect(m_default, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (m_showing)
            return;
        m_editing.setDefault(DefaultOfRow(row));
        showState();
    });
    m_problems = makeLabel("FILE_PROBLEMS");
    m_problems->setTextColor(ProblemColour);
    // File problems use the smaller font in the problem colour.
    m_problems->setFont(DialogFont(11));
    return true;
}

void CAutoSwitchDlg::fillView()
{
    // The selection is read before the list is cleared, so it can be restored afterwards.
    const int selected = selectedRow();
    // Signals raised by the writes below are ignored by the handlers until m_showing is false
    // again.
    m_showing = true;
    const focus::RuleSet& set = m_editing.rules();
    m_on->setChecked(set.enabled);
    // No default gives row 0 ("keep"); profile 2 gives row 2.
    m_default->setCurrentIndex(set.defaultProfile.value_or(0));
    m_list->deleteAllItems();
    for (const focus::FocusRule& rule : set.rules) {
        const int row = m_list->appendItem(
            {QString(),
             Q(FormatText(m_texts.text(autoswitch_keys::Profile), {int64_t{rule.profile}})),
             Q(focus::MatchText(rule))});
        // Only the check bit is in the mask, so other item states are left alone.
        m_list->setItemState(row, rule.enabled ? CReportCtrl::StateChecked : 0u,
                             CReportCtrl::StateChecked);
    }
    m_showing = false;
    // Clamped to the new length: with row 4 selected and three rules left, row 2 is selected. An
    // empty list gives -1, which selects nothing.
    selectRow(std::min(selected, m_list->itemCount() - 1));
    showState();
}

int CAutoSwitchDlg::selectedRow() const
{
    // -1 until the list exists.
    return m_list ? m_list->findFirstItem(CReportCtrl::StateSelected) : -1;
}

void CAutoSwitchDlg::selectRow(int row)
{
    // The selection is cleared first (row -1); then the row is selected and focused. A negative
    // row leaves nothing selected.
    m_list->setItemState(-1, 0, CReportCtrl::StateSelected);
    if (row >= 0)
        m_list->setItemState(row, CReportCtrl::StateSelected | CReportCtrl::StateFocused,
                             CReportCtrl::StateSelected | CReportCtrl::StateFocused);
}

QString CAutoSwitchDlg::backendText() const
{
    // Empty until buildControls has made the label.
    return m_backend ? m_backend->text() : QString();
}

QString CAutoSwitchDlg::problemText() const
{
    return m_problems ? m_problems->text() : QString();
}

void CAutoSwitchDlg::showState()
{
    using namespace autoswitch_keys;
    // The watcher's state is said here once, whatever else the dialog shows.
    if (m_switching.watching())
        m_backend->setText(Q(FormatText(
            m_texts.text(Backend), {std::string(desktop::BackendName(m_switching.backend()))})));
    else
        m_backend->setText(
            Q(FormatText(m_texts.text(NoWatcher), {m_switching.watcherProblem().toStdString()})));
    // File problems come first; a change made elsewhere is put in front of them on its own line.
    QString problems;
    if (!m_editing.fileProblems().empty())
        problems = Q(FormatText(m_texts.text(FileProblems), {m_editing.fileProblems()})).trimmed();
    if (m_editing.changedElsewhere())
        problems = text(ChangedElsewhere) + (problems.isEmpty() ? QString() : "\n" + problems);
    m_problems->setText(problems);
    m_problems->setToolTip(problems);

    const int row = selectedRow();
    const int count = m_list->itemCount();
    // Enabling always respects the unplaced mark: a button missing from the layout stays off
    // whatever the state.
    const auto enable = [this](int id, bool on) {
        if (CPngButton* b = button(id))
            b->setEnabled(on && !b->property(UnplacedProperty).toBool());
    };
    // While the rule editor is open every button here is off, so the list cannot change under the
    // row the editor will write back.
    const bool editing = m_editor != nullptr;
    enable(autoswitch_dlg::Add, !editing);
    enable(autoswitch_dlg::Edit, !editing && row >= 0);
    enable(autoswitch_dlg::Remove, !editing && row >= 0);
    // With three rows and row 0 selected, Up is off and Down is on; with row 2 selected, Down is
    // off.
    enable(autoswitch_dlg::Up, !editing && row > 0);
    enable(autoswitch_dlg::Down, !editing && row >= 0 && row + 1 < count);
    // Apply is on only while the editing copy is modified.
    enable(autoswitch_dlg::Apply, !editing && m_editing.modified());
    enable(autoswitch_dlg::Ok, !editing);
}

void CAutoSwitchDlg::openEditor(int row, const focus::RuleFields& fields)
{
    // Only one editor exists at a time; a second request is ignored.
    if (m_editor)
        return;
    auto* editor = new CAutoSwitchRuleDlg(m_skinFolder + QStringLiteral("/AutoSwitchRule.ini"),
                                          m_texts, m_switching, this);
    if (!editor->initialise(fields)) {
        delete editor;
        // A skin that fails to load ends the program with the skin failure code.
        std::exit(SkinFailureExitCode);
    }
    m_editor = editor;
    // row is captured when the editor opens: -1 adds and any other number replaces that row. This
    // is why file reloads wait until the editor closes.
    connect(editor, &QDialog::finished, this, [this, editor, row](int result) {
        if (result == QDialog::Accepted) {
            if (row < 0) {
                m_editing.add(editor->rule());
                fillView();
                // A new rule is appended, so the last row is selected.
                selectRow(m_list->itemCount() - 1);
            } else {
                m_editing.replace(static_cast<size_t>(row), editor->rule());
                fillView();
                selectRow(row);
            }
        }
        // Cleared before the deferred reload, so onFileChanged no longer defers and resets
        // m_fileChangedWhileEditing.
        m_editor = nullptr;
        // deleteLater is needed because this runs inside the editor's own finished signal.
        editor->deleteLater();
        if (m_fileChangedWhileEditing)
            onFileChanged();
        showState();
    });
    showState();
    // open() shows the editor and returns at once; the result arrives through finished.
    editor->open();
}

void CAutoSwitchDlg::onAdd()
{
    focus::RuleFields fields;
    // A new rule starts at profile 1, with every other field at its default.
    fields.profile = 1;
    openEditor(-1, fields);
}

void CAutoSwitchDlg::onEdit()
{
    const int row = selectedRow();
    // A selected row without a matching rule is ignored.
    if (row < 0 || static_cast<size_t>(row) >= m_editing.rules().rules.size())
        return;
    openEditor(row, focus::FieldsOf(m_editing.rules().rules[static_cast<size_t>(row)]));
}

void CAutoSwitchDlg::onRemove()
{
    const int row = selectedRow();
    // Nothing happens when no row is selected or m_editing refuses the removal.
    if (row < 0 || !m_editing.remove(static_cast<size_t>(row)))
        return;
    fillView();
    // The selection stays on the same row number, or moves to the new last row: removing row 2 of
    // 3 selects row 1.
    selectRow(std::min(row, m_list->itemCount() - 1));
    showState();
}

void CAutoSwitchDlg::onMove(int by)
{
    const int row = selectedRow();
    if (row < 0 || !m_editing.move(static_cast<size_t>(row), by))
        return;
    fillView();
    // by is -1 for Up and 1 for Down; the selection follows the moved rule.
    selectRow(row + by);
    showState();
}

bool CAutoSwitchDlg::onApply()
{
    using Result = focus::RuleEditing::SaveResult;
    std::string error;
    // The first save does not force. On Conflict the user chooses between forcing the save and
    // reloading the file.
    Result result = m_editing.save(false, &error);
    if (result == Result::Conflict) {
        if (m_prompter.askYesNo(m_texts.text(autoswitch_keys::Conflict), true)) {
            result = m_editing.save(true, &error);
        } else {
            // Declining reloads the file, which drops the unsaved edits, and Apply reports
            // failure.
            if (!m_editing.load(&error))
                m_prompter.message(FormatText(m_texts.text(autoswitch_keys::ReadFailed), {error}));
            fillView();
            return false;
        }
    }
    if (result == Result::Failed) {
        m_prompter.message(FormatText(m_texts.text(autoswitch_keys::SaveFailed), {error}));
        showState();
        return false;
    }
    // The switcher takes the rules now rather than when the file watcher notices.
    m_switching.reloadRules();
    fillView();
    return true;
}

void CAutoSwitchDlg::onOk()
{
    // OK also saves when only the file changed elsewhere. If Apply fails or the user declines, the
    // dialog stays open.
    if (m_editing.modified() || m_editing.changedElsewhere()) {
        if (!onApply())
            return;
    }
    CAutoSwitchForm::accept();
}

void CAutoSwitchDlg::onCancel()
{
    // Cancel takes the same path as Esc, through reject.
    reject();
}

void CAutoSwitchDlg::reject()
{
    if (m_editor)
        return; // the editor is answered first
    // Unsaved edits are discarded only with the user's consent.
    if (m_editing.modified() && !m_prompter.askYesNo(m_texts.text(autoswitch_keys::Discard), true))
        return;
    CAutoSwitchForm::reject();
}

void CAutoSwitchDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter acts as OK in the list dialog as well.
        onOk();
        return;
    }
    CAutoSwitchForm::keyPressEvent(event);
}

void CAutoSwitchDlg::hideEvent(QHideEvent* event)
{
    // Rejecting the editor runs its finished handler, which clears m_editor. The surfaces are
    // released only after the base class has hidden the dialog.
    if (m_editor)
        m_editor->reject();
    CAutoSwitchForm::hideEvent(event);
    releaseFaces();
}

void CAutoSwitchDlg::onFileChanged()
{
    // A hidden dialog ignores changes; initialise reads the file again at the next showing.
    if (!isVisible())
        return;
    // The editor edits a row by its number: the rows stay as they are until it closes.
    m_fileChangedWhileEditing = m_editor != nullptr;
    if (m_fileChangedWhileEditing)
        return;
    std::string error;
    // Reloaded means the view must be rebuilt; any other outcome only changes the problem texts
    // and the button states.
    const auto change = m_editing.fileChanged(&error);
    if (change == focus::RuleEditing::FileChange::Reloaded)
        fillView();
    else
        showState();
}

} // namespace hx1::ui
