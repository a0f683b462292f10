// Placement of plain controls from a skin layout file: the Qt side of PlaceControl and
// MoveControl. Image buttons are skinned by SkinButton / PlaceWithSource (widgets/png_button.h).
#pragma once

#include <QRect>
#include <QWidget>

#include <string_view>

#include "shell/ini_file.h"
#include "skin/skin_layout.h"

namespace hx1::ui {

inline QRect ToQRect(const SkinRect& r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

/// Moves and sizes `control` to the rectangle of `key` (1,1,1,1 when missing or unreadable).
void PlaceControl(QWidget& control, const IniFile& layout, std::string_view section,
                  std::string_view key);

/// Moves `control` to the top-left corner of `key`'s rectangle, keeps its size, repaints.
void MoveControl(QWidget& control, const IniFile& layout, std::string_view section,
                 std::string_view key);

} // namespace hx1::ui
