#pragma once
// "话费统计": charge statistics per extension. One condition on the extension table, a period, the
// optional duration condition and free-direction filter; one statistics row per selected extension
// goes into a fresh result table shown in the shared statistics grid and printed by four reports.
#include "app/vlcmpsymbol.h"
#include "app/vltemplate.h"
#include "db/tmptablemgr.h"
#include "reports/dhcxoption.h"
#include "reports/ui/hdformparts.h"

#include <QWidget>

class QComboBox;
class QCheckBox;
class QToolBar;

namespace wdorn {

class TDBGridEh;
class TPeriodControls;
class TDurationControls;

class TfrmHuaFeiTongJi : public QWidget {
    Q_OBJECT
public:
    explicit TfrmHuaFeiTongJi(QWidget *owner = nullptr);
    ~TfrmHuaFeiTongJi() override;

    TDHCXOption &Option() { return m_option; }
    TDBGridEh *Grid() const { return m_grid; }
    void RunQuery();

private:
    void fieldChanged();
    void closeResult();
    void openResult();
    void report(TReportShow show, const QString &masterField = QString(), const QString &masterCaption = QString());

    TvlStrItems<TVlCXField> m_fields;
    TvlStrItems<TvlCmpSymbol> m_symbols;
    TTmpTableMgr m_tables;
    TDHCXOption m_option;
    QComboBox *ComboBoxField, *ComboBoxCompare, *ComboBoxValue;
    TPeriodControls *m_period;
    TDurationControls *m_duration;
    QCheckBox *CBXMianFeiJuXiang;
    QToolBar *ToolBar2;
    TDBGridEh *m_grid;
};

// Grid set-up of the statistics windows: titles, sums in the footer, frozen columns.
void SetupTongJiGrid(TDBGridEh *grid, int frozenColumns);

} // namespace wdorn
