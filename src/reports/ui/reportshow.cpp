/*
 * Turns an option, a description or a data set into a report layout, runs the preview on it and
 * frees it afterwards. Two templates carry the work: showLayout also publishes the layout through
 * a global pointer while the preview runs, and previewLayout keeps it in a local owner only.
 * PreviewReport returns once the window has closed, so a layout outlives the window that shows it.
 */
#include "reports/ui/reportshow.h"

#include "billing/dmodule.h"
#include "reports/dhcxoption.h"
#include "reports/hdreports.h"
#include "reports/pyonghuliebiao.h"
#include "reports/ui/pfrmpreview.h"

namespace wdorn {

namespace {

// Builds with `make`, previews, and frees the layout and clears its pointer whatever happens.
template<typename Layout, typename Make>
void showLayout(Layout *&instance, Make make)
{
    std::unique_ptr<Layout> layout(make());
    // The global only borrows the address. Both exits below clear it while the layout still
    // exists, so it never points at a freed layout.
    instance = layout.get();
    try {
        PreviewReport(layout.get());
    } catch (...) {
        instance = nullptr;
        throw;
    }
    instance = nullptr;
}

} // namespace

void ShowYongHuLieBiaoReport(const QAbstractItemModel *extensions)
{
    ShowYongHuLieBiaoReport(std::make_unique<ModelRowSource>(extensions));
}

void ShowYongHuLieBiaoReport(std::unique_ptr<ReportRowSource> extensions)
{
    // The lambda moves the row source out, so it can be called only once; showLayout does just
    // that.
    showLayout(pYongHuLieBiao, [&] { return new TpYongHuLieBiao(std::move(extensions)); });
}

namespace {
template<typename Layout, typename... Args>
void previewLayout(Args &&...args)
{
    std::unique_ptr<Layout> layout(new Layout(std::forward<Args>(args)...));
    PreviewReport(layout.get());
}
} // namespace

void ShowHuaDanLieBiaoReport(QWidget *, const TDHCXOption &o) { previewLayout<TpHuaDanLieBiao>(o); }
void ShowAccHuaDanListReport(QWidget *, const TDHCXOption &o) { previewLayout<TpAccHuaDanList>(o); }
void ShowHuaDanMasterDetailReport(QWidget *, const TDHCXOption &o) { previewLayout<TPHuaDanMasterDetail>(o); }
void ShowAccountHdMasterDetailReport(QWidget *, const TDHCXOption &o) { previewLayout<TPAccountHdMasterDetail>(o); }
void ShowHuaDanSumListReport(QWidget *, const TDHCXOption &o) { previewLayout<TPHuaDanSumList>(o); }
// Shares its layout class with ShowHuaDanSumListReport; the trailing true is the only difference
// between the two calls.
void ShowAccountSumListReport(QWidget *, const TDHCXOption &o) { previewLayout<TPHuaDanSumList>(o, true); }
void ShowHuaFeiListReport(QWidget *, const TDHCXOption &o) { previewLayout<TPHuaFeiList>(o); }
void ShowAccountHuaFeiListReport(QWidget *, const TDHCXOption &o) { previewLayout<TPHuaFeiList>(o, true); }
void ShowHuaFeiMasterDetailReport(QWidget *, const TDHCXOption &o) { previewLayout<TPHuaFeiMasterDetail>(o); }
void ShowAccountMasterDetailReport(QWidget *, const TDHCXOption &o) { previewLayout<TPHuaFeiMasterDetail>(o, true); }

void ShowHuaFeiYueTongJiReport(QWidget *, const TDHCXOption &o)
{
    previewLayout<TpHuaFeiYueTongJiBiao>(o, BillingDataSet(QStringLiteral("tbYueJieSuan")));
}

void ShowYingYeTingTongJiReport(QWidget *, const QString &description)
{
    // A local option is enough, because previewLayout does not return before the preview has
    // closed.
    TDHCXOption o;
    o.Description = description;
    previewLayout<TpYingYeTingTongJi>(o);
}

void ShowYYTLiuShuiHuaDanReport(QWidget *)
{
    previewLayout<TpYYTLiuShuiHuaDan>(BillingDataSet(QStringLiteral("query")));
}

} // namespace wdorn
