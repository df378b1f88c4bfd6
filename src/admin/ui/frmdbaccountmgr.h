#pragma once
// The account-set manager "帐套管理" of the network edition: lists the account sets, chooses the
// current one, creates one (a new database with its tables and first rows) and deletes one.
#include "db/dbaccount.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace wdorn {

class TfrmDBAccountMgr : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBAccountMgr(QWidget *owner = nullptr);
    ~TfrmDBAccountMgr() override;

    static TfrmDBAccountMgr *instance();
    const TvlDbAccount &Working() const { return m_account; }
    // The account sets the grid shows, in its row order.
    const QList<TvlDbAccount> &Rows() const { return m_rows; }
    // Moves the grid to the row of the database (false when not listed).
    bool SelectDatabase(const QString &database);

    QStackedWidget *PageControl = nullptr;
    QWidget *TabAccountInfo = nullptr;
    QTableWidget *DBGrid1 = nullptr;
    QPlainTextEdit *DBMemo1 = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *btnNewAccount = nullptr;
    QPushButton *btnDeleteAccount = nullptr;
    QWidget *TabNewAccount = nullptr;
    QLineEdit *EditAccountName = nullptr;
    QLineEdit *EditDBName = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QPushButton *btnCreateAccount = nullptr;
    QPushButton *btnCancelNewAccount = nullptr;

public slots:
    void ButtonOkClick();
    void btnNewAccountClick();
    void btnCancelNewAccountClick();
    void btnCreateAccountClick();
    void btnDeleteAccountClick();

private:
    void ShowInfoPage();
    // Reads the list again, keeping the row of the same account set.
    void Reload();
    // The grid's current row, false when there is none.
    bool CurrentRow(TvlDbAccount &row) const;
    void DeleteCurrentRow();
    void AdoptGridRow();
    bool OfferDefault(const QString &question);

    TvlDbAccount m_account;
    QList<TvlDbAccount> m_rows;
};

// Opens the dialog modally; allowChanges enables creating and deleting. True when an account set
// was chosen.
bool ShowDBAccountMgr(QWidget *owner, bool allowChanges);

} // namespace wdorn
