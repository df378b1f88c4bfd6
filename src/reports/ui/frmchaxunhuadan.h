#pragma once
// "查询话单": the call-record query form. One condition on a call-record field, a period, an
// optional call-duration condition, the free-direction filter and the call kinds; the matching
// records are copied into the form's own result table, shown in the grid and printed by nine
// report buttons. Any change of a condition closes the result.
#include "app/vlcmpsymbol.h"
#include "app/vltemplate.h"
#include "db/tmptablemgr.h"
#include "reports/dhcxoption.h"

#include <QWidget>
#include <atomic>
#include <functional>

class QComboBox;
class QCheckBox;
class QListWidget;
class QToolBar;
class QToolButton;

namespace wdorn {

class TDataSet;
class TDataSource;
class TDBGridEh;
class TPeriodControls;
class TDurationControls;

class TfrmChaXunHuaDan : public QWidget {
    Q_OBJECT
public:
    explicit TfrmChaXunHuaDan(QWidget *owner = nullptr);
    ~TfrmChaXunHuaDan() override;

    TDHCXOption &Option() { return m_option; }
    TDataSet *Result() const { return m_result; }
    TDBGridEh *Grid() const { return m_grid; }

    // The steps of the "查询" button.
    void RunQuery();
    // Opens the result table in the grid; with tick, as a step of a run that cancel may end.
    // rowCount: the rows the query has just copied, when known (-1: counted by the open).
    void ShowResult(const std::atomic<bool> *cancel = nullptr, const std::function<void()> &tick = {},
                    int rowCount = -1);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fieldChanged();
    void closeResult();
    void setAccountMode(bool on);
    bool hasResult(const QString &refusal);
    void report(const QString &masterField, const QString &masterCaption, int layout);

    TvlStrItems<TVlCXField> m_fields;
    TvlStrItems<TvlCmpSymbol> m_symbols;
    TTmpTableMgr m_tables;
    TDHCXOption m_option;
    QComboBox *ComboBoxField, *ComboBoxCompare, *ComboBoxValue;
    TPeriodControls *m_period;
    TDurationControls *m_duration;
    QCheckBox *CBXMianFeiJuXiang;
    QListWidget *CheckListKinds;
    QToolBar *ToolBar1;
    TDataSet *m_result;
    TDataSource *m_source;
    TDBGridEh *m_grid;
    bool m_accountMode = false;
    bool m_running = false;  // a query runs (its event loop turns meanwhile)
};

} // namespace wdorn
