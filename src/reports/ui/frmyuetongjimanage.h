#pragma once
// "电话月统计管理": the users, the monthly rules of the chosen user's extensions and the settlement
// rows of the chosen extension; edits and re-initialises rules, settles months and opens the query.
#include "billing/vljfclasses.h"
#include "reports/yuejiesuan.h"

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace wdorn {

class TDataSet;
class TDataSource;
class TDBGridEh;

class TfrmYueTongJiManage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmYueTongJiManage(QWidget *owner = nullptr);
    ~TfrmYueTongJiManage() override;

    // The extensions of the user, in phone order.
    void LoadUserPhones(const QString &userName);
    // "重新初始化" and "修改统计规则": the rule dialog, then the rule written to its scope.
    void ChangeRule(bool initialise);
    // "月统计": the add/recompute dialog for the current month row, then back on that month.
    void AddTongJi();

    const TPhoneUser &PhoneUser() const { return m_user; }
    TDataSet *adoJxUser = nullptr, *adoYueTongJi = nullptr, *adoYaJinJiLu = nullptr;
    QTreeWidget *ListViewPhoneUser;
    QLineEdit *EditFindUser;
    TDBGridEh *DBGridEhRule, *DBGridEhYueTongJiJiLu, *DBGridEhYaJinJiLu;
    QPushButton *btnInitDateTime, *btnEdit, *btnRefresh, *btnHelp, *btnClose;
    QToolButton *tbnPhoneListTitle, *tbnTitle, *tbnAddTongJi, *tbnChaXun, *tbAddYaJin, *tbnClose;
    QTabWidget *PageControl1;

private:
    void findUser(const QString &text);
    void phoneChanged();
    void openMonthRows();
    void openDeposits();

    TPhoneUser m_user;
    TPhoneYaJinJiLu m_yaJin;
    QStringList m_userNames;
    TDataSource *dsJxUser, *dsYueTongJi, *dsYaJinJiLu;
};

extern TfrmYueTongJiManage *frmYueTongJiManage;

// The one window, made when none is open, shown.
TfrmYueTongJiManage *ShowYueTongJiManageForm(QWidget *owner);

} // namespace wdorn
