// The main window's profile-file button (1005): a skinned button whose caption is the name of
// the profile checked in the profile menu. The skin paints a folder symbol and a word of its
// own into the button's faces; the button shows the caption in that word's place.
#pragma once

#include <QRect>
#include <QString>

#include "ui/widgets/png_button.h"

namespace hx1::ui {

/// Returns `face` with `area` repainted row by row in the colour the row has at `sampleX`, so
/// that lettering inside the area disappears while a vertical gradient survives.
QImage ClearFaceArea(const QImage& face, const QRect& area, int sampleX);

class CProfileFileButton : public CPngButton {
    Q_OBJECT
public:
    CProfileFileButton(int controlId, QWidget* parent);

    /// Takes the button's own area out of the five whole-window surfaces (it must already sit
    /// at its skin rectangle with its source point) and clears the skin's word in each. Does
    /// nothing, and returns false, while any face is a placeholder smaller than the button (a
    /// window whose pictures are not decoded yet) or once done.
    bool cutOwnFaces();
    bool ownFacesCut() const { return m_ownFacesCut; }

    /// The checked profile's name, drawn beside the folder symbol and elided to fit.
    void setCaption(const QString& caption);
    QString caption() const { return m_caption; }
    /// Where the caption is drawn, in the button's coordinates.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    bool m_ownFacesCut = false;
};

} // namespace hx1::ui
