// A window's state surfaces: each state picture decoded once into an off-screen image as large
// as the client area, drawn unscaled from its top-left corner. The pictures are opaque with 8
// bits per channel, so the surfaces keep 24-bit RGB: a quarter smaller than 32-bit pixels and
// the same colours once converted back. Areas outside a surface read as black, as the blank
// part of a surface does. QImage copies share their pixels, so every control of a window holds
// the same surfaces.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace hx1::ui {

/// The five faces an image button copies from, in the placement routine's order.
struct ButtonSurfaces {
    QImage normal;
    QImage hover;
    QImage pressed;
    QImage disabled;
    QImage checked;
    /// When valid, the disabled face is drawn with this colour laid over it, so a window can
    /// show its normal face dimmed without keeping a dimmed copy of the whole picture.
    QColor disabledShade = QColor();

    /// All five faces the same image (the arrow controls).
    static ButtonSurfaces uniform(const QImage& image)
    {
        return {image, image, image, image, image};
    }
};

/// The shade the skinned windows lay over a normal face to show a control disabled: the
/// skins' own disabled pictures are their checked faces.
inline const QColor DisabledShade{0x16, 0x18, 0x1d, 150};

/// The pixel format of state surfaces and of the skinned window's background.
inline constexpr QImage::Format SurfaceFormat = QImage::Format_RGB888;

/// `picture` in SurfaceFormat; translucent pixels are first laid over black. Null stays null
/// (as does a picture whose conversion runs out of memory).
QImage CompactSkinPicture(const QImage& picture);

/// Decodes `path` into a surface of `clientSize` in SurfaceFormat. A picture that cannot be
/// opened or decoded leaves the surface blank (black). Returns nullopt only when the surface
/// itself cannot be created (out of memory); the program then ends with exit code 0.
std::optional<QImage> LoadStateSurface(const QString& path, QSize clientSize);

/// The state surfaces of one window, made at its first initialisation and kept.
class SkinSurfaces {
public:
    /// Loads `fileNames` from `skinFolder` once; later calls return true and change nothing.
    /// Returns false when a surface could not be created (see LoadStateSurface).
    bool load(const QString& skinFolder, const QStringList& fileNames, QSize clientSize);
    /// Before load: `picture`, already decoded elsewhere (the window's background), becomes
    /// the surface of `fileName` instead of a second copy, when it is in SurfaceFormat and of
    /// `clientSize`; otherwise nothing happens and load decodes the file.
    void adopt(const QString& fileName, const QImage& picture, QSize clientSize);

    bool isLoaded() const { return m_loaded; }
    /// The surface of `fileName` (as passed to load), or a null image when unknown.
    QImage surface(const QString& fileName) const;

private:
    bool m_loaded = false;
    QStringList m_names;
    QList<QImage> m_surfaces;
};

} // namespace hx1::ui
