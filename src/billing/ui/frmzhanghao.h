#pragma once
// The phone-account dialog: the account codes of tel_zhanghao with their users, edited in a grid.
// Closing it makes the rating pick up the accounts from the next record on.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace wdorn {

class TDBGridEh;
class TDataSource;

class Tfrmzhanghao : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmzhanghao(QWidget *owner);
    ~Tfrmzhanghao() override;

    void BtnNewClick();
    void BtnApplyClick();
    void BtnCancelClick();
    void BtnDeleteClick();
    void BtnCloseClick();
    void AccountSourceStateChange(TDataSource *source);

    TDBGridEh *DBGrid1 = nullptr;
    QPushButton *BtnNew = nullptr;
    QPushButton *BtnApply = nullptr;
    QPushButton *BtnCancel = nullptr;
    QPushButton *BtnDelete = nullptr;
    QPushButton *BtnClose = nullptr;
    QLabel *StatusPanel0 = nullptr;  // "帐号数:"
    QLabel *StatusPanel1 = nullptr;  // the number of rows

    void done(int result) override;

private:
    bool FormClose();
    std::function<void(TDataSource *)> m_savedStateChange;
    bool m_closed = false;
};

// Shows the dialog modally and frees it afterwards.
void ShowPhoneAccountDialog(QWidget *owner);

} // namespace wdorn
