#include "reports/ui/reportshow.h"

#include "reports/pyonghuliebiao.h"
#include "reports/ui/pfrmpreview.h"

namespace wdorn {

namespace {

// Builds with `make`, previews, and frees the layout and clears its pointer whatever happens.
template<typename Layout, typename Make>
void showLayout(Layout *&instance, Make make)
{
    std::unique_ptr<Layout> layout(make());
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
    showLayout(pYongHuLieBiao, [&] { return new TpYongHuLieBiao(std::move(extensions)); });
}

} // namespace wdorn
