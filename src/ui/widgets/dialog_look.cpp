/*
 * Holds the style sheets and font the skinned dialogs share, and lets a dialog's surfaces take its
 * already decoded background instead of decoding that picture a second time.
 */
#include "ui/widgets/dialog_look.h"

#include "ui/widgets/hidden_faces.h"

namespace hx1::ui {

const char* const DarkFieldsStyle = R"(
QComboBox, QLineEdit {
    background: #121418; color: #e4e8f0; border: 1px solid #393f4b; border-radius: 5px;
    padding: 0 8px; selection-background-color: #126e96; selection-color: #ffffff;
}
QComboBox:hover, QLineEdit:hover { border-color: #22b8f0; }
QComboBox:disabled, QLineEdit:disabled { color: #5a6070; border-color: #2b303a; }
QComboBox QAbstractItemView { background: #1b1e25; color: #e4e8f0; border: 1px solid #393f4b;
    selection-background-color: #126e96; outline: 0; }
)";

QString DarkListStyle(const char* textColour)
{
    return QStringLiteral(R"(
QTreeWidget { background: #121418; color: %1; border: 1px solid #393f4b;
    border-radius: 5px; outline: 0; }
QTreeWidget::item:selected { background: #126e96; color: #ffffff; }
QHeaderView::section { background: #1b1e25; color: #e4e8f0; border: none;
    border-right: 1px solid #2b303a; border-bottom: 1px solid #393f4b; padding: 2px 6px; }
QScrollBar:vertical { background: #121418; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #393f4b; border-radius: 4px; min-height: 20px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
)")
        .arg(QLatin1String(textColour));
}

QString DarkCheckStyle(const char* selector)
{
    // QString::arg fills every %1, so the selector prefixes both indicator rules.
    return QStringLiteral(R"(
%1::indicator { width: 13px; height: 13px; border: 1px solid #5a6070;
    border-radius: 3px; background: #1b1e25; }
%1::indicator:checked { border-color: #22b8f0; background: #22b8f0; }
)")
        .arg(QLatin1String(selector));
}

QFont DialogFont(int pixelSize, bool bold)
{
    QFont font;
    // Families are tried in order, so DejaVu Sans applies only where the first is missing.
    font.setFamilies({QStringLiteral("Arial Unicode MS"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void AdoptWindowBackground(const CBaseDialog& dialog, SkinSurfaces& surfaces, const QString& normal)
{
    // Only a layout whose main picture is `normal` has that picture as background; any other name
    // leaves load to decode the file.
    if (QString::fromStdString(ReadSkinScreen(dialog.layout()).main) == normal)
        surfaces.adopt(normal, dialog.background(), dialog.size());
}

void RestoreDialogSurfaces(CBaseDialog& dialog, SkinSurfaces& surfaces, const QString& normal)
{
    if (!surfaces.isReleased())
        return;
    // Adopting must come before RestoreWindowSurfaces: adopt works only while the surfaces are
    // released, and that call reacquires them.
    AdoptWindowBackground(dialog, surfaces, normal);
    RestoreWindowSurfaces(dialog, surfaces);
}

} // namespace hx1::ui
