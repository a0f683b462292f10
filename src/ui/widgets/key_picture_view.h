// KeyPictureView: one widget that draws the faces of many key buttons lying beneath it. The
// buttons stay where they are and take the clicks, hovers and tooltips (the view lets the mouse
// through); the view covers exactly their rectangles (its mask) and repaints only the keys that
// changed, all in one paint event. The lighting preview changes most keys 20 times a second, and
// a repaint of one widget per key costs far more than the drawing itself.
#pragma once

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <vector>

namespace hx1::ui {

class CPngButton;

class KeyPictureView : public QWidget {
    Q_OBJECT
public:
    /// A child of `parent`, above its other children.
    explicit KeyPictureView(QWidget* parent);
    ~KeyPictureView() override;

    /// Takes over the drawing of `keys` (children of the same parent; null entries are
    /// skipped): from now on each is drawn here and tells this view of its changes.
    void host(const std::vector<CPngButton*>& keys);
    const std::vector<CPngButton*>& keys() const { return m_keys; }

    /// The button changed what it shows: its rectangle is drawn again with the next paint.
    /// The changes of one pass of the event loop (a preview frame) become one repaint.
    void keyChanged(const CPngButton& key);
    /// A frame of changes starts: they wait for paintChanged instead of a later pass of the
    /// event loop.
    void beginFrame() { m_inFrame = true; }
    /// Ends a frame: draws the keys changed since the last paint now, in this pass of the event
    /// loop, instead of in the passes that keyChanged would take.
    void paintChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Follows the buttons' places: the view's rectangle and mask become theirs.
    void follow();
    /// Asks for one repaint of the keys changed since the last call.
    void requestRepaint();
    /// The rectangles to repaint for the keys changed since the last call; empty when none.
    QRegion takeChanged();
    /// Where a key lies in its parent; a null rectangle while it is hidden.
    static QRect placeOf(const CPngButton& key);
    /// The next paint draws every key of its region, changed or not.
    void redrawAll();

    /// Up to this many changed keys are asked for one by one, more as one rectangle.
    static constexpr size_t FewKeys = 12;

    std::vector<CPngButton*> m_keys;
    std::vector<QPointer<CPngButton>> m_alive; // the same keys, for the view's own end
    std::vector<QRect> m_changed; // in the view's coordinates, not yet asked to repaint
    std::vector<bool> m_stale;    // per key: changed since it was last drawn
    std::vector<QRect> m_places;  // per key: placeOf when the shape was last made
    QRect m_requested;            // asked for as one rectangle since the last paint
    bool m_redrawAll = true;
    bool m_following = false;
    bool m_inFrame = false;
};

} // namespace hx1::ui
