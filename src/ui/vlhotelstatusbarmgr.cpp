/*
 * Fills and paints a row of caption and value panels on top of the base bar: even indexes hold
 * fixed captions, odd ones the values. The setters store text through SetPanelText; the base then
 * calls back into DrawPanel for each panel and into PanelHint for tooltips. Widths are worked out
 * at construction and again on a font change.
 */
#include "ui/vlhotelstatusbarmgr.h"

#include "app/ui/vlcontrolsfunc.h"
#include "app/vlappbase.h"
#include "db/dbaccount.h"
#include "ui/components/syscolors.h"

#include <QPainter>
#include <qdrawutil.h>

namespace wdorn {

TvlRuskStatusBarMgr::TvlRuskStatusBarMgr(QWidget *parent)
    : TvlStatusBarBaseMgr(std::vector<int>(std::begin(kWidths), std::end(kWidths)), parent)
{
    setObjectName(QStringLiteral("StatusBarMain"));
    SetPanelText(0, QStringLiteral("操作员"));
    SetPanelText(2, QStringLiteral("登入时间"));
    SetPanelText(4, QStringLiteral("话单格式"));
    SetPanelText(6, QStringLiteral("帐套信息"));
    // Comes after the captions are set, because it measures them.
    fitWidths();
}

void TvlRuskStatusBarMgr::SetOperator(const QString &name)
{
    SetPanelText(1, name, Qt::CaseInsensitive);
}

void TvlRuskStatusBarMgr::SetLoginTime(const QDateTime &time)
{
    // An invalid time blanks the panel.
    SetPanelText(3, time.isValid() ? AppDateTimeToText(time) : QString());
}

void TvlRuskStatusBarMgr::SetAccountSet(const QString &name)
{
    SetPanelText(7, name, Qt::CaseInsensitive);
}

void TvlRuskStatusBarMgr::DrawPanel(QPainter &p, int index, const QRect &r)
{
    if (index % 2 == 1)
        qDrawShadeRect(&p, r, palette(), true, 1);
    p.setPen(index % 2 == 1 ? tcolorToQColor(clNavy) : QColor(Qt::black));
    const QRect tr = r.adjusted(1, 0, -1, 0);
    p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(PanelText(index), Qt::ElideRight, tr.width()));
}

QString TvlRuskStatusBarMgr::PanelHint(int index) const
{
    switch (index) {
    case 1:
        return QStringLiteral("<center><h4>当前操作员</h4></center>") + QStringLiteral("<br><hr color=red><br>")
               + QStringLiteral("双击该状态区可以“更换操作员”");
    case 5: return PanelText(5);
    case 7: return CurrentDbAccount.GetInfoHtml();
    default: return {};
    }
}

void TvlRuskStatusBarMgr::fitWidths()
{
    // Text inside a panel: 2 pixels of gap, 1 of frame and 1 of padding on each side.
    constexpr int margin = 8;
    // A sample with two digits in month, day, hour, minute and second, so the width does not
    // depend on the current time.
    const QString loginTime = AppDateTimeToText(QDateTime(QDate(2000, 12, 28), QTime(20, 28, 28)));
    for (int i = 0; i < kPanelCount - 1; ++i) {
        const QString longest = i == 3 ? loginTime : i % 2 == 0 ? PanelText(i) : QString();
        // Starts from kWidths, not from the current width, so repeated font changes do not add up.
        SetPanelWidth(i, FitPanelWidth(font(), kWidths[i], longest, margin));
    }
    // Takes what the other panels leave, so it must follow the loop.
    StretchLastPanel();
    update();
}

void TvlRuskStatusBarMgr::changeEvent(QEvent *event)
{
    TvlStatusBarBaseMgr::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitWidths();
}

} // namespace wdorn
