#pragma once
// The report layouts of the query and statistics windows. Call-record reports print the query's
// result table: a list (TpHuaDanLieBiao, its account variant TpAccHuaDanList) and a list grouped
// by one column with a charge subtotal per group (TPHuaDanMasterDetail, TPAccountHdMasterDetail).
// Charge statistics reports print a statistics result table: one block per row (TPHuaDanSumList),
// one line per row with grand totals (TPHuaFeiList) and lines grouped by one column with subtotals
// (TPHuaFeiMasterDetail). Each reads the option's description, result table, sort field and master
// field and caption when it is built; the sort and master fields must be columns of the table.
// The monthly settlement table (TpHuaFeiYueTongJiBiao) and the business-hall statistics sheet and
// receipts (TpYingYeTingTongJi, TpYYTLiuShuiHuaDan) print what their window already holds: an open
// data set or a text; they open nothing themselves.
#include "platform/report.h"
#include "reports/vlreportmgr.h"

#include <QObject>
#include <memory>

namespace wdorn {

class TDataSet;
class TDHCXOption;

// What every layout here shares: the organisation line, the title with the page number, the
// condition on the first page, the page footer with the print time and the operator.
class TvlOptionReport : public Report {
public:
    ~TvlOptionReport() override;
    void QuickRepPreview() override;
    void SetupPaper();

    ReportItem *qrlDanWei = nullptr;
    ReportItem *qrlTitle = nullptr;
    ReportItem *qrlCondition = nullptr;   // qrlCxTiaoJian / qrCxTiaoJian
    ReportItem *qrlOperator = nullptr;    // qrlCaoZuoYuan / qrlCZY

protected:
    TvlOptionReport(QString className, TvlReportSize defaults);
    // The page header (organisation line), the title child and, when conditionHeight > 0, the
    // condition child printed on the first page only.
    ReportBand *buildHeader(double headerHeight, double titleHeight, double pageLabelX, double pageX,
                            double conditionHeight, const QString &conditionCaption, double conditionX,
                            double conditionWidth);
    void buildFooter(double height, double timeLabelX, double timeX, const QString &operatorCaption,
                     double operatorLabelX, double operatorX);
    // Organisation line, operator, condition, operation-log entry (the operator raises first when
    // nobody is logged in).
    void fillCommon(const TDHCXOption &option);
    void createTrace();
    // The paper defaults; the paper's key is the title in effect when the paper is read.
    TvlReportSize m_defaults;

private:
    std::unique_ptr<QObject> m_traceOwner;
};

class TpHuaDanLieBiao : public TvlOptionReport {
public:
    explicit TpHuaDanLieBiao(const TDHCXOption &option, bool accountVariant = false);
};

class TpAccHuaDanList : public TpHuaDanLieBiao {
public:
    explicit TpAccHuaDanList(const TDHCXOption &option) : TpHuaDanLieBiao(option, true) {}
};

class TPHuaDanMasterDetail : public TvlOptionReport {
public:
    explicit TPHuaDanMasterDetail(const TDHCXOption &option, bool accountVariant = false);
};

class TPAccountHdMasterDetail : public TPHuaDanMasterDetail {
public:
    explicit TPAccountHdMasterDetail(const TDHCXOption &option) : TPHuaDanMasterDetail(option, true) {}
};

class TPHuaDanSumList : public TvlOptionReport {
public:
    explicit TPHuaDanSumList(const TDHCXOption &option, bool accountVariant = false);
    void QuickRepPreview() override;
};

class TPHuaFeiList : public TvlOptionReport {
public:
    explicit TPHuaFeiList(const TDHCXOption &option, bool accountVariant = false);
};

class TPHuaFeiMasterDetail : public TvlOptionReport {
public:
    explicit TPHuaFeiMasterDetail(const TDHCXOption &option, bool accountVariant = false);
};

// "月统计表": the rows of the monthly settlement data set (not owned), sums over the whole report.
class TpHuaFeiYueTongJiBiao : public TvlOptionReport {
public:
    TpHuaFeiYueTongJiBiao(const TDHCXOption &option, const TDataSet *rows);
    void QuickRepPreview() override;
    ReportItem *qrlDate = nullptr;   // "制表日期: " and the print date
};

// "营业厅话费统计": the statistics text of the business-hall window.
class TpYingYeTingTongJi : public TvlOptionReport {
public:
    explicit TpYingYeTingTongJi(const TDHCXOption &option);
    ReportItem *QRMemo1 = nullptr;
};

// "营业厅流水话单": a receipt and its stub per business-hall record of the data set (not owned).
class TpYYTLiuShuiHuaDan : public TvlOptionReport {
public:
    explicit TpYYTLiuShuiHuaDan(const TDataSet *rows);
};

} // namespace wdorn
