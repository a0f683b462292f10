#include "ui/widgets/key_picture_view.h"

#include <QBackingStore>
#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

#include "ui/widgets/png_button.h"

namespace hx1::ui {

KeyPictureView::KeyPictureView(QWidget* parent) : QWidget(parent)
{
    // Every pixel inside the mask is a key face: nothing beneath needs drawing first, and the
    // buttons beneath are never painted while the view covers them.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

KeyPictureView::~KeyPictureView()
{
    // The keys are the view's siblings: the window deleting its children may have deleted
    // some of them first.
    for (const QPointer<CPngButton>& key : m_alive)
        if (key)
            key->setFaceHost(nullptr);
}

void KeyPictureView::host(const std::vector<CPngButton*>& keys)
{
    for (CPngButton* key : m_keys) {
        key->removeEventFilter(this);
        key->setFaceHost(nullptr);
    }
    m_keys.clear();
    m_alive.clear();
    for (CPngButton* key : keys) {
        if (key == nullptr || key->parentWidget() != parentWidget() || key->faceHost() == this)
            continue;
        key->setFaceHost(this, static_cast<int>(m_keys.size()));
        m_keys.push_back(key);
        m_alive.emplace_back(key);
        key->installEventFilter(this);
    }
    if (QWidget* top = window(); top != this)
        top->installEventFilter(this);
    m_stale.assign(m_keys.size(), false);
    follow();
    raise();
    show();
}

void KeyPictureView::keyChanged(const CPngButton& key)
{
    if (key.isHidden())
        return;
    // A widget's update() merges each rectangle into its region at once, which costs more than
    // the drawing once a frame changes most keys; the frame's rectangles are asked for
    // together, after it.
    if (m_changed.empty() && !m_inFrame)
        QMetaObject::invokeMethod(this, &KeyPictureView::requestRepaint, Qt::QueuedConnection);
    m_changed.push_back(key.geometry().translated(-pos()));
    if (const int index = key.faceIndex(); index >= 0 && size_t(index) < m_stale.size())
        m_stale[size_t(index)] = true;
}

QRegion KeyPictureView::takeChanged()
{
    QRegion region;
    if (m_changed.size() <= FewKeys) {
        for (const QRect& r : m_changed)
            region += r;
    } else {
        // One rectangle around them: the paint draws the changed keys only, the others keep
        // what the window's buffer holds of them.
        QRect bounds;
        for (const QRect& r : m_changed)
            bounds |= r;
        m_requested |= bounds;
        region = bounds;
    }
    m_changed.clear();
    return region;
}

void KeyPictureView::requestRepaint()
{
    if (m_changed.empty())
        return;
    if (m_changed.size() <= FewKeys) {
        for (const QRect& r : m_changed)
            update(r);
        m_changed.clear();
        return;
    }
    update(takeChanged());
}

void KeyPictureView::paintChanged()
{
    m_inFrame = false;
    if (m_changed.empty())
        return;
    // A hidden window has nothing to paint: the keys stay stale until it is shown.
    if (!isVisible()) {
        requestRepaint();
        return;
    }
    repaint(takeChanged());
}

void KeyPictureView::redrawAll()
{
    m_redrawAll = true;
    m_requested = QRect();
    update();
}

QRect KeyPictureView::placeOf(const CPngButton& key)
{
    return key.isHidden() ? QRect() : key.geometry();
}

void KeyPictureView::follow()
{
    if (m_following)
        return;
    m_following = true;
    QRect bounds;
    m_places.resize(m_keys.size());
    for (size_t i = 0; i < m_keys.size(); ++i) {
        m_places[i] = placeOf(*m_keys[i]);
        bounds |= m_places[i];
    }
    setGeometry(bounds);
    QRegion shape;
    for (const CPngButton* key : m_keys)
        if (!key->isHidden())
            shape += key->geometry().translated(-bounds.topLeft());
    // An empty mask would mean no mask at all: the whole rectangle would hide what lies beneath.
    setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
    m_changed.clear();
    redrawAll();
    m_following = false;
}

bool KeyPictureView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window()) {
        // A window shown again or resized may have a new buffer: every key is drawn.
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            redrawAll();
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The window's own hide and show reach every key without changing any place: the
        // shape is made again only when a key really moved or was hidden or shown.
        if (const auto* key = qobject_cast<const CPngButton*>(watched);
            key != nullptr && key->faceIndex() >= 0 && size_t(key->faceIndex()) < m_places.size() &&
            m_places[size_t(key->faceIndex())] != placeOf(*key))
            follow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void KeyPictureView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRegion& dirty = event->region();
    const QRect bounds = dirty.boundingRect();
    // Into the window's buffer, for a region asked for by keyChanged only, the keys that did
    // not change are still there; a grab or a new buffer gets every key of the region.
    QBackingStore* store = window()->backingStore();
    const bool intoBuffer = store != nullptr && painter.paintEngine() != nullptr &&
                            painter.paintEngine()->paintDevice() == store->paintDevice();
    const bool changedOnly = intoBuffer && !m_redrawAll && m_requested.contains(bounds);
    // The changed keys lie wholly inside the region asked for: where the buffer is a plain
    // 32-bit picture at this view's scale, a blended face is written straight into it.
    QImage* direct = nullptr;
    QPoint offset;
    if (changedOnly && store->paintDevice()->devType() == QInternal::Image) {
        const QTransform toDevice = painter.deviceTransform();
        const QPoint shift(qRound(toDevice.dx()), qRound(toDevice.dy()));
        if (toDevice.type() <= QTransform::TxTranslate && shift.x() == toDevice.dx() &&
            shift.y() == toDevice.dy()) {
            direct = static_cast<QImage*>(store->paintDevice());
            offset = shift;
        }
    }
    for (size_t i = 0; i < m_keys.size(); ++i) {
        CPngButton* key = m_keys[i];
        if (key->isHidden())
            continue;
        const QRect place = key->geometry().translated(-pos());
        if (changedOnly ? !m_stale[i] : !bounds.intersects(place) || !dirty.intersects(place))
            continue;
        if (intoBuffer)
            m_stale[i] = false;
        if (direct && key->blendFaceInto(*direct, place.topLeft() + offset))
            continue;
        // Each face sets the pen, brush and font it uses; only the origin moves.
        painter.setTransform(QTransform::fromTranslate(place.x(), place.y()));
        key->drawFace(painter);
    }
    if (intoBuffer) {
        m_redrawAll = false;
        m_requested = QRect();
    }
}

} // namespace hx1::ui
