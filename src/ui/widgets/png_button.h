// CPngButton: the skinned image button. It paints an area of its own size from one of five
// state surfaces, starting one pixel up and left of its source point; the face is chosen by
// ChooseButtonFace (disabled, pressed, hover, checked, normal). On top it can draw a caption,
// a colour overlay and a key mark. Clicks arrive as the ordinary clicked() signal.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>

#include <array>
#include <cstdint>
#include <string_view>

#include "shell/ini_file.h"
#include "skin/button_face.h"
#include "skin/skin_layout.h"
#include "ui/skin/skin_surfaces.h"

namespace hx1::ui {

class KeyPictureView;

class CPngButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int ProfileCount = 3;

    explicit CPngButton(QWidget* parent = nullptr);
    CPngButton(int controlId, QWidget* parent);

    int controlId() const { return m_controlId; }
    void setControlId(int id) { m_controlId = id; }

    /// A face that still holds the placeholder of a face deferred by setDeferredFaces stays
    /// deferred; every other face is taken as given.
    void setSurfaces(const ButtonSurfaces& surfaces);
    const ButtonSurfaces& surfaces() const { return m_surfaces; }
    /// Faces decoded only when first drawn (a button is seldom hovered or pressed, and each
    /// such surface is as large as the window): `names` holds, in the order of
    /// ButtonSurfaces, the name in `source` of each face whose current image is a placeholder
    /// standing for it; an empty name leaves that face as it is.
    void setDeferredFaces(const SkinSurfaces* source, const std::array<QString, 5>& names);
    /// The names of the faces not decoded yet (empty for the others).
    const std::array<QString, 5>& deferredFaces() const { return m_deferredNames; }
    /// Keeps of each face only the button's own area (see CutFace), so that the window can drop
    /// the whole pictures; a face from `source` keeps the surface's name. Placeholders, deferred
    /// faces and faces already no larger than the area stay as they are. Draws the same.
    void cutFaces(const SkinSurfaces* source);
    /// Top-left corner of the control's rectangle in the layout; the face area starts at
    /// (x - 1, y - 1) of the chosen surface.
    void setSourcePoint(QPoint point);
    QPoint sourcePoint() const { return m_source; }

    /// The checked face (a selected key, a chosen report rate). Independent of Qt's checkable
    /// mechanism: a click never changes it; the window sets it.
    void setCheckedState(bool checked);
    bool isCheckedState() const { return m_checked; }
    bool isHovered() const { return m_hovered; }
    /// The face the button paints now.
    ButtonFace face() const;

    /// Caption drawn centred over the face (text()), in the button's font.
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    void setDisabledTextColor(const QColor& color);
    QColor disabledTextColor() const { return m_disabledTextColor; }

    /// Colour overlay: 24-bit colour (red in the low byte), opacity in percent held to 0..100.
    void setOverlay(uint32_t colour, int opacityPercent, bool on);
    void setOverlayColour(uint32_t colour);
    void setOverlayOpacity(int opacityPercent);
    void setOverlayOn(bool on);
    uint32_t overlayColour() const { return m_overlayColour; }
    int overlayOpacity() const { return m_overlayOpacity; }
    bool isOverlayOn() const { return m_overlayOn; }

    /// Key mark (an assigned key), drawn as a small corner triangle.
    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }
    void setMarkColor(const QColor& color);

    /// Per-profile flag: the key's user colour in that profile is the current base colour.
    /// Data only; profiles outside 0..2 are ignored / read false.
    void setBaseColourFlag(int profile, bool on);
    bool baseColourFlag(int profile) const;

    QSize sizeHint() const override;

    /// The focus came by the keyboard (Tab, Shift+Tab): the button shows a focus ring. Focus
    /// given back after a box or by a click shows none.
    bool keyboardFocusShown() const { return m_keyboardFocus && hasFocus(); }

    /// Draws what the button shows (face, overlay, mark, caption) into `painter`, the button's
    /// top-left corner at the origin.
    void drawFace(QPainter& painter);
    /// Blends the face with its overlay straight into `target` (a 32-bit opaque picture, the
    /// window's buffer) with the face's top-left corner at `at`, as drawFace would draw it.
    /// Only a face that shows its overlay at opacity 50 and nothing over it (no mark, no
    /// caption) is drawn so; false, with nothing written, for any other.
    bool blendFaceInto(QImage& target, QPoint at);
    /// While set, `host` draws this button's face and is told of its changes instead of the
    /// button repainting itself (see KeyPictureView). A caption set with setText() is not
    /// followed there.
    /// `index` is the button's place among the host's keys.
    void setFaceHost(KeyPictureView* host, int index = -1)
    {
        m_faceHost = host;
        m_faceIndex = host != nullptr ? index : -1;
    }
    KeyPictureView* faceHost() const { return m_faceHost; }
    int faceIndex() const { return m_faceIndex; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// Shows a change of what the button draws: repaints, or tells the face host.
    void changed();
    /// The surface of `face`, decoded first when it was deferred.
    const QImage& faceSurface(ButtonFace face);
    const QImage& overlayBase(const QImage& surface, const QRect& source, bool shaded);
    /// The face's area under the overlay while the overlay is on; null otherwise.
    const QImage* overlaidFace();

    int m_controlId = 0;
    KeyPictureView* m_faceHost = nullptr;
    int m_faceIndex = -1;
    ButtonSurfaces m_surfaces;
    const SkinSurfaces* m_deferredSource = nullptr;
    std::array<QString, 5> m_deferredNames;
    std::array<qint64, 5> m_deferredKeys{};    // the placeholders' cache keys
    const SkinSurfaces* m_cutSource = nullptr; // where cutFaces found the whole pictures
    QPoint m_source;
    bool m_checked = false;
    bool m_hovered = false;
    bool m_keyboardFocus = false; // the focus came by Tab or Shift+Tab
    QColor m_textColor = Qt::white;
    QColor m_disabledTextColor = Qt::gray;
    uint32_t m_overlayColour = 0;
    int m_overlayOpacity = 50;
    bool m_overlayOn = false;
    // While the overlay is on (the lighting preview draws a frame 20 times a second): the face
    // area in the painter's format, kept until the face, place or shade changes, so that a
    // frame costs one blend and no conversion.
    QImage m_overlayBase;
    qint64 m_overlayBaseKey = 0;
    QRect m_overlayBaseSource;
    QRgb m_overlayBaseShade = 0;
    bool m_overlayBaseShaded = false;
    bool m_marked = false;
    QColor m_markColor = QColor(255, 160, 0);
    std::array<bool, ProfileCount> m_baseColour{};
};

/// Places `button` at the rectangle of `key`, gives it the five surfaces with the rectangle's
/// top-left corner as source point, and disables it when the rectangle starts at (1, 1) (a
/// missing or unreadable key). Does not repaint.
void SkinButton(CPngButton& button, const IniFile& layout, std::string_view section,
                std::string_view key, const ButtonSurfaces& surfaces);

/// Places `button` at the rectangle of `key`, then takes the top-left corner of `sourceKey`
/// (in `sourceSection`) as the source point into `image`, used for all five faces.
void PlaceWithSource(CPngButton& button, const IniFile& layout, std::string_view section,
                     std::string_view key, std::string_view sourceSection,
                     std::string_view sourceKey, const QImage& image);

} // namespace hx1::ui
