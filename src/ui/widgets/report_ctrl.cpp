/*
 * Wraps a flat QTreeWidget as a row-and-column report list whose rows are top-level items
 * addressed by index. Check changes from the user (through itemChanged) and from code (through
 * setItemState) both go through applyCheck. applyCheck stores the last reported state under
 * KnownCheckRole, reports the change to the callback and to itemChecked, and in single-check mode
 * unchecks the other rows. The m_updating flag marks changes the control makes itself, so
 * onItemChanged ignores them. In-place editing opens one combo box over the combo column, and
 * endEdit writes its text back into the cell and emits itemEdited.
 */
#include "ui/widgets/report_ctrl.h"

#include <QHeaderView>

namespace hx1::ui {

CReportCtrl::CReportCtrl(QWidget* parent) : QTreeWidget(parent)
{
    // Sets up a flat, single-selection list of whole rows, and routes itemChanged to onItemChanged
    // so check-box clicks can be caught.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    connect(this, &QTreeWidget::itemChanged, this, &CReportCtrl::onItemChanged);
}

void CReportCtrl::setColumns(const QStringList& headers, const QList<int>& widths)
{
    setColumnCount(int(headers.size()));
    setHeaderLabels(headers);
    // Widths past the header count are ignored. For example, three headers with widths {120, 0}
    // set column 0 to 120 and leave columns 1 and 2 at their current width.
    for (int i = 0; i < widths.size() && i < headers.size(); ++i)
        if (widths.at(i) > 0)
            setColumnWidth(i, widths.at(i));
}

int CReportCtrl::insertItem(int row, const QStringList& texts)
{
    // A row of -5 lands at 0 and a row past the end is appended; the index returned is the one
    // actually used.
    const int at = qBound(0, row, itemCount());
    auto* item = new QTreeWidgetItem(texts);
    // The previous flag is saved and restored so a call nested in another update does not clear
    // it; setting the check box here must not reach onItemChanged as a user check.
    const bool wasUpdating = m_updating;
    m_updating = true;
    if (m_checkboxes) {
        item->setCheckState(0, Qt::Unchecked);
        // The known state starts false to match the unchecked box, so the first user click differs
        // from it and is reported.
        item->setData(0, KnownCheckRole, false);
    }
    insertTopLevelItem(at, item);
    m_updating = wasUpdating;
    return at;
}

bool CReportCtrl::deleteItem(int row)
{
    if (row < 0 || row >= itemCount())
        return false;
    // An editor open on the row being removed is closed without committing.
    if (m_editRow == row)
        endEdit(false);
    delete takeTopLevelItem(row);
    return true;
}

void CReportCtrl::deleteAllItems()
{
    // The open editor is closed without committing before clear() removes its row.
    endEdit(false);
    clear();
}

QString CReportCtrl::itemText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

bool CReportCtrl::setItemText(int row, int column, const QString& text)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount())
        return false;
    const bool wasUpdating = m_updating;
    m_updating = true;
    item->setText(column, text);
    m_updating = wasUpdating;
    return true;
}

void CReportCtrl::setCheckboxes(bool on)
{
    m_checkboxes = on;
    // Every row's known state goes back to false; turning boxes off removes the check-state data,
    // so no box is drawn.
    m_updating = true;
    for (int i = 0; i < itemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        item->setData(0, KnownCheckRole, false);
        if (on)
            item->setCheckState(0, Qt::Unchecked);
        else
            item->setData(0, Qt::CheckStateRole, QVariant());
    }
    m_updating = false;
}

void CReportCtrl::setSingleCheck(bool on)
{
    m_singleCheck = on;
}

bool CReportCtrl::setItemState(int row, unsigned value, unsigned mask)
{
    // -1 applies the same value and mask to each row in turn, and returns true even on an empty
    // list.
    if (row == -1) {
        for (int i = 0; i < itemCount(); ++i)
            setItemState(i, value, mask);
        return true;
    }
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return false;
    // Only bits present in mask are touched. For example, value 0 with mask StateSelected
    // deselects the row and leaves its focus and check alone.
    if (mask & StateSelected)
        item->setSelected(value & StateSelected);
    if (mask & StateFocused) {
        // NoUpdate moves the current item without changing the selection, so the focus bit stays
        // independent of the selected bit.
        if (value & StateFocused)
            setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        else if (currentItem() == item)
            setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
    // The checked bit is ignored while the list has no check boxes.
    if ((mask & StateChecked) && m_checkboxes)
        applyCheck(item, value & StateChecked);
    return true;
}

unsigned CReportCtrl::itemState(int row, unsigned mask) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return 0;
    unsigned state = 0;
    if (item->isSelected())
        state |= StateSelected;
    if (m_checkboxes && item->checkState(0) == Qt::Checked)
        state |= StateChecked;
    if (currentItem() == item)
        state |= StateFocused;
    // The mask is applied last, so itemState(row, StateChecked) is either 0 or StateChecked.
    return state & mask;
}

int CReportCtrl::findFirstItem(unsigned state, int after) const
{
    // A negative after starts at row 0. A row must have every bit of state: with state
    // StateSelected|StateChecked, a row that is only selected yields StateSelected, which differs,
    // so it is skipped.
    for (int i = qMax(0, after + 1); i < itemCount(); ++i)
        if (itemState(i, state) == state)
            return i;
    return -1;
}

void CReportCtrl::onItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_updating || column != 0 || !m_checkboxes)
        return;
    // itemChanged also reports text edits; only a change of the check box counts.
    const bool checked = item->checkState(0) == Qt::Checked;
    // A text edit leaves the box equal to the known state and stops here; only a real change of
    // the box goes on to applyCheck.
    if (checked != item->data(0, KnownCheckRole).toBool())
        applyCheck(item, checked);
}

void CReportCtrl::applyCheck(QTreeWidgetItem* item, bool checked)
{
    // previous is read before the known state is overwritten, so only a real change is reported.
    const bool previous = item->data(0, KnownCheckRole).toBool();
    const bool wasUpdating = m_updating;
    m_updating = true;
    // The guard keeps this setCheckState from coming back through onItemChanged.
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    item->setData(0, KnownCheckRole, checked);
    m_updating = wasUpdating;
    if (previous != checked)
        notifyCheck(indexOfTopLevelItem(item), checked);
    // The newly checked row has already been reported, so it comes before the rows the loop below
    // unchecks.
    if (!checked || !m_singleCheck)
        return;
    // Each other checked row is unchecked through applyCheck itself, so it is reported too; that
    // call passes false and returns before reaching this loop again.
    for (int i = 0; i < itemCount(); ++i) {
        QTreeWidgetItem* other = topLevelItem(i);
        if (other != item && other->data(0, KnownCheckRole).toBool())
            applyCheck(other, false);
    }
}

void CReportCtrl::notifyCheck(int row, bool checked)
{
    // When a callback is set, it runs before the signal is emitted.
    if (m_checkCallback)
        m_checkCallback(row, checked);
    emit itemChecked(row, checked);
}

void CReportCtrl::setComboColumn(int column, const QStringList& options)
{
    m_comboColumn = column;
    m_comboOptions = options;
}

CComboBox4ListCtrl* CReportCtrl::editItem(int row)
{
    QTreeWidgetItem* item = topLevelItem(row);
    // Nothing opens without a valid row and a combo column inside the current column count.
    if (!item || m_comboColumn < 0 || m_comboColumn >= columnCount())
        return nullptr;
    // Any editor already open is discarded first, so at most one exists.
    endEdit(false);
    m_editor = new CComboBox4ListCtrl(viewport());
    m_editor->addItems(m_comboOptions);
    // The cell's text selects the matching option; text not among the options leaves the combo box
    // on its own current entry.
    const int current = int(m_comboOptions.indexOf(item->text(m_comboColumn)));
    if (current >= 0)
        m_editor->setCurrentIndex(current);
    m_editRow = row;
    m_editor->setGeometry(visualRect(indexFromItem(item, m_comboColumn)));
    m_editor->show();
    // Picking an entry commits at once; re-picking the same text changes nothing, because endEdit
    // compares the texts.
    connect(m_editor, &QComboBox::activated, this, [this](int) { endEdit(true); });
    m_editor->setFocus();
    return m_editor;
}

void CReportCtrl::endEdit(bool commit)
{
    if (!m_editor)
        return;
    // The members are cleared first, so a nested endEdit, or a deleteItem reached through
    // itemEdited, finds no open editor.
    CComboBox4ListCtrl* editor = m_editor;
    const int row = m_editRow;
    m_editor = nullptr;
    m_editRow = -1;
    QTreeWidgetItem* item = topLevelItem(row);
    const QString text = editor->currentText();
    // The editor may be ending itself from its own signal: delete it later.
    editor->hide();
    editor->deleteLater();
    // The cell is written, and itemEdited emitted, only when committing a different text;
    // setItemText's guard keeps the write from counting as a check change.
    if (item && commit && item->text(m_comboColumn) != text) {
        setItemText(row, m_comboColumn, text);
        emit itemEdited(row, m_comboColumn, text);
    }
}

} // namespace hx1::ui
