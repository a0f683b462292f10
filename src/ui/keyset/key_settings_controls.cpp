// The key settings dialog's controls, made from its skin layout (Composite.ini).
#include <QComboBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "ui/keyset/key_settings_dialog.h"
#include "ui/keyset/key_settings_look.h"
#include "ui/keyset/macro_memory_meter.h"
#include "ui/skin/placement.h"
#include "ui/widgets/color_static.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/png_button.h"
#include "ui/widgets/report_ctrl.h"

namespace hx1::ui {

using namespace keyset_look;

// Positions the widget from the layout's Section entry named `key` and records it under `id`, so
// control(id), enable() and refresh() can find it later. A second widget placed under the same id
// replaces the first in the map. The same pointer comes back typed as W, so the caller can go on
// setting it up.
template <class W> W* Orvane_DlgComposite::place(int id, W* widget, const char* key)
{
    PlaceControl(*widget, layout(), Section, key);
    m_controls[id] = widget;
    return widget;
}

// The button is parented to the dialog, so it is freed with the dialog. UnplacedProperty is read
// right after SkinButton, so it records whether skinning left the button disabled, and enable()
// then keeps that button off whatever refresh() asks. NoFocus keeps a click from taking the focus,
// so keys keep going to the first receiver that the event filter looks for.
CPngButton* Orvane_DlgComposite::makeButton(int id, const char* key, const ButtonSurfaces& faces)
{
    auto* b = new CPngButton(id, this);
    SkinButton(*b, layout(), Section, key, faces);
    b->setFont(DialogFont(12, true));
    b->setTextColor(QColor(0xe4, 0xe8, 0xf0));
    b->setDisabledTextColor(QColor(0x5a, 0x60, 0x70));
    b->setFocusPolicy(Qt::NoFocus);
    // A button whose layout key is missing stays disabled for good.
    b->setProperty(UnplacedProperty, !b->isEnabled());
    m_controls[id] = b;
    return b;
}

// The requested state is ANDed with the unplaced mark. Widgets not made by makeButton have no such
// property, and an invalid QVariant converts to false, so they simply follow `on`. An id with no
// control does nothing.
void Orvane_DlgComposite::enable(int id, bool on)
{
    if (QWidget* w = control(id))
        w->setEnabled(on && !w->property(UnplacedProperty).toBool());
}

// Returns false, with no control made, when the skin pictures cannot be loaded; initialise() then
// fails. The surfaces are loaded at the dialog's current size(), so applySkin() must already have
// sized the dialog, which initialise() does first.
bool Orvane_DlgComposite::buildControls()
{
    // The dialog lives while it is open: its buttons' faces keep the surfaces, and close frees
    // them with the dialog.
    SkinSurfaces surfaces;
    const QStringList files = {"key_normal.jpg",    "key_over.jpg",       "key_down.jpg",
                               "macro_normal.jpg",  "macro_over.jpg",     "macro_down.jpg",
                               "macro_disable.jpg", "macro2_normal.jpg",  "macro2_over.jpg",
                               "macro2_down.jpg",   "macro2_disable.jpg", "media_normal.jpg",
                               "media_over.jpg",    "media_down.jpg",     "function_normal.jpg",
                               "function_over.jpg", "function_down.jpg"};
    if (!surfaces.load(skinFolder(), files, size()))
        return false;
    // Looks a picture up by file name in the surfaces loaded above; the lambda holds them by
    // reference, so it is only used inside this function.
    const auto face = [&surfaces](const char* name) {
        return surfaces.surface(QString::fromLatin1(name));
    };
    // A disabled control shows the normal picture dimmed as it is painted.
    const QImage disable = face("key_normal.jpg");
    // Page buttons show their "_down" face while their page is shown (the checked face).
    const ButtonSurfaces keyFaces{face("key_normal.jpg"), face("key_over.jpg"),
                                  face("key_down.jpg"),   disable,
                                  face("key_down.jpg"),   DisabledShade};
    const ButtonSurfaces macroFaces{face("macro_normal.jpg"), face("macro_over.jpg"),
                                    face("macro_down.jpg"),   disable,
                                    face("macro_down.jpg"),   DisabledShade};
    const ButtonSurfaces macro2Faces{face("macro2_normal.jpg"), face("macro2_over.jpg"),
                                     face("macro2_down.jpg"),   disable,
                                     face("macro2_down.jpg"),   DisabledShade};
    const ButtonSurfaces mediaFaces{face("media_normal.jpg"), face("media_over.jpg"),
                                    face("media_down.jpg"),   disable,
                                    face("media_down.jpg"),   DisabledShade};
    const ButtonSurfaces functionFaces{face("function_normal.jpg"), face("function_over.jpg"),
                                       face("function_down.jpg"),   disable,
                                       face("function_down.jpg"),   DisabledShade};
    // The same picture for every state, for the decorative title and mask, which never change
    // their look.
    const ButtonSurfaces plain = ButtonSurfaces::uniform(face("key_normal.jpg"));

    // The style and font are set on the dialog itself; the children made below take them unless
    // they set their own.
    setStyleSheet(ControlStyle());
    setFont(DialogFont(12));

    // Decorative pieces: the title and the mask area are disabled buttons.
    CPngButton* title = makeButton(keyset::Title, "CONTROL_TITLE", plain);
    title->setEnabled(false);
    title->setFont(DialogFont(15, true));
    title->setDisabledTextColor(QColor(0xe4, 0xe8, 0xf0));
    // The mask's unplaced mark is recorded before it is disabled here, so refresh() only shows or
    // hides it and never enables it.
    makeButton(keyset::Mask, "CONTROL_MASK", plain)->setEnabled(false);

    // One row per page button: its control id, layout key, faces and the page that a click
    // chooses.
    struct PageButton {
        int id;
        const char* key;
        const ButtonSurfaces* faces;
        KeySettingsPage page;
    };
    const PageButton pages[] = {
        {keyset::PageKey, "CONTROL_KEY", &keyFaces, KeySettingsPage::SingleKey},
        {keyset::PageMacro, "CONTROL_MACRO", &macroFaces, KeySettingsPage::Macro},
        {keyset::PageMedia, "CONTROL_MEDIA", &mediaFaces, KeySettingsPage::Media},
        {keyset::PageFunction, "CONTROL_FUNCTION", &functionFaces, KeySettingsPage::Function},
    };
    for (const PageButton& p : pages) {
        CPngButton* b = makeButton(p.id, p.key, *p.faces);
        b->setFont(DialogFont(13, true));
        // The page is copied into the click lambda, because the row `p` only lives for this loop
        // pass.
        const KeySettingsPage page = p.page;
        connect(b, &QAbstractButton::clicked, this, [this, page] { onPage(page); });
    }
    // Like every handler below, it changes the session and then calls refresh(), which is how the
    // controls learn of the change.
    connect(makeButton(keyset::Clear, "CONTROL_CLEAR", keyFaces), &QAbstractButton::clicked, this,
            [this] {
                m_session->clear();
                refresh();
            });
    CPngButton* osk = makeButton(keyset::Osk, "CONTROL_OSK", keyFaces);
    connect(osk, &QAbstractButton::clicked, this, &Orvane_DlgComposite::onOsk);
    // The button stays usable when either a start callback was given or the desktop has an
    // on-screen keyboard; onOsk() uses the callback first and otherwise starts onboard.
    if (!m_request.startOnScreenKeyboard && !OnScreenKeyboardAvailable())
        osk->setEnabled(false); // no on-screen keyboard on this desktop
    connect(makeButton(keyset::Ok, "CONTROL_OK", keyFaces), &QAbstractButton::clicked, this,
            &Orvane_DlgComposite::onOk);
    connect(makeButton(keyset::Cancel, "CONTROL_CANCEL", keyFaces), &QAbstractButton::clicked, this,
            &Orvane_DlgComposite::onCancel);
    // Apply has no layout key: it stands left of OK with OK's face.
    auto* apply = new CPngButton(keyset::Apply, this);
    {
        // Apply takes OK's size and row, one OK width plus 8 pixels to its left: OK at x 300 and
        // 80 wide puts Apply at x 212.
        const SkinRect ok = ReadSkinRect(layout(), Section, "CONTROL_OK");
        apply->setGeometry(ok.x - ok.width - 8, ok.y, ok.width, ok.height);
        apply->setSurfaces(keyFaces);
        // The face is taken from where OK stands in the surfaces rather than from Apply's own
        // position, so Apply looks the same as OK.
        apply->setSourcePoint(QPoint(ok.x, ok.y));
        apply->setFont(DialogFont(12, true));
        apply->setTextColor(QColor(0xe4, 0xe8, 0xf0));
        apply->setDisabledTextColor(QColor(0x5a, 0x60, 0x70));
        apply->setFocusPolicy(Qt::NoFocus);
        // Registered by hand because it does not go through makeButton; it has no unplaced mark,
        // so enable(Apply, …) applies directly.
        m_controls[keyset::Apply] = apply;
        connect(apply, &QAbstractButton::clicked, this, &Orvane_DlgComposite::onApply);
    }

    // Placed, word-wrapped, left-aligned text in the given colour, for the hints and captions on
    // every page.
    const auto label = [this](int id, const char* key, const QColor& colour) {
        auto* l = place(id, new ColorStatic(this), key);
        l->setTextColor(colour);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };

    // Single-key page.
    label(keyset::KeySettingHint, "KEY_SETTING", LabelColour)->setFont(DialogFont(13, true));
    label(keyset::SingleHint, "TISHI_SINGLE_STATIC", LabelColour);
    auto* kb = place(keyset::KeyboardOption, new QRadioButton(this), "FUNC_KEY_RADIO_KB");
    auto* mou = place(keyset::MouseOption, new QRadioButton(this), "FUNC_KEY_RADIO_MOU");
    for (QRadioButton* r : {kb, mou}) {
        // Exclusivity is left to refresh(), which checks exactly one of the two from the session's
        // mouseOption(), so the session alone decides the choice.
        r->setAutoExclusive(false);
        r->setFocusPolicy(Qt::NoFocus);
    }
    connect(kb, &QAbstractButton::clicked, this, [this] {
        m_session->chooseKeyboardOption();
        refresh();
    });
    connect(mou, &QAbstractButton::clicked, this, [this] {
        m_session->chooseMouseOption();
        refresh();
    });
    label(keyset::KeyboardLabel, "FUNC_KEY_RADIO_KB_STATIC", LabelColour);
    label(keyset::MouseLabel, "FUNC_KEY_RADIO_MOU_STATIC", LabelColour);
    // Shows the captured key as refresh() writes it from capturedKeyText(); it is read-only and
    // takes no focus because keys reach the session through the event filter, not through this
    // field.
    auto* input = place(keyset::KeyInput, new CEditBox(this), "FUNC_KEY_INPUT");
    input->setReadOnly(true);
    input->setFocusPolicy(Qt::NoFocus);
    input->setAlignment(Qt::AlignCenter);
    input->setFont(DialogFont(15, true));
    auto* mouseList = place(keyset::MouseList, new QComboBox(this), "FUNC_KEY_COMBO_MOU");
    // refresh() and fill() set the index with signals blocked, so this only runs on the user's own
    // choice and cannot loop back into the session.
    connect(mouseList, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_session->selectMouse(i);
        refresh();
    });

    // Multimedia and function pages.
    label(keyset::MediaHint, "MEDIA_SETTING_TISHI", LabelColour);
    auto* media = place(keyset::MediaList, new QComboBox(this), "FUNC_MEDIA_SELECT");
    media->setMaxVisibleItems(18);
    connect(media, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_session->selectMedia(i);
        refresh();
    });
    label(keyset::FunctionHint, "FUNCTION_KEY_SETTING_TISHI", LabelColour);
    auto* function = place(keyset::FunctionList, new QComboBox(this), "FUNC_FUNCTION_SELECT");
    function->setMaxVisibleItems(11);
    connect(function, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_session->selectFunction(i);
        refresh();
    });

    // Macro page.
    label(keyset::MacroNameHint, "MARCO_NAME_SETTING", LabelColour);
    auto* macros = place(keyset::MacroList, new QComboBox(this), "FUNC_MACRO_LIST");
    // Editable so that typing renames the selected macro; NoInsert keeps Enter from adding the
    // typed text as a new item.
    macros->setEditable(true);
    macros->setInsertPolicy(QComboBox::NoInsert);
    // The edit field shows the selected macro's stored name and nothing a completer guessed.
    macros->setCompleter(nullptr);
    macros->setMaxVisibleItems(15);
    // A delay still being typed is committed first, so it lands in the macro it was typed for and
    // not in the newly selected one.
    connect(macros, &QComboBox::currentIndexChanged, this, [this](int i) {
        commitCellEdit();
        m_session->selectMacro(i);
        refresh();
    });
    // textEdited fires only for the user's typing, not for the setText calls in
    // refreshMacroList(), so refreshing never renames a macro.
    connect(macros->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        commitCellEdit();
        m_session->editor().typeName(text.toStdString());
        refresh();
    });
    // Makes a macro button whose click commits any cell edit, runs `fn` on the session and
    // refreshes. The faces are held by reference only while makeButton runs; `fn` is copied into
    // the click lambda.
    const auto action = [this, &macro2Faces](int id, const char* key, auto fn) {
        CPngButton* b = makeButton(id, key, macro2Faces);
        connect(b, &QAbstractButton::clicked, this, [this, fn] {
            // A delay being typed belongs to the row it was opened on, before rows move.
            commitCellEdit();
            fn(*m_session);
            refresh();
        });
        return b;
    };
    action(keyset::MacroAdd, "FUNC_MACRO_ADD",
           [](KeySettingsSession& s) { s.editor().addMacro(); });
    action(keyset::MacroDelete, "FUNC_MACRO_DELETE",
           [](KeySettingsSession& s) { s.deleteMacro(); });
    // Record is not made through `action`, because onRecord() does its own commit and then toggles
    // the recorder.
    connect(makeButton(keyset::Record, "FUNC_MACRO_RECORD", macro2Faces), &QAbstractButton::clicked,
            this, &Orvane_DlgComposite::onRecord);
    action(keyset::ActionTop, "FUNC_MACRO_UP_TOP",
           [](KeySettingsSession& s) { s.editor().moveActionToTop(); });
    action(keyset::ActionUp, "FUNC_MACRO_UP",
           [](KeySettingsSession& s) { s.editor().moveActionUp(); });
    action(keyset::ActionDown, "FUNC_MACRO_DOWN",
           [](KeySettingsSession& s) { s.editor().moveActionDown(); });
    action(keyset::ActionBottom, "FUNC_MACRO_DOWN_BOTTOM",
           [](KeySettingsSession& s) { s.editor().moveActionToBottom(); });
    action(keyset::ActionDelete, "FUNC_MACRO_DELETE2",
           [](KeySettingsSession& s) { s.editor().deleteAction(); });
    action(keyset::ActionClear, "FUNC_MACRO_CLEAR",
           [](KeySettingsSession& s) { s.clearActions(); });
    action(keyset::RecordDelays, "FUNC_MACRO_RECORD_DELAY",
           [](KeySettingsSession& s) { s.toggleRecordDelays(); });

    auto* list = place(keyset::ActionList, new CReportCtrl(this), "FUNC_MACRO_LIST2");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The tree's own editing is off; a double click opens editCell()'s combo or line edit over the
    // cell.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFocusPolicy(Qt::NoFocus);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    // With nothing selected the editor is told -1. refreshActions() blocks the list's signals
    // while it sets the selection, so this runs only for the user's own choice.
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this, list] {
        const QList<QTreeWidgetItem*> chosen = list->selectedItems();
        m_session->editor().selectAction(chosen.isEmpty() ? -1
                                                          : list->indexOfTopLevelItem(chosen[0]));
        refresh();
    });
    // The row and column clicked go to editCell(), which picks a combo for columns 0 and 1 and a
    // line edit for column 2.
    connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this, list](QTreeWidgetItem* item, int column) {
                editCell(list->indexOfTopLevelItem(item), column);
            });

    label(keyset::CyclesLabel, "FUNC_MACRO_CYCLES_PROMPT", LabelColour);
    auto* cycles = place(keyset::Cycles, new CEditBox(this), "FUNC_MACRO_CYCLES");
    cycles->setAlignment(Qt::AlignCenter);
    // At most 5 characters can be typed, so the count never goes past 99999 as text.
    cycles->setMaxLength(5);
    connect(cycles, &QLineEdit::textEdited, this, [this, cycles](const QString& text) {
        commitCellEdit();
        // When the editor answers with a corrected text it is written back into the field; setText
        // does not emit textEdited, so this does not call itself again.
        if (const auto corrected = m_session->editor().setCycleText(text.toStdString()))
            cycles->setText(Q(*corrected));
        refresh();
    });
    label(keyset::RecordDelaysLabel, "FUNC_MACRO_RECORD_DELAY2", LabelColour);

    // The memory meter covers the decorative area below the page buttons.
    auto* meter = place(keyset::MemoryMeter, new MacroMemoryMeter(this), "CONTROL_MASK");
    meter->setFont(DialogFont(11));

    // Lists: media names, function texts and mouse actions, entry 0 selected.
    const auto fill = [](QComboBox* box, const std::vector<std::string>& items) {
        const QSignalBlocker block(box);
        box->clear();
        for (const std::string& item : items)
            box->addItem(Q(item));
    };
    fill(media, m_session->mediaChoices());
    fill(function, m_session->functionChoices());
    fill(mouseList, m_session->mouseChoices());
    return true;
}

} // namespace hx1::ui
