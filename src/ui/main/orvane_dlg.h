// COrvaneDlg: the main window. It binds the keyboard at initialisation, shows the keyboard
// picture and the lighting panel from the skin, lives in the tray, and takes the private
// messages of the device threads and of other instances through one dispatch function.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "device/main_window_port.h"
#include "device/memory_map.h"
#include "device/transact.h"
#include "device/vendor_library.h"
#include "lang/language_files.h"
#include "lighting/panel_model.h"
#include "lighting/preview.h"
#include "profiles/profile_manager.h"
#include "session/lighting_binding.h"
#include "session/session.h"
#include "shell/named_events.h"
#include "ui/main/app_context.h"
#include "ui/main/key_view.h"
#include "ui/main/lighting_panel_view.h"
#include "ui/main/picture_label.h"
#include "ui/main/profile_dlg.h"
#include "ui/main/profile_file_button.h"
#include "ui/main/tray_menus.h"
#include "ui/main/update_dlg.h"
#include "ui/main/window_channel.h"
#include "ui/main/window_frame.h"
#include "ui/main/window_keys.h"
#include "ui/skin/base_dialog.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/bc_menu.h"
#include "ui/widgets/bitmap_slider.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/hidden_faces.h"
#include "ui/widgets/key_picture_view.h"
#include "ui/widgets/png_button.h"
#include "ui/widgets/skin_color_button.h"

namespace hx1::ui {

/// Commands of the main window and its menus.
namespace command {
inline constexpr int Open = 32771;
inline constexpr int About = 32773;
inline constexpr int Exit = 32774;
inline constexpr int Restore = 32776;
inline constexpr int Backup = 32777;
inline constexpr int ExitFromMenu = 32779;
/// The firmware update dialog; no control or menu item sends it, only another program.
inline constexpr int FirmwareUpdate = 32780;
inline constexpr int ProfileMenu = 1009;
inline constexpr int SystemAbout = 16;
} // namespace command

/// Control ids of the main window's own buttons.
namespace control {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Profiles = 1005;
inline constexpr int Apply = 1006;
inline constexpr int Macro = 1007;
inline constexpr int Link = 1121;
inline constexpr int Help = 1122;
inline constexpr int Minimise = 1123;
inline constexpr int Close = 1124;
inline constexpr int LockCaps = 1125;
inline constexpr int LockNum = 1126;
inline constexpr int LockScroll = 1127;
inline constexpr int LockAB = 1128;
inline constexpr int FlipIndicator = 1129;
inline constexpr int Flip1 = 1130;
inline constexpr int Flip2 = 1131;
inline constexpr int Version = 1134;
inline constexpr int Profile1 = 1135;
inline constexpr int DefaultButton = 1138;
inline constexpr int Menu = 1139;
inline constexpr int FirstD = 1016; // D1..D6 = 1016..1021
inline constexpr int Network = 1219;
inline constexpr int Facebook = 1220;
inline constexpr int Twitter = 1221;
inline constexpr int UsbLabel = 1204;
} // namespace control

/// The tray icon's notifications: callback message, icon identifier, and the mouse messages
/// that arrive as lParam.
namespace tray {
inline constexpr uint32_t CallbackMessage = 0x06BD;
inline constexpr uint32_t IconId = 140;
inline constexpr qintptr LeftDoubleClick = 0x0203;
inline constexpr qintptr RightButtonUp = 0x0205;
} // namespace tray

/// The window message of a command (wParam the command id); from other processes it carries
/// only command 32780.
inline constexpr uint32_t CommandMessage = 0x0111;

inline constexpr int BusyTimer = 1050;
inline constexpr int PreviewTimer = 1052;
inline constexpr int BusyFrames = 10;

class CAboutDlg;
struct KeySettingsRequest;

class COrvaneDlg : public CBaseDialog,
                   public session::SessionView,
                   private ChannelDialog,
                   private MainWindowFrame {
    Q_OBJECT
public:
    /// `entries`: the vendor library's entry points; without them the window loads
    /// libVelhub.so from the library folder (`ProgramPaths::libraryFolder`) at initialisation.
    explicit COrvaneDlg(AppContext& context, std::optional<VendorEntryTable> entries = std::nullopt,
                        QWidget* parent = nullptr);
    ~COrvaneDlg() override;

    /// OnInitDialog: binds the keyboard and reads the skin (the controls come with the first
    /// show, or here with `AppContext::controlsAtStart`). False when the process must
    /// end at once with exit code 0 (no library, an entry point missing, "Init" <= 0, a skin
    /// picture missing).
    bool initialise();

    /// The one dispatch function of the private messages and the tray icon's notifications; a
    /// wrong tag does nothing and returns 0.
    qintptr dispatchMessage(uint32_t message, uint32_t wParam, qintptr lParam);
    /// Posts a message to the window thread (returns at once).
    void postMessage(uint32_t message, uint32_t wParam, qintptr lParam = 0);
    /// Sends a message: runs it on the window thread and returns its result.
    qintptr sendMessage(uint32_t message, uint32_t wParam, qintptr lParam = 0);

    /// Commands of buttons and menus (32771 Open, 32774 Exit, ...).
    void onCommand(int id) override;
    /// From any thread: ends the link's waits and answers pending questions by default at
    /// once, then has the window thread run Exit, and waits until it has run, at most
    /// `limit`. True when Exit has run. The way signals, the session's end and other
    /// processes' KILL end the program.
    bool requestExit(std::chrono::milliseconds limit);
    /// True once the exit sequence has run.
    bool exitDone() const { return m_exitDone.load(); }

    /// Apply (button 1006): queued on the worker.
    void apply();
    /// Restore (32776) from `path`, queued on the worker.
    void restoreFrom(const std::string& path);
    /// Backup (32777) to `path`; a file that cannot be written is told to the user.
    bool backupTo(const std::string& path);
    /// No device work running or waiting, and the busy state ended.
    bool idle() const override { return m_channel->idle(); }

    /// The parts of the window.
    KeyButtonView& keyView() override { return *m_keyView; }
    LightingPanelView& lightingPanel() override { return *m_panelView; }
    TrayMenus& trayMenus() override { return *m_trayMenus; }

    // What tests and the application read.
    CPngButton* button(int controlId) const override;
    CProfileFileButton* profileFileButton() const;
    BCMenu* profileMenu() const { return m_trayMenus->profileMenu(); }
    /// The profile dialog (resource 131), made with the window and opened by button 1005.
    COrvane_DlgProfile* profileDialog() const { return m_profileDlg; }
    /// The firmware update dialog, made on the first command 32780.
    COrvane_DlgUpdate* updateDialog() const { return m_updateDlg; }
    QWidget* panelControl(int controlId) const { return m_panelView->control(controlId); }
    session::Session* session() const override { return m_session.get(); }
    ProfileManager* profiles() const { return m_session ? &m_session->profiles() : nullptr; }
    ConfigMirror* mirror() const { return m_session ? &m_session->mirror() : nullptr; }
    LightingBinding* lighting() const { return m_session ? &m_session->lighting() : nullptr; }
    PresenceHandler* presence() const { return m_session ? m_session->presence() : nullptr; }
    const Texts& texts() const { return *m_texts; }
    bool isBusy() const override { return m_channel->isBusy(); }
    bool trayAvailable() const { return m_trayMenus->trayAvailable(); }
    bool exited() const { return m_exited; }
    int previewTicks() const { return m_panelView->previewTicks(); }
    int busyShows() const { return m_panelView->busyShows(); }
    QLabel* busyPicture() const { return m_panelView->busyPicture(); }
    bool busyPictureSettled() const { return m_channel->busyPictureSettled(); }
    CAboutDlg* aboutBox() const;
    CEditBox* numberBox(int index) const { return m_panelView->numberBox(index); }
    static bool ColourNumbersVisible(int effectCode)
    {
        return LightingPanelView::ColourNumbersVisible(effectCode);
    }
    int openKeySettings(int controlId) { return m_keyView->openKeySettings(controlId); }
    void setKeySettingsOpener(std::function<void(int controlId, uint16_t entryCode, bool macro)> f)
    {
        m_keyView->setKeySettingsOpener(std::move(f));
    }
    void setKeySettingsRunner(std::function<bool(const KeySettingsRequest&)> f)
    {
        m_keyView->setKeySettingsRunner(std::move(f));
    }
    void markAssignedKeys() { m_keyView->markAssignedKeys(); }
    void clearKeyColours() { m_keyView->clearKeyColours(); }
    void refreshGKeyMarks() { m_keyView->refreshGKeyMarks(); }
    void relabelGKeys(int page) { m_keyView->relabelGKeys(page); }
    void refreshLightingPanel() { m_panelView->refresh(); }
    void readLightingState(bool deviceDetected) { m_panelView->readLightingState(deviceDetected); }
    void reloadColourSets() { m_panelView->reloadColourSets(); }
    /// True once the window has handled INIT (tray icon exists).
    bool windowReady() const { return m_windowReady.load(); }
    /// Makes the window's controls, which draw what the session told so far. The window does
    /// it when it is first shown: a program kept in the tray holds no controls. Idempotent.
    void buildControls();
    bool controlsBuilt() const { return m_controlsBuilt; }
    void setVisible(bool visible) override;

    // SessionView: atomic reads on the session's worker.
    bool keySettingsOpen() const override { return m_keyView->keySettingsOpen(); }
    bool profileDialogOpen() const override;
    bool profileDialogModified() const override;

signals:
    void busyChanged(bool busy);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    /// Hidden in the tray the window drops its pictures; showEvent decodes them again.
    void releaseHiddenPictures();
    /// Shown: each button keeps its own area of the pictures, and the whole pictures go (the
    /// window's buffer holds what is shown); any decoded again are dropped again later.
    void cutShownPictures();
    void backgroundDecoded() override { m_cutTimer.start(m_context.pictureCutMs); }
    void reject() override;

private:
    // MainWindowFrame
    QWidget* frameWidget() override { return this; }
    const IniFile& frameLayout() const override { return layout(); }
    QString frameSkinFolder() const override { return skinFolder(); }
    QImage picture(const QString& name) const override;
    const SkinSurfaces& surfaces() const override { return m_surfaces; }
    ButtonSurfaces standardFaces() const override;
    ButtonSurfaces indicatorFaces(bool lit) const override;
    CPngButton* makeButton(int id, const char* skinKey, const ButtonSurfaces& faces) override;
    AppContext& context() override { return m_context; }
    LanguageFiles& languageTexts() override { return *m_texts; }
    Prompter& prompter() override { return *m_prompter; }
    bool closing() const override { return m_closing.load(); }
    bool sendIntent(session::Intent intent) override
    {
        return m_channel->sendIntent(std::move(intent));
    }
    void startDeviceWork(std::function<void()> work) override
    {
        m_channel->startDeviceWork(std::move(work));
    }
    void postToWindow(std::function<void()> work) override
    {
        m_channel->postToWindow(std::move(work));
    }

    // ChannelDialog
    void openOnArrival() override;
    void markProfileDialogRow(int row) override;
    void busyShown(bool busy) override { emit busyChanged(busy); }

    bool bindKeyboard();
    /// The skin's size and the window's files; false when the skin cannot be used.
    bool prepareSkin();
    void applyLanguage(int index);
    void onOpen();
    void showWindow();
    /// Window thread: a keyboard arrived; the box that says none is connected closes.
    void closeNoKeyboardBox() override;
    /// The program's end without a question: signals, /Kill, the desktop session's end.
    void onExit();
    /// The user's Exit (Close, the tray's and menu 144's Exit): with unapplied edits it asks
    /// first ("Apply and exit" / "Exit without applying" / "Cancel"). Window thread.
    void askExit() override;
    /// After the session's end: the unapplied image goes to the recovery file unless the user
    /// chose to exit without applying.
    void keepUnappliedEdits();
    /// Any thread: the parts of the exit that wake waiting threads (link, prompter).
    void stopWaiting();
    void exitSequence();
    void showAbout();
    /// Opens a page or the help; when the desktop cannot, the user is told.
    bool openAddress(const std::string& url);
    void tellOpenFailed(const std::string& url);
    /// Button 1005: the profile dialog, modally.
    void openProfileDialog();
    void openUpdateDialog();
    void onProfileButton(int index);
    /// Window thread: closes every open child dialog and resets the focus. With
    /// `keepKeySettings` (the keyboard left) the key settings dialog stays open, with the
    /// macro being recorded or edited in it.
    void closeChildDialogs(bool keepKeySettings = false) override;

    AppContext& m_context;
    std::optional<VendorEntryTable> m_givenEntries;
    std::unique_ptr<Prompter> m_ownPrompter;
    class QtPrompter* m_qtPrompter = nullptr;
    std::unique_ptr<UrlOpener> m_ownOpener;
    Prompter* m_prompter = nullptr;
    UrlOpener* m_opener = nullptr;
    std::unique_ptr<LanguageFiles> m_texts;

    // Everything that talks to the keyboard.
    std::unique_ptr<session::Session> m_session;
    std::unique_ptr<SharedEventSet> m_events;

    std::atomic<bool> m_windowReady{false};
    bool m_controlsBuilt = false;
    int m_languageIndex = -1; // the language last applied
    std::atomic<bool> m_closing{false};
    bool m_exited = false;
    bool m_discardOnExit = false; // the user chose to exit without applying
    std::atomic<bool> m_exitDone{false};
    std::mutex m_exitLock;
    std::condition_variable m_exitSignal;
    bool m_noKeyboardBoxOpen = false;    // Open's "no keyboard" box is on screen
    bool m_keyboardArrivedInBox = false; // and a keyboard arrived while it was

    // The parts, children of the window.
    WindowChannel* m_channel = nullptr;
    WindowKeys* m_keys = nullptr;
    KeyButtonView* m_keyView = nullptr;
    LightingPanelView* m_panelView = nullptr;
    TrayMenus* m_trayMenus = nullptr;

    SkinSurfaces m_surfaces;
    std::map<int, CPngButton*> m_buttons;
    QPointer<CAboutDlg> m_about;
    COrvane_DlgProfile* m_profileDlg = nullptr;
    std::unique_ptr<FirmwareUpdate> m_firmwareUpdate;
    COrvane_DlgUpdate* m_updateDlg = nullptr;
    std::string m_link1121;

    QTimer m_releaseTimer; // drops the pictures once the window has stayed hidden a while
    QTimer m_cutTimer;     // shown: the buttons cut their areas, the whole pictures go
};

} // namespace hx1::ui
