// The "Automatic switching" dialog and its rule editor, skinned from "Skins/AutoSwitch.ini"
// and "Skins/AutoSwitchRule.ini". Every decision is RuleEditing's (focus/rule_editing.h); the
// dialogs show its state and turn clicks into its calls.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

#include "focus/rule_editing.h"
#include "ui/skin/base_dialog.h"
#include "ui/skin/skin_surfaces.h"

namespace hx1 {
class Prompter;
class Texts;
} // namespace hx1

namespace hx1::ui {

class AutoSwitching;
class CEditBox;
class ColorStatic;
class CPngButton;
class CReportCtrl;

/// Language keys of the dialogs and of their menu items (section "TEXT").
namespace autoswitch_keys {
inline constexpr const char* MenuItem = "AUTOSWITCH_MENU";
inline constexpr const char* TrayToggle = "AUTOSWITCH_TRAY_TOGGLE";
inline constexpr const char* Title = "AUTOSWITCH_TITLE";
inline constexpr const char* On = "AUTOSWITCH_ON";
inline constexpr const char* Backend = "AUTOSWITCH_BACKEND";      // %s the watcher
inline constexpr const char* NoWatcher = "AUTOSWITCH_NO_WATCHER"; // %s why
inline constexpr const char* ColumnOn = "AUTOSWITCH_COLUMN_ON";
inline constexpr const char* ColumnProfile = "AUTOSWITCH_COLUMN_PROFILE";
inline constexpr const char* ColumnMatch = "AUTOSWITCH_COLUMN_MATCH";
inline constexpr const char* Add = "AUTOSWITCH_ADD";
inline constexpr const char* Edit = "AUTOSWITCH_EDIT";
inline constexpr const char* Remove = "AUTOSWITCH_REMOVE";
inline constexpr const char* Up = "AUTOSWITCH_UP";
inline constexpr const char* Down = "AUTOSWITCH_DOWN";
inline constexpr const char* Default = "AUTOSWITCH_DEFAULT";
inline constexpr const char* Keep = "AUTOSWITCH_KEEP";
inline constexpr const char* Profile = "AUTOSWITCH_PROFILE";            // %d 1..3
inline constexpr const char* FileProblems = "AUTOSWITCH_FILE_PROBLEMS"; // %s the lines
inline constexpr const char* ChangedElsewhere = "AUTOSWITCH_CHANGED_ELSEWHERE";
inline constexpr const char* Conflict = "AUTOSWITCH_CONFLICT";
inline constexpr const char* SaveFailed = "AUTOSWITCH_SAVE_FAILED"; // %s the reason
inline constexpr const char* ReadFailed = "AUTOSWITCH_READ_FAILED"; // %s the reason
inline constexpr const char* Discard = "AUTOSWITCH_DISCARD";
inline constexpr const char* ToggleFailed = "AUTOSWITCH_TOGGLE_FAILED"; // %s the reason
inline constexpr const char* RuleTitle = "AUTOSWITCH_RULE_TITLE";
inline constexpr const char* RuleApp = "AUTOSWITCH_RULE_APP";
inline constexpr const char* RuleClass = "AUTOSWITCH_RULE_CLASS";
inline constexpr const char* RuleExe = "AUTOSWITCH_RULE_EXE";
inline constexpr const char* RuleTitleText = "AUTOSWITCH_RULE_TITLE_TEXT";
inline constexpr const char* RuleRegex = "AUTOSWITCH_RULE_REGEX";
inline constexpr const char* RuleProfile = "AUTOSWITCH_RULE_PROFILE";
inline constexpr const char* RulePick = "AUTOSWITCH_RULE_PICK";
inline constexpr const char* RulePicking = "AUTOSWITCH_RULE_PICKING";
inline constexpr const char* RulePicked = "AUTOSWITCH_RULE_PICKED";   // %s the window
inline constexpr const char* RuleInvalid = "AUTOSWITCH_RULE_INVALID"; // %s the reason
inline constexpr const char* Ok = "PROFILE_OK";
inline constexpr const char* Cancel = "PROFILE_CANCLE";
inline constexpr const char* Apply = "PROFILE_APPLY";
} // namespace autoswitch_keys

/// Control ids of both dialogs.
namespace autoswitch_dlg {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Apply = 3;
inline constexpr int Add = 10;
inline constexpr int Edit = 11;
inline constexpr int Remove = 12;
inline constexpr int Up = 13;
inline constexpr int Down = 14;
inline constexpr int Pick = 20;
} // namespace autoswitch_dlg

/// What both dialogs share: the skin's faces, the texts, the buttons by id.
class CAutoSwitchForm : public CBaseDialog {
    Q_OBJECT
public:
    CAutoSwitchForm(const QString& layoutPath, const Texts& texts, QWidget* parent);
    CPngButton* button(int id) const;

protected:
    /// Loads the three state pictures named after `prefix` ("AutoSwitch" gives
    /// "AutoSwitch_normal.jpg", ...); false when a surface cannot be made.
    bool loadFaces(const QString& prefix);
    /// A closed window keeps no pictures: hideEvent drops them, the next initialisation
    /// decodes them again.
    void releaseFaces();
    void restoreFaces();
    CPngButton* makeButton(int id, const char* key);
    ColorStatic* makeLabel(const char* key);
    template <class W> W* place(W* widget, const char* key);
    QString text(const char* key) const;

    const Texts& m_texts;

private:
    SkinSurfaces m_surfaces;
    QString m_normal; // the background's file name
    ButtonSurfaces m_faces;
    std::map<int, CPngButton*> m_buttons;
};

/// The rule editor, opened by Add and Edit of the dialog (window-modal).
class CAutoSwitchRuleDlg : public CAutoSwitchForm {
    Q_OBJECT
public:
    CAutoSwitchRuleDlg(const QString& layoutPath, const Texts& texts, AutoSwitching& switching,
                       QWidget* parent);
    ~CAutoSwitchRuleDlg() override;

    /// Skin and controls; false when the skin's pictures cannot be loaded.
    bool initialise(const focus::RuleFields& fields);
    focus::RuleFields fields() const;
    /// The rule of the fields once OK took them.
    const focus::FocusRule& rule() const { return m_rule; }

    CEditBox* field(int index) const { return m_fields.at(static_cast<size_t>(index)); }
    QCheckBox* regexBox() const { return m_regex; }
    QComboBox* profileList() const { return m_profile; }
    QString stateText() const;

    void onPick();
    void onOk();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showFields(const focus::RuleFields& fields);

    AutoSwitching& m_switching;
    std::array<CEditBox*, 4> m_fields{}; // app id, class, executable, title
    QCheckBox* m_regex = nullptr;
    QComboBox* m_profile = nullptr;
    ColorStatic* m_state = nullptr;
    bool m_enabled = true; // the rule's on/off, kept through the editor
    focus::FocusRule m_rule;
};

class CAutoSwitchDlg : public CAutoSwitchForm {
    Q_OBJECT
public:
    CAutoSwitchDlg(const QString& skinFolder, const Texts& texts, Prompter& prompter,
                   AutoSwitching& switching, QWidget* parent);
    ~CAutoSwitchDlg() override;

    /// Skin, controls and the rules read from the file; false when the skin's pictures cannot
    /// be loaded (the program then ends).
    bool initialise();

    const focus::RuleEditing& editing() const { return m_editing; }
    CReportCtrl* ruleList() const { return m_list; }
    QCheckBox* onBox() const { return m_on; }
    QComboBox* defaultList() const { return m_default; }
    QString backendText() const;
    QString problemText() const;
    /// The rule editor while it is open.
    CAutoSwitchRuleDlg* ruleEditor() const { return m_editor; }
    int selectedRow() const;
    void selectRow(int row);

    void onAdd();
    void onEdit();
    void onRemove();
    void onMove(int by);
    /// Saves the rules; true when the file holds them.
    bool onApply();
    void onOk();
    void onCancel();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool buildControls();
    void openEditor(int row, const focus::RuleFields& fields);
    void fillView();
    void showState();
    void onFileChanged();

    const QString m_skinFolder;
    Prompter& m_prompter;
    AutoSwitching& m_switching;
    focus::RuleEditing m_editing;
    bool m_built = false;
    bool m_showing = false; // filling the view: check changes are not edits
    bool m_fileChangedWhileEditing = false;
    CReportCtrl* m_list = nullptr;
    QCheckBox* m_on = nullptr;
    QComboBox* m_default = nullptr;
    ColorStatic* m_backend = nullptr;
    ColorStatic* m_problems = nullptr;
    QPointer<CAutoSwitchRuleDlg> m_editor;
};

} // namespace hx1::ui
