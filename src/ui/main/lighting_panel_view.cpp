// The lighting panel: its controls from the skin, what they show of the lighting model,
// and the changes they send (queued behind device work while it runs), and the preview.
#include "ui/main/lighting_panel_view.h"

#include <QLineEdit>
#include <QThread>

#include <algorithm>

#include "lighting/report_rate.h"
#include "shell/colour.h"
#include "ui/main/key_view.h"
#include "ui/main/main_skin_tables.h"
#include "ui/main/picture_label.h"
#include "ui/skin/placement.h"
#include "ui/widgets/key_picture_view.h"
#include "ui/widgets/skin_color_button.h"

namespace hx1::ui {

using namespace main_skin;

namespace {

/// A change made on the window thread: once it is done the preview draws from a new copy.
struct CopyWhenDone {
    LightingPanelView& panel;
    // The destructor runs on every return path of the method that made the guard, early returns
    // included. takeLightingCopy itself makes no copy while input is blocked.
    ~CopyWhenDone() { panel.takeLightingCopy(); }
};

} // namespace

LightingPanelView::LightingPanelView(MainWindowFrame& frame)
    : QObject(frame.frameWidget()), m_frame(frame)
{
    // The preview timer repeats; onPreviewTick stops it when the window is hidden and sets its
    // period.
    connect(&m_previewTimer, &QTimer::timeout, this, &LightingPanelView::onPreviewTick);
    // Every 50 ms the busy picture steps through BusyFrames pictures named jdt1.bmp upwards. Index
    // 0 shows jdt1.bmp, and after index BusyFrames-1 the count wraps back to 0.
    m_busyTimer.setInterval(50);
    connect(&m_busyTimer, &QTimer::timeout, this, [this] {
        if (m_busyPicture) {
            const QString name = QString("jdt%1.bmp").arg(m_busyFrame + 1);
            m_busyPicture->setPixmap(QPixmap::fromImage(m_frame.picture(name)));
            // The file name is stored as a property on the label, so the frame shown goes with the
            // label.
            m_busyPicture->setProperty("picture", name);
        }
        // The frame count advances even when there is no busy picture.
        m_busyFrame = (m_busyFrame + 1) % BusyFrames;
    });
}

void LightingPanelView::build()
{
    // Every control made here is registered in m_panel by its id, where control(), hidePanel and
    // show find it.
    for (const auto& l : PanelLabels) {
        auto* label = new QLabel(m_frame.frameWidget());
        label->setStyleSheet("color: white; background: transparent;");
        PlaceControl(*label, m_frame.frameLayout(), skin::ButtonSection, l.key);
        m_panel[l.id] = label;
    }
    for (const auto& p : PanelPictures) {
        auto* picture = new PictureLabel(p.id, m_frame.frameWidget());
        PlaceControl(*picture, m_frame.frameLayout(), skin::ButtonSection, p.key);
        connect(picture, &PictureLabel::clicked, this, &LightingPanelView::onPicture);
        m_panel[p.id] = picture;
    }
    // The pictures start unpressed, and all four colour choices start unselected.
    setPanelPicture(panel::BrightnessAdd, "add.bmp");
    setPanelPicture(panel::SpeedAdd, "add.bmp");
    setPanelPicture(panel::BrightnessSub, "sub.bmp");
    setPanelPicture(panel::SpeedSub, "sub.bmp");
    setPanelPicture(panel::ToolPaint, "user1up.bmp");
    setPanelPicture(panel::ToolBase, "user2up.bmp");
    for (int k = 0; k < 4; ++k)
        setPanelPicture(panel::ChoiceRed + k, ColourChoicePicture(k, false));

    m_effectList = new QComboBox(m_frame.frameWidget());
    m_effectList->setStyleSheet(PanelFieldStyle);
    PlaceControl(*m_effectList, m_frame.frameLayout(), skin::ButtonSection, "CONTROL_XGcombox");
    // activated fires only on the user's choice, not on setCurrentIndex, so show() rebuilding the
    // list sends no selection.
    connect(m_effectList, &QComboBox::activated, this, &LightingPanelView::onEffectSelected);
    m_panel[panel::EffectList] = m_effectList;

    m_colourSetList = new QComboBox(m_frame.frameWidget());
    m_colourSetList->setEditable(true);
    // The edited text renames the current set in place; it never becomes a new entry.
    m_colourSetList->setInsertPolicy(QComboBox::NoInsert);
    m_colourSetList->setStyleSheet(PanelFieldStyle);
    PlaceControl(*m_colourSetList, m_frame.frameLayout(), skin::ButtonSection, "CONTROL_umCombo");
    connect(m_colourSetList, &QComboBox::activated, this, &LightingPanelView::onColourSetChosen);
    // A rename commits when the editor finishes editing. Return also commits it, through takeKey.
    connect(m_colourSetList->lineEdit(), &QLineEdit::editingFinished, this,
            &LightingPanelView::commitColourSetName);
    m_panel[panel::ColourSetList] = m_colourSetList;

    const std::pair<int, const char*> sliders[] = {{panel::BrightnessSlider, "CONTROL_LightSlider"},
                                                   {panel::SpeedSlider, "CONTROL_SpeedSlider"}};
    for (const auto& [id, key] : sliders) {
        auto* slider = new CBitmapSlider(id, m_frame.frameWidget());
        // Both sliders run from 0 to SliderTop; show() turns the model's brightness and speed into
        // these positions.
        slider->setRange(0, SliderTop);
        PlaceControl(*slider, m_frame.frameLayout(), skin::ButtonSection, key);
        // The queued connection makes onSlider run later from the event loop, not inside the
        // slider's own move handling.
        connect(slider, &CBitmapSlider::positionMoved, this, &LightingPanelView::onSlider,
                Qt::QueuedConnection);
        m_panel[id] = slider;
    }
    // These casts rely on the loop above having stored CBitmapSlider objects under these ids.
    m_brightness = static_cast<CBitmapSlider*>(m_panel[panel::BrightnessSlider]);
    m_speed = static_cast<CBitmapSlider*>(m_panel[panel::SpeedSlider]);
    m_brightness->setChannel(m_frame.picture("0.bmp"));
    m_speed->setChannel(m_frame.picture("6.bmp"));

    const ButtonSurfaces faces = m_frame.standardFaces();
    for (const auto& c : ColourButtons) {
        auto* b = new CSkinColorButton(c.id, m_frame.frameWidget());
        SkinButton(*b, m_frame.frameLayout(), skin::ButtonSection, c.key, faces);
        m_panel[c.id] = b;
        connect(b, &CSkinColorButton::colourChosen, this, &LightingPanelView::onColourChosen);
    }

    const char* numberKeys[] = {"COLOR_R", "COLOR_G", "COLOR_B"};
    // Three boxes, for red, green and blue. They start hidden and become visible only through
    // showEffectControls.
    for (int i = 0; i < 3; ++i) {
        auto* box = new CEditBox(m_frame.frameWidget());
        PlaceControl(*box, m_frame.frameLayout(), skin::ButtonSection, numberKeys[i]);
        box->setTextColor(QColor(0xe4, 0xe8, 0xf0));
        box->setBackgroundColor(QColor(0x1b, 0x1e, 0x25));
        box->setStyleSheet(PanelFieldStyle);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(QFont("Arial Unicode MS", 10));
        box->setValidator(new DigitsValidator(box));
        box->hide();
        // Each edit is clamped by ClampNumberBoxText. Setting the clamped text runs this handler
        // once more, where the text already matches and nothing changes.
        connect(box, &QLineEdit::textChanged, this, [box](const QString& text) {
            const QString clamped = Q(ClampNumberBoxText(text.toStdString()));
            if (clamped != text)
                box->setText(clamped);
        });
        m_numbers[static_cast<size_t>(i)] = box;
    }

    m_busyPicture = new QLabel(m_frame.frameWidget());
    PlaceControl(*m_busyPicture, m_frame.frameLayout(), skin::ButtonSection, "CONTROL_JDTStatic");
    m_busyPicture->setPixmap(QPixmap::fromImage(m_frame.picture("jdt1.bmp")));
    m_busyPicture->hide();
    // The whole panel starts hidden until show() learns whether the lighting view is on.
    hidePanel();
}

void LightingPanelView::onColourChosen(int id, uint32_t colour)
{
    // During device work the colour is queued. The single button maps to EffectColour, the
    // reaction button to ReactionColour, the user button to PaintColour, and any other id to
    // BaseColour.
    if (inputBlocked()) {
        using K = session::LightingChange::Kind;
        const K kind = id == panel::SingleColourButton ? K::EffectColour
                       : id == panel::ReactionButton   ? K::ReactionColour
                       : id == panel::UserColourButton ? K::PaintColour
                                                       : K::BaseColour;
        changeLighting(session::MakeChange(kind, 0, 0, colour, {}));
        return;
    }
    // From here on, the preview copy is taken again on every return path.
    const CopyWhenDone copy{*this};
    auto* single = static_cast<CSkinColorButton*>(m_panel[panel::SingleColourButton]);
    auto* reaction = static_cast<CSkinColorButton*>(m_panel[panel::ReactionButton]);
    // The single and reaction colours mirror each other: setting one also repaints the other
    // button.
    if (id == panel::SingleColourButton) {
        lighting().setEffectColour(colour);
        reaction->setColour(colour);
    } else if (id == panel::ReactionButton) {
        lighting().setReactionColour(colour);
        single->setColour(colour);
    } else if (id == panel::UserColourButton) {
        lighting().choosePaintColour(colour);
        showColourNumbers();
        // A paint colour leaves the colourful pictures as they are.
        return;
    } else {
        lighting().chooseBaseColour(colour);
        showColourSetState();
        // A base colour repaints every key from the model's overlays.
        m_frame.keyView().paintAllKeys();
        return;
    }
    // Choosing a fixed single or reaction colour switches both colourful pictures off.
    setPanelPicture(panel::SingleColourful, ColourfulPicture(false));
    setPanelPicture(panel::ReactionColourful, ColourfulPicture(false));
    showColourNumbers();
}

void LightingPanelView::readLightingState(bool deviceDetected)
{
    lighting().readLightingState(deviceDetected);
}

void LightingPanelView::reloadColourSets()
{
    // The list of sets is filled before the current set is loaded from it.
    lighting().fillColourSetList();
    lighting().loadColourSet();
}

void LightingPanelView::onReportRate(int k)
{
    if (inputBlocked()) {
        changeLighting(session::MakeChange(session::LightingChange::Kind::ReportRate, k));
        return;
    }
    // ReportRateMarks gives one checked flag per report-rate button; the buttons are set before
    // the model.
    const auto marks = ReportRateMarks(k);
    for (int i = 0; i < ReportRateButtonCount; ++i)
        if (CPngButton* b = m_frame.button(ReportRateControls[static_cast<size_t>(i)]))
            b->setCheckedState(marks[static_cast<size_t>(i)]);
    lighting().setReportRate(k);
}

QWidget* LightingPanelView::control(int controlId) const
{
    // Ids that were never registered give null, so callers check before use.
    const auto it = m_panel.find(controlId);
    return it == m_panel.end() ? nullptr : it->second;
}

void LightingPanelView::setPanelPicture(int controlId, const std::string& name)
{
    // Because of the qobject_cast, ids that are not PictureLabels, or not registered, are left
    // alone.
    if (auto* p = qobject_cast<PictureLabel*>(control(controlId)))
        p->setPicture(m_frame.picture(Q(name)), Q(name));
}

void LightingPanelView::setDirectionPictures(int code, int direction)
{
    const DirectionPictures files = DirectionPictureFiles(code, direction);
    setPanelPicture(panel::DirectionFirst, files.first);
    setPanelPicture(panel::DirectionSecond, files.second);
}

void LightingPanelView::hidePanel()
{
    for (int id : PanelControls())
        if (QWidget* w = control(id))
            w->hide();
    for (CEditBox* box : m_numbers)
        if (box)
            box->hide();
}

void LightingPanelView::showEffectControls(int code)
{
    // Takes a fresh lighting copy from the session. The two-argument form uses a copy the caller
    // already holds.
    showEffectControls(code, *m_frame.session()->makeLightingState());
}

void LightingPanelView::showEffectControls(int code, const session::LightingState& state)
{
    // Without a list of effects there is nothing the controls could edit.
    if (!m_effectList || m_effectList->count() == 0) {
        hidePanel();
        return;
    }
    // Each registered control is shown or hidden by IsControlVisible for the effect code.
    for (int id : PanelControls())
        if (QWidget* w = control(id))
            w->setVisible(IsControlVisible(code, id));
    // The RGB boxes show when any of the three colour buttons is visible for the code.
    const bool numbers = ColourNumbersVisible(code);
    for (CEditBox* box : m_numbers)
        if (box)
            box->setVisible(numbers);
    showColourNumbers(state);
}

bool LightingPanelView::ColourNumbersVisible(int code)
{
    return IsControlVisible(code, panel::SingleColourButton) ||
           IsControlVisible(code, panel::ReactionButton) ||
           IsControlVisible(code, panel::UserColourButton);
}

void LightingPanelView::showColourNumbers()
{
    showColourNumbers(*m_frame.session()->makeLightingState());
}

void LightingPanelView::showColourNumbers(const session::LightingState& state)
{
    // The single and reaction colours are always chosen together; with per-key colours the
    // colour in hand is the paint colour.
    const uint32_t colour = state.effect == UserColours ? state.paintColour : state.breathColour;
    // A colour whose parts are 255, 128 and 0 shows those three numbers in the red, green and blue
    // boxes.
    const int parts[] = {ColourRed(colour), ColourGreen(colour), ColourBlue(colour)};
    for (size_t i = 0; i < m_numbers.size(); ++i)
        if (CEditBox* box = m_numbers[i])
            box->setText(QString::number(parts[i]));
}

void LightingPanelView::refresh()
{
    // Called from another thread, it posts itself to the window and returns, so the widgets are
    // touched only on their own thread.
    if (QThread::currentThread() != thread()) {
        m_frame.postToWindow([this] { refresh(); });
        return;
    }
    session::Session* session = m_frame.session();
    if (!session || !m_effectList)
        return;
    // Device work the window sent rewrites the lighting off this thread; its Lighting event
    // refreshes the panel when it is done.
    if (m_frame.isBusy())
        return;
    // Work another client sent may be rewriting the model right now: the panel then shows
    // the copy the session made after the last work, and a fresh copy otherwise.
    const session::SessionState state = session->state();
    // When another client's work is running and the session holds a copy, that copy is drawn;
    // otherwise a fresh copy is made.
    show(state.busy && state.lighting ? state.lighting : session->makeLightingState());
}

void LightingPanelView::takeLightingCopy()
{
    // No copy is made while input is blocked, because the model may be half rewritten; the
    // previous copy stays.
    if (session::Session* session = m_frame.session(); session && !inputBlocked())
        m_drawn = session->makeLightingState();
}

void LightingPanelView::show(std::shared_ptr<const session::LightingState> copy)
{
    // A null copy keeps the one drawn before.
    if (!copy)
        return;
    // The copy is stored even while busy, so the preview draws from it although the controls are
    // not redrawn.
    m_drawn = std::move(copy);
    if (!m_effectList || m_frame.isBusy())
        return;
    const session::LightingState& state = *m_drawn;
    const int effect = state.effect;
    {
        // Signals are blocked, so clearing and refilling the list reach no handler.
        QSignalBlocker block(m_effectList);
        m_effectList->clear();
        for (size_t i = 0; i < state.effectCodes.size(); ++i)
            m_effectList->addItem(Q(i < state.effectNames.size() ? state.effectNames[i] : ""),
                                  state.effectCodes[i]);
        const auto it = std::find(state.effectCodes.begin(), state.effectCodes.end(), effect);
        // An effect that is not in the list leaves no entry selected (index -1), and
        // selectedEffectCode then gives -1.
        m_effectList->setCurrentIndex(
            it == state.effectCodes.end() ? -1 : static_cast<int>(it - state.effectCodes.begin()));
    }
    const int bp = BrightnessSliderPosition(state.brightness);
    const int sp = SpeedSliderPosition(state.speed);
    m_brightness->setPosition(bp);
    m_brightness->setChannel(m_frame.picture(Q(BrightnessPicture(bp))));
    m_speed->setPosition(sp);
    m_speed->setChannel(m_frame.picture(Q(SpeedPicture(sp))));
    // The three direction controls move to skin positions chosen for the effect.
    for (int i = 0; i < 3; ++i) {
        const std::string key = DirectionSkinKeys(effect)[static_cast<size_t>(i)];
        const int id = i == 0 ? panel::DirectionLabel
                              : (i == 1 ? panel::DirectionFirst : panel::DirectionSecond);
        if (QWidget* w = control(id))
            MoveControl(*w, m_frame.frameLayout(), skin::ButtonSection, key);
    }
    setDirectionPictures(effect, state.direction);
    setPanelPicture(panel::SingleColourful, ColourfulPicture(state.randomColour));
    setPanelPicture(panel::ReactionColourful, ColourfulPicture(state.randomColour));
    for (int k = 0; k < 4; ++k)
        setPanelPicture(panel::ChoiceRed + k, ColourChoicePicture(k, k == state.colourChoice));
    static_cast<CSkinColorButton*>(m_panel[panel::SingleColourButton])
        ->setColour(state.breathColour);
    static_cast<CSkinColorButton*>(m_panel[panel::ReactionButton])->setColour(state.reactionColour);
    {
        QSignalBlocker block(m_colourSetList);
        m_colourSetList->clear();
        for (const std::string& name : state.colourSetNames)
            m_colourSetList->addItem(Q(name));
    }
    showColourSetState(state);
    const auto marks = ReportRateMarks(state.reportRate);
    for (int i = 0; i < ReportRateButtonCount; ++i)
        if (CPngButton* b = m_frame.button(ReportRateControls[static_cast<size_t>(i)]))
            b->setCheckedState(marks[static_cast<size_t>(i)]);
    setPanelPicture(panel::DengSwitch, LightingSwitchPicture(state.lightingView));
    if (state.lightingView)
        showEffectControls(effect, state);
    else
        hidePanel();
    // The switch and its label stay visible even when hidePanel has just run.
    control(panel::DengSwitch)->show();
    control(panel::DengLabel)->show();
}

// Steps run in the order given; the guard takes the preview copy once, after the last step.
void LightingPanelView::runPanelSteps(const std::vector<PanelStep>& steps, int position)
{
    const CopyWhenDone copy{*this};
    for (const PanelStep& step : steps) {
        switch (step.kind) {
        case PanelStepKind::ClearKeyColours:
            m_frame.keyView().clearKeyColours();
            break;
        case PanelStepKind::MoveDirectionControls: {
            const int ids[] = {panel::DirectionLabel, panel::DirectionFirst,
                               panel::DirectionSecond};
            const char* keys[] = {"CONTROL_BLFXStatic", "CONTROL_BLFXLStaPic",
                                  "CONTROL_BLFXRStaPic"};
            // The skin key is the base name with step.text appended, so a text of "2" gives
            // CONTROL_BLFXStatic2.
            for (int i = 0; i < 3; ++i)
                if (QWidget* w = control(ids[i]))
                    MoveControl(*w, m_frame.frameLayout(), skin::ButtonSection,
                                keys[i] + step.text);
            break;
        }
        case PanelStepKind::SetDirectionPictures:
            setPanelPicture(panel::DirectionFirst, step.text);
            setPanelPicture(panel::DirectionSecond, step.text2);
            break;
        case PanelStepKind::SendEffectSelection:
            // Only this step uses position.
            lighting().selectEffect(position);
            break;
        case PanelStepKind::PaintAllKeys:
            m_frame.keyView().paintAllKeys();
            break;
        case PanelStepKind::ResetPreview:
            m_preview.reset();
            break;
        case PanelStepKind::SetEffect:
            break; // the model keeps the code it sent
        case PanelStepKind::ShowEffectControls:
            showEffectControls(step.value);
            break;
        case PanelStepKind::HidePanel:
            hidePanel();
            break;
        case PanelStepKind::WriteDengCheck:
            // A step text of "1" turns the view on; any other text turns it off.
            lighting().setLightingView(step.text == "1");
            break;
        case PanelStepKind::ShowSwitchPicture:
            setPanelPicture(panel::DengSwitch, step.text);
            break;
        case PanelStepKind::MarkAssignedKeys:
            m_frame.keyView().markAssignedKeys();
            break;
        case PanelStepKind::ShowBaseColour:
            if (auto* base = static_cast<CSkinColorButton*>(control(panel::BaseColourButton)))
                base->setColour(lighting().baseColour());
            break;
        }
    }
}

void LightingPanelView::showColourSetState()
{
    showColourSetState(*m_frame.session()->makeLightingState());
}

void LightingPanelView::showColourSetState(const session::LightingState& state)
{
    {
        QSignalBlocker block(m_colourSetList);
        // The index changes without any signal reaching the set handlers.
        m_colourSetList->setCurrentIndex(state.colourSet);
    }
    static_cast<CSkinColorButton*>(m_panel[panel::UserColourButton])->setColour(state.paintColour);
    static_cast<CSkinColorButton*>(m_panel[panel::BaseColourButton])->setColour(state.baseColour);
    showToolPictures(state.paintTool);
    // The numbers switch to the paint colour only for the per-key colours effect; otherwise they
    // keep what they showed.
    if (state.effect == UserColours)
        showColourNumbers(state);
}

void LightingPanelView::showToolPictures(int tool)
{
    // Tool 0 presses the paint picture and tool 1 the base picture; any other value shows both up.
    setPanelPicture(panel::ToolPaint, tool == 0 ? "user1down.bmp" : "user1up.bmp");
    setPanelPicture(panel::ToolBase, tool == 1 ? "user2down.bmp" : "user2up.bmp");
}

void LightingPanelView::onColourSetChosen(int index)
{
    if (inputBlocked()) {
        changeLighting(session::MakeChange(session::LightingChange::Kind::ColourSet, index));
        return;
    }
    const CopyWhenDone copy{*this};
    lighting().chooseColourSet(index);
    showColourSetState();
    // Choosing a set recolours every key from the model's overlays.
    m_frame.keyView().paintAllKeys();
}

void LightingPanelView::commitColourSetName()
{
    if (!m_colourSetList)
        return;
    if (inputBlocked()) {
        // The queued rename carries the editor's text as it is now.
        changeLighting(session::MakeChange(session::LightingChange::Kind::RenameColourSet, 0, 0, 0,
                                           m_colourSetList->currentText().toStdString()));
        return;
    }
    const int set = lighting().colourSet();
    const QString name = m_colourSetList->currentText();
    // Nothing is renamed when no set is current, the index is past the list, or the name is
    // unchanged. Finishing an edit of set 2 with its old text returns here.
    if (set < 0 || set >= m_colourSetList->count() || name == m_colourSetList->itemText(set))
        return;
    lighting().renameColourSet(name.toStdString());
    // The item is replaced at the same index, with signals blocked, so the list shows the new name
    // and stays on the set.
    QSignalBlocker block(m_colourSetList);
    m_colourSetList->removeItem(set);
    m_colourSetList->insertItem(set, name);
    m_colourSetList->setCurrentIndex(set);
}

bool LightingPanelView::takeKey(QWidget* widget, int key, bool press)
{
    // Return and Enter are reported as taken whatever the widget; only a press inside the set
    // list's editor commits the name.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (press && m_colourSetList && widget == m_colourSetList->lineEdit())
            commitColourSetName();
        return true;
    }
    const bool arrow =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // The arrows count as taken only while the effect list has focus.
    return arrow && m_effectList && m_effectList->hasFocus();
}

bool LightingPanelView::inputBlocked() const
{
    // Input is blocked while this window's own work runs, or while the session reports work
    // running.
    return m_frame.isBusy() || (m_frame.session() && m_frame.session()->state().busy);
}

void LightingPanelView::onEffectSelected(int position)
{
    if (inputBlocked()) {
        changeLighting(session::MakeChange(session::LightingChange::Kind::SelectEffect, position));
        return;
    }
    // The position is checked against the model's codes, not the combo box's, so an out-of-range
    // position does nothing.
    const std::vector<int> codes = lighting().effectCodes();
    if (position < 0 || position >= static_cast<int>(codes.size()))
        return;
    const int code = codes[static_cast<size_t>(position)];
    runPanelSteps(OnEffectSelected(code, lighting().direction(), lighting().randomColour()),
                  position);
}

void LightingPanelView::toggleLightingView()
{
    // The shared tail: the mirror's flag is set before the steps run, and the preview restarts
    // after them.
    const auto show = [this](const LightingViewToggle& toggle) {
        mirror().lightingView = toggle.lightingView;
        runPanelSteps(toggle.steps, -1);
        m_preview.reset();
    };
    // Turning the view off needs no device work and happens at once.
    if (mirror().lightingView.load()) {
        show(ToggleLightingView(true, lighting().effect(), nullptr));
        return;
    }
    // Turning the view on settles unapplied changes through a profile switch, which may ask
    // and apply: it runs on the worker, and the view follows once it is done.
    m_frame.startDeviceWork([this, show] {
        const bool selected =
            m_frame.session()->profiles().SelectProfile(mirror().currentProfile.load());
        m_frame.postToWindow([this, show, selected] {
            // If the view is already on by the time this runs, the turn-on steps are not run
            // again.
            if (mirror().lightingView.load())
                return;
            // The lambda passes the worker's SelectProfile result on to ToggleLightingView.
            show(ToggleLightingView(false, lighting().effect(), [selected] { return selected; }));
        });
    });
}

void LightingPanelView::onSlider(int controlId, int position)
{
    if (inputBlocked()) {
        using K = session::LightingChange::Kind;
        changeLighting(session::MakeChange(
            controlId == panel::BrightnessSlider ? K::Brightness : K::Speed, position));
        return;
    }
    if (controlId == panel::BrightnessSlider) {
        // BrightnessSliderMoved decides whether the position is sent and which channel picture to
        // show. The picture is updated even when nothing is sent.
        const SliderMove move = BrightnessSliderMoved(position, lighting().brightness());
        if (move.send)
            lighting().setBrightness(position);
        m_brightness->setChannel(m_frame.picture(Q(move.picture)));
    } else if (controlId == panel::SpeedSlider) {
        const SliderMove move = SpeedSliderMoved(position, lighting().speed());
        if (move.send)
            lighting().setSpeedPosition(position);
        m_speed->setChannel(m_frame.picture(Q(move.picture)));
    }
}

void LightingPanelView::onPicture(int controlId)
{
    if (inputBlocked()) {
        queuePicture(controlId);
        return;
    }
    // The guard also covers the switch case, although toggleLightingView may finish its steps
    // later on the worker's callback.
    const CopyWhenDone copy{*this};
    switch (controlId) {
    case panel::DengSwitch:
        toggleLightingView();
        return;
    case panel::DirectionFirst:
    case panel::DirectionSecond:
        // DirectionFirst sets the direction true and DirectionSecond sets it false.
        lighting().setDirection(controlId == panel::DirectionFirst);
        setDirectionPictures(lighting().effect(), lighting().direction());
        return;
    case panel::SingleColourful:
    case panel::ReactionColourful:
        // Either colourful picture toggles the random colour, and both pictures then show the same
        // state.
        lighting().toggleRandomColour(controlId == panel::ReactionColourful);
        setPanelPicture(panel::SingleColourful, ColourfulPicture(lighting().randomColour()));
        setPanelPicture(panel::ReactionColourful, ColourfulPicture(lighting().randomColour()));
        return;
    case panel::ToolPaint:
    case panel::ToolBase:
        lighting().chooseTool(controlId == panel::ToolBase ? 1 : 0);
        showToolPictures(lighting().paintTool());
        return;
    default:
        break;
    }
    if (controlId >= panel::ChoiceRed && controlId <= panel::ChoiceBlue) {
        // k is the offset from ChoiceRed, so ChoiceRed gives 0. Among the four pictures, only the
        // chosen one shows selected.
        const int k = controlId - panel::ChoiceRed;
        lighting().setColourChoice(k);
        for (int i = 0; i < 4; ++i)
            setPanelPicture(panel::ChoiceRed + i, ColourChoicePicture(i, i == k));
    }
}

void LightingPanelView::queuePicture(int controlId)
{
    // During device work a click waits its turn behind that work, in order with the others.
    using K = session::LightingChange::Kind;
    switch (controlId) {
    case panel::DengSwitch:
        // The view's own steps run on this thread once the work before it is done.
        m_frame.startDeviceWork([this] { m_frame.postToWindow([this] { toggleLightingView(); }); });
        return;
    case panel::DirectionFirst:
    case panel::DirectionSecond:
        // The direction travels as 1 for the first picture and 0 for the second, matching the true
        // and false of the immediate path.
        changeLighting(
            session::MakeChange(K::Direction, controlId == panel::DirectionFirst ? 1 : 0));
        return;
    case panel::SingleColourful:
    case panel::ReactionColourful:
        changeLighting(
            session::MakeChange(K::RandomColour, controlId == panel::ReactionColourful ? 1 : 0));
        return;
    case panel::ToolPaint:
    case panel::ToolBase:
        changeLighting(session::MakeChange(K::PaintTool, controlId == panel::ToolBase ? 1 : 0));
        return;
    default:
        break;
    }
    if (controlId >= panel::ChoiceRed && controlId <= panel::ChoiceBlue)
        changeLighting(session::MakeChange(K::ColourChoice, controlId - panel::ChoiceRed));
}

void LightingPanelView::onPreviewTick()
{
    // The preview is drawn only on screen: hidden in the tray the program does not wake for
    // it, and a tick due when the window was hidden draws nothing; showing the window resumes
    // the ticks where they stopped. The timer repeats, so that a tick does not take it out of
    // the event loop's timers and put it back.
    if (m_frame.closing() || !m_frame.frameWidget()->isVisible()) {
        // resumePreview restarts the stopped timer once the window is shown again.
        m_previewTimer.stop();
        return;
    }
    // Drawn from a copy: the worker may be rewriting the lighting model meanwhile.
    if (m_drawn && mirror().lightingView.load() && !m_frame.isBusy()) {
        PreviewInput input;
        input.lightingView = true;
        input.effect = m_drawn->effect;
        input.direction = m_drawn->direction;
        input.randomColour = m_drawn->randomColour;
        input.colour = m_drawn->breathColour;
        // As many user colours are copied as both arrays hold; if the copy holds fewer, the rest
        // of input.userColours stays as constructed.
        std::copy_n(m_drawn->userColours.begin(),
                    std::min(m_drawn->userColours.size(), input.userColours.size()),
                    input.userColours.begin());
        // Only a Drawn tick touches the buttons, and m_previewTicks counts those frames.
        if (m_preview.tick(input, m_frameOfPreview) == TickResult::Drawn) {
            ++m_previewTicks;
            KeyPictureView* picture = m_frame.keyView().pictureView();
            // beginFrame and paintChanged enclose the per-key overlay updates, so the picture view
            // repaints once for the frame.
            if (picture)
                picture->beginFrame();
            const std::vector<CPngButton*>& keys = m_frame.keyView().previewButtons();
            for (size_t i = 0; i < keys.size(); ++i) {
                if (CPngButton* b = keys[i]) {
                    // Frame keys are indexed in the same order as previewButtons.
                    const auto& key = m_frameOfPreview.keys[static_cast<size_t>(i)];
                    b->setOverlay(key.colour, 50, key.on);
                }
            }
            // The frame's keys are drawn in this pass of the event loop.
            if (picture)
                picture->paintChanged();
        }
    }
    // The first period comes from startPreview, and the first tick switches the timer to
    // previewMs. With the context's defaults that is 100 ms once, then 50 ms.
    if (m_previewTimer.interval() != m_frame.context().previewMs)
        m_previewTimer.start(m_frame.context().previewMs);
}

int LightingPanelView::selectedEffectCode() const
{
    // -1 when the list is missing or nothing is selected.
    if (!m_effectList || m_effectList->currentIndex() < 0)
        return -1;
    return m_effectList->currentData().toInt();
}

void LightingPanelView::changeLighting(session::LightingChange change)
{
    session::Intent intent = session::MakeIntent(session::Intent::Kind::Lighting);
    intent.lighting = std::move(change);
    // Every queued lighting change goes out as a Lighting intent through the frame, in the order
    // it was sent.
    m_frame.sendIntent(std::move(intent));
}

void LightingPanelView::applyLanguage(int index)
{
    for (const auto& l : PanelLabels)
        if (auto* label = qobject_cast<QLabel*>(control(l.id)))
            label->setText(Q(m_frame.languageTexts().LoadLightText(l.text, index)));
    refresh();
    // With the per-key colours effect in the lighting view, the key overlays are redrawn after the
    // refresh.
    if (mirror().lightingView.load() && selectedEffectCode() == UserColours)
        m_frame.keyView().paintAllKeys();
}

void LightingPanelView::showLightingViewLeft()
{
    // The session wrote the view's switch already; the rest of turning it off is drawing.
    std::vector<PanelStep> steps = ToggleLightingView(true, -1, nullptr).steps;
    // The switch write is removed from the turn-off steps; the others run as a toggle would run
    // them.
    std::erase_if(steps,
                  [](const PanelStep& step) { return step.kind == PanelStepKind::WriteDengCheck; });
    runPanelSteps(steps, -1);
    m_preview.reset();
}

void LightingPanelView::showLightingReset()
{
    // The model sent the selection of code 1 with the reset record; the panel runs the rest
    // of that selection: key colours cleared, controls moved and shown, the preview started
    // over.
    std::vector<PanelStep> steps =
        OnEffectSelected(1, lighting().direction(), lighting().randomColour());
    std::erase_if(steps, [](const PanelStep& step) {
        return step.kind == PanelStepKind::SendEffectSelection;
    });
    runPanelSteps(steps, -1);
    refresh();
}

void LightingPanelView::startPreview(int firstMs)
{
    // m_previewRunning lets resumePreview restart only a preview that was started.
    m_previewRunning = true;
    m_previewTimer.start(firstMs);
}

void LightingPanelView::resumePreview()
{
    // Does nothing while closing, before the preview was started, or while the timer already runs.
    if (m_previewRunning && !m_frame.closing() && !m_previewTimer.isActive())
        m_previewTimer.start(m_frame.context().previewMs);
}

void LightingPanelView::stopTimers()
{
    m_previewTimer.stop();
    // Both timers stop, which also ends the busy animation without hiding its picture.
    m_busyTimer.stop();
}

void LightingPanelView::showBusyPicture(bool shown)
{
    if (!m_busyPicture)
        return;
    if (!shown) {
        m_busyTimer.stop();
        m_busyPicture->hide();
        return;
    }
    // m_busyShows counts every show. m_busyFrame is not reset, so the animation goes on from the
    // frame where it stopped.
    ++m_busyShows;
    m_busyPicture->show();
    m_busyTimer.start();
}

} // namespace hx1::ui
