// Orvane_DlgComposite (dialog 134): the key settings dialog with its single-key, macro,
// multimedia and function pages, the macro recorder and the macro editor. Every decision is
// the KeySettingsSession's (assign/key_settings.h); this window draws the session, turns Qt
// input into the session's KeyInput / MouseInput, and applies what the session tells it.
#pragma once

#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "assign/key_settings.h"
#include "macro/recorder.h"
#include "ui/skin/base_dialog.h"
#include "ui/skin/skin_surfaces.h"

namespace hx1::ui {

class CEditBox;
class ColorStatic;
class CPngButton;
class CReportCtrl;
class MacroMemoryMeter;

/// The language message: message 0x5041 with the tag "LANG" as wParam, the language index as
/// lParam.
inline constexpr uint32_t KeySettingsLangMessage = 0x5041;
inline constexpr uint32_t KeySettingsLangTag = 0x4C414E47;

/// Control ids of dialog 134.
namespace keyset {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Apply = 1015;
inline constexpr int MacroAdd = 1017;
inline constexpr int MacroDelete = 1018;
inline constexpr int ActionList = 1019;
inline constexpr int Record = 1020;
inline constexpr int ActionDelete = 1021;
inline constexpr int ActionClear = 1022;
inline constexpr int ActionTop = 1023;
inline constexpr int ActionUp = 1024;
inline constexpr int ActionDown = 1025;
inline constexpr int ActionBottom = 1026;
inline constexpr int RecordDelays = 1027;
inline constexpr int PageKey = 1028;
inline constexpr int PageMacro = 1029;
inline constexpr int PageMedia = 1030;
inline constexpr int PageFunction = 1031;
inline constexpr int Clear = 1032;
inline constexpr int Mask = 1033;
inline constexpr int Cycles = 1125;
inline constexpr int MacroList = 1126;
inline constexpr int KeyInput = 1127;
inline constexpr int MediaList = 1128;
inline constexpr int FunctionList = 1129;
inline constexpr int CyclesLabel = 1130;
inline constexpr int Title = 1131;
inline constexpr int Osk = 1132;
inline constexpr int RecordDelaysLabel = 1133;
inline constexpr int KeyboardLabel = 1134;
inline constexpr int MouseLabel = 1135;
inline constexpr int KeyboardOption = 1185;
inline constexpr int MouseOption = 1186;
inline constexpr int MouseList = 1187;
inline constexpr int KeySettingHint = 1199;
inline constexpr int MacroNameHint = 1200;
inline constexpr int SingleHint = 1201;
inline constexpr int MediaHint = 1202;
inline constexpr int FunctionHint = 1203;
/// The macro memory meter (drawn over the decorative mask area on the macro page).
inline constexpr int MemoryMeter = 1300;
} // namespace keyset

/// Everything the main window hands to the dialog for one run.
struct KeySettingsRequest {
    ProfileImage* image = nullptr;
    ImageLock* imageLock = nullptr;
    const Texts* texts = nullptr;
    Prompter* prompter = nullptr;
    /// Per-user settings holding the record-delays flag; nullptr keeps it for this run only.
    const UserSettings* settings = nullptr;
    size_t profile = 0;         // current profile 0..2
    uint16_t entryCode = 0;     // the key's entry code (256..273 for G keys)
    bool macroEditMode = false; // the macro-editing command: G9 of the shown G-key page
    size_t macroCapacity = 0;   // the keyboard's macro area in bytes
    QRect keyButtonRect;        // the clicked key button, in global coordinates
    QString skinFolder;         // the program's "Skins" folder (Composite.ini and images)
    int languageIndex = 0;      // lParam of the language message
    MillisecondClock clock = SteadyMilliseconds;
    /// Starts the desktop's on-screen keyboard; empty: `onboard` from PATH when installed.
    std::function<bool()> startOnScreenKeyboard;
};

/// Opens the key settings dialog modally for `request` and returns true when Apply (or OK)
/// ran, i.e. the profile image may have changed: the caller then sets its modified flag and
/// refreshes the key marks and summaries. When the dialog's skin pictures cannot be loaded the
/// program ends with exit code 0, as at start-up.
bool OpenKeySettings(QWidget* parent, const KeySettingsRequest& request);

class Orvane_DlgComposite : public CBaseDialog {
    Q_OBJECT
public:
    Orvane_DlgComposite(const KeySettingsRequest& request, QWidget* parent = nullptr);
    ~Orvane_DlgComposite() override;

    /// OnInitDialog: skin, controls, the session's page, placement beside the key button and
    /// the language message. False when a skin picture is missing (the program must end).
    bool initialise();

    /// The window's private messages; only LANG is handled, a wrong tag returns 0.
    qintptr dispatch(uint32_t message, uint32_t wParam, qintptr lParam);

    KeySettingsSession& session() { return *m_session; }
    const KeySettingsSession& session() const { return *m_session; }
    /// True once Apply has run (the main window's modified flag).
    bool applied() const { return m_applied; }
    /// A control by its dialog id (nullptr when unknown).
    QWidget* control(int id) const;
    CPngButton* button(int id) const;
    /// The macro memory meter's text, as shown.
    QString meterText() const;
    /// Opens the in-place editor of an action cell (what a double click does); returns it.
    QWidget* editCell(int row, int column);

    /// The dialog now open, if any (the main window cancels it when the keyboard leaves and
    /// on exit).
    static Orvane_DlgComposite* openDialog();

public slots:
    void onApply();
    void onOk();
    void onCancel();
    /// Redraws every control from the session.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    bool buildControls();
    CPngButton* makeButton(int id, const char* key, const ButtonSurfaces& faces);
    void enable(int id, bool on);
    template <class W> W* place(int id, W* widget, const char* key);
    void applyLanguage();
    void updateGrab();
    void endInput();
    bool handleKey(QKeyEvent* event);
    void handleMouse(QMouseEvent* event);
    void refreshMacroList();
    void refreshActions();
    /// Keeps what the open cell editor holds (a typed delay), then closes it.
    void commitCellEdit();
    /// Closes the open cell editor without keeping its text.
    void closeCellEditor();
    void onPage(KeySettingsPage page);
    void onRecord();
    void onOsk();

    KeySettingsRequest m_request;
    std::unique_ptr<KeySettingsSession> m_session;
    std::map<int, QWidget*> m_controls;
    QPointer<QWidget> m_cellEditor;
    std::function<void()> m_cellCommit; // keeps the open delay edit
    bool m_applied = false;
    bool m_recordStopped = false; // a recording of this run has stopped
    bool m_built = false;
    bool m_filterInstalled = false;
    bool m_closing = false;
    int m_shownPage = -1;
    int m_shownMacro = -2;
    uint64_t m_shownChanges = ~uint64_t{0};
};

} // namespace hx1::ui
