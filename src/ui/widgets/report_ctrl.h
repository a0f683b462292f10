// CReportCtrl: the report-style list of the profile dialog and the macro editor. Rows and
// columns; item states addressed by flags; a check-box mode with optional single-check
// behaviour and a callback on every check change; finding the first item with a state; and
// in-place editing of one column with a combo box (CComboBox4ListCtrl).
#pragma once

#include <QComboBox>
#include <QStringList>
#include <QTreeWidget>

#include <functional>

namespace hx1::ui {

/// The in-place combo box editor of a report list cell.
class CComboBox4ListCtrl : public QComboBox {
    Q_OBJECT
public:
    explicit CComboBox4ListCtrl(QWidget* parent = nullptr) : QComboBox(parent) {}
};

class CReportCtrl : public QTreeWidget {
    Q_OBJECT
public:
    /// Item state flags (they combine).
    enum ItemState : unsigned {
        StateSelected = 0x1,
        StateChecked = 0x2,
        StateFocused = 0x4,
    };

    using CheckCallback = std::function<void(int row, bool checked)>;

    explicit CReportCtrl(QWidget* parent = nullptr);

    /// Replaces the columns; a width of 0 or less leaves that column's width alone.
    void setColumns(const QStringList& headers, const QList<int>& widths = {});
    int columnCountOf() const { return columnCount(); }

    /// Inserts a row at `row` (clamped to 0..itemCount) with `texts` in its columns; returns
    /// the row it landed at.
    int insertItem(int row, const QStringList& texts);
    int appendItem(const QStringList& texts) { return insertItem(itemCount(), texts); }
    bool deleteItem(int row);
    void deleteAllItems();
    int itemCount() const { return topLevelItemCount(); }
    QString itemText(int row, int column) const;
    bool setItemText(int row, int column, const QString& text);

    /// Check boxes on every row (column 0).
    void setCheckboxes(bool on);
    bool hasCheckboxes() const { return m_checkboxes; }
    /// At most one checked row: checking one unchecks the others.
    void setSingleCheck(bool on);
    bool isSingleCheck() const { return m_singleCheck; }

    /// Sets the bits of `mask` to those of `value` on `row` (-1: every row). Checking in
    /// single-check mode unchecks the others. Returns false for a row out of range.
    bool setItemState(int row, unsigned value, unsigned mask);
    unsigned itemState(int row, unsigned mask) const;
    /// First row after `after` (-1: from the top) having every bit of `state`, or -1.
    int findFirstItem(unsigned state, int after = -1) const;

    /// Called for every row whose check changes (by the user or by code), also for the rows a
    /// single-check unchecks; the newly checked row comes first. Also emitted as itemChecked.
    void setCheckCallback(CheckCallback callback) { m_checkCallback = std::move(callback); }

    /// Makes `column` editable in place with a combo box offering `options` (-1: none).
    void setComboColumn(int column, const QStringList& options);
    int comboColumn() const { return m_comboColumn; }
    /// Opens the combo box over (row, comboColumn()); returns it, or nullptr.
    CComboBox4ListCtrl* editItem(int row);
    /// The open in-place editor, if any.
    CComboBox4ListCtrl* activeEditor() const { return m_editor; }
    /// Ends in-place editing; with `commit` the chosen text goes into the cell.
    void endEdit(bool commit);

signals:
    void itemChecked(int row, bool checked);
    /// The in-place editor changed the cell (row, column) to `text`.
    void itemEdited(int row, int column, const QString& text);

private:
    // The check state last reported, to tell a check change from a text change.
    static constexpr int KnownCheckRole = Qt::UserRole + 0x4B;

    void onItemChanged(QTreeWidgetItem* item, int column);
    void applyCheck(QTreeWidgetItem* item, bool checked);
    void notifyCheck(int row, bool checked);

    bool m_checkboxes = false;
    bool m_singleCheck = false;
    bool m_updating = false;
    int m_comboColumn = -1;
    QStringList m_comboOptions;
    CComboBox4ListCtrl* m_editor = nullptr;
    int m_editRow = -1;
    CheckCallback m_checkCallback;
};

} // namespace hx1::ui
