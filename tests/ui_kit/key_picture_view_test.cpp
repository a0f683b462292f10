// The key picture view: it draws the faces of the buttons beneath it exactly as they draw
// themselves, on screen as in a grab, and repaints only the keys whose look changed. Part of
// test_ui_kit, whose other file makes the offscreen application.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <vector>

#include "support/qt_application.h"
#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/key_picture_view.h"
#include "ui/widgets/png_button.h"

namespace hx1::ui {
namespace {

// A surface whose every pixel differs from its neighbours, so that a face drawn from the wrong
// place or state shows.
QImage Gradient(int w, int h, int salt)
{
    QImage image(w, h, SurfaceFormat);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(
                x, y, QColor((x * 7 + salt) % 256, (y * 5 + salt) % 256, (x + y + salt * 3) % 256));
    return image;
}

// Records the region of every paint event of the view.
class PaintLog : public QObject {
public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

class KeyPictureViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->setFixedSize(340, 180);
        m_window->setAutoFillBackground(true);
        const ButtonSurfaces faces{Gradient(340, 180, 1), Gradient(340, 180, 2),
                                   Gradient(340, 180, 3), Gradient(340, 180, 1),
                                   Gradient(340, 180, 4), DisabledShade};
        // Three rows of seven keys: more than a frame asks for one by one.
        for (int i = 0; i < 21; ++i) {
            auto* key = new CPngButton(1000 + i, m_window.get());
            key->setGeometry(10 + (i % 7) * 40, 10 + (i / 7) * 40, 34, 34);
            key->setSurfaces(faces);
            key->setSourcePoint(key->pos());
            m_keys.push_back(key);
        }
        // A control beside the keys that the view must not cover.
        m_other = new CPngButton(2000, m_window.get());
        m_other->setGeometry(295, 10, 30, 30);
        m_other->setSurfaces(faces);
        m_other->setSourcePoint(m_other->pos());
        m_view = new KeyPictureView(m_window.get());
        m_view->host(m_keys);
        m_view->installEventFilter(&m_log);
        m_window->show();
        settle();
    }

    void settle()
    {
        test::RunEventsUntil([] { return false; }, 50);
    }

    // What the screen shows of `widget`'s rectangle in the window.
    QImage onScreen(const QWidget& widget) const
    {
        const QRect r = widget.geometry();
        return QGuiApplication::primaryScreen()
            ->grabWindow(m_window->winId(), r.x(), r.y(), r.width(), r.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    static QImage ownDrawing(QWidget& widget)
    {
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    void expectScreenShowsEveryKey(const char* when)
    {
        for (CPngButton* key : m_keys)
            EXPECT_EQ(onScreen(*key), ownDrawing(*key)) << when << ": key " << key->controlId();
        EXPECT_EQ(onScreen(*m_other), ownDrawing(*m_other)) << when << ": the other control";
        // A grab of the whole window draws the buttons and the view over them alike.
        const QImage whole = ownDrawing(*m_window);
        for (CPngButton* key : m_keys)
            EXPECT_EQ(whole.copy(key->geometry()), ownDrawing(*key)) << when;
    }

    std::unique_ptr<QWidget> m_window;
    std::vector<CPngButton*> m_keys;
    CPngButton* m_other = nullptr;
    KeyPictureView* m_view = nullptr;
    PaintLog m_log;
};

TEST_F(KeyPictureViewTest, DrawsEveryKeyAsTheKeyDrawsItself)
{
    expectScreenShowsEveryKey("plain");
    m_keys[0]->setOverlay(0x3366CC, 50, true);
    m_keys[1]->setOverlay(0x00FF00, 30, true);
    m_keys[2]->setMarked(true);
    m_keys[3]->setCheckedState(true);
    m_keys[4]->setEnabled(false);
    m_keys[5]->setOverlay(0x0000FF, 50, true);
    m_keys[5]->setEnabled(false);
    settle();
    expectScreenShowsEveryKey("overlays, mark, checked, disabled");
}

TEST_F(KeyPictureViewTest, RepaintsOnlyTheKeysThatChanged)
{
    for (CPngButton* key : m_keys)
        key->setOverlay(0x102030, 50, true);
    settle();
    m_log.regions.clear();

    // A frame that changes nothing draws nothing.
    for (CPngButton* key : m_keys)
        key->setOverlay(0x102030, 50, true);
    settle();
    EXPECT_TRUE(m_log.regions.empty());

    // A frame that changes two keys repaints those two, in one paint event.
    m_keys[1]->setOverlay(0x405060, 50, true);
    m_keys[4]->setOverlay(0x708090, 50, true);
    settle();
    ASSERT_EQ(m_log.regions.size(), 1u);
    const QRegion expected = QRegion(m_keys[1]->geometry().translated(-m_view->pos())) +
                             QRegion(m_keys[4]->geometry().translated(-m_view->pos()));
    EXPECT_EQ(m_log.regions[0], expected);
    expectScreenShowsEveryKey("after two keys changed");
}

TEST_F(KeyPictureViewTest, AFrameThatChangesMostKeysShowsEveryKey)
{
    for (int frame = 0; frame < 3; ++frame) {
        // Most keys change, one in three keeps its colour, as in a moving effect.
        for (size_t i = 0; i < m_keys.size(); ++i)
            if ((i + static_cast<size_t>(frame)) % 3 != 0)
                m_keys[i]->setOverlay(0x010203u * static_cast<uint32_t>(i * 7 + frame * 50), 50,
                                      true);
        settle();
        expectScreenShowsEveryKey("a frame changing most keys");
    }
    // A grab while a frame waits for its repaint draws every key, changed or not.
    for (size_t i = 0; i < m_keys.size(); i += 2)
        m_keys[i]->setOverlay(0xFF00FFu - static_cast<uint32_t>(i), 50, true);
    const QImage whole = ownDrawing(*m_window);
    for (CPngButton* key : m_keys)
        EXPECT_EQ(whole.copy(key->geometry()), ownDrawing(*key)) << key->controlId();
}

// The preview's frames: a frame's changes are drawn when it ends, in the same pass of the event
// loop, most faces blended straight into the window's buffer; a face with a mark, another
// opacity or a hidden neighbour is drawn as before. The screen shows each frame at once.
TEST_F(KeyPictureViewTest, AFrameIsOnScreenWhenItEnds)
{
    struct Frame {
        const char* name;
        size_t changedEvery; // every n-th key changes colour
        int opacity;
        bool markFirst;
    };
    const Frame frames[] = {
        {"every key", 1, 50, false},
        {"most keys", 1, 50, false},
        {"two keys in three", 3, 50, false},
        {"a few keys", 7, 50, false},
        {"a marked key among them", 1, 50, true},
        {"another opacity", 2, 30, false},
    };
    uint32_t colour = 0x123456;
    for (const Frame& f : frames) {
        m_keys[0]->setMarked(f.markFirst);
        settle();
        m_log.regions.clear();
        m_view->beginFrame();
        for (size_t i = 0; i < m_keys.size(); ++i) {
            colour = colour * 1103515245u + 12345u;
            if (i % f.changedEvery == 0)
                m_keys[i]->setOverlay(colour & 0xFFFFFFu, f.opacity, true);
        }
        m_view->paintChanged();
        std::vector<QImage> shown;
        for (CPngButton* key : m_keys)
            shown.push_back(onScreen(*key));
        // Nothing was left for a later pass.
        settle();
        EXPECT_EQ(m_log.regions.size(), 1u) << f.name;
        for (size_t i = 0; i < m_keys.size(); ++i)
            EXPECT_EQ(shown[i], ownDrawing(*m_keys[i])) << f.name << ": key " << i;
        expectScreenShowsEveryKey(f.name);
    }
    // A frame that changes nothing draws nothing.
    m_log.regions.clear();
    m_view->beginFrame();
    for (CPngButton* key : m_keys)
        key->setOverlay(key->overlayColour(), key->overlayOpacity(), true);
    m_view->paintChanged();
    settle();
    EXPECT_TRUE(m_log.regions.empty());

    // Hidden and shown again, the window still shows every key, and a key that goes leaves
    // its place to what lies beneath.
    m_window->hide();
    settle();
    m_window->show();
    settle();
    expectScreenShowsEveryKey("shown again");
    CPngButton* gone = m_keys[8];
    gone->hide();
    settle();
    const QImage place = onScreen(*gone);
    const QRgb background = m_window->palette().color(QPalette::Window).rgb();
    for (int y = 0; y < place.height(); ++y)
        for (int x = 0; x < place.width(); ++x)
            ASSERT_EQ(place.pixel(x, y), background) << "at " << x << "," << y;
    m_keys.erase(m_keys.begin() + 8);
    expectScreenShowsEveryKey("a key hidden");
}

TEST_F(KeyPictureViewTest, FollowsHoverPressAndMovesOfTheKeys)
{
    // The mouse reaches the button beneath the view.
    const QPoint centre = m_keys[2]->geometry().center();
    EXPECT_EQ(m_window->childAt(centre), m_keys[2]);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(m_keys[2]->mapToGlobal(QPoint(5, 5))));
    QCoreApplication::sendEvent(m_keys[2], &enter);
    settle();
    ASSERT_TRUE(m_keys[2]->isHovered());
    expectScreenShowsEveryKey("hovered");

    // Pressed and released: the button's own machinery changes its face.
    const QPointF inside(5, 5);
    const QPointF global(m_keys[3]->mapToGlobal(QPoint(5, 5)));
    QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(m_keys[3], &press);
    settle();
    ASSERT_TRUE(m_keys[3]->isDown());
    expectScreenShowsEveryKey("pressed");
    QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(m_keys[3], &release);
    settle();
    ASSERT_FALSE(m_keys[3]->isDown());
    expectScreenShowsEveryKey("released");

    m_keys[0]->move(290, 130);
    settle();
    EXPECT_TRUE(m_view->geometry().contains(m_keys[0]->geometry()));
    expectScreenShowsEveryKey("moved");
}

} // namespace
} // namespace hx1::ui
