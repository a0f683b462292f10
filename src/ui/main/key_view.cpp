/*
 * Creates and drives the main window's key buttons. placeButtons makes them from the skin, and
 * hostPreviewKeys hands the preview's keys to one KeyPictureView. A click either paints the key
 * with the selected effect, in the lighting view, or opens the key settings for the key's entry
 * code. Marks and tooltips come from a shared session::KeyView copy: a fresh copy is made when the
 * frame is idle, and the last one is reused otherwise, so page switches and busy periods never
 * wait on the image's lock. The profile buttons and the window title show when the keyboard is on
 * another profile than the edited one, and showOnNewControls replays all of this onto controls
 * made later.
 */
#include "ui/main/key_view.h"

#include <QApplication>

#include <algorithm>
#include <map>

#include "lighting/key_button_map.h"
#include "lighting/report_rate.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/main/lighting_panel_view.h"
#include "ui/main/main_skin_tables.h"
#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

using namespace main_skin;

KeyButtonView::KeyButtonView(MainWindowFrame& frame) : QObject(frame.frameWidget()), m_frame(frame)
{
}

void KeyButtonView::placeButtons()
{
    const ButtonSurfaces faces = m_frame.standardFaces();
    for (const KeyButton& key : KeyButtons())
        m_frame.makeButton(key.controlId, KeySkinKey(key).c_str(), faces);
    for (int j = 0; j < GKeysPerPage; ++j) {
        CPngButton* b = m_frame.makeButton(GKeyControls[static_cast<size_t>(j)],
                                           GKeySkinKey(j + 1).c_str(), faces);
        b->setText(QString("G%1").arg(j + 1));
        // A G key that IsGKeyEnabled rejects is still made, so lookups by control id find it, but
        // as a disabled widget it takes no clicks.
        if (!IsGKeyEnabled(b->controlId()))
            b->setEnabled(false);
    }
    m_frame.makeButton(FnControl, "KEY_FN", faces);
    // D1 to D6 are the six controls from control::FirstD upwards, with skin keys FUNC_D1 to
    // FUNC_D6.
    for (int d = 0; d < 6; ++d)
        m_frame.makeButton(control::FirstD + d, ("FUNC_D" + std::to_string(d + 1)).c_str(), faces);
}

void KeyButtonView::hostPreviewKeys()
{
    // The keys the preview repaints 20 times a second are drawn by one view above them (no
    // other control overlaps a key): one repaint per frame instead of one per key.
    m_previewButtons.clear();
    // Indices below KeyButtonCount take the ordinary keys in table order, and indices from
    // KeyButtonCount on map to Fn. Positions here match the preview frame's key indices, which
    // onPreviewTick relies on.
    for (int i = 0; i < PreviewKeyCount; ++i) {
        const int id =
            i < KeyButtonCount ? KeyButtons()[static_cast<size_t>(i)].controlId : FnControl;
        // An entry stays in place even if the frame returns no button, which keeps the positions
        // aligned; the preview tick skips null entries.
        m_previewButtons.push_back(m_frame.button(id));
    }
    m_keyPicture = new KeyPictureView(m_frame.frameWidget());
    m_keyPicture->host(m_previewButtons);
}

void KeyButtonView::relabelGKeys(int page)
{
    // Remembered so that showOnNewControls can relabel G keys made later.
    m_gKeyPage = page;
    for (int j = 0; j < GKeysPerPage; ++j) {
        CPngButton* b = m_frame.button(GKeyControls[static_cast<size_t>(j)]);
        if (!b)
            continue;
        // Only the first five G keys get a label: page 1 with j = 2 gives "B3", and page 0 gives
        // A1 to A5. The remaining G keys get empty text.
        b->setText(j < 5 ? QString("%1%2").arg(page ? 'B' : 'A').arg(j + 1) : QString());
    }
    if (CPngButton* ab = m_frame.button(control::LockAB)) {
        // The lock indicator's faces follow whether a page other than 0 is shown.
        ab->setSurfaces(m_frame.indicatorFaces(page != 0));
        ab->update();
    }
    refreshGKeyMarks();
}

// The order is the ordinary keys in table order, then the G keys. The page comes from the mirror,
// not from m_gKeyPage.
std::vector<uint16_t> KeyButtonView::shownEntryCodes() const
{
    std::vector<uint16_t> codes;
    for (const KeyButton& key : KeyButtons())
        codes.push_back(ButtonEntryCode(key.scanCode));
    const bool pageB = mirror().gKeyPage() != 0;
    for (int j = 0; j < GKeysPerPage; ++j)
        codes.push_back(GKeyEntryCode(j, pageB));
    return codes;
}

void KeyButtonView::onKeyButton(int controlId)
{
    // Clicks on D1-D6 do nothing here.
    if (controlId >= control::FirstD && controlId < control::FirstD + 6)
        return;
    LightingPanelView& panel = m_frame.lightingPanel();
    // While device work runs or waits, a click in the lighting view is queued as a PaintKey change
    // carrying the selected effect code. A click outside the lighting view returns without opening
    // anything.
    if (panel.inputBlocked()) {
        // A key painted during device work is painted after it; settings wait for idle.
        if (mirror().lightingView.load())
            panel.changeLighting(session::MakeChange(session::LightingChange::Kind::PaintKey,
                                                     controlId, panel.selectedEffectCode()));
        return;
    }
    // The lighting view decides between painting and opening the settings. Fn is never sent to the
    // settings.
    const bool view = mirror().lightingView.load();
    // Fn only takes part in painting.
    if (controlId == FnControl) {
        if (view)
            paintOneKey(controlId);
        return;
    }
    if (view) {
        paintOneKey(controlId);
        return;
    }
    openKeySettings(controlId);
}

void KeyButtonView::paintOneKey(int controlId)
{
    LightingBinding& lighting = m_frame.session()->lighting();
    // When paintKey reports false, the button and the preview copy stay as they were.
    if (!lighting.paintKey(controlId, m_frame.lightingPanel().selectedEffectCode()))
        return;
    // The colour is read back from the model's overlay list, so the button shows what the model
    // stored for this key.
    for (const KeyColour& k : lighting.overlays())
        if (k.controlId == controlId)
            if (CPngButton* b = m_frame.button(controlId))
                b->setOverlay(k.colour, 50, true);
    // The preview then draws from a copy that includes the painted key.
    m_frame.lightingPanel().takeLightingCopy();
}

int KeyButtonView::openKeySettings(int controlId)
{
    // The ninth G key (index 8 of GKeyControls) opens in macro edit mode.
    const bool macro = controlId == GKeyControls[8];
    uint16_t entryCode = 0;
    // A G key takes the entry code of the page the mirror reports, and an ordinary key is looked
    // up through its scan code. Any other control returns -1 before the idle check is made.
    const int g = GKeyIndex(controlId);
    if (g >= 0) {
        entryCode = GKeyEntryCode(g, mirror().gKeyPage() != 0);
    } else if (const KeyButton* key = FindKeyButtonByControl(controlId)) {
        entryCode = ButtonEntryCode(key->scanCode);
    } else {
        return -1;
    }
    // A profile switch waiting or running on the worker would change the group under the
    // dialog: the key waits until the window is idle again.
    if (!m_frame.idle())
        return 0;
    // While the dialog is open, the clicked key shows its hover face in every slot but the pressed
    // and last ones, so it stays lit. The saved faces are put back afterwards.
    CPngButton* clicked = m_frame.button(controlId);
    ButtonSurfaces saved;
    if (clicked) {
        saved = clicked->surfaces();
        const SkinSurfaces& surfaces = m_frame.surfaces();
        const QImage normal = surfaces.surface(NormalImage);
        const QImage hover = surfaces.surface(HoverImage);
        clicked->setSurfaces({hover, hover, surfaces.surface(PressedImage), hover, normal});
        clicked->update();
    }
    // The flag is atomic so other threads can read it. It is true only for the length of the
    // opener or dialog call below.
    m_keySettingsOpen = true;
    if (m_keySettingsOpener)
        m_keySettingsOpener(controlId, entryCode, macro);
    else
        runKeySettingsDialog(clicked, entryCode, macro);
    m_keySettingsOpen = false;
    if (clicked) {
        clicked->setSurfaces(saved);
        clicked->update();
    }
    // The marks are redrawn after the dialog, because it may have changed what the keys are
    // assigned.
    markAssignedKeys();
    return 1;
}

void KeyButtonView::runKeySettingsDialog(const CPngButton* clicked, uint16_t entryCode, bool macro)
{
    AppContext& context = m_frame.context();
    session::Session& session = *m_frame.session();
    // The record-delays choice lives with the other per-user settings of the program.
    const UserSettings settings = UserSettings::InConfigFolder(context.user.configFolder());
    // request.settings points at the local settings object, so the request must not outlive this
    // call.
    KeySettingsRequest request;
    request.image = &session.image();
    request.imageLock = &context.imageLock;
    request.texts = &m_frame.languageTexts();
    request.prompter = &m_frame.prompter();
    request.settings = &settings;
    // The mirror's profile is clamped to 0..2: -1, before any profile is known, gives 0, and 5
    // would give 2.
    request.profile = static_cast<size_t>(std::clamp(mirror().currentProfile.load(), 0, 2));
    request.entryCode = entryCode;
    request.macroEditMode = macro;
    request.macroCapacity = mirror().macroCapacity.load();
    // The key's rectangle in global coordinates lets the dialog place itself beside the key.
    // Without a button the rectangle stays default-constructed.
    if (clicked)
        request.keyButtonRect = QRect(clicked->mapToGlobal(QPoint(0, 0)), clicked->size());
    request.skinFolder = m_frame.frameSkinFolder();
    request.languageIndex = m_frame.languageTexts().GetLanguageIndex();
    // A runner set from outside replaces the real dialog. Only a true result marks the profiles as
    // modified.
    const bool applied = m_keySettingsRunner ? m_keySettingsRunner(request)
                                             : OpenKeySettings(m_frame.frameWidget(), request);
    if (applied)
        session.profiles().setModified(true);
}

void KeyButtonView::showKeys(std::shared_ptr<const session::KeyView> keys)
{
    m_keys = std::move(keys);
    markAssignedKeys();
}

void KeyButtonView::markAssignedKeys()
{
    session::Session* session = m_frame.session();
    // Nothing is marked without a session or in the lighting view, where the buttons show colours
    // instead.
    if (!session || mirror().lightingView)
        return;
    // With no device work the image's lock is free: the copy is made afresh (the key
    // settings dialog edits the image on this thread). Otherwise the last copy is drawn.
    if (m_frame.idle() || !m_keys)
        if (auto fresh = session->makeKeyView(false))
            m_keys = std::move(fresh);
    if (!m_keys)
        return;
    const bool pageB = mirror().gKeyPage() != 0;
    // The keys are indexed by entry code; if two share a code, the later one wins.
    std::map<uint16_t, const session::KeyView::Key*> byEntry;
    for (const auto& key : m_keys->keys)
        byEntry[key.entryCode] = &key;
    // A button with no matching entry keeps its old tooltip and mark.
    auto mark = [&](int id, uint16_t entryCode) {
        CPngButton* b = m_frame.button(id);
        const auto it = byEntry.find(entryCode);
        if (!b || it == byEntry.end())
            return;
        b->setToolTip(Q(it->second->summary));
        b->setMarked(it->second->assigned);
    };
    for (const KeyButton& key : KeyButtons())
        mark(key.controlId, ButtonEntryCode(key.scanCode));
    for (int j = 0; j < GKeysPerPage; ++j)
        mark(GKeyControls[static_cast<size_t>(j)], GKeyEntryCode(j, pageB));
    applyFlip();
}

void KeyButtonView::refreshGKeyMarks()
{
    // Drawn from the copy: a page switch during an Apply never waits for the image's lock.
    if (!m_keys)
        return;
    const bool pageB = mirror().gKeyPage() != 0;
    // Each G key is compared with every key of the copy, using the page the mirror reports. A G
    // key with no entry keeps its previous mark.
    for (int j = 0; j < GKeysPerPage; ++j) {
        const uint16_t entryCode = GKeyEntryCode(j, pageB);
        CPngButton* b = m_frame.button(GKeyControls[static_cast<size_t>(j)]);
        for (const auto& key : m_keys->keys)
            if (b && key.entryCode == entryCode)
                b->setMarked(key.assigned);
    }
}

void KeyButtonView::clearKeyColours()
{
    // Both the colour overlay and the assignment mark are cleared on every colour key.
    for (int id : colourKeyControls())
        if (CPngButton* b = m_frame.button(id)) {
            b->setOverlay(0, 50, false);
            b->setMarked(false);
        }
}

void KeyButtonView::paintAllKeys()
{
    // Only controls in the model's overlay list change; the other buttons keep their overlay.
    for (const KeyColour& k : m_frame.session()->lighting().overlays())
        if (CPngButton* b = m_frame.button(k.controlId))
            b->setOverlay(k.colour, 50, true);
}

void KeyButtonView::applyFlip()
{
    // The flip is read from the user settings on each call. When flipped, controls 1010 to 1013
    // are disabled and D1-D6 enabled; when not flipped, it is the reverse.
    const bool flipped =
        FlipSetting(UserSettings::InConfigFolder(m_frame.context().user.configFolder())).flipped();
    for (int id = 1010; id <= 1013; ++id)
        if (CPngButton* b = m_frame.button(id))
            b->setEnabled(!flipped);
    for (int d = 0; d < 6; ++d)
        if (CPngButton* b = m_frame.button(control::FirstD + d))
            b->setEnabled(flipped);
    if (CPngButton* b = m_frame.button(control::FlipIndicator)) {
        // A disabled indicator: its state face shows as it is, undimmed.
        const SkinSurfaces& surfaces = m_frame.surfaces();
        const QImage face = flipped ? surfaces.surface(ArrowImage) : surfaces.surface(NormalImage);
        b->setSurfaces({face, face, face, face, surfaces.surface(DisabledImage)});
        b->update();
    }
}

void KeyButtonView::showEditedProfile(int index)
{
    m_editedProfile = index;
    // Only the button at `index` is checked, so an index of -1 leaves all three unchecked.
    for (int i = 0; i < 3; ++i)
        if (CPngButton* b = m_frame.button(control::Profile1 + i))
            b->setCheckedState(i == index);
    showProfiles();
}

void KeyButtonView::showKeyboardProfile(int index)
{
    m_keyboardProfile = index;
    showProfiles();
}

void KeyButtonView::showProfiles()
{
    // The keyboard's own profile when no switch was reported yet (its arrival).
    session::Session* session = m_frame.session();
    // Until showKeyboardProfile reports a switch, the mirror's cached active profile stands in.
    // The value is -1 when neither is known, which keeps the note off.
    const int keyboard = m_keyboardProfile >= 0
                             ? m_keyboardProfile
                             : (session ? session->mirror().activeProfileCache.load() : -1);
    // The profiles are apart only when both are known and they differ. Edited 0 with the keyboard
    // on 2 gives a note that names profiles 1 and 3.
    const bool apart = m_editedProfile >= 0 && keyboard >= 0 && keyboard != m_editedProfile;
    // The title is the language's caption otherwise, as applyLanguage set it.
    if (!apart && !m_profileNoteShown)
        return;
    // Reaching here means the note must appear or be removed. When it was shown and the profiles
    // are no longer apart, the title goes back to the caption and the tooltips are cleared.
    m_profileNoteShown = apart;
    const LanguageFiles& texts = m_frame.languageTexts();
    const std::string note =
        apart ? FormatText(texts.text("MAIN_EDITING_OTHER_PROFILE"),
                           {std::to_string(m_editedProfile + 1), std::to_string(keyboard + 1)})
              : std::string();
    const QString caption = Q(texts.text("MAIN_CAPTION"));
    m_frame.frameWidget()->setWindowTitle(apart ? caption + " - " + Q(note) : caption);
    for (int i = 0; i < 3; ++i)
        if (CPngButton* b = m_frame.button(control::Profile1 + i))
            b->setToolTip(apart && i == m_editedProfile ? Q(note) : QString());
}

void KeyButtonView::showOnNewControls()
{
    applyFlip();
    // The G keys are relabelled only once a page has been labelled, so new G keys keep their G1...
    // labels until then.
    if (m_gKeyPage >= 0)
        relabelGKeys(m_gKeyPage);
    showEditedProfile(m_editedProfile);
    markAssignedKeys();
}

} // namespace hx1::ui
