/*
 * Answers the service interface by passing each call to the free function of the same name in this
 * namespace. The bool results are fixed at true: they say that the call returned, not what the
 * user did in the window.
 */
#include "reports/ui/hdreportservices.h"

#include "db/vlsqlfunction.h"
#include "platform/report.h"
#include "reports/mianfeijuxiang.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "reports/ui/frmyuetongjimanage.h"
#include "reports/ui/reportshow.h"

#include <QSqlQuery>

namespace wdorn {

QString HdReportServices::GetFreeJuXiangList() const
{
    // The qualifier picks the free function; without it the member would call itself without end.
    return wdorn::GetFreeJuXiangList();
}

bool HdReportServices::ShowAccountSumListReport(QWidget *form, TDHCXOption &option)
{
    wdorn::ShowAccountSumListReport(form, option);
    return true;
}

bool HdReportServices::ShowAccountHuaFeiListReport(QWidget *form, TDHCXOption &option)
{
    wdorn::ShowAccountHuaFeiListReport(form, option);
    return true;
}

bool HdReportServices::ShowAccountMasterDetailReport(QWidget *form, TDHCXOption &option)
{
    wdorn::ShowAccountMasterDetailReport(form, option);
    return true;
}

bool HdReportServices::ShowYongHuLieBiaoReport()
{
    QSqlQuery q(SqlFunc->Database());
    q.prepare(QStringLiteral("select * from JiXiangPeiZhi order by PhoneNum"));
    wdorn::ShowYongHuLieBiaoReport(std::make_unique<SqlQueryRowSource>(q));
    return true;
}

bool HdReportServices::ShowYueTongJiManageForm()
{
    wdorn::ShowYueTongJiManageForm(nullptr);
    return true;
}

// For at = (500, 400) the editor's corner goes to (370, 250), half its width and half its height
// away.
bool HdReportServices::ShowFreeJuXiangDialog(QWidget *form, const QPoint &at)
{
    // The editor is 260 x 300; its corner goes so that it is centred on the point.
    wdorn::ShowFreeJuXiangDialog(form, at - QPoint(130, 150));
    return true;
}

} // namespace wdorn
