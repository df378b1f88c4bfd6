#pragma once
// The small dialog that edits one user group's name and description ("新增用户分组" /
// "修改用户分组", the caption set by the caller).
#include "admin/usergroup.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace wdorn {

class TfrmUserGroup : public QDialog {
    Q_OBJECT
public:
    // group: the edited group; receives the trimmed texts when the dialog ends with OK.
    TfrmUserGroup(QWidget *owner, const QString &caption, TvlUserGroup *group);

    void btnOkClick();
    void btnCancelClick();

    QLineEdit *EditGroupName = nullptr;
    QPlainTextEdit *MemoGroupMemo = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    TvlUserGroup *m_group;
};

// Edits the group modally; true when the user confirmed.
bool EditUserGroup(QWidget *owner, const QString &caption, TvlUserGroup &group);

} // namespace wdorn
