#pragma once
// The time-of-day picker: writes the chosen time as "hh:mm:ss" into a field it does not own.
#include <QDialog>

class QPushButton;
class QTimeEdit;

namespace wdorn {

class TField;

class TfrmSelTime : public QDialog {
    Q_OBJECT
public:
    TfrmSelTime(QWidget *owner, TField *field);
    ~TfrmSelTime() override;

    void btnOkClick();
    void btnCancelClick();

    QTimeEdit *DateTimePicker1 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    TField *m_field;
};

extern TfrmSelTime *frmSelTime;

} // namespace wdorn
