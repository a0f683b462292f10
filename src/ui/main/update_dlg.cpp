/*
 * Runs the firmware update dialog. It loads its skin, builds its controls once and hands each
 * button's action to FirmwareUpdate. The updater and backup pickers are std::function choosers;
 * they default to the two file dialogs below, and the setters can replace them. The skin pictures
 * are decoded again by every initialise() and released by hideEvent, so each opening must go
 * through initialise() before exec(), as run() does.
 */
#include "ui/main/update_dlg.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>

#include <cstdlib>

#include "shell/companion.h"
#include "ui/skin/placement.h"
#include "ui/skin/skin_surfaces.h"

namespace hx1::ui {

namespace {

// The skin layout's section that every control and button of this dialog is placed from.
constexpr const char* Section = "BUTTONINFO";

QString OpenUpdater(QWidget* parent, const QString& folder)
{
    // An updater is any program: every file with the execute bit, whatever its name.
    QFileDialog dialog(parent, QString(), folder, "Programs (*)");
    // AllDirs keeps every folder listed, so the user can browse. Files with Executable restricts
    // the plain files to those the user may execute, and NoDotAndDotDot hides "." and "..".
    dialog.setFilter(UpdaterFileFilter());
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Leaves the dialog's file model writable, so files can be renamed or deleted from within the
    // picker.
    dialog.setOption(QFileDialog::ReadOnly, false);
    // A cancelled dialog, or one that returns no selection, yields an empty string; the caller
    // treats that as "nothing chosen".
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
}

QString SaveBackup(QWidget* parent, const QString& folder)
{
    // A file typed without a suffix gets ".orv" through setDefaultSuffix below. For example,
    // "save1" is written as "save1.orv".
    QFileDialog dialog(parent, QString(), folder, "(*.orv) (*.orv);;(*.*) (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("orv");
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
}

} // namespace

QDir::Filters UpdaterFileFilter()
{
    // Directories are listed in addition to executables so that the picker can descend into
    // subfolders.
    return QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot;
}

// The base dialog gets the skin file and the folder that holds it; the pictures named in
// buildControls are looked up in that folder.
COrvane_DlgUpdate::COrvane_DlgUpdate(const ProgramPaths& paths, FirmwareUpdate& update,
                                     QWidget* parent)
    : CBaseDialog(QString::fromStdString(paths.updateSkinFile().string()),
                  QString::fromStdString(paths.updateSkinFile().parent_path().string()), parent),
      m_paths(paths), m_update(update)
{
    setModal(true);
    // The default choosers open real dialogs parented to this one. They capture `this`, so they
    // must not outlive the dialog.
    m_chooseUpdater = [this](const QString& folder) { return OpenUpdater(this, folder); };
    m_chooseBackup = [this](const QString& folder) { return SaveBackup(this, folder); };
}

CPngButton* COrvane_DlgUpdate::button(int id) const
{
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

bool COrvane_DlgUpdate::initialise()
{
    if (applySkin() != SkinStatus::Ok)
        return false;
    // The controls are created only on the first successful call; later openings only reapply the
    // skin and restore the pictures.
    if (!m_built && !buildControls())
        return false;
    m_built = true;
    // This is needed on every opening because hideEvent released the surfaces when the dialog last
    // closed.
    RestoreWindowSurfaces(*this, m_surfaces);
    // Every opening starts with no updater shown.
    m_path->clear();
    return true;
}

void COrvane_DlgUpdate::hideEvent(QHideEvent* event)
{
    CBaseDialog::hideEvent(event);
    // Closed, the dialog shows nothing; the next opening decodes its pictures again.
    ReleaseWindowSurfaces(*this, m_surfaces);
    // Runs after the surfaces are dropped, so the memory their pictures held can be handed back.
    ReturnFreeMemory();
}

int COrvane_DlgUpdate::run()
{
    // Like every skinned window: without its pictures the program ends, silently.
    if (!initialise())
        std::exit(SkinFailureExitCode);
    return exec();
}

bool COrvane_DlgUpdate::buildControls()
{
    // Both pictures are decoded at the dialog's current size; if either fails, no control is
    // created and initialise() fails.
    if (!m_surfaces.load(skinFolder(), {"update_normal.jpg", "update_over.jpg"}, size()))
        return false;
    const QImage normal = m_surfaces.surface("update_normal.jpg");
    const QImage over = m_surfaces.surface("update_over.jpg");
    // Five button states are built from only the two pictures: the middle two use the "over"
    // picture and the rest use the "normal" one.
    ButtonSurfaces faces{normal, over, over, normal, normal};
    faces.disabledShade = DisabledShade;

    m_path = new QLabel(this);
    PlaceControl(*m_path, layout(), Section, "CONTROL_UPStatic");
    m_path->setStyleSheet("color: #e4e8f0; background: transparent;");
    // The chosen path can be selected with the mouse for copying, but it cannot be edited.
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The skin places a drop-down that the dialog never shows.
    auto* combo = new QComboBox(this);
    PlaceControl(*combo, layout(), Section, "CONTROL_UPCombox");
    combo->hide();

    const struct {
        int id;
        const char* key;
        // Each row binds a skin key to a member handler, so the loop below can create, place and
        // connect all four buttons alike.
        void (COrvane_DlgUpdate::*handler)();
    } buttons[] = {
        {update_control::Choose, "CONTROL_OPENButton", &COrvane_DlgUpdate::onChoose},
        {update_control::Backup, "CONTROL_BACKUPButton", &COrvane_DlgUpdate::onBackup},
        {update_control::Update, "CONTROL_UPButton", &COrvane_DlgUpdate::onUpdate},
        {update_control::Cancel, "CONTROL_CUPButton", &COrvane_DlgUpdate::onCancelUpdate},
    };
    for (const auto& b : buttons) {
        auto* button = new CPngButton(b.id, this);
        SkinButton(*button, layout(), Section, b.key, faces);
        // The buttons never take keyboard focus, so Return, Enter and Esc always reach
        // keyPressEvent below.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QAbstractButton::clicked, this, b.handler);
        // This map is what button(id) looks up; an id that is not in the table yields nullptr.
        m_buttons[b.id] = button;
    }
    return true;
}

void COrvane_DlgUpdate::onChoose()
{
    // The chooser opens in the program's updater folder.
    const QString folder = QString::fromStdString(m_paths.updaterFolder().string());
    const QString chosen = m_chooseUpdater ? m_chooseUpdater(folder) : QString();
    // The updater is started without a folder of its own: it runs in "Package".
    QDir::setCurrent(folder);
    m_update.choose(chosen.toStdString());
    m_path->setText(chosen);
    repaint();
}

void COrvane_DlgUpdate::onBackup()
{
    const QString chosen = m_chooseBackup ? m_chooseBackup(QString()) : QString();
    // A cancelled save dialog starts no backup.
    if (!chosen.isEmpty())
        m_update.backup(chosen.toStdString());
}

void COrvane_DlgUpdate::onUpdate()
{
    // The dialog closes only once the update has started; any other outcome leaves it open.
    if (m_update.update() == FirmwareUpdate::Outcome::Started)
        reject();
}

void COrvane_DlgUpdate::onCancelUpdate()
{
    // The update is cancelled before the dialog closes, so that FirmwareUpdate forgets the chosen
    // updater.
    m_update.cancel();
    reject();
}

void COrvane_DlgUpdate::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        emit helpRequested();
        return;
    }
    // Return and Enter are swallowed here, so the base dialog never treats them as accepting or
    // closing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    // Esc cancels the update as the cancel button does: the chosen updater is forgotten.
    if (event->key() == Qt::Key_Escape) {
        onCancelUpdate();
        return;
    }
    // All other keys get the base dialog's handling.
    CBaseDialog::keyPressEvent(event);
}

} // namespace hx1::ui
