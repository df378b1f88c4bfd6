#pragma once
// The operator editor: lists the operators of table Users and adds, modifies and deletes them. It
// lives on the operators tab of the operators and rights dialog, which creates and owns it.
#include "db/dataset.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace wdorn {

class TDBGridEh;

class TfrmCzySet : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCzySet(QWidget *parent = nullptr);
    ~TfrmCzySet() override;

    // The operator data set the editor works on (its current row is the highlighted operator).
    TDataSet *Users() const { return m_users; }

    void FillGroups();
    void ShowCurrentOperator();
    void btnAddClick();
    void btnModifyClick();
    void btnDeleteClick();
    void btnSelDeptClick();
    void btnHelpClick();
    void btnCloseClick();

    TDBGridEh *DBGridUsers = nullptr;
    QLineEdit *EditName = nullptr;
    QLineEdit *EditDept = nullptr;
    QPushButton *btnSelDept = nullptr;
    QLineEdit *EditOperatorId = nullptr;
    QLineEdit *EditPassword = nullptr;
    QLineEdit *EditConfirm = nullptr;
    QComboBox *cbGroup = nullptr;
    QCheckBox *cbAdmin = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnModify = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void store(bool adding);
    void hint(QWidget *control, const QString &text, bool focus);

    TDataSet *m_users;
    TDataSet::Handler m_savedAfterScroll;
};

// The help topic of the operator editor and the rights dialog.
QString OperatorHelpTopic();

} // namespace wdorn
