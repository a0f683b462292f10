/*
 * Paints every picture of the default skin with QPainter: window chrome, the four faces of each
 * control, arrow sprites, lighting-panel bitmaps, tray and app icons and window masks. The public
 * painters take a layout record (Control, Sprite, MainLayout) or a picture name and size, choose a
 * drawing by the control's kind or by the name, and build it from small helpers for rounded boxes,
 * vertical gradients, triangles and fonts that shrink to fit. paintFace and the sprite, flip and
 * icon painters save and restore the painter, so one caller can paint many controls onto the same
 * image in turn. paintPicture, paintTrayIcon and paintMask instead create, finish and return their
 * own images.
 */
#include "paint.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace skingen {

using namespace palette;

// Uses DejaVu Sans, or its condensed cut, when installed; otherwise it keeps Qt's default family.
// Every font gets full hinting and a pixel size, so text measured here lines up with the pixel
// grid of the generated images.
QFont skinFont(int pixelSize, bool bold, bool condensed)
{
    // The family list is read once per process and then reused, because fitted() can call this
    // several times for a single caption.
    static const QStringList families = QFontDatabase::families();
    QFont f;
    const QString wanted =
        condensed ? QStringLiteral("DejaVu Sans Condensed") : QStringLiteral("DejaVu Sans");
    if (families.contains(wanted))
        f.setFamily(wanted);
    else if (families.contains(QStringLiteral("DejaVu Sans")))
        f.setFamily(QStringLiteral("DejaVu Sans"));
    // A synthetic condensed stretch is applied only when the condensed family is missing; the real
    // condensed cut is already narrow.
    if (condensed && !families.contains(wanted))
        f.setStretch(QFont::Condensed);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

namespace {

// Steps down one pixel at a time from pixelSize until the text's advance fits width. For example,
// a start of 10 px that measures 46 px against a width of 40 tries 9, then 8, and so on.
QFont fitted(const QString& text, int width, int pixelSize, bool bold, bool condensed)
{
    for (int px = pixelSize; px > 7; --px) {
        QFont f = skinFont(px, bold, condensed);
        if (QFontMetrics(f).horizontalAdvance(text) <= width)
            return f;
    }
    // No size below 7 px is tried, so 7 px is returned even when the text still overflows.
    return skinFont(7, bold, condensed);
}

// Sets both pen and brush on p and leaves them set, so later drawing inherits them unless it sets
// its own.
void roundRect(QPainter& p, QRectF r, double radius, const QBrush& fill, const QPen& pen)
{
    p.setPen(pen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

// The gradient runs from r's top edge (top colour) to its bottom edge (bottom colour) and ignores
// r's width.
QLinearGradient vertical(QRectF r, QColor top, QColor bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

void triangle(QPainter& p, QPointF c, double size, int direction, const QColor& colour)
{
    // direction: 0 left, 1 right, 2 up, 3 down
    QPolygonF t;
    // c is the centre and size is both base and height. For example, size 10 at (20,20) pointing
    // left gives a tip at (15,20) and a base at x=25 running from y=15 to y=25.
    const double s = size / 2;
    switch (direction) {
    case 0:
        t << QPointF(c.x() - s, c.y()) << QPointF(c.x() + s, c.y() - s)
          << QPointF(c.x() + s, c.y() + s);
        break;
    case 1:
        t << QPointF(c.x() + s, c.y()) << QPointF(c.x() - s, c.y() - s)
          << QPointF(c.x() - s, c.y() + s);
        break;
    case 2:
        t << QPointF(c.x(), c.y() - s) << QPointF(c.x() - s, c.y() + s)
          << QPointF(c.x() + s, c.y() + s);
        break;
    default:
        t << QPointF(c.x(), c.y() + s) << QPointF(c.x() - s, c.y() - s)
          << QPointF(c.x() + s, c.y() - s);
        break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(t);
}

// Key cap: a dark skirt and a lighter top face; the pressed face sinks, the checked face glows.
QRectF paintCap(QPainter& p, QRect r, Face face, bool gkey)
{
    // The top face is inset 2 px at the sides, 1 px at the top and 4 px at the bottom, so the dark
    // skirt shows as a thicker lip below the face.
    const QRectF skirt = QRectF(r).adjusted(1, 1, -1, -1);
    QColor skirtColour(0x0b, 0x0c, 0x0f);
    QColor faceTop(0x30, 0x34, 0x3d), faceBottom(0x27, 0x2b, 0x32);
    QPen edge(QColor(0x3a, 0x3f, 0x4a), 1);
    QRectF top = skirt.adjusted(2, 1, -2, -4);
    if (gkey) {
        faceTop = QColor(0x2a, 0x31, 0x3c);
        faceBottom = QColor(0x22, 0x28, 0x31);
    }
    // The Disable face is drawn as a glowing accent key with a blue skirt rather than a greyed
    // one, so it serves as the checked look.
    switch (face) {
    case Face::Normal:
        break;
    case Face::Over:
        faceTop = QColor(0x3d, 0x44, 0x51);
        faceBottom = QColor(0x33, 0x39, 0x45);
        edge = QPen(Accent, 1);
        break;
    case Face::Down:
        faceTop = QColor(0x17, 0x7c, 0xa6);
        faceBottom = QColor(0x13, 0x68, 0x8c);
        edge = QPen(Accent.lighter(120), 1);
        // Down moves the face 2 px lower (inset 3 at the top, 2 at the bottom), which makes the
        // key look pressed.
        top = skirt.adjusted(2, 3, -2, -2);
        break;
    case Face::Disable:
        faceTop = QColor(0x1c, 0x33, 0x42);
        faceBottom = QColor(0x18, 0x2b, 0x38);
        skirtColour = QColor(0x0c, 0x2c, 0x3b);
        edge = QPen(Accent, 1.5);
        break;
    }
    roundRect(p, skirt, 5, skirtColour, QPen(QColor(0x05, 0x06, 0x08), 1));
    roundRect(p, top, 4, vertical(top, faceTop, faceBottom), edge);
    if (gkey) {
        // A thin accent bar marks the programmable keys.
        const QRectF bar(top.left() + 4, top.bottom() - 4, top.width() - 8, 2);
        // The bar is dim only in the Normal face and takes the full accent in every other face.
        p.fillRect(bar, face == Face::Normal ? QColor(0x1a, 0x6d, 0x90) : Accent);
    }
    // The face rectangle is returned so the legend can be centred on the face rather than on the
    // whole key.
    return top;
}

void paintLegend(QPainter& p, const QString& caption, QRectF top, Face face)
{
    if (caption.isEmpty())
        return;
    // Normal uses the plain text colours, Disable uses accent tints, and Over and Down use white
    // with a lighter secondary line.
    const QColor main = face == Face::Disable  ? Accent.lighter(125)
                        : face == Face::Normal ? Text
                                               : QColor(Qt::white);
    const QColor dim = face == Face::Disable ? Accent : face == Face::Normal ? TextDim : Text;
    const QRectF inner = top.adjusted(3, 1, -3, -1);
    const int width = static_cast<int>(inner.width());
    const QStringList lines = caption.split('\n');
    // A caption with exactly one newline is drawn as two rows. The first row is a 10 px dim label
    // in the upper half; the second is a 12 px bold main legend in the lower half, raised by 2 px.
    if (lines.size() == 2) {
        p.setFont(fitted(lines[0], width, 10, false, false));
        p.setPen(dim);
        p.drawText(inner.adjusted(0, 0, 0, -inner.height() / 2), Qt::AlignCenter, lines[0]);
        p.setFont(fitted(lines[1], width, 12, true, false));
        p.setPen(main);
        p.drawText(inner.adjusted(0, inner.height() / 2 - 2, 0, 0), Qt::AlignCenter, lines[1]);
        return;
    }
    p.setPen(main);
    // Captions of one or two characters, and captions starting with an arrow character U+2190 to
    // U+2193, are centred in a large font.
    if (caption.size() <= 2 || caption.startsWith(QChar(0x2190)) ||
        caption.startsWith(QChar(0x2191)) || caption.startsWith(QChar(0x2192)) ||
        caption.startsWith(QChar(0x2193))) {
        // Any first character at or above U+2190 counts as an arrow. Arrows get 15 px regular,
        // while short text such as "F5" gets 13 px bold.
        const bool arrow = caption.at(0).unicode() >= 0x2190;
        p.setFont(fitted(caption, width, arrow ? 15 : 13, !arrow, false));
        p.drawText(inner, Qt::AlignCenter, caption);
    } else {
        // Word legends sit low and left, like printed modifiers on a real board; on narrow
        // keys they are centred.
        const bool narrow = top.width() < 40;
        // On a narrow key the font is condensed and measured against 4 px of extra width. This
        // matches the rectangle below, which is widened by 2 px on each side.
        p.setFont(fitted(caption, width + (narrow ? 4 : 0), 10, false, narrow));
        if (narrow)
            p.drawText(inner.adjusted(-2, 0, 2, 0), Qt::AlignCenter, caption);
        else
            p.drawText(inner.adjusted(1, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom, caption);
    }
}

void paintPill(QPainter& p, QRect r, Face face, const QString& caption)
{
    // The 1.5 px inset puts the 1 px pen on half-pixel positions, so the outline of an integer
    // rectangle covers exactly one pixel row.
    const QRectF b = QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5);
    QBrush fill = vertical(b, QColor(0x2a, 0x2f, 0x38), QColor(0x22, 0x26, 0x2e));
    QPen pen(QColor(0x39, 0x3f, 0x4b), 1);
    QColor text = Text;
    switch (face) {
    case Face::Normal:
        break;
    case Face::Over:
        fill = vertical(b, QColor(0x34, 0x3a, 0x46), QColor(0x2c, 0x31, 0x3b));
        pen = QPen(Accent, 1);
        text = Qt::white;
        break;
    case Face::Down:
        // The Down gradient runs dark to light, the reverse of Normal, so the pill reads as
        // pressed in.
        fill = vertical(b, QColor(0x13, 0x68, 0x8c), QColor(0x17, 0x7c, 0xa6));
        pen = QPen(Accent, 1);
        text = Qt::white;
        break;
    case Face::Disable:
        // The Disable face is the brightest fill and is used as the selected state. pill() repeats
        // the same colours for selected panel pictures.
        fill = vertical(b, QColor(0x1c, 0x9c, 0xd2), QColor(0x15, 0x84, 0xb4));
        pen = QPen(Accent.lighter(130), 1);
        text = Qt::white;
        break;
    }
    roundRect(p, b, 6, fill, pen);
    if (!caption.isEmpty()) {
        p.setPen(text);
        // The caption must fit the pill width minus 8 px, starting from 12 px bold.
        p.setFont(fitted(caption, r.width() - 8, 12, true, false));
        p.drawText(b, Qt::AlignCenter, caption);
    }
}

// Draws the named glyph centred in b with a 2 px round pen, and draws nothing for an unknown name.
// The offsets are fixed in pixels, so glyphs keep the same size whatever b is.
void paintGlyph(QPainter& p, const QString& glyph, QRectF b, const QColor& colour)
{
    const QPointF c = b.center();
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (glyph == "close") {
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
    } else if (glyph == "minimize") {
        p.drawLine(c + QPointF(-6, 4), c + QPointF(6, 4));
    } else if (glyph == "menu") {
        for (int dy : {-5, 0, 5})
            p.drawLine(c + QPointF(-7, dy), c + QPointF(7, dy));
    } else if (glyph == "help") {
        p.drawEllipse(c, 8, 8);
        p.setFont(skinFont(12, true));
        p.drawText(b, Qt::AlignCenter, "?");
    } else if (glyph == "web") {
        p.setPen(QPen(colour, 1.5));
        p.drawEllipse(c, 9, 9);
        p.drawEllipse(c, 4, 9);
        p.drawLine(c + QPointF(-9, 0), c + QPointF(9, 0));
    } else if (glyph == "facebook") {
        p.setPen(QPen(colour, 1.5));
        p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 9, 18, 18), 4, 4);
        p.setFont(skinFont(15, true));
        p.drawText(QRectF(c.x() - 6, c.y() - 8, 16, 20), Qt::AlignCenter, "f");
    } else if (glyph == "twitter") {
        p.setPen(QPen(colour, 1.5));
        p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 9, 18, 18), 4, 4);
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    } else if (glyph == "plus" || glyph == "minus") {
        p.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
        if (glyph == "plus")
            p.drawLine(c + QPointF(0, -6), c + QPointF(0, 6));
    } else if (glyph == "clear") {
        // Eraser.
        p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygonF() << c + QPointF(-9, 3) << c + QPointF(-1, -6) << c + QPointF(8, 2)
                                  << c + QPointF(2, 8) << c + QPointF(-4, 8));
        p.drawLine(c + QPointF(-5, -1), c + QPointF(4, 7));
    } else if (glyph == "osk") {
        // On-screen keyboard.
        p.setPen(QPen(colour, 1.5));
        p.drawRoundedRect(QRectF(c.x() - 12, c.y() - 7, 24, 14), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (int i = 0; i < 5; ++i)
            p.drawRect(QRectF(c.x() - 9 + i * 4, c.y() - 4, 2, 2));
        p.drawRect(QRectF(c.x() - 6, c.y() + 2, 12, 2));
    } else if (glyph == "profiles") {
        // Folder symbol and a word: the profile-file button has no language text.
        const QRectF f(b.left() + 10, c.y() - 6, 16, 12);
        // This is the only glyph placed from b's left edge rather than its centre: the folder sits
        // 10 px in and the word starts 30 px in.
        p.setPen(QPen(colour, 1.5));
        p.drawRect(f);
        p.drawLine(f.topLeft() + QPointF(0, 0), f.topLeft() + QPointF(5, -3));
        p.drawLine(f.topLeft() + QPointF(5, -3), f.topLeft() + QPointF(8, 0));
        p.setFont(skinFont(12, true));
        p.drawText(b.adjusted(30, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "Profiles");
    }
}

void paintLogo(QPainter& p, QRectF b, Face face)
{
    p.setFont(skinFont(19, true));
    p.setPen(face == Face::Normal ? Text : Qt::white);
    const QString word = "HALVORA";
    QFont f = p.font();
    // Letter spacing is set before the width is measured, so w includes the extra 3 px per letter
    // and the model text starts 6 px after the spaced word.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(f);
    const QRectF wordBox = b.adjusted(4, 0, 0, 0);
    p.drawText(wordBox, Qt::AlignVCenter | Qt::AlignLeft, word);
    const int w = QFontMetrics(f).horizontalAdvance(word);
    p.setFont(skinFont(13, true));
    p.setPen(Accent);
    p.drawText(wordBox.adjusted(w + 6, 2, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "HX-1");
    // Over and Down add an accent underline 3 px above the bottom; Down uses a darker accent.
    if (face != Face::Normal) {
        p.fillRect(QRectF(b.left() + 4, b.bottom() - 3, b.width() - 8, 2),
                   face == Face::Down ? Accent.darker(130) : Accent);
    }
}

void paintIndicator(QPainter& p, QRect r, Face face, const QString& label)
{
    // Only the Over face lights the LED, so the program shows the lit state by switching to the
    // hover picture.
    const bool lit = face == Face::Over;
    // The LED sits 10 px below the top and 0.5 px right of the integer centre, which evens it out
    // on rectangles of odd width. The label sits in a 14 px strip starting 17 px down.
    const QPointF led(r.center().x() + 0.5, r.top() + 10);
    if (lit) {
        QRadialGradient glow(led, 9);
        glow.setColorAt(0, QColor(0x22, 0xb8, 0xf0, 200));
        glow.setColorAt(1, QColor(0x22, 0xb8, 0xf0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(led, 9, 9);
    }
    p.setPen(QPen(lit ? Accent.lighter(140) : QColor(0x3a, 0x40, 0x4b), 1));
    p.setBrush(lit ? Accent : QColor(0x20, 0x24, 0x2b));
    p.drawEllipse(led, 4, 4);
    p.setPen(lit ? Text : TextDim);
    p.setFont(skinFont(9, true));
    p.drawText(QRectF(r.left(), r.top() + 17, r.width(), 14), Qt::AlignCenter, label);
}

// litSide 0 lights "F" and 1 lights "D". Any other value, such as the -1 from paintFace's Disable
// face, leaves both letters dim.
void paintFlip(QPainter& p, QRect r, int litSide)
{
    const QRectF b = QRectF(r).adjusted(1, 2, -1, -2);
    roundRect(p, b, 4, QColor(0x1c, 0x1f, 0x25), QPen(QColor(0x33, 0x38, 0x43), 1));
    p.setFont(skinFont(10, true));
    const QRectF left(b.left(), b.top(), b.width() / 2, b.height());
    const QRectF right(b.center().x(), b.top(), b.width() / 2, b.height());
    p.setPen(litSide == 0 ? Accent : TextDim);
    p.drawText(left, Qt::AlignCenter, "F");
    p.setPen(litSide == 1 ? Accent : TextDim);
    p.drawText(right, Qt::AlignCenter, "D");
}

} // namespace

// The order matters because each layer paints over the last: background gradient, header band,
// accent line on the header's bottom row, plate, then lighting panel.
void paintMainChrome(QPainter& p, const MainLayout& m)
{
    p.fillRect(QRect(QPoint(0, 0), m.size),
               vertical(QRectF(QPoint(0, 0), m.size), Window, WindowLow));
    // Header band with a thin accent line under it.
    p.fillRect(m.header, Header);
    // The line fades in from transparent at the left edge and out to transparent at the right
    // edge, passing from the accent colour to violet.
    QLinearGradient line(0, 0, m.size.width(), 0);
    line.setColorAt(0, QColor(0x22, 0xb8, 0xf0, 0));
    line.setColorAt(0.25, Accent);
    line.setColorAt(0.75, QColor(0x7a, 0x5c, 0xff));
    line.setColorAt(1, QColor(0x7a, 0x5c, 0xff, 0));
    p.fillRect(QRect(0, m.header.bottom(), m.size.width(), 2), line);
    // Keyboard plate.
    const QRectF plate = QRectF(m.plate).adjusted(0.5, 0.5, -0.5, -0.5);
    roundRect(p, plate, 10, vertical(plate, QColor(0x1a, 0x1d, 0x23), Plate), QPen(PlateEdge, 1));
    roundRect(p, plate.adjusted(3, 3, -3, -3), 8, Qt::NoBrush, QPen(QColor(0, 0, 0, 90), 1));
    p.setFont(skinFont(9, true));
    p.setPen(QColor(0x4a, 0x52, 0x60));
    // The text box starts 11*36 = 396 px right of keyArea's left edge, is 7*36-2 = 250 px wide,
    // and is right-aligned within it.
    p.drawText(QRectF(m.keyArea.left() + 11 * 36, m.plate.top() + 14, 7 * 36 - 2, 22),
               Qt::AlignRight | Qt::AlignVCenter, "HX-1  MECHANICAL");
    // Lighting panel card.
    const QRectF panel = QRectF(m.panel).adjusted(0.5, 0.5, -0.5, -0.5);
    roundRect(p, panel, 10, Panel, QPen(PanelEdge, 1));
    // A 1 px divider runs 46 px below the panel top, inset 16 px on each side.
    p.fillRect(QRectF(panel.left() + 16, panel.top() + 46, panel.width() - 32, 1),
               QColor(0x2b, 0x30, 0x3a));
}

void paintFace(QPainter& p, const Control& c, QRect r, Face face)
{
    // Save and restore keep the render hints and the pens and brushes set by the helpers from
    // leaking into the caller's next control.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    switch (c.kind) {
    case Kind::KeyCap:
        paintLegend(p, c.caption, paintCap(p, r, face, false), face);
        break;
    case Kind::GKey:
        // G keys get no legend here, because the program draws their captions at run time.
        paintCap(p, r, face, true);
        break;
    case Kind::TextButton:
        // The pill is left blank because this caption comes from the language file at run time.
        paintPill(p, r, face, {});
        break;
    case Kind::RateButton:
    case Kind::LabelButton:
        paintPill(p, r, face, c.caption);
        break;
    case Kind::IconButton: {
        const QRectF b = QRectF(r).adjusted(1, 1, -1, -1);
        // "logo" and "check" are drawn instead of a glyph. Every other caption goes on to
        // paintGlyph, even when paintGlyph knows no such name.
        if (c.caption == "logo") {
            paintLogo(p, b, face);
            break;
        }
        // Title-bar glyphs use the dim text colour when idle and the normal text colour otherwise,
        // so window controls stay quieter than content buttons.
        const bool window = c.caption == "close" || c.caption == "minimize" ||
                            c.caption == "menu" || c.caption == "help";
        if (c.caption == "check") {
            const QRectF box = b.adjusted(2, 2, -2, -2);
            roundRect(p, box, 3, face == Face::Down ? AccentDeep : QColor(0x25, 0x29, 0x31),
                      QPen(face == Face::Normal ? QColor(0x4a, 0x51, 0x5d) : Accent, 1.5));
            break;
        }
        // These glyphs always sit on a pill. Other icons have no background in the Normal face and
        // get a rounded box in the other faces: red Danger for hovering over "close", deep accent
        // for Down, and dark blue for Disable.
        if (c.caption == "profiles" || c.caption == "clear" || c.caption == "osk" ||
            c.caption == "plus" || c.caption == "minus") {
            paintPill(p, r, face, {});
        } else if (face != Face::Normal) {
            const QColor bg = face == Face::Down     ? AccentDeep
                              : c.caption == "close" ? Danger
                                                     : QColor(0x2c, 0x31, 0x3b);
            roundRect(p, b, 6, face == Face::Disable ? QColor(0x1c, 0x33, 0x42) : bg, Qt::NoPen);
        }
        paintGlyph(p, c.caption, b,
                   face == Face::Normal ? (window ? TextDim : Text) : QColor(Qt::white));
        break;
    }
    case Kind::Indicator:
        paintIndicator(p, r, face, c.caption);
        break;
    case Kind::FlipIndicator:
        // The Disable face shows neither side lit and every other face lights "F"; the "D" picture
        // comes from paintFlipFlipped.
        paintFlip(p, r, face == Face::Disable ? -1 : 0);
        break;
    case Kind::FlipButton: {
        const QRectF b = QRectF(r).adjusted(1, 2, -1, -2);
        if (face != Face::Normal)
            roundRect(p, b, 4, face == Face::Down ? AccentDeep : QColor(0x2c, 0x31, 0x3b),
                      Qt::NoPen);
        // Any caption other than "left" gives a right-pointing triangle.
        triangle(p, b.center(), 7, c.caption == "left" ? 0 : 1,
                 face == Face::Disable  ? QColor(0x40, 0x46, 0x50)
                 : face == Face::Normal ? TextDim
                                        : QColor(Qt::white));
        break;
    }
    default:
        break; // caption areas, arrows and placed-only controls show the background
    }
    p.restore();
}

void paintArrowSprite(QPainter& p, const Sprite& s)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF b(s.rect);
    // The sprite rectangle is filled opaque first, so each sprite fully replaces what was under it
    // in the arrow image.
    p.fillRect(b, QColor(0x1a, 0x1d, 0x23));
    triangle(p, b.center() + QPointF(0.5, 0.5), 9, s.up ? 2 : 3,
             s.lit ? Accent : QColor(0x55, 0x5d, 0x6b));
    p.restore();
}

void paintFlipFlipped(QPainter& p, QRect r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    paintFlip(p, r, 1);
    p.restore();
}

namespace {

QImage blank(QSize size, const QColor& colour = Panel)
{
    // RGB32 has no alpha channel. The default fill is the lighting panel colour, so pictures blend
    // with the panel card they are shown on.
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

void sliderFace(QPainter& p, QSize size, int position, bool dim)
{
    // The slider has six stops between 10 px margins. For a width of 120, left is 10 and right is
    // 110, so position 3 puts the knob at 10 + 100*3/5 = 70.
    const double left = 10, right = size.width() - 10, cy = size.height() / 2.0;
    const double x = left + (right - left) * position / 5.0;
    const QColor fillColour = dim ? QColor(0x3b, 0x45, 0x52) : Accent;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x2f, 0x38));
    p.drawRoundedRect(QRectF(left, cy - 2, right - left, 4), 2, 2);
    QLinearGradient g(left, 0, right, 0);
    g.setColorAt(0, dim ? fillColour : AccentDeep);
    g.setColorAt(1, fillColour);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(left, cy - 2, x - left, 4), 2, 2);
    for (int i = 0; i <= 5; ++i) {
        const double tx = left + (right - left) * i / 5.0;
        // Ticks up to and including the knob's position take the fill colour; the rest stay grey.
        p.setBrush(i <= position ? fillColour : QColor(0x44, 0x4a, 0x55));
        p.drawEllipse(QPointF(tx, cy), 2, 2);
    }
    p.setBrush(dim ? QColor(0x8a, 0x93, 0xa3) : QColor(Qt::white));
    p.setPen(QPen(dim ? QColor(0x3b, 0x45, 0x52) : Accent, 2));
    p.drawEllipse(QPointF(x, cy), 7, 7);
}

void pill(QPainter& p, QSize size, bool selected)
{
    const QRectF b = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    roundRect(p, b, 6,
              selected ? QBrush(vertical(b, QColor(0x1c, 0x9c, 0xd2), QColor(0x15, 0x84, 0xb4)))
                       : QBrush(QColor(0x25, 0x29, 0x31)),
              QPen(selected ? Accent.lighter(130) : QColor(0x39, 0x3f, 0x4b), 1));
}

} // namespace

QImage paintPicture(const QString& name, QSize size)
{
    // The ".bmp" suffix is removed and the rest of the name selects the drawing. A name matching
    // no branch returns a plain panel-coloured image of the requested size.
    QImage img = blank(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QString base = QString(name).remove(".bmp");
    const QRectF box(QPointF(0, 0), size);
    const QPointF c = box.center();

    bool number = false;
    const int n = base.toInt(&number);
    // For example, "14.bmp" parses to 14, which gives position 14 % 6 = 2 and the dimmed look.
    if (number) {
        // 0-5 brightness and 6-11 speed positions; 12-25 the same faces dimmed.
        sliderFace(p, size, n % 6, n >= 12);
    } else if (base.startsWith("jdt")) {
        // The frame is the number after "jdt" minus one. With a width of 200 the segment is 50
        // wide: jdt1 puts it at x = -50, fully off the left; jdt6 puts it at 250*5/10 - 50 = 75;
        // jdt11 puts it at x = 200, fully off the right.
        const int frame = base.mid(3).toInt() - 1;
        roundRect(p, box.adjusted(0.5, 0.5, -0.5, -0.5), size.height() / 2.0,
                  QColor(0x25, 0x29, 0x31), Qt::NoPen);
        const double seg = size.width() / 4.0;
        const double x = (size.width() + seg) * frame / 10.0 - seg;
        QLinearGradient g(x, 0, x + seg, 0);
        g.setColorAt(0, QColor(0x22, 0xb8, 0xf0, 0));
        g.setColorAt(0.5, Accent);
        g.setColorAt(1, QColor(0x22, 0xb8, 0xf0, 0));
        // The clip keeps the moving highlight inside the picture when it is partly off either end.
        p.setClipRect(box);
        roundRect(p, QRectF(x, 1, seg, size.height() - 2), (size.height() - 2) / 2.0, g, Qt::NoPen);
    } else if (base == "dengup" || base == "dengdown") {
        // "dengdown" is the on state: accent track with a white knob at the right. "dengup" is
        // grey with the knob at the left. The knob radius is half the track height minus 3 and
        // sits 3 px from the end.
        const bool on = base == "dengdown";
        const QRectF track = box.adjusted(2, 2, -2, -2);
        roundRect(p, track, track.height() / 2,
                  on ? QBrush(vertical(track, Accent, AccentDeep))
                     : QBrush(QColor(0x2a, 0x2f, 0x38)),
                  QPen(on ? Accent.lighter(130) : QColor(0x3a, 0x40, 0x4b), 1));
        const double r = track.height() / 2 - 3;
        const QPointF knob(on ? track.right() - r - 3 : track.left() + r + 3, track.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(on ? QColor(Qt::white) : QColor(0x8a, 0x93, 0xa3));
        p.drawEllipse(knob, r, r);
    } else if (base == "add" || base == "sub") {
        p.setPen(QPen(TextDim, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
        if (base == "add")
            p.drawLine(c + QPointF(0, -5), c + QPointF(0, 5));
    } else if (base.startsWith("left") || base.startsWith("right") || base.startsWith("up") ||
               base.startsWith("down") || base.startsWith("kuosan") || base.startsWith("julong")) {
        // The selected pictures are the names ending in "down".
        const bool selected = base.endsWith("down");
        pill(p, size, selected);
        const QColor glyph = selected ? QColor(Qt::white) : Text;
        // The names are tested in this order, so "left..." and "right..." get double triangles,
        // "up..." and "down..." get one, and the remaining two prefixes get a pair pointing
        // outwards or inwards.
        if (base.startsWith("left")) {
            triangle(p, c + QPointF(-4, 0), 10, 0, glyph);
            triangle(p, c + QPointF(6, 0), 10, 0, glyph);
        } else if (base.startsWith("right")) {
            triangle(p, c + QPointF(-6, 0), 10, 1, glyph);
            triangle(p, c + QPointF(4, 0), 10, 1, glyph);
        } else if (base.startsWith("up")) {
            triangle(p, c + QPointF(0, -1), 11, 2, glyph);
        } else if (base.startsWith("down")) {
            triangle(p, c + QPointF(0, 1), 11, 3, glyph);
        } else if (base.startsWith("kuosan")) {
            triangle(p, c + QPointF(-9, 0), 10, 0, glyph);
            triangle(p, c + QPointF(9, 0), 10, 1, glyph);
        } else {
            triangle(p, c + QPointF(-9, 0), 10, 1, glyph);
            triangle(p, c + QPointF(9, 0), 10, 0, glyph);
        }
    } else if (base == "sjsup" || base == "sjsdown") {
        const bool on = base == "sjsdown";
        pill(p, size, false);
        // The first and last stops share a colour so the wheel has no seam at 90 degrees. In the
        // off state each hue is reduced to saturation 60 and value 120.
        QConicalGradient rainbow(c, 90);
        const QColor hues[] = {QColor(255, 60, 60),  QColor(255, 200, 40), QColor(60, 220, 90),
                               QColor(40, 170, 255), QColor(170, 80, 255), QColor(255, 60, 60)};
        for (int i = 0; i < 6; ++i) {
            QColor h = hues[i];
            if (!on)
                h = QColor::fromHsv(h.hue(), 60, 120);
            rainbow.setColorAt(i / 5.0, h);
        }
        p.setPen(on ? QPen(Qt::white, 1.5) : QPen(QColor(0x50, 0x56, 0x61), 1));
        p.setBrush(rainbow);
        p.drawEllipse(c, 8, 8);
    } else if (base.startsWith("hong") || base.startsWith("huang") || base.startsWith("lv") ||
               base.startsWith("lan")) {
        // Names ending in "ok" draw the swatch 1 px from the edge with a white border and tick;
        // the others are inset 3 px with a darker edge.
        const bool ok = base.endsWith("ok");
        const QColor colour = base.startsWith("hong")    ? QColor(0xe8, 0x3a, 0x3a)
                              : base.startsWith("huang") ? QColor(0xf2, 0xc4, 0x1c)
                              : base.startsWith("lv")    ? QColor(0x2e, 0xcc, 0x5a)
                                                         : QColor(0x2a, 0x7c, 0xf0);
        const QRectF b = box.adjusted(ok ? 1 : 3, ok ? 1 : 3, ok ? -1 : -3, ok ? -1 : -3);
        roundRect(p, b, 5, vertical(b, colour.lighter(115), colour.darker(115)),
                  ok ? QPen(Qt::white, 2) : QPen(colour.darker(160), 1));
        if (ok) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF()
                           << c + QPointF(-5, 0) << c + QPointF(-1, 4) << c + QPointF(6, -4));
        }
    } else if (base.startsWith("user1") || base.startsWith("user2")) {
        const bool selected = base.endsWith("down");
        pill(p, size, selected);
        const QColor glyph = selected ? QColor(Qt::white) : Text;
        if (base.startsWith("user1")) {
            // Brush: paint with the user colour.
            p.setPen(QPen(glyph, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(-7, 6), c + QPointF(5, -6));
            p.setPen(Qt::NoPen);
            p.setBrush(glyph);
            p.drawEllipse(c + QPointF(-8, 7), 2.5, 2.5);
        } else {
            // Bucket: paint with the base colour.
            p.setPen(QPen(glyph, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolygon(QPolygonF() << c + QPointF(-7, -3) << c + QPointF(1, -8)
                                      << c + QPointF(7, 1) << c + QPointF(-1, 6));
            p.setBrush(glyph);
            p.drawEllipse(c + QPointF(9, 5), 2, 2.5);
        }
    }
    // The painter is ended before the image is returned, so all drawing is finished and the image
    // is no longer in use by a painter.
    p.end();
    return img;
}

QImage paintTrayIcon(int id, int size)
{
    // The icon is drawn on a 64-unit grid scaled to size, for example size 16 gives a scale of
    // 0.25. The transparent ARGB background lets the tray show through.
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size / 64.0;
    p.scale(s, s);
    // id 128 gets a grey keyboard crossed by a red slash; id 142 gets an orange badge with a white
    // mark at the top right. Any other id draws the plain accent keyboard.
    const QColor body = id == 128 ? QColor(0x6a, 0x71, 0x7d) : Accent;
    const QRectF kb(4, 16, 56, 34);
    roundRect(p, kb, 7, QColor(0x16, 0x18, 0x1d), QPen(body, 3.5));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 6; ++col)
            p.drawRoundedRect(QRectF(11 + col * 7.4, 22 + row * 7.5, 5, 5), 1, 1);
    p.drawRoundedRect(QRectF(17, 38, 30, 5), 1.5, 1.5);
    if (id == 128) {
        p.setPen(QPen(QColor(0xe0, 0x46, 0x4e), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 56), QPointF(56, 10));
    } else if (id == 142) {
        p.setPen(QPen(QColor(0x16, 0x18, 0x1d), 3));
        p.setBrush(QColor(0xf5, 0xa6, 0x23));
        p.drawEllipse(QPointF(50, 14), 11, 11);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 8), QPointF(50, 15));
        p.drawPoint(QPointF(50, 20));
    }
    p.end();
    return img;
}

// The same 64-unit grid is scaled by size, and save/restore returns the caller's transform and
// hints unchanged.
void paintAppIcon(QPainter& p, double size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / 64.0, size / 64.0);
    const QRectF tile(3, 3, 58, 58);
    roundRect(p, tile, 13, vertical(tile, Panel, WindowLow), QPen(PanelEdge, 1.5));
    const QRectF kb(8, 19, 48, 28);
    roundRect(p, kb, 5, Plate, QPen(Accent, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(Accent);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 6; ++col)
            p.drawRoundedRect(QRectF(13.5 + col * 6.5, 24 + row * 6.5, 4.5, 4.5), 1, 1);
    p.drawRoundedRect(QRectF(20, 37.5, 24, 4.5), 1.5, 1.5);
    p.restore();
}

QImage paintMask(QSize size, int radius)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Antialiasing is off so every pixel is pure black inside the rounded rectangle or pure white
    // outside it, with nothing in between for the one-bit conversion to round.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRect(QPoint(0, 0), size), radius, radius);
    p.end();
    // Two colours only: a one-bit picture keeps the file small and has no in-between pixels.
    return img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::AvoidDither);
}

void paintDialogChrome(QPainter& p, QSize size, const QString& title)
{
    const QRectF all(QPointF(0, 0), size);
    p.fillRect(all, vertical(all, Window, WindowLow));
    // The header is a fixed 40 px, with a 2 px accent-to-violet line starting at y=40.
    p.fillRect(QRectF(0, 0, size.width(), 40), Header);
    QLinearGradient line(0, 0, size.width(), 0);
    line.setColorAt(0, Accent);
    line.setColorAt(1, QColor(0x7a, 0x5c, 0xff));
    p.fillRect(QRectF(0, 40, size.width(), 2), line);
    // The outer border is drawn after the header so it stays visible over the header corners.
    roundRect(p, all.adjusted(0.5, 0.5, -0.5, -0.5), 10, Qt::NoBrush, QPen(PlateEdge, 1));
    // An empty title paints no text and leaves the title bar for the program to write.
    if (!title.isEmpty()) {
        p.setFont(skinFont(13, true));
        p.setPen(Text);
        p.drawText(QRectF(16, 0, size.width() - 32, 40), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
}

} // namespace skingen
