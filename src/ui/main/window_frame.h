// MainWindowFrame: what the parts of the main window (the key view, the lighting panel view,
// the tray and menus) use of the dialog that arranges them. Every call is made on the window
// thread.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

#include "lang/language_files.h"
#include "session/session.h"
#include "shell/ini_file.h"
#include "ui/main/app_context.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/png_button.h"

namespace hx1::ui {

class KeyButtonView;
class LightingPanelView;

class MainWindowFrame {
public:
    virtual ~MainWindowFrame() = default;

    /// The window the parts place their controls in.
    virtual QWidget* frameWidget() = 0;
    virtual const IniFile& frameLayout() const = 0;
    virtual QString frameSkinFolder() const = 0;
    /// A picture of the lighting panel from the skin folder, decoded now; empty when it is
    /// missing or not one of the panel's.
    virtual QImage picture(const QString& name) const = 0;
    virtual const SkinSurfaces& surfaces() const = 0;
    virtual ButtonSurfaces standardFaces() const = 0;
    /// Faces of the lock and page indicators, lit (the skin's hover picture) or not.
    virtual ButtonSurfaces indicatorFaces(bool lit) const = 0;
    /// A skinned button of the window; its click reaches the key view or the commands.
    virtual CPngButton* makeButton(int id, const char* skinKey, const ButtonSurfaces& faces) = 0;
    virtual CPngButton* button(int controlId) const = 0;

    virtual AppContext& context() = 0;
    virtual LanguageFiles& languageTexts() = 0;
    virtual Prompter& prompter() = 0;
    virtual session::Session* session() const = 0;

    /// The window shows device work (from a sent intent until the session's idle event).
    virtual bool isBusy() const = 0;
    /// No device work running or waiting, and the busy state ended.
    virtual bool idle() const = 0;
    /// The exit has begun: the parts start nothing new.
    virtual bool closing() const = 0;
    /// Queues an intent; false when the session no longer takes any.
    virtual bool sendIntent(session::Intent intent) = 0;
    /// Queues device work on the session's worker; the window is busy until it is idle.
    virtual void startDeviceWork(std::function<void()> work) = 0;
    /// Runs `work` later on the window thread, unless the window is closing by then.
    virtual void postToWindow(std::function<void()> work) = 0;
    /// Commands of buttons and menus.
    virtual void onCommand(int id) = 0;
    /// The user's Exit: with unapplied edits it asks first.
    virtual void askExit() = 0;

    virtual KeyButtonView& keyView() = 0;
    virtual LightingPanelView& lightingPanel() = 0;
};

} // namespace hx1::ui
