// The one layout description of the default skin: every control of a skinned window with its
// layout key, rectangle, kind and caption. The layout files and every image are generated from
// these tables, so a rectangle and the picture under it cannot disagree.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

namespace skingen {

enum class Kind {
    KeyCap,      // keyboard key; legend baked into the state images
    GKey,        // G key; its caption ("G1", "A1", ...) is drawn by the program
    TextButton,  // image button whose caption comes from the language file at run time
    RateButton,  // report-rate button; the rate is part of the picture
    IconButton,  // image button showing a glyph (help, close, link ...)
    LabelButton, // image button whose caption is part of the picture
    Indicator,   // lock / page LED: normal = off, hover face = lit
    FlipIndicator,
    FlipButton,
    CaptionArea,  // disabled image button used as a text area (version)
    Arrow,        // placed with a picture source from the arrow image
    Label,        // placed only: static text
    Picture,      // placed only: shows one of the skin's bitmap pictures
    Slider,       // placed only: bitmap slider
    Combo,        // placed only: drop-down list
    ColourButton, // placed only: colour picker
    NumberBox,    // placed only: edit box
    ListBox,      // placed only: list control
    Hidden,       // placed only, no documented role; kept hidden by the program
};

struct Control {
    QString key;
    QRect rect;
    Kind kind;
    QString caption; // legend or preview caption; glyph name for IconButton
    QString picture; // bitmap shown in the preview (Picture and Slider)
    bool moveOnly = false;
};

/// Section "BUTTONINFO2" entry: a picture source inside the arrow image.
struct Sprite {
    QString key;
    QRect rect;
    bool up;
    bool lit;
};

/// One row of the keyboard's key button map: scan code (E0 keys carry 0x100) and where the key
/// sits on the picture, in key units.
struct KeyRow {
    int scanCode;
    const char* caption;
    double x;
    double row;
    double width;
    double height;
};

/// Bitmap pictures of the lighting panel, each drawn at the size of the control that shows it.
struct PictureSet {
    QString sizeOf; // layout key of the control
    QStringList names;
};

struct MainLayout {
    QSize size;
    std::vector<Control> controls;
    std::vector<Sprite> sprites;
    std::vector<PictureSet> pictures;
    QString link;
    QRect header;
    QRect plate;
    QRect panel;
    QRect keyArea;
};

/// Entry code of a scan code: codes below 0x100 stay, 0x100-0x1FF become 0x80 plus the low
/// byte, codes from 0x200 up lose 0x100.
int entryCodeOf(int scanCode);

const std::vector<KeyRow>& keyRows();
MainLayout mainLayout();

/// Whole-window state images of a dialog: "<prefix>_<state>.jpg" for each state.
struct ImageSet {
    QString prefix;
    QStringList states;
};

/// A smaller skinned window (profile, update, key settings) described the same way.
struct DialogLayout {
    QString iniName; // e.g. "Profile.ini"
    QString title;   // baked into the title bar; empty when the program writes it
    QSize size;
    std::vector<ImageSet> sets; // the first set's normal image is the background
    std::vector<Control> controls;
    QRect card; // content card drawn behind the page controls; empty for none
    // Buttons shown on one page only ("FUNC_MACRO_" in the key settings dialog) stay out of the
    // background picture, so a hidden button leaves no ghost behind; the background is then
    // its own file.
    QString pageOnlyPrefix;
    QString background;
};

std::vector<DialogLayout> dialogLayouts();

} // namespace skingen
