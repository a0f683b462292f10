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

    /// Refreshes the effect list and the panel from the lighting model; does nothing while
    /// device work runs (the session's Lighting event refreshes it after).
    void refresh();
    /// The labels in language `index`.
    void applyLanguage(int index);
    void onReportRate(int k);
    /// The edited name of the colour set renames the current set.
    void commitColourSetName();
    /// No device work running: the lighting model reads the keyboard again.
    void readLightingState(bool deviceDetected);
    /// No device work running: refills the colour sets and loads the current.
    void reloadColourSets();
    /// Leaves the lighting view when it is shown.
    void leaveLightingView();
    /// The lighting back to the keyboard's defaults, with the panel showing effect 1.
    void resetLighting();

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
    void showToolPictures(int tool);
    void showEffectControls(int code);
    void hidePanel();
    /// The colour the panel shows (single/reaction colour, or the paint colour of effect 20).
    uint32_t shownColour() const;
    void showColourNumbers();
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
