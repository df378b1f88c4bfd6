#pragma once
// The show functions of the report layouts: each builds its layout, keeps it in the layout's global
// instance pointer while the preview runs, and frees it afterwards (also when an exception passes).
#include "platform/report.h"

#include <memory>

class QAbstractItemModel;

namespace wdorn {

// "电话用户列表" of the extension settings form's "打印列表", from the rows its grid shows.
void ShowYongHuLieBiaoReport(const QAbstractItemModel *extensions);
void ShowYongHuLieBiaoReport(std::unique_ptr<ReportRowSource> extensions);

} // namespace wdorn
