#include "ui/skin/skin_surfaces.h"

#include <QPainter>

#include "skin/skin_layout.h"

namespace hx1::ui {

std::optional<QImage> LoadStateSurface(const QString& path, QSize clientSize)
{
    const SkinSize size = StateSurfaceSize({clientSize.width(), clientSize.height()});
    QImage surface(size.width, size.height, QImage::Format_RGB32);
    if (surface.isNull())
        return std::nullopt;
    surface.fill(Qt::black);
    const QImage picture(path);
    if (!picture.isNull()) {
        QPainter painter(&surface);
        painter.drawImage(QPoint(0, 0), picture);
    }
    return surface;
}

bool SkinSurfaces::load(const QString& skinFolder, const QStringList& fileNames, QSize clientSize)
{
    if (m_loaded)
        return true;
    QList<QImage> surfaces;
    for (const QString& name : fileNames) {
        std::optional<QImage> surface =
            LoadStateSurface(skinFolder + QLatin1Char('/') + name, clientSize);
        if (!surface)
            return false;
        surfaces.append(std::move(*surface));
    }
    m_names = fileNames;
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
