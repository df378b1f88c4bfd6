#pragma once
// The show functions of the report layouts: each builds its layout, keeps it in the layout's global
// instance pointer while the preview runs, and frees it afterwards (also when an exception passes).
#include "platform/report.h"

#include <memory>

class QAbstractItemModel;
class QWidget;

namespace wdorn {

class TDHCXOption;

// The reports of the query and statistics windows, built from the window's option and previewed.
void ShowHuaDanLieBiaoReport(QWidget *owner, const TDHCXOption &option);
void ShowAccHuaDanListReport(QWidget *owner, const TDHCXOption &option);
void ShowHuaDanMasterDetailReport(QWidget *owner, const TDHCXOption &option);
void ShowAccountHdMasterDetailReport(QWidget *owner, const TDHCXOption &option);
void ShowHuaDanSumListReport(QWidget *owner, const TDHCXOption &option);
void ShowAccountSumListReport(QWidget *owner, const TDHCXOption &option);
void ShowHuaFeiListReport(QWidget *owner, const TDHCXOption &option);
void ShowAccountHuaFeiListReport(QWidget *owner, const TDHCXOption &option);
void ShowHuaFeiMasterDetailReport(QWidget *owner, const TDHCXOption &option);
void ShowAccountMasterDetailReport(QWidget *owner, const TDHCXOption &option);

// "月统计表" of the monthly statistics query: the rows its query left in the billing module's
// monthly settlement data set.
void ShowHuaFeiYueTongJiReport(QWidget *owner, const TDHCXOption &option);
// The business-hall statistics sheet of a description text, and the receipts of the records in the
// billing module's shared query.
void ShowYingYeTingTongJiReport(QWidget *owner, const QString &description);
void ShowYYTLiuShuiHuaDanReport(QWidget *owner);

// "电话用户列表" of the extension settings form's "打印列表", from the rows its grid shows.
void ShowYongHuLieBiaoReport(const QAbstractItemModel *extensions);
void ShowYongHuLieBiaoReport(std::unique_ptr<ReportRowSource> extensions);

} // namespace wdorn
