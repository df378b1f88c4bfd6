#pragma once
// The business-hall phone's print option: nothing, the record line or a receipt.
#include <QDialog>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace wdorn {

class TPhoneUser;

class Tfrmjkshezhi : public QDialog {
    Q_OBJECT
public:
    // user: the extension whose yytPrintStyle the dialog edits (not owned).
    Tfrmjkshezhi(QWidget *owner, TPhoneUser *user);

    void BitBtn1Click();

    QLabel *LabelPhoneNum = nullptr;
    QLabel *LabelPhoneUser = nullptr;
    QButtonGroup *RadioPrintStyle = nullptr;
    QPushButton *BitBtn1 = nullptr;

private:
    TPhoneUser *m_user;
};

extern Tfrmjkshezhi *frmjkshezhi;

} // namespace wdorn
