// The skinned dialog base and the widget kit, on the offscreen platform: window size and outline
// from the skin pictures, dragging, image button faces and overlays, slider notifications,
// report list checks and in-place editing, menus, colour buttons and links; plus a render of
// the main window's skin for a look.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>
#include <vector>

#include "skin/mask_region.h"
#include "support/qt_application.h"
#include "ui/skin/base_dialog.h"
#include "ui/skin/placement.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/bc_menu.h"
#include "ui/widgets/bitmap_slider.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/hyper_link.h"
#include "ui/widgets/png_button.h"
#include "ui/widgets/report_ctrl.h"
#include "ui/widgets/skin_color_button.h"

namespace hx1::ui {
namespace {

// Registers one offscreen QApplication for the whole binary. Google Test takes ownership of the
// environment, and the pointer is kept only so that the registration runs during static
// initialisation, before any test makes a widget.
const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new test::OffscreenQtApplication("test_ui_kit"));

// The keys of section [BUTTONINFO] of a skin file, in file order; empty when it cannot be read.
QStringList ButtonInfoKeys(const QString& iniPath)
{
    // An unreadable file yields an empty list, so the main-skin tests fail their key-count
    // assertion instead of silently checking nothing.
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    bool inButtons = false;
    // The whole file is split on '\n' and each line is trimmed, which also strips a trailing '\r'
    // from CRLF files. Every section header resets the flag, so only lines under an exact
    // "[BUTTONINFO]" header are collected.
    for (const QString& raw : QTextStream(&file).readAll().split('\n')) {
        const QString line = raw.trimmed();
        // The key is the text before the first '=', for example "CONTROL_OK=10,20,80,24" gives
        // "CONTROL_OK". Lines without '=' are skipped, and duplicate keys are kept in file order.
        if (line.startsWith('['))
            inButtons = line == "[BUTTONINFO]";
        else if (inButtons && line.contains('='))
            keys << line.section('=', 0, 0);
    }
    return keys;
}

// An opaque 32-bit picture of one colour, used for backgrounds, surfaces, channels and thumbs.
QImage Solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// A white picture with a black filled disc of `radius` around the centre.
QImage DiscMask(int w, int h, int radius)
{
    // A pixel turns black when its squared distance from the centre is at most radius². For
    // 640x400 with radius 150 the centre is (320, 200), so the disc covers rows 50 to 350 in
    // column 320.
    QImage image = Solid(w, h, Qt::white);
    const int cx = w / 2, cy = h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

// `buttons` is the set of buttons held after the event, and `button` is the one that changed.
// Moves therefore pass NoButton as `button`, and releases pass NoButton as `buttons`. sendEvent
// delivers synchronously, so a position can be read right after the call.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Each test gets a fresh temporary folder holding a 640x400 background of colour (30, 60, 90), a
// disc mask of radius 150, and Test.ini naming both plus one CONTROL_OK rectangle. Tests may
// overwrite any of these files before building a dialog.
class SkinFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // An ASSERT inside SetUp ends the test before its body runs, so a fixture that cannot
        // write its files reports that failure and nothing else.
        ASSERT_TRUE(Solid(640, 400, QColor(30, 60, 90)).save(path("back.png")));
        ASSERT_TRUE(DiscMask(640, 400, 150).save(path("mask.bmp")));
        writeLayout(
            "[SCREEN]\nMain=back.png\nMask=mask.bmp\n[BUTTONINFO]\nCONTROL_OK=10,20,80,24\n");
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeLayout(const QString& text)
    {
        QFile file(path("Test.ini"));
        // Truncate ensures a shorter layout written by a test leaves no tail of the previous text
        // in the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QTemporaryDir m_dir;
};

// Rectangles are united, so touching or overlapping runs merge and their order does not affect the
// result.
QRegion RegionFromRuns(const std::vector<SkinRect>& runs)
{
    QRegion region;
    for (const SkinRect& r : runs)
        region += QRect(r.x, r.y, r.width, r.height);
    return region;
}

TEST_F(SkinFolder, WindowTakesTheBackgroundSizeAndTheMaskOutline)
{
    // The dialog is resized first so the assertion shows that applySkin replaces any earlier size
    // with the background's 640x400. Skinning must not show the window.
    CBaseDialog dialog(path("Test.ini"), m_dir.path());
    dialog.resize(200, 100);
    ASSERT_EQ(dialog.applySkin(), SkinStatus::Ok);
    EXPECT_EQ(dialog.size(), QSize(640, 400));
    EXPECT_FALSE(dialog.isVisible());

    const QImage mask = DiscMask(640, 400, 150);
    // The expected outline comes from MaskRuns over the same disc, with alpha stripped by the
    // 0xFFFFFF mask. Their xor is the symmetric difference, and its rectangle count is printed on
    // failure.
    const QRegion expected = RegionFromRuns(
        MaskRuns(640, 400, [&](int x, int y) { return uint32_t(mask.pixel(x, y)) & 0xFFFFFFu; }));
    EXPECT_TRUE(dialog.mask().xored(expected).isEmpty())
        << "differs in " << dialog.mask().xored(expected).rectCount() << " rectangles";
    // The centre and the disc's top edge at row 50 are inside the outline. Row 49 and both far
    // corners are outside it.
    EXPECT_TRUE(dialog.mask().contains(QPoint(320, 200)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(320, 50)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(320, 49)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(639, 399)));
}

TEST_F(SkinFolder, SmallMaskRegionEqualsThePureRuns)
{
    // Only pure white is a hole. Near-white (254, 255, 255) at (2, 0) is kept and merges with the
    // black (1, 0) into one 2-pixel run. Dark grey at (0, 2) is kept as well, and the rectangles
    // come out row by row, left to right.
    QImage mask = Solid(6, 3, Qt::white);
    mask.setPixel(1, 0, qRgb(0, 0, 0));
    mask.setPixel(2, 0, qRgb(254, 255, 255));
    mask.setPixel(4, 0, qRgb(0, 0, 0));
    mask.setPixel(0, 2, qRgb(10, 10, 10));
    const QRegion region = MaskRegion(mask);
    const QList<QRect> rects(region.begin(), region.end());
    EXPECT_EQ(rects, (QList<QRect>{QRect(1, 0, 2, 1), QRect(4, 0, 1, 1), QRect(0, 2, 1, 1)}));
}

TEST_F(SkinFolder, MissingMaskKeyUsesTheBackgroundSoItsWhiteBecomesHoles)
{
    // Without a Mask key the background itself serves as the mask. On an all-white picture only
    // row 10, painted (1, 2, 3), survives, giving the region (0, 10, 40, 1).
    QImage back = Solid(40, 30, Qt::white);
    for (int x = 0; x < 40; ++x)
        back.setPixel(x, 10, qRgb(1, 2, 3));
    ASSERT_TRUE(back.save(path("white.png")));
    writeLayout("[SCREEN]\nMain=white.png\n");
    CBaseDialog dialog(path("Test.ini"), m_dir.path());
    ASSERT_EQ(dialog.applySkin(), SkinStatus::Ok);
    EXPECT_EQ(dialog.mask(), QRegion(0, 10, 40, 1));
}

TEST_F(SkinFolder, AllWhiteMaskLeavesNothingVisible)
{
    ASSERT_TRUE(Solid(640, 400, Qt::white).save(path("mask.bmp")));
    CBaseDialog dialog(path("Test.ini"), m_dir.path());
    ASSERT_EQ(dialog.applySkin(), SkinStatus::Ok);
    // A widget without a mask reports an empty one too: the mask must be set and keep no
    // pixel of the window.
    EXPECT_FALSE(dialog.mask().isEmpty());
    // The mask must be set, yet none of its area may fall inside the window rectangle. The size
    // still comes from the background.
    EXPECT_TRUE(dialog.mask().intersected(dialog.rect()).isEmpty());
    EXPECT_EQ(dialog.size(), QSize(640, 400));
}

TEST_F(SkinFolder, MissingOrBrokenPictureIsReportedAndChangesNothing)
{
    // Four failure shapes: a missing background file, a missing mask file, no Main key at all, and
    // a Main key naming a file that does not decode as a picture.
    const QString layouts[] = {
        "[SCREEN]\nMain=absent.png\nMask=mask.bmp\n", "[SCREEN]\nMain=back.png\nMask=absent.bmp\n",
        "[SCREEN]\nMask=mask.bmp\n",
        "[SCREEN]\nMain=Test.ini\n", // not a picture
    };
    for (const QString& layout : layouts) {
        SCOPED_TRACE(layout.toStdString());
        writeLayout(layout);
        // A new dialog for each layout, resized to 200x100, so the checks show that a failed skin
        // leaves the size, background and initialising flag as they were.
        CBaseDialog dialog(path("Test.ini"), m_dir.path());
        dialog.resize(200, 100);
        EXPECT_EQ(dialog.applySkin(), SkinStatus::PictureMissing);
        EXPECT_EQ(dialog.size(), QSize(200, 100));
        EXPECT_TRUE(dialog.background().isNull());
        EXPECT_FALSE(dialog.isInitialising());
    }
}

TEST_F(SkinFolder, DraggingTheSurfaceMovesTheWindowButDraggingAButtonDoesNot)
{
    // The button is placed by CONTROL_OK at (10, 20, 80, 24) inside the dialog. It is declared
    // after the dialog, so it is destroyed first and removes itself from its parent before the
    // dialog goes away.
    CBaseDialog dialog(path("Test.ini"), m_dir.path());
    ASSERT_EQ(dialog.applySkin(), SkinStatus::Ok);
    CPngButton button(&dialog);
    SkinButton(button, dialog.layout(), skin::ButtonSection, "CONTROL_OK", {});
    // Moved and shown so that pos() and the global positions built by SendMouse refer to a real
    // window placement.
    dialog.move(100, 100);
    dialog.show();
    const QPoint start = dialog.pos();

    // A press-move-release of (40, 30) starting on the child button must not drag the window.
    SendMouse(&button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(&button, QEvent::MouseMove, QPoint(45, 35), Qt::LeftButton, Qt::NoButton);
    SendMouse(&button, QEvent::MouseButtonRelease, QPoint(45, 35), Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start);

    // The same drag starting at (320, 200), inside the disc outline, moves the window by exactly
    // the pointer's delta.
    SendMouse(&dialog, QEvent::MouseButtonPress, QPoint(320, 200), Qt::LeftButton);
    SendMouse(&dialog, QEvent::MouseMove, QPoint(360, 230), Qt::LeftButton, Qt::NoButton);
    SendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(360, 230), Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 30));
}

// Five surfaces, each one colour, with a marker pixel at (9, 19) in the normal surface: the
// pixel a button with source point (10, 20) shows in its top-left corner.
class ButtonFaces : public ::testing::Test {
protected:
    // The initializer order is normal, hover, pressed, disabled, checked, as the cutFaces loop
    // below also lists the fields. This gives normal blue, hover green, pressed red, disabled grey
    // and checked yellow.
    void SetUp() override
    {
        m_surfaces = {Solid(100, 100, Qt::blue), Solid(100, 100, Qt::green),
                      Solid(100, 100, Qt::red), Solid(100, 100, Qt::gray),
                      Solid(100, 100, Qt::yellow)};
        // The marker sits at the source point minus (1, 1), the pixel the button's top-left corner
        // should show.
        m_surfaces.normal.setPixel(9, 19, qRgb(1, 2, 3));
        m_button.setSurfaces(m_surfaces);
        m_button.setSourcePoint(QPoint(10, 20));
        // An 8x6 button, so the default sample point (4, 3) lies in its middle, away from the
        // marker at (0, 0).
        m_button.setGeometry(10, 20, 8, 6);
    }
    QColor facePixel(QPoint at = QPoint(4, 3))
    {
        // grab() renders the widget offscreen in its current state, so each call reflects the
        // setters made just before it.
        return QColor(m_button.grab().toImage().pixel(at));
    }
    void hover(bool on)
    {
        if (on) {
            // Enter and Leave are sent directly, so hover state changes without any real cursor.
            // All three positions of the enter event are (2, 2).
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(&m_button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&m_button, &leave);
        }
    }
    ButtonSurfaces m_surfaces;
    CPngButton m_button;
};

TEST_F(ButtonFaces, FaceAreaStartsOnePixelUpAndLeftOfTheSourcePoint)
{
    // (0, 0) shows surface pixel (9, 19), the marker, while (1, 1) already reads the blue normal
    // surface at (10, 20).
    EXPECT_EQ(facePixel(QPoint(0, 0)), QColor(1, 2, 3));
    EXPECT_EQ(facePixel(QPoint(1, 1)), QColor(Qt::blue));
}

TEST_F(ButtonFaces, PrecedenceIsDisabledPressedHoverCheckedNormal)
{
    struct Case {
        bool enabled, pressed, hovered, checked;
        QColor colour;
    };
    // The rows climb the precedence: checked beats normal, hover beats checked, pressed beats
    // hover, and disabled beats all of them. The last row shows that pressed without hover is
    // still red. The same button is reused, so every row sets all four states.
    const Case cases[] = {
        {true, false, false, false, Qt::blue}, {true, false, false, true, Qt::yellow},
        {true, false, true, true, Qt::green},  {true, true, true, true, Qt::red},
        {false, true, true, true, Qt::gray},   {true, true, false, false, Qt::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.pressed << c.hovered << c.checked);
        m_button.setEnabled(c.enabled);
        m_button.setDown(c.pressed);
        hover(c.hovered);
        m_button.setCheckedState(c.checked);
        EXPECT_EQ(facePixel(), c.colour);
    }
}

TEST_F(ButtonFaces, ClickingNeverChangesTheCheckedFaceAndEmitsClicked)
{
    QSignalSpy clicked(&m_button, &QAbstractButton::clicked);
    // click() emits clicked exactly once but leaves the checked face off; that state changes only
    // through setCheckedState.
    m_button.click();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(m_button.isCheckedState());
}

TEST_F(ButtonFaces, OverlayBlendsHalfWayAndOpacityIsHeldTo100)
{
    m_button.setSurfaces(ButtonSurfaces::uniform(Solid(100, 100, QColor(200, 100, 0))));
    // Half-way blending rounds up. Red (200 + 255) / 2 = 227.5 becomes 228, green (100 + 0) / 2 =
    // 50, and blue stays 0, which gives (228, 50, 0).
    m_button.setOverlay(MakeColour(255, 0, 0), 50, true);
    EXPECT_EQ(facePixel(), QColor(228, 50, 0));
    // 400 is clamped to 100, and at full opacity the face is the overlay colour itself.
    m_button.setOverlayOpacity(400);
    EXPECT_EQ(m_button.overlayOpacity(), 100);
    EXPECT_EQ(facePixel(), QColor(255, 0, 0));
    m_button.setOverlayOn(false);
    EXPECT_EQ(facePixel(), QColor(200, 100, 0));
}

TEST_F(ButtonFaces, OverlayGivesTheSamePixelsForEverySurfaceFormatAndReadsBlackPastTheEdge)
{
    // MakeColour keeps red in the low byte, as the colour-button test shows: (0x12, 0x34, 0x56)
    // packs to 0x563412. The expected pixels come from BlendOverlay, so painting must agree with
    // it for 24- and 32-bit surfaces at both opacities.
    const uint32_t base = MakeColour(200, 100, 7), over = MakeColour(13, 250, 90);
    const auto colour = [](uint32_t c) {
        return QColor(ColourRed(c), ColourGreen(c), ColourBlue(c));
    };
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
        for (int opacity : {50, 30}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", opacity " << opacity);
            m_button.setSurfaces(
                ButtonSurfaces::uniform(Solid(100, 100, colour(base)).convertToFormat(format)));
            m_button.setOverlay(over, opacity, true);
            m_button.setSourcePoint(QPoint(10, 20));
            // Eleven pixels a row: blended four, two and one at a time.
            m_button.setGeometry(10, 20, 11, 6);
            // Sampling row 5 at several columns exercises each width of the blending loop named in
            // the comment above.
            for (int x : {1, 4, 8, 9, 10})
                EXPECT_EQ(facePixel(QPoint(x, 5)), colour(BlendOverlay(base, over, opacity))) << x;
            // The face area runs past the surface's corner: outside it the face is black.
            m_button.setSourcePoint(QPoint(97, 97));
            EXPECT_EQ(facePixel(QPoint(1, 1)), colour(BlendOverlay(base, over, opacity)));
            EXPECT_EQ(facePixel(QPoint(6, 5)), colour(BlendOverlay(0, over, opacity)));
            m_button.setOverlayOn(false);
            EXPECT_EQ(facePixel(QPoint(6, 5)), QColor(Qt::black));
            EXPECT_EQ(facePixel(QPoint(1, 1)), colour(base));
        }
    }

    // Disabled, the same picture is first dimmed by the shade, then overlaid.
    ButtonSurfaces shaded = ButtonSurfaces::uniform(Solid(100, 100, colour(base)));
    shaded.disabledShade = QColor(0, 0, 0, 128);
    m_button.setSurfaces(shaded);
    m_button.setSourcePoint(QPoint(10, 20));
    m_button.setOverlay(over, 50, true);
    EXPECT_EQ(facePixel(), colour(BlendOverlay(base, over, 50)));
    // The expected dimmed colour is made the same way the shade is meant to apply: the
    // half-transparent black is painted over a one-pixel picture of the base colour, and the
    // result is then overlaid.
    QImage dimmed = Solid(1, 1, colour(base));
    QPainter(&dimmed).fillRect(dimmed.rect(), shaded.disabledShade);
    const QRgb d = dimmed.pixel(0, 0);
    m_button.setEnabled(false);
    EXPECT_EQ(facePixel(),
              colour(BlendOverlay(
                  MakeColour(uint8_t(qRed(d)), uint8_t(qGreen(d)), uint8_t(qBlue(d))), over, 50)));
}

// A button that keeps only its own area of each face draws every state as before, with and
// without the overlay, also where its area runs past the surface's edge.
TEST_F(ButtonFaces, CutFacesDrawLikeTheWholeSurfaces)
{
    struct Case {
        bool enabled, pressed, hovered, checked;
    };
    const Case cases[] = {{true, false, false, false},
                          {true, false, false, true},
                          {true, false, true, false},
                          {true, true, true, false},
                          {false, false, false, false}};
    for (const QPoint source : {QPoint(10, 20), QPoint(97, 97)}) {
        for (const bool overlay : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << source.x() << " overlay " << overlay << " " << c.enabled
                             << c.pressed << c.hovered << c.checked);
                // A fresh copy of the full surfaces each round, because cutFaces replaces the
                // button's own surfaces with cut ones.
                ButtonSurfaces whole = m_surfaces;
                whole.disabledShade = QColor(0, 0, 0, 128);
                m_button.setSurfaces(whole);
                m_button.setSourcePoint(source);
                m_button.setOverlay(MakeColour(13, 250, 90), 30, overlay);
                m_button.setEnabled(c.enabled);
                m_button.setDown(c.pressed);
                hover(c.hovered);
                m_button.setCheckedState(c.checked);
                // The reference image is grabbed with whole surfaces. After cutting, every face
                // must be button-sized, carry an offset of source minus (1, 1), and render
                // identically, including source (97, 97), where the area runs off the surface.
                const QImage before = m_button.grab().toImage();
                m_button.cutFaces(nullptr);
                const ButtonSurfaces& cut = m_button.surfaces();
                for (const QImage* face :
                     {&cut.normal, &cut.hover, &cut.pressed, &cut.disabled, &cut.checked}) {
                    EXPECT_EQ(face->size(), m_button.size());
                    EXPECT_EQ(face->offset(), source - QPoint(1, 1));
                }
                EXPECT_EQ(m_button.grab().toImage(), before);
            }
        }
    }
    // Faces that share one picture share one cut.
    m_button.setSurfaces(ButtonSurfaces::uniform(Solid(100, 100, Qt::blue)));
    m_button.cutFaces(nullptr);
    EXPECT_EQ(m_button.surfaces().hover.cacheKey(), m_button.surfaces().normal.cacheKey());
    EXPECT_EQ(m_button.surfaces().normal.size(), m_button.size());
}

TEST_F(ButtonFaces, ButtonsStayOpaqueAfterPolishSoTheWindowIsNotRepaintedBeneathThem)
{
    // Polishing runs the style's setup. WA_OpaquePaintEvent must survive it, since the comment in
    // the test name relies on buttons painting their whole area.
    m_button.ensurePolished();
    EXPECT_TRUE(m_button.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST_F(ButtonFaces, MarkIsDrawnAndBaseColourFlagsAreKeptPerProfile)
{
    // At 34x34 the mark, colour (255, 160, 0), shows near the top-right at (32, 1), while the
    // bottom-left (2, 30) still shows the blue normal face.
    m_button.setGeometry(0, 0, 34, 34);
    m_button.setMarked(true);
    EXPECT_EQ(facePixel(QPoint(32, 1)), QColor(255, 160, 0));
    EXPECT_EQ(facePixel(QPoint(2, 30)), QColor(Qt::blue));
    // Flag 1 reads back true and flag 0 stays false. Flag 3 is expected to read false even after
    // being set true.
    m_button.setBaseColourFlag(1, true);
    m_button.setBaseColourFlag(3, true);
    EXPECT_FALSE(m_button.baseColourFlag(0));
    EXPECT_TRUE(m_button.baseColourFlag(1));
    EXPECT_FALSE(m_button.baseColourFlag(3));
}

TEST_F(SkinFolder, SkinButtonPlacesAndDisablesByTheLayout)
{
    // The layout is read straight from the ini file, without a dialog.
    const IniFile layout(path("Test.ini").toStdString());
    CPngButton ok, del;
    SkinButton(ok, layout, skin::ButtonSection, "CONTROL_OK", {});
    // FUNC_DELETE is absent from the layout. Such a button is expected at (1, 1, 1, 1) and
    // disabled, while CONTROL_OK takes its rectangle, and its top-left doubles as the source
    // point.
    SkinButton(del, layout, skin::ButtonSection, "FUNC_DELETE", {});
    EXPECT_EQ(ok.geometry(), QRect(10, 20, 80, 24));
    EXPECT_EQ(ok.sourcePoint(), QPoint(10, 20));
    EXPECT_TRUE(ok.isEnabled());
    EXPECT_EQ(del.geometry(), QRect(1, 1, 1, 1));
    EXPECT_FALSE(del.isEnabled());

    QWidget label;
    label.resize(33, 11);
    // MoveControl takes only the key's position and keeps the widget's 33x11 size. PlaceControl
    // takes the key's position and size.
    MoveControl(label, layout, skin::ButtonSection, "CONTROL_OK");
    EXPECT_EQ(label.geometry(), QRect(10, 20, 33, 11));
    PlaceControl(label, layout, skin::ButtonSection, "CONTROL_OK");
    EXPECT_EQ(label.geometry(), QRect(10, 20, 80, 24));
}

// What a state surface must paint like: the picture drawn over black on a 32-bit surface 100
// pixels larger than the client area each way.
QImage ReferenceSurface(const QString& path, QSize client)
{
    // The surface is 100 pixels larger than the client area each way and filled black first.
    // Transparent or missing parts of the picture stay black, and the area beyond a smaller
    // picture stays black too.
    QImage surface(client + QSize(100, 100), QImage::Format_RGB32);
    surface.fill(Qt::black);
    QPainter painter(&surface);
    painter.drawImage(QPoint(0, 0), QImage(path));
    return surface;
}

// The face a button at `key` paints from `faces` (every face the same).
QImage PaintedFace(const IniFile& layout, const QString& key, const QImage& faces)
{
    // An unparented button with all five faces set to `faces`. The grab is converted to RGB32 so
    // surfaces of different formats compare pixel for pixel.
    CPngButton button;
    SkinButton(button, layout, skin::ButtonSection, key.toStdString(),
               ButtonSurfaces::uniform(faces));
    return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(SkinFolder, StateSurfacesAreClientSizedCompactAndBlankWhenThePictureIsMissing)
{
    // A smaller picture with translucent pixels: laid over black, the rest of the surface black.
    QImage glass(300, 200, QImage::Format_ARGB32);
    // Half-transparent at 300x200, so both the blend over black and the black area beyond the
    // picture are checked.
    glass.fill(QColor(200, 100, 50, 128));
    ASSERT_TRUE(glass.save(path("glass.png")));

    SkinSurfaces surfaces;
    // load succeeds even though absent.jpg does not exist; that surface is expected to be all
    // black.
    ASSERT_TRUE(
        surfaces.load(m_dir.path(), {"back.png", "glass.png", "absent.jpg"}, QSize(640, 400)));
    for (const char* name : {"back.png", "glass.png", "absent.jpg"}) {
        SCOPED_TRACE(name);
        const QImage surface = surfaces.surface(name);
        EXPECT_EQ(surface.size(), QSize(640, 400));
        EXPECT_EQ(surface.format(), SurfaceFormat);
        // Each surface must equal the reference cropped to the 640x400 client area once converted
        // to RGB32, while being stored in SurfaceFormat.
        EXPECT_EQ(surface.convertToFormat(QImage::Format_RGB32),
                  ReferenceSurface(path(name), QSize(640, 400)).copy(0, 0, 640, 400));
    }
    EXPECT_EQ(QColor(surfaces.surface("back.png").pixel(639, 399)), QColor(30, 60, 90));
    EXPECT_EQ(QColor(surfaces.surface("glass.png").pixel(400, 300)), QColor(Qt::black));
    EXPECT_EQ(QColor(surfaces.surface("absent.jpg").pixel(10, 10)), QColor(Qt::black));
    // Made once: a second load with other names changes nothing.
    EXPECT_TRUE(surfaces.load(m_dir.path(), {"mask.bmp"}, QSize(10, 10)));
    EXPECT_TRUE(surfaces.surface("mask.bmp").isNull());
}

TEST_F(SkinFolder, AdoptedBackgroundIsSharedOnlyWhenItFitsTheSurfaces)
{
    CBaseDialog dialog(path("Test.ini"), m_dir.path());
    ASSERT_EQ(dialog.applySkin(), SkinStatus::Ok);
    SkinSurfaces shared;
    // An adopted picture matching the client size is reused as is; equal cacheKeys show that no
    // second copy was decoded.
    shared.adopt("back.png", dialog.background(), dialog.size());
    ASSERT_TRUE(shared.load(m_dir.path(), {"back.png"}, dialog.size()));
    EXPECT_EQ(shared.surface("back.png").cacheKey(), dialog.background().cacheKey());

    // Of another size (or format) the picture is decoded from its file instead.
    SkinSurfaces other;
    // An RGB32 red picture of the right size is not taken, and back.png is decoded from its file,
    // colour (30, 60, 90). Glass adopted at 700x400 is not registered either, so it has no
    // surface.
    other.adopt("back.png", Solid(640, 400, Qt::red), dialog.size());
    other.adopt("glass.png", dialog.background(), QSize(700, 400));
    ASSERT_TRUE(other.load(m_dir.path(), {"back.png"}, dialog.size()));
    EXPECT_EQ(QColor(other.surface("back.png").pixel(5, 5)), QColor(30, 60, 90));
    EXPECT_TRUE(other.surface("glass.png").isNull());
}

TEST(BitmapSlider, EmitsControlIdAndPositionWhileTheThumbMoves)
{
    // Control id 1178. The thumb is 15 of the channel's 185 pixels, leaving 170 pixels of travel
    // over 5 steps, 34 pixels a step. The thumb's centre at position 0 is x = 7.
    CBitmapSlider slider(1178, nullptr);
    slider.setChannel(Solid(185, 24, Qt::darkGray));
    slider.setThumb(Solid(15, 24, Qt::white));
    slider.setRange(0, 5);
    slider.resize(185, 24);
    QSignalSpy moved(&slider, &CBitmapSlider::positionMoved);

    // The press at x = 7 reports 0. The move to 7 + 68 reports 2, and 3 more pixels round back to
    // 2, which is no change and emits nothing. x = 500 clamps to 5. The release and the buttonless
    // move emit nothing, so exactly three notifications arrive.
    SendMouse(&slider, QEvent::MouseButtonPress, QPoint(7, 12), Qt::LeftButton);
    SendMouse(&slider, QEvent::MouseMove, QPoint(7 + 34 * 2, 12), Qt::LeftButton, Qt::NoButton);
    SendMouse(&slider, QEvent::MouseMove, QPoint(7 + 34 * 2 + 3, 12), Qt::LeftButton, Qt::NoButton);
    SendMouse(&slider, QEvent::MouseMove, QPoint(500, 12), Qt::LeftButton, Qt::NoButton);
    SendMouse(&slider, QEvent::MouseButtonRelease, QPoint(500, 12), Qt::NoButton);
    SendMouse(&slider, QEvent::MouseMove, QPoint(7, 12), Qt::NoButton, Qt::NoButton);

    ASSERT_EQ(moved.count(), 3);
    const int expected[] = {0, 2, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(moved.at(i).at(0).toInt(), 1178);
        EXPECT_EQ(moved.at(i).at(1).toInt(), expected[i]);
    }
    EXPECT_EQ(slider.position(), 5);
    // At position 5 the thumb covers x 170 to 184, so x = 180 is white and x = 5 shows the
    // channel.
    const QImage face = slider.grab().toImage();
    EXPECT_EQ(QColor(face.pixel(180, 12)), QColor(Qt::white));
    EXPECT_EQ(QColor(face.pixel(5, 12)), QColor(Qt::darkGray));

    // A press at the current position still reports it.
    SendMouse(&slider, QEvent::MouseButtonPress, QPoint(180, 12), Qt::LeftButton);
    ASSERT_EQ(moved.count(), 4);
    EXPECT_EQ(moved.at(3).at(1).toInt(), 5);
}

TEST(BitmapSlider, TakesTheFocusAndMovesByTheKeyboard)
{
    // Built without channel or thumb pictures; keyboard movement needs neither.
    CBitmapSlider slider(1178, nullptr);
    slider.setRange(0, 5);
    slider.setPosition(2);
    EXPECT_TRUE(slider.focusPolicy() & Qt::TabFocus);
    QSignalSpy moved(&slider, &CBitmapSlider::positionMoved);
    const struct {
        Qt::Key key;
        int position;
        bool emits;
    } rows[] = {{Qt::Key_Right, 3, true}, {Qt::Key_Left, 2, true}, {Qt::Key_End, 5, true},
                {Qt::Key_Up, 5, false},   {Qt::Key_Home, 0, true}, {Qt::Key_Down, 0, false}};
    for (const auto& row : rows) {
        const int before = moved.count();
        QTest::keyClick(&slider, row.key);
        EXPECT_EQ(slider.position(), row.position) << row.key;
        EXPECT_EQ(moved.count() - before, row.emits ? 1 : 0) << row.key;
    }
    EXPECT_EQ(moved.last().at(0).toInt(), 1178);
}

class ReportList : public ::testing::Test {
protected:
    // Two columns 120 and 80 wide, checkboxes and single-check, then three rows of kind "Key". The
    // callback is installed after the appends, so filling the list records no calls.
    void SetUp() override
    {
        m_list.setColumns({"Name", "Kind"}, {120, 80});
        m_list.setCheckboxes(true);
        m_list.setSingleCheck(true);
        for (const char* name : {"one", "two", "three"})
            m_list.appendItem({name, "Key"});
        m_list.setCheckCallback([this](int row, bool checked) {
            m_calls.push_back({row, checked});
        });
    }
    CReportCtrl m_list;
    std::vector<std::pair<int, bool>> m_calls;
};

TEST_F(ReportList, SingleCheckKeepsOneCheckedRowAndReportsEveryChange)
{
    // setItemState takes a row, the new bits and a mask of the bits to change. Checking row 0 here
    // records {0, true}.
    ASSERT_TRUE(m_list.setItemState(0, CReportCtrl::StateChecked, CReportCtrl::StateChecked));
    // The user ticks row 2 in the view.
    m_list.topLevelItem(2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(m_list.itemState(0, CReportCtrl::StateChecked), 0u);
    EXPECT_EQ(m_list.itemState(2, CReportCtrl::StateChecked), unsigned(CReportCtrl::StateChecked));
    EXPECT_EQ(m_list.findFirstItem(CReportCtrl::StateChecked), 2);
    EXPECT_EQ(m_calls, (std::vector<std::pair<int, bool>>{{0, true}, {2, true}, {0, false}}));

    // A text change is no check change.
    m_calls.clear();
    m_list.topLevelItem(2)->setText(0, "renamed");
    EXPECT_TRUE(m_calls.empty());

    // Without single-check, rows check independently.
    m_list.setSingleCheck(false);
    m_list.setItemState(1, CReportCtrl::StateChecked, CReportCtrl::StateChecked);
    EXPECT_EQ(m_list.findFirstItem(CReportCtrl::StateChecked), 1);
    EXPECT_EQ(m_list.findFirstItem(CReportCtrl::StateChecked, 1), 2);
    EXPECT_EQ(m_list.findFirstItem(CReportCtrl::StateChecked, 2), -1);
}

TEST_F(ReportList, SelectionStateAndOutOfRangeRows)
{
    EXPECT_TRUE(m_list.setItemState(1, CReportCtrl::StateSelected, CReportCtrl::StateSelected));
    EXPECT_EQ(m_list.findFirstItem(CReportCtrl::StateSelected), 1);
    // Out-of-range rows are rejected: setting fails, and reading state with an all-bits mask gives
    // 0.
    EXPECT_FALSE(m_list.setItemState(7, CReportCtrl::StateSelected, CReportCtrl::StateSelected));
    EXPECT_EQ(m_list.itemState(7, ~0u), 0u);
    EXPECT_FALSE(m_list.deleteItem(-1));
    // Deleting row 0 shifts the remaining rows up, so "two" becomes row 0.
    EXPECT_TRUE(m_list.deleteItem(0));
    EXPECT_EQ(m_list.itemText(0, 0), "two");
}

TEST_F(ReportList, ComboColumnEditsInPlace)
{
    // Column 1 edits with a combo of three choices. editItem(1) opens it on row 1, showing that
    // cell's current text.
    m_list.setComboColumn(1, {"Key", "Mouse", "Delay"});
    QSignalSpy edited(&m_list, &CReportCtrl::itemEdited);
    CComboBox4ListCtrl* editor = m_list.editItem(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->currentText(), "Key");
    editor->setCurrentIndex(2);
    // Activating a choice commits it: the editor closes, the cell takes the text, and one
    // itemEdited carries the row first and the text third. A row past the end opens nothing.
    emit editor->activated(2);
    EXPECT_EQ(m_list.activeEditor(), nullptr);
    EXPECT_EQ(m_list.itemText(1, 1), "Delay");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toInt(), 1);
    EXPECT_EQ(edited.at(0).at(2).toString(), "Delay");
    EXPECT_EQ(m_list.editItem(9), nullptr);
}

TEST(Menu, ItemsByCommandAndByPositionWithSeparators)
{
    BCMenu menu;
    // The separator occupies position 1. Positions count separators, commands do not, and
    // commandAt gives -1 for a separator.
    menu.appendItem(32771, "Profile 1", true);
    menu.appendSeparator();
    menu.appendItem(32772, "Profile 2");
    EXPECT_EQ(menu.itemCount(), 3);
    EXPECT_EQ(menu.commandAt(1), -1);
    EXPECT_EQ(menu.commandAt(2), 32772);
    EXPECT_EQ(menu.positionOf(32772), 2);
    EXPECT_TRUE(menu.isItemChecked(32771));
    // checkItemAt addresses positions and checkItem addresses commands. Both return false for the
    // separator at position 1 and for the unknown command 1.
    EXPECT_TRUE(menu.checkItemAt(2, true));
    EXPECT_TRUE(menu.checkItem(32771, false));
    EXPECT_FALSE(menu.isItemChecked(32771));
    EXPECT_TRUE(menu.isItemChecked(32772));
    EXPECT_FALSE(menu.checkItemAt(1, true));
    EXPECT_FALSE(menu.checkItem(1, true));
    // Only the checked item draws a check box; the others show none, not an empty one.
    EXPECT_FALSE(menu.itemByCommand(32771)->isCheckable());
    EXPECT_TRUE(menu.itemByCommand(32772)->isCheckable());

    QSignalSpy chosen(&menu, &BCMenu::commandChosen);
    // Triggering the action emits commandChosen with its command id. Removing 32771 moves 32772
    // from position 2 to 1.
    menu.itemByCommand(32772)->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 32772);
    EXPECT_TRUE(menu.removeItem(32771));
    EXPECT_EQ(menu.positionOf(32772), 1);
}

TEST(ColourButton, ClickRunsThePickerAndReportsTheRedLowColour)
{
    CSkinColorButton button(1155, nullptr);
    button.resize(30, 20);
    std::optional<uint32_t> answer = MakeColour(0x12, 0x34, 0x56);
    uint32_t offered = 0xFFFFFFFF;
    // The picker is injected, so no dialog opens. It records the colour it is offered and returns
    // `answer`, where an empty optional means the user cancelled.
    button.setColourPicker([&](uint32_t current, QWidget*) {
        offered = current;
        return answer;
    });
    // 0x0000FF in the red-low packing is pure red, and this exact value is what the picker
    // receives.
    button.setColour(0x0000FF);
    QSignalSpy chosen(&button, &CSkinColorButton::colourChosen);
    button.click();
    EXPECT_EQ(offered, 0x0000FFu);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1155);
    // The event carries id 1155 and the packed value 0x563412. The face's centre shows (0x12,
    // 0x34, 0x56), unpacked red first.
    EXPECT_EQ(chosen.at(0).at(1).value<uint32_t>(), 0x563412u);
    EXPECT_EQ(QColor(button.grab().toImage().pixel(15, 10)), QColor(0x12, 0x34, 0x56));

    // A cancelled pick emits nothing and keeps the colour chosen before.
    answer.reset();
    button.click();
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(button.colour(), 0x563412u);
}

// The number boxes' validator takes exactly what the pattern [0-9]* takes, whole.
TEST(DigitsValidator, TakesWhatTheDigitPatternTakes)
{
    DigitsValidator digits;
    QRegularExpressionValidator pattern(QRegularExpression("[0-9]*"));
    std::vector<QString> inputs;
    for (const char* ascii : {"", "0", "255", "300", "0012", "1a", "-1", " 1", "1 ", "+5", "x"})
        inputs.push_back(QString::fromLatin1(ascii));
    // Digits of other scripts (Arabic-Indic one, fullwidth one) are not 0 to 9.
    inputs.push_back(QString(QChar(0x0661)));
    inputs.push_back(QString(QChar(0xFF11)));
    // validate may change its string argument, so each validator gets its own copy. Results are
    // compared state by state for every input.
    for (QString input : inputs) {
        int position = 0;
        QString copy = input;
        EXPECT_EQ(digits.validate(input, position), pattern.validate(copy, position))
            << input.toStdString();
    }
    // Through the edit box, rejected characters are never inserted, so typing "1x2-3" leaves
    // "123".
    CEditBox box;
    box.setValidator(&digits);
    QTest::keyClicks(&box, "1x2-3");
    EXPECT_EQ(box.text(), "123");
}

TEST(HyperLink, ClickOpensTheTargetThroughTheOpener)
{
    CHyperLink link;
    link.setText("halvora");
    link.resize(80, 20);
    std::vector<QUrl> opened;
    // The opener is injected so nothing leaves the process. It records each URL and reports
    // success.
    link.setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // Without a URL, open() fails. The assertion below shows that the opener was not called.
    EXPECT_FALSE(link.open());
    link.setUrl(QUrl("https://halvora.example/hx-1"));
    // A press and release open the target exactly once, and the tooltip shows the full URL.
    SendMouse(&link, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(&link, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::NoButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://halvora.example/hx-1"));
    EXPECT_EQ(link.toolTip(), "https://halvora.example/hx-1");
}

// The compact client-sized surfaces of the product skin paint every button's face exactly as
// full 32-bit surfaces with a 100-pixel margin did, edge keys and unused keys included.
TEST(MainSkin, CompactSurfacesPaintEveryButtonLikeFullSurfaces)
{
    // HX1_SKIN_SOURCE_DIR is defined by the build and points at the delivered skin folder.
    const QString folder = HX1_SKIN_SOURCE_DIR;
    CBaseDialog dialog(folder + "/Main.ini", folder);
    ASSERT_EQ(dialog.applySkin(), SkinStatus::Ok);
    const QStringList names = {"main_normal.jpg", "main_over.jpg", "main_down.jpg",
                               "main_disable.jpg", "Arrow.jpg"};
    SkinSurfaces surfaces;
    // The normal surface is adopted from the dialog's background, so this path also covers sharing
    // instead of decoding.
    surfaces.adopt("main_normal.jpg", dialog.background(), dialog.size());
    ASSERT_TRUE(surfaces.load(folder, names, dialog.size()));

    const QStringList keys = ButtonInfoKeys(folder + "/Main.ini");
    // More than 104 keys are required, so an empty or truncated key list fails instead of passing
    // vacuously.
    ASSERT_GT(keys.size(), 104);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage compact = surfaces.surface(name);
        ASSERT_EQ(compact.format(), SurfaceFormat);
        const QImage reference = ReferenceSurface(folder + "/" + name, dialog.size());
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            // ASSERT stops at the first mismatch, and the two SCOPED_TRACE lines name the surface
            // and the key.
            ASSERT_EQ(PaintedFace(dialog.layout(), key, compact),
                      PaintedFace(dialog.layout(), key, reference));
        }
    }
}

// The product skin, as the main window will show it: every [BUTTONINFO] key skinned with the
// main window's surfaces, some keys checked, marked or overlaid. Written for a look.
TEST(MainSkin, RendersTheMainWindowFromTheDeliveredSkin)
{
    const QString folder = HX1_SKIN_SOURCE_DIR;
    CBaseDialog dialog(folder + "/Main.ini", folder);
    ASSERT_EQ(dialog.applySkin(), SkinStatus::Ok);
    EXPECT_EQ(dialog.size(), dialog.background().size());
    EXPECT_FALSE(dialog.mask().isEmpty());

    SkinSurfaces surfaces;
    ASSERT_TRUE(surfaces.load(
        folder,
        {"main_normal.jpg", "main_over.jpg", "main_down.jpg", "main_disable.jpg", "Arrow.jpg"},
        dialog.size()));
    // In field order, the fourth face (disabled) is main_normal and the fifth (checked) is
    // main_disable.
    const ButtonSurfaces keys{surfaces.surface("main_normal.jpg"),
                              surfaces.surface("main_over.jpg"), surfaces.surface("main_down.jpg"),
                              surfaces.surface("main_normal.jpg"),
                              surfaces.surface("main_disable.jpg")};

    const QStringList buttonKeys = ButtonInfoKeys(folder + "/Main.ini");
    ASSERT_GT(buttonKeys.size(), 104);

    // The buttons are parented to the dialog but owned here. The vector is destroyed before the
    // dialog, so each button leaves its parent before the dialog would delete its children.
    std::vector<std::unique_ptr<CPngButton>> buttons;
    int n = 0;
    for (const QString& key : buttonKeys) {
        // Only keys with these prefixes become buttons; other [BUTTONINFO] keys are skipped.
        if (!(key.startsWith("KEY_") || key.startsWith("FUNC_") || key.startsWith("LOCK_") ||
              key.startsWith("FLIP_") || key.startsWith("CONTROL_") || key.startsWith("CONTROL2_")))
            continue;
        auto button = std::make_unique<CPngButton>(&dialog);
        SkinButton(*button, dialog.layout(), skin::ButtonSection, key.toStdString(), keys);
        // n counts only KEY_ buttons. Every 7th is marked and every 11th gets a half-way red
        // overlay, so the picture shows both features spread across the keyboard.
        if (key.startsWith("KEY_")) {
            ++n;
            button->setMarked(n % 7 == 0);
            if (n % 11 == 0)
                button->setOverlay(MakeColour(255, 0, 0), 50, true);
        }
        if (key == "KEY_01E" || key == "FUNC_PROFILE1" || key == "FUNC_REPORT4")
            button->setCheckedState(true);
        buttons.push_back(std::move(button));
    }
    for (const char* arrow : {"LEFT_ARROW", "RIGHT_ARROW"}) {
        auto button = std::make_unique<CPngButton>(&dialog);
        // The arrows take their place from [BUTTONINFO] and their source point from the source
        // section, and they draw from the Arrow.jpg surface.
        PlaceWithSource(*button, dialog.layout(), skin::ButtonSection, arrow, skin::SourceSection,
                        ArrowSourceKey(false, std::string_view(arrow) == "LEFT_ARROW", 1),
                        surfaces.surface("Arrow.jpg"));
        buttons.push_back(std::move(button));
    }
    // The 104 checks that every expected KEY_ entry was found.
    EXPECT_GE(n, 104);

    // grab includes the child buttons. ARGB32 gives an alpha channel for the transparency applied
    // next.
    QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Show the window's outline as the desktop would: outside the mask is transparent.
    const QRegion outline = dialog.mask();
    // Each pixel outside the mask is cleared to transparent, so the saved picture has the window's
    // outline.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!outline.contains(QPoint(x, y)))
                shot.setPixel(x, y, qRgba(0, 0, 0, 0));
    // The output folder, also defined by the build, is created first so the save does not fail on
    // a missing directory.
    QDir().mkpath(HX1_OUTPUT_DIR);
    EXPECT_TRUE(shot.save(QString(HX1_OUTPUT_DIR) + "/kit_main.png"));
}

} // namespace
} // namespace hx1::ui
