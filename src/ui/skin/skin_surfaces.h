// A window's state surfaces: each state picture decoded once into an off-screen image as large
// as the client area, drawn unscaled from its top-left corner. The pictures are opaque with 8
// bits per channel, so the surfaces keep 24-bit RGB: a quarter smaller than 32-bit pixels and
// the same colours once converted back. Areas outside a surface read as black, as the blank
// part of a surface does. QImage copies share their pixels, so every control of a window holds
// the same surfaces.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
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

/// A control's own area of a state surface (its face) is kept as a cut: an image whose
/// offset() is where the cut lies in the whole surface, and whose text under this key names
/// the surface it was cut from (empty when not known), so that it can be cut again.
inline constexpr const char* CutSourceKey = "hx1-surface";
/// `area` of `picture`, where `picture` itself lies at its offset() in surface coordinates;
/// pixels outside `picture` read as black. The cut lies at area.topLeft() and keeps `name`.
QImage CutFace(const QImage& picture, const QRect& area, const QString& name);
/// The name a cut keeps (see CutFace); empty for a whole surface.
QString CutSourceName(const QImage& image);

/// `picture` in SurfaceFormat; translucent pixels are first laid over black. Null stays null
/// (as does a picture whose conversion runs out of memory).
QImage CompactSkinPicture(const QImage& picture);

/// Decodes `path` into a surface of `clientSize` in SurfaceFormat. A picture that cannot be
/// opened or decoded leaves the surface blank (black). Returns nullopt only when the surface
/// itself cannot be created (out of memory); the program then ends with exit code 0.
std::optional<QImage> LoadStateSurface(const QString& path, QSize clientSize);

/// The picture in the file `path`, or a null image. A file named as one of the formats Qt
/// decodes itself (.bmp, .png) is read as that format: guessing would have every image plugin
/// loaded to ask each. Any other file (or one whose content is not what its name says) is read
/// as QImage reads it.
QImage ReadSkinPicture(const QString& path);

/// The icon in the PNG file `path`, read by Qt's own decoder: an icon made from a file name
/// (or a reader left to guess) would first have every image plugin loaded to ask each.
QIcon PngIcon(const QString& path);

/// The state surfaces of one window, made at its first initialisation. While the window is
/// hidden they can be released: each then stands in as a 1 x 1 placeholder, which a control may
/// be given as any surface, until reacquire(); after that each surface is decoded again when it
/// is first asked for, so that a window shown again holds only the surfaces its controls use.
class SkinSurfaces {
public:
    /// Loads `fileNames` from `skinFolder` (those not held yet); once loaded, later calls return
    /// true and change nothing. Returns false when a surface could not be created (see
    /// LoadStateSurface).
    bool load(const QString& skinFolder, const QStringList& fileNames, QSize clientSize);
    /// Takes the names, folder and size as load does but decodes nothing: the surfaces start
    /// released (a window hidden from its start), and are decoded when reacquired and asked for.
    void prepareReleased(const QString& skinFolder, const QStringList& fileNames, QSize clientSize);
    /// Before load (or after release): `picture`, already decoded elsewhere (the window's
    /// background), becomes the surface of `fileName` instead of a second copy, when it is in
    /// SurfaceFormat and of `clientSize`; otherwise nothing happens and load decodes the file.
    void adopt(const QString& fileName, const QImage& picture, QSize clientSize);

    /// Drops every surface; surface() hands out placeholders until reacquire().
    void release();
    /// Ends the release: surface() decodes each surface again when first asked for.
    void reacquire();
    bool isReleased() const { return m_released; }
    /// The name of the surface that `image` is the placeholder of; empty for any other image.
    QString placeholderName(const QImage& image) const;

    bool isLoaded() const { return m_loaded; }
    /// The surface of `fileName` (as passed to load), or a null image when unknown or when it
    /// cannot be decoded again for want of memory; its placeholder while released.
    QImage surface(const QString& fileName) const;
    /// The surface of `fileName` as held now, never decoded for the asking: null when it is
    /// not decoded (yet or again) or unknown.
    QImage held(const QString& fileName) const;
    /// The names passed to load and adopt.
    const QStringList& names() const { return m_names; }
    /// The name of the surface held now that `image` is (shares its pixels); empty for any
    /// other image.
    QString nameOf(const QImage& image) const;
    /// Drops every surface held now while the window stays shown: once its controls have cut
    /// their own areas, none needs the whole pictures. surface() decodes each again when asked.
    void dropDecoded();
    /// Called each time surface() decodes a picture again (the window drops it again later).
    void setDecodedHook(std::function<void()> hook) { m_decodedHook = std::move(hook); }

private:
    bool m_loaded = false;
    bool m_released = false;
    QString m_folder;
    QSize m_size;
    QStringList m_names;
    mutable QList<QImage> m_surfaces;
    QList<QImage> m_placeholders; // while released, one per name
    std::function<void()> m_decodedHook;
};

} // namespace hx1::ui
