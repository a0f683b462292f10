// COrvane_DlgProfile: the profile dialog. A skinned modal dialog with the list of profile files
// (a check mark on the profile to activate) and the buttons Add, Load, Delete, OK, Cancel and
// Apply. Every decision is the ProfileList's (profiles/profile_list.h); this window shows the
// list and turns clicks into its calls.
#pragma once

#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include "profiles/profile_list.h"
#include "ui/skin/base_dialog.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/hidden_faces.h"

namespace hx1 {
class ProfileManager;
class Prompter;
class Texts;
} // namespace hx1

namespace hx1::ui {

class CPngButton;
class CReportCtrl;

/// Control ids of the profile dialog.
namespace profile_dlg {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int List = 1007;
inline constexpr int Load = 1008;
inline constexpr int Add = 1010;
inline constexpr int Delete = 1011;
inline constexpr int Apply = 1012;
} // namespace profile_dlg

/// A file to choose for Add (a new file, `save`) or Load (an existing one).
struct ProfileFileRequest {
    bool save = false;
    /// The proposed file; its name may be a pattern ("*.orv") that only picks the folder.
    QString proposed;
};
/// Shows a file dialog for the request; an empty result means cancelled.
using ProfileFileChooser = std::function<QString(QWidget* parent, const ProfileFileRequest&)>;

/// The standard file dialog: default extension "orv", filters "(*.orv)" and "(*.*)", and for a
/// new file the question before overwriting one.
QString ChooseProfileFile(QWidget* parent, const ProfileFileRequest& request);

/// What the main window lends the dialog.
struct ProfileDialogContext {
    ProfileManager* profiles = nullptr;
    const Texts* texts = nullptr;
    Prompter* prompter = nullptr;
    /// The per-user settings file that receives the list.
    std::filesystem::path settingsFile;
    /// F1.
    std::function<void()> openHelp;
    /// Runs Apply's keyboard half while the main window shows that it is busy; false when
    /// the window is already busy with device work.
    ProfileList::DeviceWorkRunner runDeviceWork;
};

class COrvane_DlgProfile : public CBaseDialog {
    Q_OBJECT
public:
    /// `layoutPath` is "Skins/Profile.ini", `skinFolder` its folder.
    COrvane_DlgProfile(const QString& layoutPath, const QString& skinFolder, QWidget* parent);
    ~COrvane_DlgProfile() override;

    void setContext(ProfileDialogContext context) { m_context = std::move(context); }
    /// Replaces the file dialogs of Add and Load (tests).
    void setFileChooser(ProfileFileChooser chooser) { m_chooser = std::move(chooser); }

    /// Initialises and runs the dialog modally. When its skin pictures cannot be loaded the
    /// program ends with exit code 0, as at start-up.
    void run();
    /// OnInitDialog: skin, open counter, controls, the list filled. False when a skin picture
    /// is missing (the program must end).
    bool initialise();

    /// Open between initialisation and closing. Any thread.
    bool isOpen() const { return m_openCount.load() > 0; }
    /// The list holds unapplied changes. Any thread.
    bool isModified() const { return m_list.modified(); }
    /// Checks the row of `index` (-1: none) and clears the modified flag. Window thread.
    void markRow(int index);
    /// While the main window is busy with device work, OK and Apply wait.
    void setDeviceBusy(bool busy);

    const ProfileList& list() const { return m_list; }
    CReportCtrl* listControl() const { return m_listControl; }
    CPngButton* button(int id) const;

public slots:
    void onAdd();
    void onLoad();
    void onDelete();
    /// True when the list was written and the keyboard half started.
    bool onApply();
    /// Apply, then as Cancel; stays open when Apply could not be done.
    void onOk();
    /// Closes without applying (also Esc, keyboard removal and exit).
    void onCancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void hideEvent(QHideEvent* event) override;

private:
    bool buildControls();
    CPngButton* makeButton(int id, const char* key);
    void fillView();
    void appendViewRow(const ProfileRow& row);
    void showChecked();
    void updateButtons();
    std::filesystem::path profileStore() const;

    ProfileDialogContext m_context;
    ProfileFileChooser m_chooser = ChooseProfileFile;
    ProfileList m_list;
    std::map<int, CPngButton*> m_buttons;
    CReportCtrl* m_listControl = nullptr;
    std::atomic<int> m_openCount{0};
    bool m_counted = false;
    bool m_built = false;
    // Decoded while the dialog is open, dropped when it closes.
    SkinSurfaces m_surfaces;
    bool m_busy = false;
    bool m_showing = false; // the program sets check marks that mirror the list
};

} // namespace hx1::ui
