/*
 * Wraps QMenu so each item is a QAction carrying its command id in a dynamic property; separators
 * carry none and every lookup by id skips them. Positions are indexes into actions(), separators
 * included, and id lookups resolve to a position through positionOf, so with duplicate ids the
 * first wins. A choice reaches callers through commandChosen, and from track also as its return
 * value.
 */
#include "ui/widgets/bc_menu.h"

namespace hx1::ui {
namespace {
const char* const CommandProperty = "hx1CommandId";
}

BCMenu::BCMenu(QWidget* parent) : QMenu(parent)
{
    // A separator has no command property, which would read as id 0.
    connect(this, &QMenu::triggered, this, [this](QAction* action) {
        if (!action->isSeparator())
            emit commandChosen(action->property(CommandProperty).toInt());
    });
}

QAction* BCMenu::appendItem(int commandId, const QString& text, bool checked, bool enabled)
{
    QAction* action = insertItem(itemCount(), commandId, text);
    // Going through checkItemAt leaves an unchecked item not checkable, so it shows no box.
    checkItemAt(positionOf(commandId), checked);
    action->setEnabled(enabled);
    return action;
}

void BCMenu::appendSeparator()
{
    addSeparator();
}

QAction* BCMenu::insertItem(int position, int commandId, const QString& text)
{
    // Only a checked item carries a check mark; an unchecked one shows no empty box.
    auto* action = new QAction(text, this);
    action->setProperty(CommandProperty, commandId);
    // Past the end itemAt gives null, and insertAction with a null anchor appends: with 3 items,
    // position 3 or 7 both add a fourth item at the end.
    QAction* before = itemAt(position);
    insertAction(before, action);
    return action;
}

int BCMenu::itemCount() const
{
    return int(actions().size());
}

QAction* BCMenu::itemAt(int position) const
{
    const QList<QAction*> list = actions();
    return position >= 0 && position < list.size() ? list.at(position) : nullptr;
}

int BCMenu::commandAt(int position) const
{
    const QAction* action = itemAt(position);
    return action && !action->isSeparator() ? action->property(CommandProperty).toInt() : -1;
}

int BCMenu::positionOf(int commandId) const
{
    const QList<QAction*> list = actions();
    for (int i = 0; i < list.size(); ++i)
        if (!list.at(i)->isSeparator() &&
            list.at(i)->property(CommandProperty).toInt() == commandId)
            return i;
    return -1;
}

QAction* BCMenu::itemByCommand(int commandId) const
{
    return itemAt(positionOf(commandId));
}

bool BCMenu::checkItem(int commandId, bool checked)
{
    return checkItemAt(positionOf(commandId), checked);
}

bool BCMenu::checkItemAt(int position, bool checked)
{
    QAction* action = itemAt(position);
    if (!action || action->isSeparator())
        return false;
    // Clearing the check also turns checkability off, which the unchecked look described in
    // insertItem relies on.
    action->setCheckable(checked);
    action->setChecked(checked);
    return true;
}

bool BCMenu::isItemChecked(int commandId) const
{
    const QAction* action = itemByCommand(commandId);
    return action && action->isChecked();
}

bool BCMenu::enableItem(int commandId, bool enabled)
{
    QAction* action = itemByCommand(commandId);
    if (!action)
        return false;
    action->setEnabled(enabled);
    return true;
}

bool BCMenu::setItemText(int commandId, const QString& text)
{
    QAction* action = itemByCommand(commandId);
    if (!action)
        return false;
    action->setText(text);
    return true;
}

bool BCMenu::removeItem(int commandId)
{
    return removeItemAt(positionOf(commandId));
}

bool BCMenu::removeItemAt(int position)
{
    QAction* action = itemAt(position);
    if (!action)
        return false;
    removeAction(action);
    // Only actions this menu owns are deleted; one parented elsewhere is just detached and stays
    // its owner's to free.
    if (action->parent() == this)
        delete action;
    return true;
}

void BCMenu::removeAll()
{
    // Always position 0 because each removal shifts the rest down; a rising index would skip every
    // other item.
    while (itemCount() > 0)
        removeItemAt(0);
}

int BCMenu::track(const QPoint& globalPos)
{
    const QAction* chosen = exec(globalPos);
    // Null means the menu closed without a choice; that and a separator both give 0.
    return chosen && !chosen->isSeparator() ? chosen->property(CommandProperty).toInt() : 0;
}

} // namespace hx1::ui
