/*
 * Builds, fills and runs the skinned modal profile dialog. `initialise` must run before each
 * `exec`: it applies the skin, counts the opening, builds the controls once, places them from the
 * layout and refills `m_list` from the profile cache. The `CReportCtrl` view only mirrors `m_list`
 * through `fillView`, `appendViewRow` and `showChecked`. Each button handler calls into `m_list`
 * and then `updateButtons`. `reject` clears the modified flag and undoes the open count, and
 * `hideEvent` drops the decoded pictures until the next opening.
 */
#include "ui/main/profile_dlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>

#include <cstdlib>

#include "lang/texts.h"
#include "profiles/profile_manager.h"
#include "shell/prompter.h"
#include "shell/settings.h"
#include "ui/skin/placement.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/dialog_look.h"
#include "ui/widgets/png_button.h"
#include "ui/widgets/report_ctrl.h"

namespace hx1::ui {
namespace {

// Layout section that holds every control's position. The three pictures below are loaded into
// `m_surfaces` and supply every button's faces.
constexpr const char* Section = "BUTTONINFO";
constexpr const char* NormalImage = "Profile_normal.jpg";
constexpr const char* HoverImage = "Profile_over.jpg";
constexpr const char* PressedImage = "Profile_down.jpg";
// Dynamic property marking a button that `SkinButton` left disabled; `updateButtons` keeps such a
// button disabled whatever the list's state.
constexpr const char* UnplacedProperty = "hx1Unplaced";

// The list's column headers are the program's own texts, not the language file's.
const QStringList ColumnHeaders = {QStringLiteral("激活"), QStringLiteral("名称"),
                                   QStringLiteral("路径")};
// Widths in pixels, in the order of `ColumnHeaders`; the last column also stretches to the view's
// width.
const QList<int> ColumnWidths = {60, 120, 230};

// The list in the dark look of the skin, with grid lines between the cells.
QString ListStyle()
{
    return DarkListStyle("#c8cfdb") + DarkCheckStyle("QTreeWidget") + QStringLiteral(R"(
QTreeWidget::item { height: 22px; border-right: 1px solid #2b303a;
    border-bottom: 1px solid #2b303a; }
QScrollBar:horizontal { background: #121418; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #393f4b; border-radius: 4px; min-width: 20px; }
)");
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

QString ChooseProfileFile(QWidget* parent, const ProfileFileRequest& request)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("orv"));
    dialog.setNameFilters({QStringLiteral("(*.orv)"), QStringLiteral("(*.*)")});
    const QFileInfo proposed(request.proposed);
    dialog.setDirectory(proposed.absolutePath());
    if (!proposed.fileName().contains(QLatin1Char('*')))
        dialog.selectFile(proposed.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

COrvane_DlgProfile::COrvane_DlgProfile(const QString& layoutPath, const QString& skinFolder,
                                       QWidget* parent)
    : CBaseDialog(layoutPath, skinFolder, parent)
{
    setModal(true);
    setObjectName(QStringLiteral("COrvane_DlgProfile"));
}

COrvane_DlgProfile::~COrvane_DlgProfile() = default;

void COrvane_DlgProfile::run()
{
    // The dialog cannot be shown without its skin pictures, so the process ends here instead of
    // returning to the caller.
    if (!initialise())
        std::exit(SkinFailureExitCode);
    exec();
}

bool COrvane_DlgProfile::initialise()
{
    if (applySkin() != SkinStatus::Ok)
        return false;
    // `m_counted` makes a repeated `initialise` before closing count only once; `reject` takes the
    // count back exactly once.
    if (!m_counted) {
        m_counted = true;
        ++m_openCount;
    }
    // Controls are created on the first successful opening only. `m_built` is set after success,
    // so a failed build is retried at the next opening.
    if (!m_built && !buildControls())
        return false;
    m_built = true;
    // Brings back the pictures that `hideEvent` released at the last closing.
    RestoreDialogSurfaces(*this, m_surfaces, QLatin1String(NormalImage));
    // Positions are read at every opening, so layout edits take effect the next time.
    const std::pair<int, const char*> keys[] = {
        {profile_dlg::Ok, "CONTROL_OK"},      {profile_dlg::Cancel, "CONTROL_CANCEL"},
        {profile_dlg::Add, "FUNC_ADD"},       {profile_dlg::Load, "FUNC_LOAD"},
        {profile_dlg::Delete, "FUNC_DELETE"}, {profile_dlg::Apply, "CONTROL2_APPLY"}};
    for (const auto& [id, key] : keys) {
        CPngButton* b = button(id);
        // Re-enabled first, so that only this opening's `SkinButton` result decides whether the
        // button counts as unplaced.
        b->setEnabled(true);
        SkinButton(*b, layout(), Section, key, b->surfaces());
        b->setProperty(UnplacedProperty, !b->isEnabled());
    }
    PlaceControl(*m_listControl, layout(), Section, "PROGRAM_LIST");

    ProfileManager& profiles = *m_context.profiles;
    // The list is rebuilt from the cache at every opening, so rows added or deleted but never
    // applied are gone at the next opening.
    m_list.fill(profiles.profileCachePath(), profiles.GetActiveProfile());
    fillView();
    updateButtons();
    return true;
}

void COrvane_DlgProfile::hideEvent(QHideEvent* event)
{
    CBaseDialog::hideEvent(event);
    // Closed, the dialog shows nothing; the next opening decodes its pictures again.
    ReleaseWindowSurfaces(*this, m_surfaces);
    ReturnFreeMemory();
}

CPngButton* COrvane_DlgProfile::button(int id) const
{
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

CPngButton* COrvane_DlgProfile::makeButton(int id, const char* key)
{
    SkinSurfaces& surfaces = m_surfaces;
    // The first call loads the three pictures and later calls reuse them. A missing picture
    // returns null, which makes `buildControls` fail.
    if (!surfaces.isLoaded()) {
        AdoptWindowBackground(*this, surfaces, QLatin1String(NormalImage));
        if (!surfaces.load(skinFolder(), {NormalImage, HoverImage, PressedImage}, size()))
            return nullptr;
    }
    const QImage normal = surfaces.surface(NormalImage);
    const QImage pressed = surfaces.surface(PressedImage);
    // The pressed picture doubles as the disabled one; dimmed, a disabled Apply does not read
    // as a button held down.
    const ButtonSurfaces faces{normal,       surfaces.surface(HoverImage), pressed, pressed, normal,
                               DisabledShade};
    auto* b = new CPngButton(id, this);
    SkinButton(*b, layout(), Section, key, faces);
    // Buttons never take keyboard focus, so key presses reach the dialog's `keyPressEvent` (Enter
    // means OK).
    b->setFocusPolicy(Qt::NoFocus);
    m_buttons[id] = b;
    return b;
}

bool COrvane_DlgProfile::buildControls()
{
    struct ButtonOf {
        int id;
        const char* key;
        void (COrvane_DlgProfile::*handler)();
    };
    const ButtonOf buttons[] = {
        {profile_dlg::Ok, "CONTROL_OK", &COrvane_DlgProfile::onOk},
        {profile_dlg::Cancel, "CONTROL_CANCEL", &COrvane_DlgProfile::onCancel},
        {profile_dlg::Add, "FUNC_ADD", &COrvane_DlgProfile::onAdd},
        {profile_dlg::Load, "FUNC_LOAD", &COrvane_DlgProfile::onLoad},
        {profile_dlg::Delete, "FUNC_DELETE", &COrvane_DlgProfile::onDelete},
    };
    // One button that cannot be made aborts the whole build, and `initialise` reports the skin
    // failure.
    for (const ButtonOf& made : buttons) {
        CPngButton* b = makeButton(made.id, made.key);
        if (!b)
            return false;
        connect(b, &QAbstractButton::clicked, this, made.handler);
    }
    CPngButton* apply = makeButton(profile_dlg::Apply, "CONTROL2_APPLY");
    if (!apply)
        return false;
    // A lambda is needed because `onApply` returns bool and does not fit the `void()` handler type
    // of the table above.
    connect(apply, &QAbstractButton::clicked, this, [this] { onApply(); });

    m_listControl = new CReportCtrl(this);
    m_listControl->setObjectName(QStringLiteral("ProfileList"));
    m_listControl->setStyleSheet(ListStyle());
    QFont font;
    font.setFamilies({QStringLiteral("Arial Unicode MS"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(12);
    m_listControl->setFont(font);
    m_listControl->setColumns(ColumnHeaders, ColumnWidths);
    m_listControl->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_listControl->header()->setStretchLastSection(true);
    m_listControl->header()->setSectionsMovable(false);
    m_listControl->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listControl->setCheckboxes(true);
    // Only one row can carry the check mark, matching the single profile to activate.
    m_listControl->setSingleCheck(true);
    m_listControl->setCheckCallback([this](int row, bool checked) {
        // Marks set by `showChecked` already mirror `m_list`; writing them back would change the
        // list during its own display.
        if (m_showing)
            return;
        m_list.setChecked(row, checked);
        updateButtons();
    });
    return true;
}

void COrvane_DlgProfile::appendViewRow(const ProfileRow& row)
{
    // The first column stays empty; it only carries the row's check box.
    m_listControl->appendItem({QString(), Q(row.name), Q(row.folder)});
}

void COrvane_DlgProfile::fillView()
{
    // Full rebuild: every view row is recreated from `m_list`, and then the check mark is set
    // again.
    m_listControl->deleteAllItems();
    for (const ProfileRow& row : m_list.rows())
        appendViewRow(row);
    showChecked();
}

void COrvane_DlgProfile::showChecked()
{
    // `m_showing` stays set while the marks are changed, so the check callback ignores these
    // changes.
    m_showing = true;
    m_listControl->setItemState(-1, 0, CReportCtrl::StateChecked);
    if (m_list.checkedRow() >= 0)
        m_listControl->setItemState(m_list.checkedRow(), CReportCtrl::StateChecked,
                                    CReportCtrl::StateChecked);
    m_showing = false;
}

void COrvane_DlgProfile::updateButtons()
{
    const auto enable = [this](int id, bool on) {
        if (CPngButton* b = button(id))
            b->setEnabled(on && !b->property(UnplacedProperty).toBool());
    };
    // Apply needs unapplied changes and no device work running; OK needs only the latter. Cancel,
    // Add, Load and Delete are never disabled here.
    enable(profile_dlg::Apply, m_list.modified() && !m_busy);
    enable(profile_dlg::Ok, !m_busy);
}

void COrvane_DlgProfile::setDeviceBusy(bool busy)
{
    m_busy = busy;
    updateButtons();
}

void COrvane_DlgProfile::markRow(int index)
{
    // The main window may call this while the dialog is closed; the list is then left alone until
    // the next opening refills it.
    if (!isOpen())
        return;
    m_list.markRow(index);
    showChecked();
    updateButtons();
}

std::filesystem::path COrvane_DlgProfile::profileStore() const
{
    // The profile store is the folder that holds the profile cache file.
    return m_context.profiles->profileCachePath().parent_path();
}

void COrvane_DlgProfile::onAdd()
{
    // The folder must exist before a file dialog is proposed inside it.
    m_context.profiles->EnsureProfileStore();
    ProfileFileRequest request;
    request.save = true;
    request.proposed = Q((profileStore() / m_context.texts->text("PROFILE_NEW")).string());
    const QString chosen = m_chooser(this, request);
    if (chosen.isEmpty())
        return;
    const std::filesystem::path file = chosen.toStdString();
    // When the file cannot be created, the user sees its path and both the list and the view stay
    // unchanged.
    if (!m_list.addNewFile(file)) {
        m_context.prompter->message(
            FormatText(m_context.texts->text("PROFILE_NEW_FAILED"), {file.string()}));
        return;
    }
    appendViewRow(m_list.rows().back());
    updateButtons();
}

void COrvane_DlgProfile::onLoad()
{
    m_context.profiles->EnsureProfileStore();
    ProfileFileRequest request;
    request.proposed = Q((profileStore() / "*.orv").string());
    const QString chosen = m_chooser(this, request);
    if (chosen.isEmpty())
        return;
    m_list.addExistingFile(chosen.toStdString());
    // The new row is the last one of `m_list`, so appending it keeps the view in the same order
    // without a full refill.
    appendViewRow(m_list.rows().back());
    updateButtons();
}

void COrvane_DlgProfile::onDelete()
{
    const int row = m_listControl->findFirstItem(CReportCtrl::StateSelected);
    // With no selected row, or a row that `m_list` refuses to delete, nothing is removed from the
    // view.
    if (!m_list.deleteRow(row))
        return;
    m_listControl->deleteItem(row);
    updateButtons();
}

bool COrvane_DlgProfile::onApply()
{
    // Returning false while busy keeps OK from closing the dialog.
    if (m_busy)
        return false;
    const UserSettings settings(m_context.settingsFile);
    const bool done = m_list.apply(settings, *m_context.profiles, *m_context.prompter,
                                   *m_context.texts, m_context.runDeviceWork);
    updateButtons();
    return done;
}

void COrvane_DlgProfile::onOk()
{
    // The dialog stays open when Apply was refused or failed, so the user keeps the edits.
    if (!onApply())
        return;
    onCancel();
}

void COrvane_DlgProfile::onCancel()
{
    reject();
}

void COrvane_DlgProfile::reject()
{
    // Closing forgets unapplied changes, so `isModified` is false once the dialog is shut, whether
    // by Cancel, Esc or OK.
    m_list.setModified(false);
    if (m_counted) {
        m_counted = false;
        --m_openCount;
    }
    CBaseDialog::reject();
}

void COrvane_DlgProfile::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // No help is opened when the main window gave no help handler.
        if (m_context.openHelp)
            m_context.openHelp();
        return;
    }
    // OK is the dialog's default button: Enter presses it. Esc reaches reject(), as Cancel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        onOk();
        return;
    }
    // Every other key, Esc included, gets the base dialog's handling.
    CBaseDialog::keyPressEvent(event);
}

} // namespace hx1::ui
