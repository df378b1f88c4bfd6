#pragma once
// The call-right editor: a grid over the format's call rights (level and description). It works on
// the format object's list in place and stores the list in pbx.xml and the current-format key only
// through "存盘退出", which refuses a row without description.
#include "formats/ui/pbxtabledialog.h"

namespace wdorn {

class TfrmPBXCallRight : public PbxTableDialog {
    Q_OBJECT
public:
    TfrmPBXCallRight(QWidget *owner, ThdgsBase *format);

protected:
    int RowCount() const override;
    QString CellText(int row, int column) const override;
    void NewRow() override;
    void DeleteRow(int row) override;
    void SaveAndClose() override;
    QString NumberText(int row, bool current) const override;
    bool CellEditable(int column) const override;
    void CellEdited(int row, int column, const QString &text) override;
};

// Shows the dialog for the format modally; the modal result (1 for "存盘退出").
int ExecCallRightDialog(QWidget *owner, ThdgsBase *format);

} // namespace wdorn
