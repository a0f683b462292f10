// Drawing of the default skin: window chrome, control faces per state, bitmap pictures, icons.
#pragma once

#include "layout.h"

#include <QImage>
#include <QPainter>

namespace skingen {

enum class Face { Normal, Over, Down, Disable };

namespace palette {
inline const QColor Window(0x16, 0x18, 0x1d);
inline const QColor WindowLow(0x10, 0x12, 0x16);
inline const QColor Header(0x0e, 0x10, 0x14);
inline const QColor Plate(0x12, 0x14, 0x18);
inline const QColor PlateEdge(0x2c, 0x31, 0x3b);
inline const QColor Panel(0x1b, 0x1e, 0x25);
inline const QColor PanelEdge(0x2b, 0x30, 0x3a);
inline const QColor Accent(0x22, 0xb8, 0xf0);
inline const QColor AccentDeep(0x12, 0x6e, 0x96);
inline const QColor Text(0xe4, 0xe8, 0xf0);
inline const QColor TextDim(0x8a, 0x93, 0xa3);
inline const QColor Danger(0xe0, 0x46, 0x4e);
} // namespace palette

/// Font of the skin: DejaVu Sans (condensed when asked) where installed, else the default.
QFont skinFont(int pixelSize, bool bold = false, bool condensed = false);

/// Window background of the main window: chrome, plate, panel card; same in every state image.
void paintMainChrome(QPainter& p, const MainLayout& m);

/// Face of one skinned control in one state, drawn into `r` (already moved to the source area).
void paintFace(QPainter& p, const Control& c, QRect r, Face face);

/// Arrow picture of the arrow image.
void paintArrowSprite(QPainter& p, const Sprite& s);

/// Face of the flip indicator in the arrow image (the D keys are active).
void paintFlipFlipped(QPainter& p, QRect r);

/// A named bitmap picture of the lighting panel ("dengup.bmp", "3.bmp", ...) at `size`.
QImage paintPicture(const QString& name, QSize size);

/// Tray icon for the icon resource id 128 (no keyboard), 141 (keyboard) or 142 (busy).
QImage paintTrayIcon(int id, int size);

/// The program's icon for the desktop's menus (a keyboard on a dark tile), drawn into the square
/// (0, 0, size, size) of `p`; the same drawing gives every PNG size and the SVG.
void paintAppIcon(QPainter& p, double size);

/// Window shape: black inside, white outside a rounded rectangle.
QImage paintMask(QSize size, int radius);

/// Generic dialog chrome (title bar, body) for the smaller skinned windows.
void paintDialogChrome(QPainter& p, QSize size, const QString& title);

} // namespace skingen
