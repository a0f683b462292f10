#include "ui/skin/base_dialog.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <optional>

#include "skin/mask_region.h"
#include "skin/picture_size.h"
#include "ui/skin/skin_surfaces.h"

namespace hx1::ui {

QRegion MaskRegion(const QImage& mask)
{
    const QImage pixels = mask.convertToFormat(QImage::Format_RGB32);
    // Merged rows keep the region small: every repaint of a control is clipped by it.
    const std::vector<SkinRect> runs =
        MergeRowRuns(MaskRuns(pixels.width(), pixels.height(), [&pixels](int x, int y) {
            return uint32_t(pixels.pixel(x, y)) & 0xFFFFFFu;
        }));
    QRegion region;
    ForEachMaskBatch(runs, [&region](const SkinRect* first, size_t count) {
        QList<QRect> rects;
        rects.reserve(qsizetype(count));
        for (size_t i = 0; i < count; ++i)
            rects.append(QRect(first[i].x, first[i].y, first[i].width, first[i].height));
        QRegion batch;
        batch.setRects(rects.constData(), int(rects.size()));
        region = region.united(batch);
    });
    return region;
}

CBaseDialog::CBaseDialog(const QString& layoutPath, const QString& skinFolder, QWidget* parent)
    : QDialog(parent), m_layoutPath(layoutPath), m_skinFolder(skinFolder),
      m_layout(layoutPath.toStdString())
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    // The background picture covers the whole window; nothing else is painted beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

CBaseDialog::~CBaseDialog() = default;

QString CBaseDialog::skinPath(const QString& fileName) const
{
    return m_skinFolder + QLatin1Char('/') + fileName;
}

SkinStatus CBaseDialog::applySkin(BackgroundUse use)
{
    m_initialising = true;
    const SkinScreen screen = ReadSkinScreen(m_layout);
    const QString backgroundPath = skinPath(QString::fromStdString(screen.main));
    std::optional<SkinSize> declared;
    if (use == BackgroundUse::SizeOnly && !screen.main.empty())
        declared = JpegFileSize(backgroundPath.toStdString());
    QImage background = declared ? QImage() : ReadSkinPicture(backgroundPath);
    QImage mask = ReadSkinPicture(skinPath(QString::fromStdString(screen.mask)));
    if (screen.main.empty() || (!declared && background.isNull()) || mask.isNull()) {
        m_initialising = false;
        return SkinStatus::PictureMissing;
    }
    // Kept in the surfaces' compact format, so that a window can use it as its normal state
    // surface instead of decoding the same picture again.
    const QImage compact = CompactSkinPicture(background);
    m_background = compact.isNull() ? std::move(background) : compact;

    const SkinSize size =
        declared ? WindowSizeFromBackground(declared->width, declared->height)
                 : WindowSizeFromBackground(m_background.width(), m_background.height());
    setFixedSize(size.width, size.height);
    // The outline is all the window keeps of the mask picture.
    m_region = MaskRegion(mask);
    // An empty region would remove the mask and show the whole window; a mask that keeps no
    // pixel shows nothing, so it becomes one pixel outside the window.
    setMask(m_region.isEmpty() ? QRegion(-1, -1, 1, 1) : m_region);
    update();
    m_initialising = false;
    return SkinStatus::Ok;
}

bool CBaseDialog::reloadBackground()
{
    if (!m_background.isNull())
        return true;
    const SkinScreen screen = ReadSkinScreen(m_layout);
    m_background =
        CompactSkinPicture(ReadSkinPicture(skinPath(QString::fromStdString(screen.main))));
    return !m_background.isNull();
}

void CBaseDialog::releasePictures()
{
    m_background = QImage();
}

void CBaseDialog::accept()
{
    releasePictures();
    QDialog::accept();
}

void CBaseDialog::reject()
{
    releasePictures();
    QDialog::reject();
}

void CBaseDialog::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_background.isNull() && m_backgroundOnDemand && reloadBackground())
        backgroundDecoded();
    // Rectangle by rectangle: a clip of many rectangles would make the painter convert the
    // whole background picture for every repaint of a few keys.
    if (m_background.isNull()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    for (const QRect& r : event->region()) {
        painter.setClipRect(r);
        painter.drawImage(r.topLeft(), m_background, r);
    }
}

void CBaseDialog::mousePressEvent(QMouseEvent* event)
{
    // Controls take their own presses; a press that reaches the dialog is on its surface.
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    // The compositor moves the window where it can (Wayland allows nothing else); elsewhere
    // the window follows the mouse itself.
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CBaseDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CBaseDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        update();
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

} // namespace hx1::ui
