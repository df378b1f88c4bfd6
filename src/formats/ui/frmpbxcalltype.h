#pragma once
// The call-type editor: a grid over the format's call types (record-id text, call type, charged,
// memo). It works on the format object's list in place and stores the list in pbx.xml and the
// current-format key only through "存盘退出".
#include "formats/ui/pbxtabledialog.h"

class QComboBox;

namespace wdorn {

class TfrmPbxCallType : public PbxTableDialog {
    Q_OBJECT
public:
    TfrmPbxCallType(QWidget *owner, ThdgsBase *format);

    // The call-type combo over a cell of column 2 (null until first used).
    QComboBox *CallTypeCombo() const { return m_combo; }

protected:
    int RowCount() const override;
    QString CellText(int row, int column) const override;
    void NewRow() override;
    void DeleteRow(int row) override;
    void SaveAndClose() override;
    QString NumberText(int row, bool current) const override;
    bool CellEditable(int column) const override;
    QPixmap CellImage(int row, int column) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void CellEdited(int row, int column, const QString &text) override;

private:
    void cellSelected(int row, int column);
    QComboBox *m_combo = nullptr;
};

// Shows the dialog for the format modally; true when it closed with "存盘退出".
bool ExecCallTypeDialog(QWidget *owner, ThdgsBase *format);

} // namespace wdorn
