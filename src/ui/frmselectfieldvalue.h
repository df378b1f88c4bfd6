#pragma once
// The look-up picker: a small borderless pop-up grid that lists the rows of a table sorted by the
// wanted field, starts on the cell's current value, searches as the operator types, and returns the
// chosen row's value.
#include "db/dataset.h"

#include <QDialog>
#include <QPoint>
#include <QVariant>

class QComboBox;
class QLineEdit;

namespace wdorn {

class TDBGridEh;
class TGradientPanel;
class TVlSpeedButton;

struct TvlSelField {
    QString FieldName;  // the field picked (and the sort field)
    QString Caption;    // its display label in the search combo
    QVariant Value;     // in: the current value; out: the chosen value
};

class TfrmSelectFieldValue : public QDialog {
    Q_OBJECT
public:
    // table and field come from the caller's fixed lists (never typed text). Raises "<field> not
    // exist!" when the table has no such field.
    TfrmSelectFieldValue(QWidget *owner, TDataSet::Handler afterOpen, const QString &srcTblName, TvlSelField *selField);
    ~TfrmSelectFieldValue() override;

    void EditFindChange();
    void spbtnOkClick();
    void spbtnCancelClick();

    TDBGridEh *DBGridEh = nullptr;
    TGradientPanel *PanelTop = nullptr;
    QComboBox *ComboBoxField = nullptr;
    QLineEdit *EditFind = nullptr;
    TVlSpeedButton *spbtnOk = nullptr;
    TVlSpeedButton *spbtnCancel = nullptr;
    TDataSet *AdoQuery = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TvlSelField *m_selField;
    TDataSource *m_source = nullptr;
    QPoint m_dragOffset;
};

extern TfrmSelectFieldValue *frmSelectFieldValue;

// Opens the picker modally at screenPos (kept inside the work area); true when the operator
// confirmed a row, whose value is then in result.Value. An empty table name raises
// "Please select srcTblName.".
bool SelectFieldValue(QWidget *owner, TvlSelField &result, const QString &srcTblName, QPoint screenPos,
                      TDataSet::Handler afterOpen = {});

} // namespace wdorn
