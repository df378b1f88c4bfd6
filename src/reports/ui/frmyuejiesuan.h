#pragma once
// "话费月统计查询": the monthly settlement rows of one year and month that meet one condition on the
// phone, user, department or contract, shown in the billing module's monthly data set and printed
// by the statistics reports; starts the add/recompute dialog for the month shown.
#include "app/vlcmpsymbol.h"
#include "app/vltemplate.h"
#include "db/tmptablemgr.h"
#include "reports/dhcxoption.h"
#include "reports/ui/hdformparts.h"
#include "reports/yuejiesuan.h"

#include <QWidget>

class QComboBox;
class QSpinBox;
class QTabBar;
class QToolBar;
class QToolButton;

namespace wdorn {

class TDataSet;
class TDBGridEh;

class TfrmYueJieSuan : public QWidget {
    Q_OBJECT
public:
    explicit TfrmYueJieSuan(QWidget *owner = nullptr);
    ~TfrmYueJieSuan() override;

    // The newest month with rows, queried; nothing when the table is empty.
    void GoToLatestMonth();
    void RunQuery();

    TDHCXOption &Option() { return m_option; }
    TDBGridEh *Grid() const { return DBGridEh1; }
    static TDataSet *Result();

    QComboBox *ComboBoxField, *ComboBoxCompare, *ComboBoxValue, *ComboBoxQueryMonth;
    QSpinBox *CSpinEditQueryYear;
    QTabBar *TabControlMonth;
    QToolButton *tbnTitle;
    QToolBar *ToolBar1;

private:
    void fieldChanged();
    void monthChanged();
    void closeResult();
    void queryClick();
    void report(TReportShow show, const QString &masterField = QString(), const QString &masterCaption = QString());
    void addTongJi();

    TvlStrItems<TVlCXField> m_fields;
    TvlStrItems<TvlCmpSymbol> m_symbols;
    TTmpTableMgr m_tables;
    TDHCXOption m_option;
    TYueJieSuan m_yueJieSuan;
    TDBGridEh *DBGridEh1;
};

// A new window (each call makes another), on the newest month.
TfrmYueJieSuan *ShowYueJieSuanForm(QWidget *owner);

} // namespace wdorn
