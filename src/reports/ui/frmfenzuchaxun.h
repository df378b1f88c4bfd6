#pragma once
// "自定义分组查询": operator-defined groups of phones. Groups are made and deleted, filled from the
// extension list, and "确认查询" totals the calls of the current group's members over a period
// (with the optional duration condition and free-direction filter) and opens the group statistics
// view on the result.
#include "db/tmptablemgr.h"
#include "reports/dhcxoption.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;

namespace wdorn {

class TDataSet;
class TDataSource;
class TDBGridEh;
class TPeriodControls;
class TDurationControls;
class TfrmFenZuTongJi;

class TfrmFenZuChaXun : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFenZuChaXun(QWidget *owner = nullptr);
    ~TfrmFenZuChaXun() override;

    TDataSet *Groups() const { return m_groups; }
    TDataSet *Members() const { return m_members; }
    TDataSet *Extensions() const { return m_extensions; }
    TDHCXOption &Option() { return m_option; }
    TfrmFenZuTongJi *View() const { return m_view; }

    void AddGroup();
    void DeleteGroup();
    void AddMember();
    void AddAllMembers();
    void DeleteMember();
    void ClearMembers();
    void Confirm();

private:
    QString currentGroup() const;
    void reopenMembers();
    void deleteMembers(const QString &group, const QString &progressText);

    TTmpTableMgr m_tables;
    TDHCXOption m_option;
    TDataSet *m_groups, *m_members, *m_extensions;
    TDataSource *m_groupSource, *m_memberSource, *m_extensionSource;
    TDBGridEh *DBGridGroup, *DBGridGroupUser, *DBGridPhoneUser;
    QLabel *DBTextGroupName;
    QCheckBox *CheckBoxMianFeiJuXiang;
    TPeriodControls *m_period;
    TDurationControls *m_duration;
    QLineEdit *Edit1;
    QPointer<TfrmFenZuTongJi> m_view;
    QList<QPointer<TfrmFenZuTongJi>> m_views;
};

// "自定义分组名:": the statistics rows of the latest group run, from the shared statistics result,
// with the query conditions below the grid and two reports. Does not own the option.
class TfrmFenZuTongJi : public QWidget {
    Q_OBJECT
public:
    TfrmFenZuTongJi(QWidget *owner, TDHCXOption *option);
    ~TfrmFenZuTongJi() override;
    TDBGridEh *Grid() const { return DBGridEh1; }
    QTextEdit *Memo() const { return CXMemo; }
    void OpenHdTongJi();

private:
    TDHCXOption *m_option;
    TDBGridEh *DBGridEh1;
    QLineEdit *Edit1;
    QTextEdit *CXMemo;
};

} // namespace wdorn
