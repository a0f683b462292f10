#include "ui/skin/skin_surfaces.h"

#include <QPainter>

namespace hx1::ui {

QImage CompactSkinPicture(const QImage& picture)
{
    if (picture.isNull() || picture.format() == SurfaceFormat)
        return picture;
    QImage opaque = picture;
    if (picture.hasAlphaChannel()) {
        // Translucent pixels show what lay beneath them: black.
        opaque = QImage(picture.size(), QImage::Format_RGB32);
        if (opaque.isNull())
            return QImage();
        opaque.fill(Qt::black);
        QPainter painter(&opaque);
        painter.drawImage(QPoint(0, 0), picture);
    }
    return opaque.convertToFormat(SurfaceFormat);
}

std::optional<QImage> LoadStateSurface(const QString& path, QSize clientSize)
{
    QImage picture = CompactSkinPicture(QImage(path));
    if (picture.size() == clientSize)
        return picture;
    // A picture of another size is drawn from the top-left corner over black; controls read
    // only inside the client area, and areas outside a surface read as black anyway.
    QImage surface(clientSize, SurfaceFormat);
    if (surface.isNull())
        return std::nullopt;
    surface.fill(Qt::black);
    if (!picture.isNull()) {
        QPainter painter(&surface);
        painter.drawImage(QPoint(0, 0), picture);
    }
    return surface;
}

void SkinSurfaces::adopt(const QString& fileName, const QImage& picture, QSize clientSize)
{
    if (m_loaded || picture.format() != SurfaceFormat || picture.size() != clientSize)
        return;
    m_names.append(fileName);
    m_surfaces.append(picture);
}

bool SkinSurfaces::load(const QString& skinFolder, const QStringList& fileNames, QSize clientSize)
{
    if (m_loaded)
        return true;
    QStringList names = m_names;
    QList<QImage> surfaces = m_surfaces;
    for (const QString& name : fileNames) {
        if (names.contains(name))
            continue;
        std::optional<QImage> surface =
            LoadStateSurface(skinFolder + QLatin1Char('/') + name, clientSize);
        if (!surface)
            return false;
        names.append(name);
        surfaces.append(std::move(*surface));
    }
    m_names = std::move(names);
    m_surfaces = std::move(surfaces);
    m_loaded = true;
    return true;
}

QImage SkinSurfaces::surface(const QString& fileName) const
{
    const qsizetype index = m_names.indexOf(fileName);
    return index < 0 ? QImage() : m_surfaces.at(index);
}

} // namespace hx1::ui
