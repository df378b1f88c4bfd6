#pragma once
// "帐号统计": charge statistics per phone account. One condition on the account table, a period, the
// optional duration condition and free-direction filter; one row per chosen account goes into a
// fresh result table shown in the statistics grid and printed by the account reports.
#include "db/tmptablemgr.h"
#include "reports/dhcxoption.h"
#include "reports/ui/hdformparts.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QToolBar;

namespace wdorn {

class TDBGridEh;
class TDurationControls;
class TPeriodControls;

class TfrmZhangHaoTongJi : public QWidget {
    Q_OBJECT
public:
    explicit TfrmZhangHaoTongJi(QWidget *owner = nullptr);
    ~TfrmZhangHaoTongJi() override;

    TDHCXOption &Option() { return m_option; }
    void tbnChaXunClick();
    void report(TReportShow show, const QString &masterField = QString(), const QString &masterCaption = QString());

    QComboBox *ComboBoxField = nullptr;
    QComboBox *ComboBoxCompare = nullptr;
    QComboBox *ComboBoxValue = nullptr;
    QCheckBox *CBXMianFeiJuXiang = nullptr;
    TPeriodControls *Period = nullptr;
    TDurationControls *Duration = nullptr;
    QToolBar *ToolBar1 = nullptr;
    TDBGridEh *DBGridEh = nullptr;

private:
    void ComboBoxFieldChange();
    void closeResult();
    void SortResult();

    TvlStrItems<TvlCmpSymbol> m_symbols;
    TTmpTableMgr m_tables;
    TDHCXOption m_option;
};

} // namespace wdorn
