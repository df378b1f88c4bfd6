#pragma once
// What the other subsystems use of the query and statistics windows: the free-direction editor,
// the free-direction list and the account reports of a statistics option.
#include "app/reportservices.h"

namespace wdorn {

class HdReportServices : public ReportServices {
public:
    QString GetFreeJuXiangList() const override;
    bool ShowAccountSumListReport(QWidget *form, TDHCXOption &option) override;
    bool ShowAccountHuaFeiListReport(QWidget *form, TDHCXOption &option) override;
    bool ShowAccountMasterDetailReport(QWidget *form, TDHCXOption &option) override;
    // The extension list, from the extension table in phone-number order.
    bool ShowYongHuLieBiaoReport() override;
    bool ShowYueTongJiManageForm() override;
    // Centred on the point (the main menu's command) after the right is checked.
    bool ShowFreeJuXiangDialog(QWidget *form, const QPoint &at) override;
};

} // namespace wdorn
