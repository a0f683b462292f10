// COrvane_DlgUpdate: the firmware update dialog. The user picks an updater from the program's
// "Package" folder, may back up the configuration first, and starts the update (keyboard into
// boot mode, then the updater). Skinned from "Skins/UpdateDlg.ini".
#pragma once

#include <QDir>
#include <QLabel>
#include <QString>

#include <functional>
#include <map>

#include "profiles/firmware_update.h"
#include "shell/paths.h"
#include "ui/skin/base_dialog.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/hidden_faces.h"
#include "ui/widgets/png_button.h"

namespace hx1::ui {

namespace update_control {
inline constexpr int Path = 1179;     // static text showing the chosen updater
inline constexpr int Combo = 1178;    // hidden, placed only
inline constexpr int Choose = 1181;   // Open
inline constexpr int Backup = 1182;   // 备份
inline constexpr int Update = 1147;   // 更新
inline constexpr int Cancel = 1180;   // 取消更新
} // namespace update_control

/// What the updater chooser lists: folders, and the files this user may execute.
QDir::Filters UpdaterFileFilter();

class COrvane_DlgUpdate : public CBaseDialog {
    Q_OBJECT
public:
    /// The open-file dialog for the updater (starting in `folder`) and the save-file dialog
    /// for the backup; each returns the chosen path or an empty string when cancelled.
    using Chooser = std::function<QString(const QString& folder)>;

    COrvane_DlgUpdate(const ProgramPaths& paths, FirmwareUpdate& update, QWidget* parent);

    /// Skin and controls, with the path text empty; false when the skin's pictures cannot be
    /// loaded (the program then ends).
    bool initialise();
    /// initialise() and the modal loop; the program ends when the skin cannot be loaded.
    int run();

    void setUpdaterChooser(Chooser chooser) { m_chooseUpdater = std::move(chooser); }
    void setBackupChooser(Chooser chooser) { m_chooseBackup = std::move(chooser); }

    CPngButton* button(int id) const;
    QString pathText() const { return m_path ? m_path->text() : QString(); }

    void onChoose();
    void onBackup();
    void onUpdate();
    void onCancelUpdate();

signals:
    void helpRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool buildControls();

    const ProgramPaths& m_paths;
    FirmwareUpdate& m_update;
    Chooser m_chooseUpdater;
    Chooser m_chooseBackup;
    bool m_built = false;
    // Decoded while the dialog is open, dropped when it closes.
    SkinSurfaces m_surfaces;
    QLabel* m_path = nullptr;
    std::map<int, CPngButton*> m_buttons;
};

} // namespace hx1::ui
