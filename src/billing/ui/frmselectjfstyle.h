#pragma once
// The billing-mode picker: delay billing or polarity-reversal billing for one extension.
#include <QDialog>

class QPushButton;
class QRadioButton;

namespace wdorn {

class TPhoneUser;

class TfrmSelectJfStyle : public QDialog {
    Q_OBJECT
public:
    TfrmSelectJfStyle(QWidget *owner, TPhoneUser *user);  // user is not owned
    ~TfrmSelectJfStyle() override;

    void btnSelectClick();
    void btnCancelClick();

    QRadioButton *RadioJfsDelay = nullptr;
    QRadioButton *RadioJfsFanJi = nullptr;
    QPushButton *btnSelect = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TPhoneUser *m_user;
};

extern TfrmSelectJfStyle *frmSelectJfStyle;

// Opens the picker modally at (x, y), the bottom-left corner of the grid's current cell (opening above
// the cell, whose top is cellTop, when it would leave the work area); true when a mode was confirmed.
bool SelectJfStyleAt(QWidget *owner, TPhoneUser &user, int x, int y, int cellTop);

} // namespace wdorn
