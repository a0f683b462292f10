// The look the skinned dialogs share: their plain Qt controls in the skin's dark colours, their
// font, and the window picture their buttons' faces are cut from.
#pragma once

#include <QFont>
#include <QString>

#include "ui/skin/base_dialog.h"
#include "ui/skin/skin_surfaces.h"

namespace hx1::ui {

/// Line edits and combo boxes, with the combo boxes' drop-down lists.
extern const char* const DarkFieldsStyle;
/// A list (QTreeWidget) whose text is `textColour`: its frame, selected rows, header and
/// vertical scroll bar. Its rows' own rule is the dialog's.
QString DarkListStyle(const char* textColour);
/// Square check marks for the indicators of `selector` ("QTreeWidget", "QCheckBox").
QString DarkCheckStyle(const char* selector);

/// The font of the dialogs' texts: Arial Unicode MS where installed, else DejaVu Sans.
QFont DialogFont(int pixelSize, bool bold = false);

/// When the dialog's layout names `normal` as its window picture, that picture is decoded
/// already as the dialog's background: `surfaces` takes it instead of decoding it again.
void AdoptWindowBackground(const CBaseDialog& dialog, SkinSurfaces& surfaces,
                           const QString& normal);
/// Shows the dialog's faces again after they were released while it was hidden (does nothing
/// otherwise), the window picture taken from the background.
void RestoreDialogSurfaces(CBaseDialog& dialog, SkinSurfaces& surfaces, const QString& normal);

} // namespace hx1::ui
