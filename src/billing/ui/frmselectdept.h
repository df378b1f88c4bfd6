#pragma once
// The department picker: a list editor of the departments from which the caller takes one, opened
// next to the control where the department is entered.
#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QPushButton;

namespace wdorn {

class TDBGridEh;
class TDataSource;

class TfrmSelectDept : public QDialog {
    Q_OBJECT
public:
    // deptName: the department shown first; receives the chosen one when the picker ends with OK.
    TfrmSelectDept(QWidget *owner, QString *deptName);
    ~TfrmSelectDept() override;

    void BtnSelectClick();
    void BtnSoftClientClick();
    void BtnNewClick();
    void BtnDeleteClick();
    void BtnCloseClick();
    void BtnApplyClick();
    void BtnCancelClick();
    void DeptSourceStateChange(TDataSource *source);

    TDBGridEh *DBGridEhDept = nullptr;
    QPushButton *BtnSelect = nullptr;
    QPushButton *BtnSoftClient = nullptr;
    QPushButton *BtnNew = nullptr;
    QPushButton *BtnDelete = nullptr;
    QPushButton *BtnClose = nullptr;
    QPushButton *BtnApply = nullptr;
    QPushButton *BtnCancel = nullptr;
    QLabel *StatusPanel0 = nullptr;  // "记录数"
    QLabel *StatusPanel1 = nullptr;  // the record count

    // Ends the picker. The close step posts a pending edit first; when the post is refused the
    // message is shown and the picker stays open.
    void done(int result) override;

private:
    bool FormClose();
    void run(void (TfrmSelectDept::*step)());

    QString *m_deptName;
    std::function<void(TDataSource *)> m_savedStateChange;
    bool m_closed = false;
};

// The open picker while SelectDeptAt runs, else null.
extern TfrmSelectDept *frmSelectDept;

// Opens the picker modally with its top-left corner at screenPos (kept inside the work area);
// true when the operator chose a department, which is then in deptName.
bool SelectDeptAt(QWidget *owner, QString &deptName, QPoint screenPos);

} // namespace wdorn
