#pragma once
// The business-hall phone list: the extensions that are business-hall phones with their print
// option, and the extension grid from which phones are added. Adding and deleting are for the
// administrator; the print option may be set by anyone who opens the window.
#include "billing/vljfclasses.h"

#include <QWidget>

class QLineEdit;
class QMenu;
class QToolButton;
class QTreeWidget;

namespace wdorn {

class TDBGridEh;

class TfrmYingYeTingDianHua : public QWidget {
    Q_OBJECT
public:
    explicit TfrmYingYeTingDianHua(QWidget *owner = nullptr);
    ~TfrmYingYeTingDianHua() override;

    void RefreshYytPhoneList();
    void Edit1Change();
    void BitBtnAddToYYTClick();
    void tbnMonitorSetClick();
    void tbnDeleteClick();
    void tbnCloseClick();

    QTreeWidget *ListViewYYT = nullptr;
    QToolButton *tbnMonitorSet = nullptr;
    QToolButton *tbnDelete = nullptr;
    QToolButton *tbnClose = nullptr;
    QLineEdit *Edit1 = nullptr;
    TDBGridEh *DBGridPhoneUser = nullptr;
    QToolButton *BitBtnAddToYYT = nullptr;
    QMenu *PopupMenu1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TPhoneUser m_user;
    bool m_closed = false;
};

extern TfrmYingYeTingDianHua *frmYingYeTingDianHua;

// Opens the window (one at a time) as an MDI child of the main window.
TfrmYingYeTingDianHua *ShowYingYeTingDianHua(QWidget *owner);

} // namespace wdorn
