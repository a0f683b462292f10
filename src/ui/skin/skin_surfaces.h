// A window's state surfaces: each state picture decoded once into an off-screen image as large
// as the client area plus 100 pixels each way, drawn unscaled from its top-left corner. QImage
// copies share their pixels, so every control of a window holds the same surfaces.
#pragma once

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

    /// All five faces the same image (the arrow controls).
    static ButtonSurfaces uniform(const QImage& image)
    {
        return {image, image, image, image, image};
    }
};

/// Decodes `path` into a surface of StateSurfaceSize(clientSize). A picture that cannot be
/// opened or decoded leaves the surface blank (black). Returns nullopt only when the surface
/// itself cannot be created (out of memory); the program then ends with exit code 0.
std::optional<QImage> LoadStateSurface(const QString& path, QSize clientSize);

/// The state surfaces of one window, made at its first initialisation and kept.
class SkinSurfaces {
public:
    /// Loads `fileNames` from `skinFolder` once; later calls return true and change nothing.
    /// Returns false when a surface could not be created (see LoadStateSurface).
    bool load(const QString& skinFolder, const QStringList& fileNames, QSize clientSize);

    bool isLoaded() const { return m_loaded; }
    /// The surface of `fileName` (as passed to load), or a null image when unknown.
    QImage surface(const QString& fileName) const;

private:
    bool m_loaded = false;
    QStringList m_names;
    QList<QImage> m_surfaces;
};

} // namespace hx1::ui
