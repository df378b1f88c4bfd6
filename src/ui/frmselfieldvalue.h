#pragma once
// The batch field-set dialog: the operator picks or types one value for a column; the calling form
// then copies it to every selected row of its grid.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace wdorn {

class TDataSource;
class TDBGridEh;
class TField;

class TfrmSelFieldValue : public QDialog {
    Q_OBJECT
public:
    TfrmSelFieldValue(QWidget *owner, TField *field, TDataSource *source);

    void btnOkClick();
    void btnCancelClick();

    QLabel *lblFieldCaption = nullptr;
    QComboBox *DBComboBox = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    // The text of the last input warning shown at the combo box (empty when none).
    QString LastHint;

private:
    void fillList();
    void writeField();  // the combo box's value into the field of the current record
    TField *m_field;
    TDataSource *m_source;
    bool m_indexValue = false;  // the field holds the item's position (tax kinds)
};

// Opens the dialog below the field's cell in the grid's current row; true unless it ended with
// Cancel. The field's value of the current record is then the one to copy to the selected rows.
bool BatchSetFieldValue(QWidget *owner, TDBGridEh *grid, TField *field);

} // namespace wdorn
