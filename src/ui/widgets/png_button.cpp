/*
 * Paints a skin button from one of five face pictures, chosen by the enabled, pressed, hovered and
 * checked state. The face may be blended with a flat overlay colour and topped by a corner mark,
 * text and a focus ring. Faces may be named placeholders that faceSurface decodes on first use.
 * cutFaces can also shrink them to the button's own source area, and they are decoded whole again
 * when the button moves outside that cut. Every visible change goes through changed(), which tells
 * a KeyPictureView host if there is one and otherwise repaints the widget. A host may call
 * blendFaceInto to write a 50% overlay straight into the window's buffer, and drawFace when that
 * returns false.
 */
#include "ui/widgets/png_button.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ui/skin/placement.h"
#include "ui/widgets/key_picture_view.h"

namespace hx1::ui {

CPngButton::CPngButton(QWidget* parent) : QAbstractButton(parent)
{
    // The hover attribute and mouse tracking deliver the enter and leave events that keep
    // m_hovered, and so the Hover face, current.
    setAttribute(Qt::WA_Hover);
    // Every pixel of the rectangle is painted, so the window behind need not be repainted
    // when only a button changes (the lighting preview repaints the keys 20 times a second).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

CPngButton::CPngButton(int controlId, QWidget* parent) : CPngButton(parent)
{
    m_controlId = controlId;
}

namespace {

// The five slots in one fixed order: these indexes are also those of m_deferredNames,
// m_deferredKeys and the slot choice in faceSurface.
std::array<QImage*, 5> FaceSlots(ButtonSurfaces& s)
{
    return {&s.normal, &s.hover, &s.pressed, &s.disabled, &s.checked};
}

} // namespace

void CPngButton::setSurfaces(const ButtonSurfaces& surfaces)
{
    ButtonSurfaces given = surfaces;
    const auto faceSlots = FaceSlots(given);
    // A placeholder recorded by setDeferredFaces stays pending only while the new set holds the
    // same image (same cacheKey) in its slot. Any other picture there drops the name, so
    // faceSurface will not decode over it.
    for (size_t i = 0; i < faceSlots.size(); ++i)
        if (!m_deferredNames[i].isEmpty() && faceSlots[i]->cacheKey() != m_deferredKeys[i])
            m_deferredNames[i].clear();
    m_surfaces = std::move(given);
    // The overlay's copy of the old face goes with it (a window hidden in the tray drops its
    // surfaces).
    m_overlayBase = QImage();
    changed();
}

void CPngButton::setSourcePoint(QPoint point)
{
    m_source = point;
    changed();
}

void CPngButton::setCheckedState(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    changed();
}

ButtonFace CPngButton::face() const
{
    return ChooseButtonFace(isEnabled(), isDown(), m_hovered, m_checked);
}

void CPngButton::setTextColor(const QColor& color)
{
    m_textColor = color;
    changed();
}

void CPngButton::setDisabledTextColor(const QColor& color)
{
    m_disabledTextColor = color;
    changed();
}

void CPngButton::setOverlay(uint32_t colour, int opacityPercent, bool on)
{
    // Only the low 24 bits are kept, so values that differ just in the top byte count as the same
    // overlay and return early.
    colour &= 0xFFFFFFu;
    opacityPercent = ClampOpacity(opacityPercent);
    if (colour == m_overlayColour && opacityPercent == m_overlayOpacity && on == m_overlayOn)
        return;
    m_overlayColour = colour;
    m_overlayOpacity = opacityPercent;
    m_overlayOn = on;
    // Turning the overlay off drops the cached blend base; turning it on again rebuilds it in
    // overlayBase.
    if (!on) {
        m_overlayBase = QImage();
    }
    changed();
}

// Each single setter goes through setOverlay, so the unchanged check and the repaint live in one
// place.
void CPngButton::setOverlayColour(uint32_t colour)
{
    setOverlay(colour, m_overlayOpacity, m_overlayOn);
}

void CPngButton::setOverlayOpacity(int opacityPercent)
{
    setOverlay(m_overlayColour, opacityPercent, m_overlayOn);
}

void CPngButton::setOverlayOn(bool on)
{
    setOverlay(m_overlayColour, m_overlayOpacity, on);
}

void CPngButton::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    changed();
}

void CPngButton::setMarkColor(const QColor& color)
{
    m_markColor = color;
    changed();
}

// Profiles outside 0..ProfileCount-1 are ignored when set and read as false.
void CPngButton::setBaseColourFlag(int profile, bool on)
{
    if (profile >= 0 && profile < ProfileCount)
        m_baseColour[size_t(profile)] = on;
}

bool CPngButton::baseColourFlag(int profile) const
{
    return profile >= 0 && profile < ProfileCount && m_baseColour[size_t(profile)];
}

QSize CPngButton::sizeHint() const
{
    // The hint is the current size, so layouts keep the geometry the skin gave.
    return size();
}

void CPngButton::setDeferredFaces(const SkinSurfaces* source, const std::array<QString, 5>& names)
{
    // Records, per slot, the name to decode later and the cacheKey of the image now in that slot,
    // which setSurfaces compares against. A null source clears every name, so nothing stays
    // deferred.
    m_deferredSource = source;
    const auto faceSlots = FaceSlots(m_surfaces);
    for (size_t i = 0; i < faceSlots.size(); ++i) {
        m_deferredNames[i] = source != nullptr ? names[i] : QString();
        m_deferredKeys[i] = faceSlots[i]->cacheKey();
    }
}

void CPngButton::cutFaces(const SkinSurfaces* source)
{
    // The area of the skin picture this button shows, from its source point and its size; an empty
    // area leaves every face as it is.
    const SkinRect from = FaceSourceRect({m_source.x(), m_source.y()}, width(), height());
    const QRect area(from.x, from.y, from.width, from.height);
    if (area.isEmpty())
        return;
    ButtonSurfaces cut = m_surfaces;
    const auto faceSlots = FaceSlots(cut);
    bool any = false;
    for (size_t i = 0; i < faceSlots.size(); ++i) {
        QImage& face = *faceSlots[i];
        // A face is skipped when it is null, still deferred, or has no more pixels than the area.
        // A face already cut is skipped for that reason: for a 30x20 button, a 600-pixel face is
        // not cut again.
        if (face.isNull() || !m_deferredNames[i].isEmpty() ||
            qint64(face.width()) * face.height() <= qint64(area.width()) * area.height())
            continue;
        // Faces that share one picture share one cut.
        bool shared = false;
        // Compares against the uncut images in m_surfaces, because slot j of cut may already hold
        // its cut.
        for (size_t j = 0; j < i; ++j) {
            if (m_deferredNames[j].isEmpty() &&
                FaceSlots(m_surfaces)[j]->cacheKey() == face.cacheKey()) {
                face = *faceSlots[j];
                shared = true;
                break;
            }
        }
        if (!shared) {
            // The name comes from the face itself when it was loaded from an earlier cut, else
            // from the source's lookup. faceSurface later asks the cut source for the whole
            // picture by this name.
            QString name = CutSourceName(face);
            if (name.isEmpty() && source != nullptr)
                name = source->nameOf(face);
            // In the painter's format: a face under the lighting preview's overlay is then
            // blended from the cut itself, with no copy of its own.
            QImage own = CutFace(face, area, name);
            // The converted copy is given the cut's offset and name again; faceSurface and
            // drawFace read both to locate the cut and reload it.
            if (own.format() != QImage::Format_RGB32 && !own.hasAlphaChannel()) {
                QImage rgb32 = own.convertToFormat(QImage::Format_RGB32);
                if (!rgb32.isNull()) {
                    rgb32.setOffset(area.topLeft());
                    rgb32.setText(QLatin1String(CutSourceKey), name);
                    own = std::move(rgb32);
                }
            }
            face = std::move(own);
        }
        any = true;
    }
    // The source is kept even when nothing was cut, so faces cut earlier can still be reloaded.
    if (source != nullptr)
        m_cutSource = source;
    if (!any)
        return;
    // Only the images change, not what is drawn: no repaint.
    const auto own = FaceSlots(m_surfaces);
    // The cuts are written back only after every slot is done, so the sharing check above always
    // compared originals.
    for (size_t i = 0; i < own.size(); ++i)
        *own[i] = *faceSlots[i];
    // The cached base names the old images by cacheKey.
    m_overlayBase = QImage();
}

const QImage& CPngButton::faceSurface(ButtonFace face)
{
    // Slot numbers follow the FaceSlots order; any other face uses the normal slot.
    const size_t slot = face == ButtonFace::Hover      ? 1
                        : face == ButtonFace::Pressed  ? 2
                        : face == ButtonFace::Disabled ? 3
                        : face == ButtonFace::Checked  ? 4
                                                       : 0;
    // A placeholder is decoded on first use and its name cleared, so it is decoded once.
    if (!m_deferredNames[slot].isEmpty() && m_deferredSource != nullptr) {
        // Pictures that can no longer be decoded show black, as missing ones do.
        *FaceSlots(m_surfaces)[slot] = m_deferredSource->surface(m_deferredNames[slot]);
        m_deferredNames[slot].clear();
    }
    QImage& image = *FaceSlots(m_surfaces)[slot];
    if (const QString name = CutSourceName(image);
        !name.isEmpty() && m_cutSource != nullptr && !m_cutSource->isReleased()) {
        // Moved or resized since the cut: the whole picture is decoded again, and cut again
        // later.
        const SkinRect from = FaceSourceRect({m_source.x(), m_source.y()}, width(), height());
        // A cut covers its offset and size in the whole picture. For example, a 30x20 cut at
        // (40,10) no longer holds a source area starting at (45,10), so every slot cut from that
        // picture gets the whole picture again. Nothing is reloaded while the cut source is
        // released.
        if (!QRect(image.offset(), image.size())
                 .contains(QRect(from.x, from.y, from.width, from.height))) {
            const QImage whole = m_cutSource->surface(name);
            for (QImage* other : FaceSlots(m_surfaces))
                if (CutSourceName(*other) == name)
                    *other = whole;
            m_overlayBase = QImage();
        }
    }
    switch (face) {
    case ButtonFace::Hover:
        return m_surfaces.hover;
    case ButtonFace::Pressed:
        return m_surfaces.pressed;
    case ButtonFace::Disabled:
        return m_surfaces.disabled;
    case ButtonFace::Checked:
        return m_surfaces.checked;
    case ButtonFace::Normal:
        break;
    }
    return m_surfaces.normal;
}

const QImage& CPngButton::overlayBase(const QImage& surface, const QRect& source, bool shaded)
{
    // The shade is part of the cache key, so a changed disabled shade rebuilds the base.
    const QRgb shade = shaded ? m_surfaces.disabledShade.rgba() : 0;
    const qint64 key = surface.cacheKey();
    if (!m_overlayBase.isNull() && m_overlayBaseKey == key && m_overlayBaseSource == source &&
        m_overlayBaseShade == shade && m_overlayBaseShaded == shaded)
        return m_overlayBase;
    const QRect local = source.translated(-surface.offset());
    // Sharing the surface avoids a copy: the blends write into another image and only read the
    // base.
    if (!shaded && surface.format() == QImage::Format_RGB32 && local == surface.rect()) {
        // A face cut to the button's area is the blend's base as it is.
        m_overlayBase = surface;
        m_overlayBaseKey = key;
        m_overlayBaseSource = source;
        m_overlayBaseShade = shade;
        m_overlayBaseShaded = shaded;
        return m_overlayBase;
    }
    // Areas outside the surface read as black.
    QImage area = surface.isNull() ? QImage(source.size(), QImage::Format_RGB32)
                                   : surface.copy(source.translated(-surface.offset()))
                                         .convertToFormat(QImage::Format_RGB32);
    if (surface.isNull())
        area.fill(Qt::black);
    // The disabled shade is painted over the copy once here, so every blend starts from the shaded
    // face.
    if (shaded) {
        QPainter painter(&area);
        painter.fillRect(area.rect(), m_surfaces.disabledShade);
    }
    m_overlayBase = std::move(area);
    m_overlayBaseKey = key;
    m_overlayBaseSource = source;
    m_overlayBaseShade = shade;
    m_overlayBaseShaded = shaded;
    return m_overlayBase;
}

// A hosted button only reports the change, and the view repaints its rectangle; a button without a
// host asks for its own repaint.
void CPngButton::changed()
{
    if (m_faceHost != nullptr)
        m_faceHost->keyChanged(*this);
    else
        update();
}

void CPngButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFace(painter);
}

namespace {

// The lighting preview's opacity: BlendChannel's rounding is then the rounded-up average
// (v + o + 1) / 2 of each byte: four pixels at a time where the processor has an instruction
// for it, else two. The alpha byte stays 0xFF, so the result is valid premultiplied too.
void BlendHalf(const QImage& base, uchar* outBits, qsizetype outStride, const uint8_t over[3])
{
    // The base is read row by row with its own stride. out uses the caller's stride, so it can
    // point to a spot inside a larger image.
    const int w = base.width(), h = base.height();
    const uchar* baseBits = base.constBits();
    const qsizetype baseStride = base.bytesPerLine();
    const uint32_t pixel = qRgb(over[0], over[1], over[2]);
    // Two copies of the overlay pixel, for the two-pixel loop.
    const uint64_t pair = uint64_t(pixel) << 32 | pixel;
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32(int(pixel));
#endif
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(baseBits + y * baseStride);
        auto* out = reinterpret_cast<QRgb*>(outBits + y * outStride);
        int x = 0;
#ifdef __SSE2__
        // _mm_avg_epu8 gives (a + b + 1) >> 1 for each of the 16 bytes.
        for (; x + 4 <= w; x += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(a, four));
        }
#endif
        for (; x + 2 <= w; x += 2) {
            uint64_t a;
            std::memcpy(&a, in + x, 8);
            // (a | b) - ((a ^ b) >> 1) is the per-byte rounded-up average. The mask stops each
            // byte's low bit from shifting into the byte below. For example, bytes 0x10 and 0x21
            // give 0x31 - 0x18 = 0x19.
            const uint64_t avg = (a | pair) - (((a ^ pair) >> 1) & 0x7F7F7F7F7F7F7F7FULL);
            std::memcpy(out + x, &avg, 8);
        }
        // An odd width leaves one pixel, averaged channel by channel.
        if (x < w)
            out[x] = qRgb((qRed(in[x]) + over[0] + 1) >> 1, (qGreen(in[x]) + over[1] + 1) >> 1,
                          (qBlue(in[x]) + over[2] + 1) >> 1);
    }
}

// Any other opacity: one table per channel, the blend of every possible value with the
// overlay's (BlendChannel's rounding), so each pixel costs three lookups.
void BlendTable(const QImage& base, uchar* outBits, qsizetype outStride, const uint8_t over[3],
                int p)
{
    // For example, v = 200 with overlay 0 and p = 30 gives (200 * 70 + 50) / 100 = 140.
    std::array<std::array<uint8_t, 256>, 3> mix{};
    for (size_t c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            mix[c][size_t(v)] = uint8_t((v * (100 - p) + over[c] * p + 50) / 100);
    const int w = base.width(), h = base.height();
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(base.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(outBits + y * outStride);
        for (int x = 0; x < w; ++x)
            out[x] = qRgb(mix[0][size_t(qRed(in[x]))], mix[1][size_t(qGreen(in[x]))],
                          mix[2][size_t(qBlue(in[x]))]);
    }
}

} // namespace

const QImage* CPngButton::overlaidFace()
{
    // Null when the overlay is off or the face has no picture; the callers then use the plain
    // face.
    if (!m_overlayOn)
        return nullptr;
    const SkinRect from = FaceSourceRect({m_source.x(), m_source.y()}, width(), height());
    const QRect source(from.x, from.y, from.width, from.height);
    const ButtonFace shown = face();
    const bool shaded = shown == ButtonFace::Disabled && m_surfaces.disabledShade.isValid();
    const QImage* base = &overlayBase(faceSurface(shown), source, shaded);
    return base->isNull() ? nullptr : base;
}

bool CPngButton::blendFaceInto(QImage& target, QPoint at)
{
    // Only a plain 50% face can be written straight in: a mark or text needs a painter, and other
    // opacities are blended by BlendTable in drawFace.
    if (m_overlayOpacity != 50 || m_marked || !text().isEmpty())
        return false;
    // After BlendHalf both formats hold 32-bit pixels with an opaque alpha, so one write suits
    // either.
    if (target.format() != QImage::Format_RGB32 &&
        target.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QImage* base = overlaidFace();
    // The whole face must fit inside the target; otherwise the caller draws it with the painter.
    if (base == nullptr || !target.rect().contains(QRect(at, base->size())))
        return false;
    const uint8_t over[3] = {ColourRed(m_overlayColour), ColourGreen(m_overlayColour),
                             ColourBlue(m_overlayColour)};
    const qsizetype stride = target.bytesPerLine();
    // Writing starts at the pixel at `at`, four bytes per pixel, with the target's stride.
    BlendHalf(*base, target.bits() + at.y() * stride + at.x() * 4, stride, over);
    return true;
}

void CPngButton::drawFace(QPainter& painter)
{
    const SkinRect from = FaceSourceRect({m_source.x(), m_source.y()}, width(), height());
    const QRect source(from.x, from.y, from.width, from.height);
    const QImage& surface = faceSurface(face());
    const bool shaded = face() == ButtonFace::Disabled && m_surfaces.disabledShade.isValid();
    const QImage* overlaid = overlaidFace();
    // One scratch image for all buttons: a blended face is drawn as soon as it is made, all on
    // the window thread, so no button needs its own.
    static QImage blended;
    // The scratch image only grows, to the larger size on each side: 40x30 and a 50x20 face give
    // 50x30. Only its top-left part, the size of the face, is drawn.
    if (overlaid && (blended.width() < overlaid->width() || blended.height() < overlaid->height()))
        blended = QImage(overlaid->size().expandedTo(blended.size()), QImage::Format_RGB32);
    // Without memory for the face copies the plain face is drawn.
    if (overlaid && !blended.isNull()) {
        const uint8_t over[3] = {ColourRed(m_overlayColour), ColourGreen(m_overlayColour),
                                 ColourBlue(m_overlayColour)};
        if (m_overlayOpacity == 50)
            BlendHalf(*overlaid, blended.bits(), blended.bytesPerLine(), over);
        else
            BlendTable(*overlaid, blended.bits(), blended.bytesPerLine(), over, m_overlayOpacity);
        painter.drawImage(QPoint(0, 0), blended, QRect(QPoint(0, 0), overlaid->size()));
    } else {
        // A cut lies at its offset in the surface.
        const QRect local = source.translated(-surface.offset());
        // A face that does not hold the whole area, or is missing, gets black first. The widget
        // paints opaque, so no pixel may be left unpainted.
        if (surface.isNull() || !surface.rect().contains(local))
            painter.fillRect(rect(), Qt::black);
        if (!surface.isNull())
            painter.drawImage(QPoint(0, 0), surface, local);
        // The shade goes over the plain face here; the overlay path already has it in its base.
        if (shaded)
            painter.fillRect(rect(), m_surfaces.disabledShade);
    }

    if (m_marked) {
        // A small triangle in the top-right corner marks an assigned key.
        const int s = qMax(4, qMin(width(), height()) / 4);
        // s is a quarter of the shorter side and at least 4: a 48x40 button gets a 10-pixel
        // triangle.
        const QPolygon corner({QPoint(width() - s, 0), QPoint(width(), 0), QPoint(width(), s)});
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_markColor);
        painter.drawPolygon(corner);
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(isEnabled() ? m_textColor : m_disabledTextColor);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
    if (keyboardFocusShown()) {
        // Two rings, light inside dark, show on every face of the skin.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(QPen(QColor(0xff, 0xd0, 0x40), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void CPngButton::focusInEvent(QFocusEvent* event)
{
    // Only Tab and Backtab focus set the flag; focus from a click or from code does not.
    m_keyboardFocus =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    changed();
    QAbstractButton::focusInEvent(event);
}

void CPngButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    changed();
    QAbstractButton::focusOutEvent(event);
}

void CPngButton::mousePressEvent(QMouseEvent* event)
{
    // A mouse press clears the flag set by tab focus.
    if (m_keyboardFocus) {
        m_keyboardFocus = false;
        changed();
    }
    QAbstractButton::mousePressEvent(event);
}

void CPngButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    changed();
    QAbstractButton::enterEvent(event);
}

void CPngButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    changed();
    QAbstractButton::leaveEvent(event);
}

bool CPngButton::event(QEvent* event)
{
    // A hosted button is not repainted by the button's own machinery (pressed, released, a
    // key held): what it shows is compared around each event instead.
    const ButtonFace before = m_faceHost != nullptr ? face() : ButtonFace::Normal;
    // The face is read before and after the base handling; only a hosted button compares them.
    const bool handled = QAbstractButton::event(event);
    if (m_faceHost != nullptr && face() != before)
        changed();
    // Polishing by the style clears the attribute again.
    if (event->type() == QEvent::Polish)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void CPngButton::changeEvent(QEvent* event)
{
    // Enabling or disabling switches to or from the Disabled face and the disabled text colour.
    if (event->type() == QEvent::EnabledChange)
        changed();
    QAbstractButton::changeEvent(event);
}

void SkinButton(CPngButton& button, const IniFile& layout, std::string_view section,
                std::string_view key, const ButtonSurfaces& surfaces)
{
    const SkinButtonPlacement placed = SkinButtonLayout(layout, section, key);
    button.setGeometry(ToQRect(placed.rect));
    button.setSurfaces(surfaces);
    button.setSourcePoint(QPoint(placed.source.x, placed.source.y));
    // Only disabling is applied: a button disabled earlier stays disabled when the layout marks it
    // enabled.
    if (!placed.enabled)
        button.setEnabled(false);
}

void PlaceWithSource(CPngButton& button, const IniFile& layout, std::string_view section,
                     std::string_view key, std::string_view sourceSection,
                     std::string_view sourceKey, const QImage& image)
{
    const SourcedPlacement placed =
        PlaceWithSourceLayout(layout, section, key, sourceSection, sourceKey);
    // Unlike SkinButton, no enabled flag is read here, and the one image is passed through
    // ButtonSurfaces::uniform.
    button.setGeometry(ToQRect(placed.rect));
    button.setSurfaces(ButtonSurfaces::uniform(image));
    button.setSourcePoint(QPoint(placed.source.x, placed.source.y));
}

} // namespace hx1::ui
