// BCMenu: the popup menu of the tray icon and of menu buttons: items with command ids, check
// marks and separators, addressed by command id or by position (separators count as positions).
// A chosen item is reported as commandChosen(id).
#pragma once

#include <QAction>
#include <QMenu>
#include <QString>

namespace hx1::ui {

class BCMenu : public QMenu {
    Q_OBJECT
public:
    explicit BCMenu(QWidget* parent = nullptr);

    /// Appends an item; returns its action. Every item can carry a check mark.
    QAction* appendItem(int commandId, const QString& text, bool checked = false,
                        bool enabled = true);
    void appendSeparator();
    /// Inserts before `position` (past the end appends).
    QAction* insertItem(int position, int commandId, const QString& text);

    int itemCount() const;
    /// Command id at `position`; -1 for a separator or a position out of range.
    int commandAt(int position) const;
    /// Position of the first item with `commandId`, or -1.
    int positionOf(int commandId) const;

    QAction* itemByCommand(int commandId) const;
    QAction* itemAt(int position) const;

    /// Each returns false when no such item exists.
    bool checkItem(int commandId, bool checked);
    bool checkItemAt(int position, bool checked);
    bool isItemChecked(int commandId) const;
    bool enableItem(int commandId, bool enabled);
    bool setItemText(int commandId, const QString& text);
    bool removeItem(int commandId);
    bool removeItemAt(int position);
    void removeAll();

    /// Shows the menu at `globalPos` and waits; returns the chosen command id, 0 for none.
    int track(const QPoint& globalPos);

signals:
    void commandChosen(int commandId);
};

} // namespace hx1::ui
