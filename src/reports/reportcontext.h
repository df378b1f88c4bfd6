#pragma once
// What the report layouts take from other subsystems, installed at start-up: the organisation line
// of the report header (TSoftClient::GetFooterText), the report operator (TLoginUser::
// GetReportOperator, which raises when nobody is logged in), the footer time
// (TdmConnect::GetServerDateTime) and the run options (TvlApp::HasRunOpt). Until something is
// installed the organisation line and the operator are empty, the time is the local clock and no
// run option is set.
#include <QDateTime>
#include <QString>
#include <functional>

namespace wdorn {

struct ReportContext {
    std::function<QString()> footerText;
    std::function<QString()> reportOperator;
    std::function<QDateTime()> serverDateTime;
    std::function<bool(int option)> hasRunOpt;
};

void installReportContext(ReportContext context);

QString reportFooterText();
QString reportOperator();
QDateTime reportServerDateTime();
bool reportHasRunOpt(int option);

} // namespace wdorn
