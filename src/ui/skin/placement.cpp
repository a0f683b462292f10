/*
 * Sets a plain widget's geometry from a layout file: PlaceControl takes the key's whole rectangle,
 * while MoveControl takes only its top-left corner and then repaints.
 */
#include "ui/skin/placement.h"

namespace hx1::ui {

void PlaceControl(QWidget& control, const IniFile& layout, std::string_view section,
                  std::string_view key)
{
    control.setGeometry(ToQRect(PlaceControlLayout(layout, section, key)));
}

void MoveControl(QWidget& control, const IniFile& layout, std::string_view section,
                 std::string_view key)
{
    const SkinPoint at = MoveControlLayout(layout, section, key);
    control.move(at.x, at.y);
    control.update();
}

} // namespace hx1::ui
