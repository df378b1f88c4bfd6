#pragma once
// The frame of the grid dialogs over a format's exchange tables (call types, call rights): the grid
// with its numbering column and current-row marker, and the buttons "新  增", "删  除", "存盘退出"
// and "取消退出".
#include <QDialog>
#include <QPixmap>
#include <QStringList>

#include <functional>

class QPushButton;
class QTableWidget;

namespace wdorn {

class ThdgsBase;

// The frame both dialogs share: the grid, the four buttons and the current-row marker.
class PbxTableDialog : public QDialog {
    Q_OBJECT
public:
    QTableWidget *StringGrid1 = nullptr;
    QPushButton *BtnNew = nullptr;
    QPushButton *BtnDelete = nullptr;
    QPushButton *BtnSave = nullptr;
    QPushButton *BtnCancel = nullptr;

    // The current row (0-based list index; -1 for none).
    int CurrentRow() const;
    void SetCurrentRow(int row);

protected:
    PbxTableDialog(QWidget *owner, ThdgsBase *format, const QString &caption, const QStringList &headers,
                   const QList<int> &widths);
    virtual int RowCount() const = 0;
    virtual QString CellText(int row, int column) const = 0;
    virtual void NewRow() = 0;
    virtual void DeleteRow(int row) = 0;
    virtual void SaveAndClose() = 0;
    virtual QString NumberText(int row, bool current) const = 0;
    virtual bool CellEditable(int column) const = 0;
    // An image drawn centred in place of the cell's text; null for a text cell.
    virtual QPixmap CellImage(int row, int column) const { Q_UNUSED(row); Q_UNUSED(column); return {}; }
    // Text typed into a cell; may raise (the text is then shown again as the value it left).
    virtual void CellEdited(int row, int column, const QString &text) = 0;
    // Redraws every row from the list (rows in messages and in the grid count from 1).
    void Refill();
    void Guarded(const std::function<void()> &command);

    ThdgsBase *m_format;

private:
    void deleteClick();

    bool m_filling = false;
};

} // namespace wdorn
