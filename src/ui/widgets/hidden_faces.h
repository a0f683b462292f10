// While a window is hidden in the tray nothing of it is shown: its state surfaces (several
// pictures as large as the window) are dropped and decoded again when it shows. While it is
// shown, each button keeps only its own area of them.
#pragma once

#include <QWidget>

#include "ui/skin/skin_surfaces.h"
#include "ui/widgets/png_button.h"

namespace hx1::ui {

/// Releases `surfaces` and gives every image button inside `window` the placeholders of the
/// surfaces it showed. Does nothing when already released.
void ReleaseWindowSurfaces(QWidget& window, SkinSurfaces& surfaces);
/// Reacquires `surfaces` and gives every image button inside `window` the real surface for
/// each placeholder it holds (also those given to it while released). Does nothing unless
/// released.
void RestoreWindowSurfaces(QWidget& window, SkinSurfaces& surfaces);

/// While `window` is shown: every image button inside it keeps only its own area of each face
/// (CPngButton::cutFaces), then `surfaces` drops the whole pictures. A surface asked for later
/// is decoded again, and cut again at the next call.
void CutWindowFaces(QWidget& window, SkinSurfaces& surfaces);

/// Hands freed memory back to the system (the heap keeps it otherwise).
void ReturnFreeMemory();

} // namespace hx1::ui
