#pragma once
// What the billing code uses of the query, statistics, settlement and report subsystem. It installs
// its implementation at start-up; until then the forms and reports are not available (false) and no
// free direction is defined.
#include <QPoint>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace wdorn {

class TDHCXOption;

class ReportServices {
public:
    virtual ~ReportServices() = default;

    // The SQL condition that leaves out every self-defined free direction ("" when there is none),
    // and the free directions as one comma-separated text.
    virtual QString BuildFreeJuXiangFilter() const { return {}; }
    virtual QString GetFreeJuXiangList() const { return {}; }

    // Account reports of a statistics option, previewed.
    virtual bool ShowAccountSumListReport(QWidget *form, TDHCXOption &option) { Q_UNUSED(form); Q_UNUSED(option); return false; }
    virtual bool ShowAccountHuaFeiListReport(QWidget *form, TDHCXOption &option) { Q_UNUSED(form); Q_UNUSED(option); return false; }
    virtual bool ShowAccountMasterDetailReport(QWidget *form, TDHCXOption &option) { Q_UNUSED(form); Q_UNUSED(option); return false; }
    virtual bool ShowYongHuLieBiaoReport() { return false; }
    virtual bool ShowYueTongJiManageForm() { return false; }
    // Editor of self-defined free directions at a screen point (checks the operator's right).
    virtual bool ShowFreeJuXiangDialog(QWidget *form, const QPoint &at) { Q_UNUSED(form); Q_UNUSED(at); return false; }
};

ReportServices &reportServices();
void installReportServices(ReportServices *services);  // not owned; null restores the default

} // namespace wdorn
