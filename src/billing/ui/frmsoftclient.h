#pragma once
// The customer-organisation form: name, telephone and address of the organisation that uses the
// program (printed in report footers), stored as the single row of SoftClient.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace wdorn {

class TfrmSoftClient : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSoftClient(QWidget *owner);

    void btnOkClick();      // stores the nine boxes as typed and closes
    void btnCancelClick();  // closes without storing

    QLineEdit *EditClientName, *EditArea, *EditAddress, *EditPostCode, *EditPhoneNum, *EditFaxNum, *EditWebSite,
        *EditEmail, *EditContactPerson;
    QPushButton *btnOk, *btnCancel;
};

extern TfrmSoftClient *frmSoftClient;

// Shows the form modally and frees it afterwards.
void ShowSoftClientDialog(QWidget *owner);

} // namespace wdorn
