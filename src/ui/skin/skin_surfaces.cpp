/*
 * Turns skin pictures into opaque surfaces of one format and keeps a window's state surfaces by
 * file name. SkinSurfaces holds parallel lists of names and pictures. load decodes them all at
 * once, adopt takes pictures that are already decoded, and surface decodes a dropped one again
 * from the folder when asked. release swaps every picture for a 1x1 black placeholder at the same
 * index until reacquire, so name lookups work on either list.
 */
#include "ui/skin/skin_surfaces.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace hx1::ui {

QImage CompactSkinPicture(const QImage& picture)
{
    // Nothing to convert, so the picture is returned as it is.
    if (picture.isNull() || picture.format() == SurfaceFormat)
        return picture;
    QImage opaque = picture;
    if (picture.hasAlphaChannel()) {
        // Translucent pixels show what lay beneath them: black.
        opaque = QImage(picture.size(), QImage::Format_RGB32);
        // The allocation can fail for a very large size; an empty image is then returned.
        if (opaque.isNull())
            return QImage();
        opaque.fill(Qt::black);
        QPainter painter(&opaque);
        painter.drawImage(QPoint(0, 0), picture);
    }
    return opaque.convertToFormat(SurfaceFormat);
}

namespace {

// `path` as the format `format` only: told not to guess, the reader asks no plugin.
QImage ReadAs(const QString& path, const char* format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QImage ReadSkinPicture(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only a .bmp or .png is read with its own reader. If that read fails, or the suffix is
    // anything else, QImage guesses the format from the file.
    for (const char* format : {"bmp", "png"}) {
        if (suffix != QLatin1String(format))
            continue;
        QImage picture = ReadAs(path, format);
        return picture.isNull() ? QImage(path) : picture;
    }
    return QImage(path);
}

QIcon PngIcon(const QString& path)
{
    const QImage image = ReadSkinPicture(path);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QImage CutFace(const QImage& picture, const QRect& area, const QString& name)
{
    // QImage::copy fills what lies outside the picture with zero bytes: black in the surfaces'
    // format, as areas outside a surface read.
    const QRect inside = area.translated(-picture.offset());
    QImage cut = picture.copy(inside);
    if (cut.isNull())
        return cut;
    if (cut.hasAlphaChannel() && !picture.rect().contains(inside)) {
        // Zero bytes would be transparent there: outside the picture is opaque black.
        QImage opaque(cut.size(), cut.format());
        opaque.fill(Qt::black);
        QPainter painter(&opaque);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect part = picture.rect().intersected(inside);
        // Only the part that overlaps the picture is drawn, and Source mode copies its pixels,
        // alpha included, instead of blending them over the black.
        painter.drawImage(part.topLeft() - inside.topLeft(), picture, part);
        painter.end();
        cut = opaque;
    }
    // The cut keeps its window position as its offset, and stores the source name under
    // CutSourceKey for CutSourceName to read back.
    cut.setOffset(area.topLeft());
    if (!name.isEmpty())
        cut.setText(QLatin1String(CutSourceKey), name);
    return cut;
}

QString CutSourceName(const QImage& image)
{
    return image.isNull() ? QString() : image.text(QLatin1String(CutSourceKey));
}

std::optional<QImage> LoadStateSurface(const QString& path, QSize clientSize)
{
    // A missing or unreadable picture is null here and still yields an all-black surface below;
    // only a failed allocation gives nullopt.
    QImage picture = CompactSkinPicture(ReadSkinPicture(path));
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
    // Only a picture that can serve as a surface unchanged is taken: it must be in the surface
    // format and exactly the client size.
    if (picture.format() != SurfaceFormat || picture.size() != clientSize)
        return;
    const qsizetype index = m_names.indexOf(fileName);
    // Once loaded, only in place of a surface dropped since.
    if (m_loaded && (index < 0 || !m_surfaces.at(index).isNull() || m_size != clientSize))
        return;
    // Before loading, an adopted picture replaces or adds the entry, and load then keeps it
    // instead of decoding the file.
    if (index >= 0) {
        m_surfaces[index] = picture;
        return;
    }
    m_names.append(fileName);
    m_surfaces.append(picture);
}

bool SkinSurfaces::load(const QString& skinFolder, const QStringList& fileNames, QSize clientSize)
{
    if (m_loaded)
        return true;
    // Works on copies, so a failed surface leaves the lists as they were: load is all or nothing,
    // and a later call tries again.
    QStringList names = m_names;
    QList<QImage> surfaces = m_surfaces;
    for (const QString& name : fileNames) {
        const qsizetype index = names.indexOf(name);
        if (index >= 0 && !surfaces.at(index).isNull())
            continue;
        std::optional<QImage> surface =
            LoadStateSurface(skinFolder + QLatin1Char('/') + name, clientSize);
        if (!surface)
            return false;
        if (index >= 0) {
            surfaces[index] = std::move(*surface);
        } else {
            names.append(name);
            surfaces.append(std::move(*surface));
        }
    }
    m_names = std::move(names);
    m_surfaces = std::move(surfaces);
    m_folder = skinFolder;
    m_size = clientSize;
    m_loaded = true;
    return true;
}

void SkinSurfaces::prepareReleased(const QString& skinFolder, const QStringList& fileNames,
                                   QSize clientSize)
{
    // Registers the names with empty slots and no decoding, then releases at once; after
    // reacquire, surface decodes each one on first use.
    if (m_loaded || m_released)
        return;
    for (const QString& name : fileNames) {
        if (!m_names.contains(name)) {
            m_names.append(name);
            m_surfaces.append(QImage());
        }
    }
    m_folder = skinFolder;
    m_size = clientSize;
    m_loaded = true;
    release();
}

void SkinSurfaces::release()
{
    if (m_released)
        return;
    m_placeholders.clear();
    // Placeholders share the surfaces' indexes, so a name's index in m_names works on either list.
    for (QImage& surface : m_surfaces) {
        surface = QImage();
        m_placeholders.append(QImage(1, 1, SurfaceFormat));
        m_placeholders.back().fill(Qt::black);
    }
    // Every slot is now empty, so a later load decodes every listed file again.
    m_loaded = false;
    m_released = true;
}

void SkinSurfaces::reacquire()
{
    m_released = false;
    m_placeholders.clear();
}

QString SkinSurfaces::placeholderName(const QImage& image) const
{
    if (!m_released || image.isNull())
        return QString();
    for (qsizetype i = 0; i < m_placeholders.size(); ++i)
        if (m_placeholders.at(i).cacheKey() == image.cacheKey())
            return m_names.at(i);
    return QString();
}

QImage SkinSurfaces::surface(const QString& fileName) const
{
    const qsizetype index = m_names.indexOf(fileName);
    if (index < 0)
        return QImage();
    if (m_released)
        return m_placeholders.at(index);
    // The method is const but fills the slot in place, so the next call gets the decoded picture
    // without reading the file again.
    QImage& surface = m_surfaces[index];
    // An empty folder means the surfaces were only adopted, never loaded, so there is nothing to
    // decode from.
    if (surface.isNull() && !m_folder.isEmpty()) {
        if (std::optional<QImage> again =
                LoadStateSurface(m_folder + QLatin1Char('/') + fileName, m_size)) {
            surface = std::move(*again);
            // The hook hears each decode made on demand; a failed decode skips it and returns the
            // empty slot.
            if (m_decodedHook)
                m_decodedHook();
        }
    }
    return surface;
}

QString SkinSurfaces::nameOf(const QImage& image) const
{
    if (m_released || image.isNull())
        return QString();
    for (qsizetype i = 0; i < m_surfaces.size(); ++i)
        if (!m_surfaces.at(i).isNull() && m_surfaces.at(i).cacheKey() == image.cacheKey())
            return m_names.at(i);
    return QString();
}

void SkinSurfaces::dropDecoded()
{
    // Nothing is dropped while released, or when no folder could give the pictures back.
    if (m_released || m_folder.isEmpty())
        return;
    for (QImage& surface : m_surfaces)
        surface = QImage();
}

QImage SkinSurfaces::held(const QString& fileName) const
{
    const qsizetype index = m_names.indexOf(fileName);
    // Unlike surface, this never decodes: an empty image means the name is unknown, dropped or
    // released.
    return index < 0 || m_released ? QImage() : m_surfaces.at(index);
}

} // namespace hx1::ui
