// KeyButtonView: the key buttons of the main window, their marks and tooltips from the
// session's copy of the image, the G-key pages, painting and the key settings dialog.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "session/session.h"
#include "ui/main/window_frame.h"
#include "ui/widgets/key_picture_view.h"

namespace hx1::ui {

struct KeySettingsRequest;

class KeyButtonView : public QObject {
public:
    explicit KeyButtonView(MainWindowFrame& frame);

    /// Makes the key buttons (ordinary keys, G keys, Fn, D1-D6) from the skin.
    void placeButtons();
    /// After all controls exist: the keys the preview repaints get one view that draws them.
    void hostPreviewKeys();
    /// The preview's keys in frame order.
    const std::vector<CPngButton*>& previewButtons() const { return m_previewButtons; }
    /// The view that draws the preview's keys; null before hostPreviewKeys.
    KeyPictureView* pictureView() const { return m_keyPicture; }

    /// A key button's click (ordinary keys, G1-G5, Fn, D1-D6).
    void onKeyButton(int controlId);
    /// Opens the key settings for a key; -1 when the control is no key, 0 while device work
    /// runs or waits.
    int openKeySettings(int controlId);
    void setKeySettingsOpener(std::function<void(int controlId, uint16_t entryCode, bool macro)> f)
    {
        m_keySettingsOpener = std::move(f);
    }
    void setKeySettingsRunner(std::function<bool(const KeySettingsRequest&)> f)
    {
        m_keySettingsRunner = std::move(f);
    }
    /// Any thread: the key settings dialog is open.
    bool keySettingsOpen() const { return m_keySettingsOpen.load(); }

    /// The session's copy of the key view (`Keys` event); the marks follow.
    void showKeys(std::shared_ptr<const session::KeyView> keys);
    /// Marks the assigned keys from the session's copy of the key view (a fresh copy when no
    /// device work runs).
    void markAssignedKeys();
    /// The G keys' marks for the page shown, from the copy: never waits for the image's lock.
    void refreshGKeyMarks();
    /// The G keys take the labels of page 0 (A) or 1 (B) and its marks.
    void relabelGKeys(int page);
    void clearKeyColours();
    void paintAllKeys();
    /// The flip setting: arrow keys or D1-D6, and the flip indicator.
    void applyFlip();
    /// The profile buttons: the edited profile checked.
    void showEditedProfile(int index);
    /// The keyboard took a switch to `index`.
    void showKeyboardProfile(int index);
    /// The entry codes of the keys shown (ordinary keys, then the G keys of the page shown).
    std::vector<uint16_t> shownEntryCodes() const;
    /// Controls made after the session's events arrived (the window's first show): they draw
    /// what those events said.
    void showOnNewControls();

private:
    void paintOneKey(int controlId);
    /// The edited profile's button and the window's title say when the keyboard is on
    /// another profile than the one edited.
    void showProfiles();
    /// Shows dialog 134 modally beside the clicked key; its Apply or OK sets the modified flag.
    void runKeySettingsDialog(const CPngButton* clicked, uint16_t entryCode, bool macro);
    ConfigMirror& mirror() const { return m_frame.session()->mirror(); }

    MainWindowFrame& m_frame;
    std::shared_ptr<const session::KeyView> m_keys;
    std::atomic<bool> m_keySettingsOpen{false};
    std::function<void(int, uint16_t, bool)> m_keySettingsOpener;
    std::function<bool(const KeySettingsRequest&)> m_keySettingsRunner;
    std::vector<CPngButton*> m_previewButtons;
    KeyPictureView* m_keyPicture = nullptr; // draws the preview's keys
    int m_editedProfile = -1;
    int m_keyboardProfile = -1;
    int m_gKeyPage = -1; // the page the G keys were last labelled for; -1 none yet
    bool m_profileNoteShown = false;
};

} // namespace hx1::ui
