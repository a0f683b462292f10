// LightingPanelView: the lighting panel of the main window. Its controls from the skin, what
// they show of the lighting model, the changes they send (queued behind device work while it
// runs), the lighting preview on the keys and the busy picture.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lighting/panel_model.h"
#include "lighting/preview.h"
#include "session/session.h"
#include "ui/main/window_frame.h"
#include "ui/widgets/bitmap_slider.h"
#include "ui/widgets/edit_box.h"

namespace hx1::ui {

class LightingPanelView : public QObject {
public:
    explicit LightingPanelView(MainWindowFrame& frame);

    /// Makes the panel's controls from the skin, hidden.
    void build();
    QWidget* control(int controlId) const;
    /// The red, green and blue number boxes (1208..1210).
    CEditBox* numberBox(int index) const { return m_numbers.at(static_cast<size_t>(index)); }
    QComboBox* effectList() const { return m_effectList; }
    QComboBox* colourSetList() const { return m_colourSetList; }
    /// The number boxes go with the colour controls of an effect.
    static bool ColourNumbersVisible(int effectCode);
    /// The code of the effect list's selected entry; -1 when nothing is selected.
    int selectedEffectCode() const;

    /// The lighting controls queue their changes while device work runs or waits.
    bool inputBlocked() const;
    /// A lighting change queued on the session, behind the device work before it.
    void changeLighting(session::LightingChange change);

    /// Refreshes the effect list and the panel from a copy of the lighting (the session's last
    /// while another client's device work runs); does nothing while the window's own device
    /// work runs (the session's Lighting event refreshes it after).
    void refresh();
    /// The panel as `state` holds it, unless the window's device work runs; the preview draws
    /// from it either way.
    void show(std::shared_ptr<const session::LightingState> state);
    /// The window changed the lighting on its own thread (no device work runs): the preview
    /// draws from a fresh copy.
    void takeLightingCopy();
    /// The labels in language `index`.
    void applyLanguage(int index);
    void onReportRate(int k);
    /// The edited name of the colour set renames the current set.
    void commitColourSetName();
    /// A key pressed or released in `widget`: true when the panel takes it (Enter ends the
    /// colour set's rename, the arrows do not move the effect list's choice).
    bool takeKey(QWidget* widget, int key, bool press);
    /// No device work running: the lighting model reads the keyboard again.
    void readLightingState(bool deviceDetected);
    /// No device work running: refills the colour sets and loads the current.
    void reloadColourSets();
    /// The session left the lighting view (model and keyboard): the panel hides and the keys
    /// show their marks again.
    void showLightingViewLeft();
    /// The session reset the lighting with effect 1: the panel runs the rest of its selection.
    void showLightingReset();

    /// The preview's ticks: the first after `firstMs`.
    void startPreview(int firstMs);
    /// The window shown again: the ticks go on where they stopped.
    void resumePreview();
    void stopTimers();
    int previewTicks() const { return m_previewTicks; }

    /// The busy picture: shown with its animation or hidden.
    void showBusyPicture(bool shown);
    QLabel* busyPicture() const { return m_busyPicture; }
    int busyFrame() const { return m_busyFrame; }
    int busyShows() const { return m_busyShows; }

private:
    LightingBinding& lighting() const { return m_frame.session()->lighting(); }
    ConfigMirror& mirror() const { return m_frame.session()->mirror(); }
    void onEffectSelected(int position);
    void onColourChosen(int id, uint32_t colour);
    void onSlider(int controlId, int position);
    void onPicture(int controlId);
    /// A panel picture clicked during device work: queued as the change it makes.
    void queuePicture(int controlId);
    void toggleLightingView();
    void onColourSetChosen(int index);
    /// List 1198, buttons 1160 and 1162, the tool pictures: the loaded colour set.
    void showColourSetState();
    void showColourSetState(const session::LightingState& state);
    void showToolPictures(int tool);
    void showEffectControls(int code);
    void showEffectControls(int code, const session::LightingState& state);
    void hidePanel();
    /// The colour the panel shows (single/reaction colour, or the paint colour of effect 20).
    void showColourNumbers();
    void showColourNumbers(const session::LightingState& state);
    void setDirectionPictures(int code, int direction);
    void setPanelPicture(int controlId, const std::string& name);
    void runPanelSteps(const std::vector<PanelStep>& steps, int position);
    void onPreviewTick();

    MainWindowFrame& m_frame;
    std::map<int, QWidget*> m_panel;
    QComboBox* m_effectList = nullptr;
    QComboBox* m_colourSetList = nullptr;
    CBitmapSlider* m_brightness = nullptr;
    CBitmapSlider* m_speed = nullptr;
    std::array<CEditBox*, 3> m_numbers{};

    /// What the preview draws: the session's last copy, or the window's own after its change.
    std::shared_ptr<const session::LightingState> m_drawn;
    PreviewEngine m_preview;
    PreviewFrame m_frameOfPreview;
    QTimer m_previewTimer;
    bool m_previewRunning = false; // set once initialisation has started the preview ticks
    int m_previewTicks = 0;

    QLabel* m_busyPicture = nullptr;
    QTimer m_busyTimer;
    int m_busyFrame = 0;
    int m_busyShows = 0;
};

} // namespace hx1::ui
