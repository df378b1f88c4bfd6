#pragma once
// "电话用户列表": the list of extensions with their users, printed from the extension table as the
// extension settings form shows it (the layout opens no data of its own).
#include "platform/report.h"
#include "reports/vlreportmgr.h"

#include <QObject>
#include <memory>

namespace wdorn {

class TpYongHuLieBiao : public Report {
public:
    // Rows of the extension table (`JiXiangPeiZhi` columns); not owned unless passed as unique_ptr.
    explicit TpYongHuLieBiao(ReportRowSource *rows = nullptr);
    explicit TpYongHuLieBiao(std::unique_ptr<ReportRowSource> rows);
    ~TpYongHuLieBiao() override;

    static QString designTitle() { return QStringLiteral("用户列表"); }
    static TvlReportSize defaultPaper() { return TvlReportSize(210, 297, 6, 6, 6, 12); }

    void SetupPaper();
    void QuickRepPreview() override;

    ReportBand *QRBand1 = nullptr;     // page header: organisation line
    ReportBand *ChildBand1 = nullptr;  // title and page number
    ReportBand *ChildBand2 = nullptr;  // column headers
    ReportBand *QRBand2 = nullptr;     // one extension per row
    ReportItem *qrlDanWei = nullptr;
    ReportItem *qrTitle = nullptr;

private:
    void build();
    std::unique_ptr<QObject> m_traceOwner;   // carries the operation-log entry of the report
};

// The layout's global instance pointer, set by the show function while its preview runs.
extern TpYongHuLieBiao *pYongHuLieBiao;

} // namespace wdorn
