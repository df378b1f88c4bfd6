/*
 * Gives the fields of an open business-hall data set their captions, money format, alignment and
 * visibility. A closed data set is left as it is, so callers open it first.
 */
#include "hotel/yythdfields.h"

#include "db/dataset.h"

namespace wdorn {

void SetYytHdFields(TDataSet &dataSet)
{
    if (!dataSet.Active())
        return;
    static const QList<QPair<const char *, QString>> labels{
        {"LSH", QStringLiteral("流水号")},         {"CZY", QStringLiteral("操作员")},
        {"PhoneNum", QStringLiteral("电话号码")},   {"UserName", QStringLiteral("用户名称")},
        {"callNum", QStringLiteral("被叫号码")},    {"callPlace", QStringLiteral("被叫地点")},
        {"startDateTime", QStringLiteral("起始时间")}, {"Duration", QStringLiteral("通话时长")},
        {"coefficient", QStringLiteral("收费系数")}, {"callMoney", QStringLiteral("话费")}};
    // Controls stay disabled while the fields change; the notice about the new dressing follows
    // once they are enabled again.
    dataSet.DisableControls();
    for (const auto &[field, label] : labels)
        if (TField *f = dataSet.FindField(QLatin1String(field)))
            f->SetDisplayLabel(label);
    if (TField *f = dataSet.FindField(QStringLiteral("callMoney")))
        f->SetDisplayKind(TField::dkCurrency);
    if (TField *f = dataSet.FindField(QStringLiteral("LSH")))
        f->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (TField *f = dataSet.FindField(QStringLiteral("id")))
        f->SetVisible(false);
    dataSet.EnableControls();
    dataSet.NotifyDressingChanged();
}

} // namespace wdorn
