// CBaseDialog: the base of every skinned window. A frameless top-level dialog that takes its
// size and picture from the background image named in [SCREEN] "Main" of its layout file, its
// outline from the mask image "Mask" (default: the background), and moves when dragged by its
// own surface (not by its controls).
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>

#include "shell/ini_file.h"
#include "skin/skin_layout.h"

namespace hx1::ui {

/// The exit code the program ends with when a window's skin pictures cannot be loaded.
inline constexpr int SkinFailureExitCode = 0;

enum class SkinStatus {
    Ok,
    /// The background or mask picture could not be opened or decoded (or is empty). The
    /// caller ends the program with SkinFailureExitCode and no message; there is no fallback.
    PictureMissing,
};

/// The window outline from a mask picture: pixels that are not pure white, as the union of
/// their horizontal runs (see MaskRuns), united in batches of 2000.
QRegion MaskRegion(const QImage& mask);

class CBaseDialog : public QDialog {
    Q_OBJECT
public:
    /// `layoutPath` is the window's skin layout file, `skinFolder` the folder its pictures are
    /// read from (normally the layout file's folder). Both are fixed for the window's life.
    CBaseDialog(const QString& layoutPath, const QString& skinFolder, QWidget* parent = nullptr);
    ~CBaseDialog() override;

    /// Applies the skin: reads "Main" and "Mask", loads both pictures, sizes the window to the
    /// background (keeping its top-left corner and its visibility) and sets the mask region.
    /// Derived windows call it first in their initialisation, then place their controls; it is
    /// called again each time the window is opened so that layout edits take effect. On
    /// PictureMissing nothing is changed and the caller must end the program (exit code 0).
    /// With BackgroundUse::SizeOnly a JPEG background is not decoded: the window takes the size
    /// its header declares and decodes the picture when it first needs it (see
    /// reloadBackground); any other background is decoded as usual.
    enum class BackgroundUse { Decode, SizeOnly };
    SkinStatus applySkin(BackgroundUse use = BackgroundUse::Decode);

    const IniFile& layout() const { return m_layout; }
    QString layoutPath() const { return m_layoutPath; }
    QString skinFolder() const { return m_skinFolder; }
    /// Path of `fileName` inside the skin folder.
    QString skinPath(const QString& fileName) const;

    const QImage& background() const { return m_background; }
    /// A hidden window shows nothing: its background picture can go until it shows again.
    void releaseBackground() { m_background = QImage(); }
    /// Decodes the background picture again after releaseBackground (nothing when it is held).
    /// False when it cannot be decoded any more; the window then paints black.
    bool reloadBackground();
    /// While set, a paint that finds the background released decodes it again first (and tells
    /// backgroundDecoded()), instead of painting black: the window's buffer holds what is shown,
    /// so a shown window can release the picture too.
    void setBackgroundOnDemand(bool on) { m_backgroundOnDemand = on; }
    /// The region last applied with setMask.
    QRegion skinRegion() const { return m_region; }
    bool isInitialising() const { return m_initialising; }

public slots:
    /// Release the background picture on the way out, then close as QDialog does.
    void accept() override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    /// A paint decoded the released background again (see setBackgroundOnDemand).
    virtual void backgroundDecoded() {}

private:
    void releasePictures();

    QString m_layoutPath;
    QString m_skinFolder;
    IniFile m_layout;
    QImage m_background;
    QRegion m_region;
    bool m_initialising = false;
    bool m_backgroundOnDemand = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace hx1::ui
