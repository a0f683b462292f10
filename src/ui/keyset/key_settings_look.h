// The key settings dialog's look and layout names, shared by the file that builds its controls
// and the file that runs it.
#pragma once

#include <QColor>
#include <QLatin1String>
#include <QStandardPaths>
#include <QString>

#include <string>

#include "ui/widgets/dialog_look.h"

namespace hx1::ui::keyset_look {

inline constexpr const char* Section = "BUTTONINFO";
inline constexpr int ActionColumnWidth = 62;
inline constexpr const char* UnplacedProperty = "hx1Unplaced";

// Label and check-box text colour of the dialog.
inline const QColor LabelColour(0xe4, 0xe4, 0xe4);
inline const QColor RowColour(0xa8, 0xb0, 0xbe);

// Plain Qt controls in the dark look of the skin, with round radio buttons.
inline QString ControlStyle()
{
    return QLatin1String(DarkFieldsStyle) + DarkListStyle("#a8b0be") + QStringLiteral(R"(
QTreeWidget::item { height: 20px; }
QRadioButton { color: #e4e4e4; }
QRadioButton::indicator { width: 14px; height: 14px; border-radius: 8px;
    border: 2px solid #5a6070; background: #121418; }
QRadioButton::indicator:checked { border-color: #22b8f0;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                                stop:0 #22b8f0, stop:0.45 #22b8f0, stop:0.55 #121418); }
QToolTip { background: #1b1e25; color: #e4e8f0; border: 1px solid #393f4b; }
)");
}

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

inline bool OnScreenKeyboardAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("onboard")).isEmpty();
}

} // namespace hx1::ui::keyset_look
