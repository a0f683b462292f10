// The key view: the key buttons, their marks and tooltips from the session's copy of the
// image, the G-key pages, painting and the key settings dialog.
#include "ui/main/orvane_dlg.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "assign/assignment.h"
#include "device/report.h"
#include "keyboard/key_record.h"
#include "lighting/key_button_map.h"
#include "lighting/report_rate.h"
#include "shell/colour.h"
#include "shell/companion.h"
#include "shell/single_instance.h"
#include "skin/skin_layout.h"
#include "ui/keyset/key_settings_dialog.h"
#include "ui/main/about_dlg.h"
#include "ui/main/qt_prompter.h"
#include "ui/skin/placement.h"
#include "velhub/hidraw_nodes.h"

#include "ui/main/main_skin_tables.h"

namespace hx1::ui {

using namespace main_skin;

void COrvaneDlg::placeKeyButtons()
{
    const ButtonSurfaces faces = standardFaces();
    for (const KeyButton& key : KeyButtons())
        makeButton(key.controlId, KeySkinKey(key).c_str(), faces);
    for (int j = 0; j < GKeysPerPage; ++j) {
        CPngButton* b =
            makeButton(GKeyControls[static_cast<size_t>(j)], GKeySkinKey(j + 1).c_str(), faces);
        b->setText(QString("G%1").arg(j + 1));
        if (!IsGKeyEnabled(b->controlId()))
            b->setEnabled(false);
    }
    makeButton(FnControl, "KEY_FN", faces);
    for (int d = 0; d < 6; ++d)
        makeButton(control::FirstD + d, ("FUNC_D" + std::to_string(d + 1)).c_str(), faces);
}

void COrvaneDlg::relabelGKeys(int page)
{
    m_gPageShown = true;
    for (int j = 0; j < GKeysPerPage; ++j) {
        CPngButton* b = button(GKeyControls[static_cast<size_t>(j)]);
        if (!b)
            continue;
        b->setText(j < 5 ? QString("%1%2").arg(page ? 'B' : 'A').arg(j + 1) : QString());
    }
    if (CPngButton* ab = button(control::LockAB)) {
        ab->setSurfaces(indicatorFaces(page != 0));
        ab->update();
    }
    refreshGKeyMarks();
}

CPngButton* COrvaneDlg::button(int controlId) const
{
    const auto it = m_buttons.find(controlId);
    return it == m_buttons.end() ? nullptr : it->second;
}

CProfileFileButton* COrvaneDlg::profileFileButton() const
{
    return qobject_cast<CProfileFileButton*>(button(control::Profiles));
}

std::vector<uint16_t> COrvaneDlg::shownEntryCodes() const
{
    std::vector<uint16_t> codes;
    for (const KeyButton& key : KeyButtons())
        codes.push_back(ButtonEntryCode(key.scanCode));
    const bool pageB = mirror()->gKeyPage() != 0;
    for (int j = 0; j < GKeysPerPage; ++j)
        codes.push_back(GKeyEntryCode(j, pageB));
    return codes;
}

void COrvaneDlg::onKeyButton(int controlId)
{
    if (controlId >= control::FirstD && controlId < control::FirstD + 6)
        return;
    if (lightingInputBlocked()) {
        // A key painted during device work is painted after it; settings wait for idle.
        if (mirror()->lightingView.load())
            changeLighting(session::MakeChange(session::LightingChange::Kind::PaintKey, controlId,
                                               selectedEffectCode()));
        return;
    }
    const bool view = mirror()->lightingView.load();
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

int COrvaneDlg::selectedEffectCode() const
{
    if (!m_effectList || m_effectList->currentIndex() < 0)
        return -1;
    return m_effectList->currentData().toInt();
}

void COrvaneDlg::paintOneKey(int controlId)
{
    if (!lighting()->paintKey(controlId, selectedEffectCode()))
        return;
    for (const KeyColour& k : lighting()->overlays())
        if (k.controlId == controlId)
            if (CPngButton* b = button(controlId))
                b->setOverlay(k.colour, 50, true);
}

int COrvaneDlg::openKeySettings(int controlId)
{
    const bool macro = controlId == GKeyControls[8];
    uint16_t entryCode = 0;
    const int g = GKeyIndex(controlId);
    if (g >= 0) {
        entryCode = GKeyEntryCode(g, mirror()->gKeyPage() != 0);
    } else if (const KeyButton* key = FindKeyButtonByControl(controlId)) {
        entryCode = ButtonEntryCode(key->scanCode);
    } else {
        return -1;
    }
    // A profile switch waiting or running on the worker would change the group under the
    // dialog: the key waits until the window is idle again.
    if (!idle())
        return 0;
    CPngButton* clicked = button(controlId);
    ButtonSurfaces saved;
    if (clicked) {
        saved = clicked->surfaces();
        const QImage normal = m_surfaces.surface(NormalImage);
        const QImage hover = m_surfaces.surface(HoverImage);
        clicked->setSurfaces({hover, hover, m_surfaces.surface(PressedImage), hover, normal});
        clicked->update();
    }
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
    markAssignedKeys();
    return 1;
}

void COrvaneDlg::runKeySettingsDialog(const CPngButton* clicked, uint16_t entryCode, bool macro)
{
    // The record-delays choice lives with the other per-user settings of the program.
    const UserSettings settings = UserSettings::InConfigFolder(m_context.user.configFolder());
    KeySettingsRequest request;
    request.image = &m_session->image();
    request.imageLock = &m_context.imageLock;
    request.texts = m_texts.get();
    request.prompter = m_prompter;
    request.settings = &settings;
    request.profile = static_cast<size_t>(std::clamp(mirror()->currentProfile.load(), 0, 2));
    request.entryCode = entryCode;
    request.macroEditMode = macro;
    request.macroCapacity = mirror()->macroCapacity.load();
    if (clicked)
        request.keyButtonRect = QRect(clicked->mapToGlobal(QPoint(0, 0)), clicked->size());
    request.skinFolder = skinFolder();
    request.languageIndex = m_texts->GetLanguageIndex();
    const bool applied =
        m_keySettingsRunner ? m_keySettingsRunner(request) : OpenKeySettings(this, request);
    if (applied)
        profiles()->setModified(true);
}

void COrvaneDlg::markAssignedKeys()
{
    if (!m_session || mirror()->lightingView)
        return;
    // With no device work the image's lock is free: the copy is made afresh (the key
    // settings dialog edits the image on this thread). Otherwise the last copy is drawn.
    if (idle() || !m_keys)
        if (auto fresh = m_session->makeKeyView(false))
            m_keys = std::move(fresh);
    if (!m_keys)
        return;
    const bool pageB = mirror()->gKeyPage() != 0;
    std::map<uint16_t, const session::KeyView::Key*> byEntry;
    for (const auto& key : m_keys->keys)
        byEntry[key.entryCode] = &key;
    auto mark = [&](int id, uint16_t entryCode) {
        CPngButton* b = button(id);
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

void COrvaneDlg::refreshGKeyMarks()
{
    // Drawn from the copy: a page switch during an Apply never waits for the image's lock.
    if (!m_keys)
        return;
    const bool pageB = mirror()->gKeyPage() != 0;
    for (int j = 0; j < GKeysPerPage; ++j) {
        const uint16_t entryCode = GKeyEntryCode(j, pageB);
        CPngButton* b = button(GKeyControls[static_cast<size_t>(j)]);
        for (const auto& key : m_keys->keys)
            if (b && key.entryCode == entryCode)
                b->setMarked(key.assigned);
    }
}

void COrvaneDlg::clearKeyColours()
{
    for (int id : colourKeyControls())
        if (CPngButton* b = button(id)) {
            b->setOverlay(0, 50, false);
            b->setMarked(false);
        }
}

void COrvaneDlg::paintAllKeys()
{
    for (const KeyColour& k : lighting()->overlays())
        if (CPngButton* b = button(k.controlId))
            b->setOverlay(k.colour, 50, true);
}

} // namespace hx1::ui
