/*
 * Supplies the column dressing for call records: captions with widths and formats, grid titles
 * with footers, and the fields offered for querying and grouping. CallRecordFieldCaptions filters
 * one fixed caption list by the columns a record has; the data set dressing and the field lists
 * both go through it, so a missing mandatory column stops either with BillingError. Grid columns
 * come from a separate static table matched by name. The field lists first ask the database for
 * the shape of pthd, then join its columns with the wanted names and the captions.
 */
#include "billing/callrecordfields.h"

#include "billing/dmodulesets.h"
#include "db/vlsqlfunction.h"

#include <QSqlField>
#include <QSqlQuery>

namespace wdorn {

QList<TFieldCaption> CallRecordFieldCaptions(const QSqlRecord &record)
{
    auto c = [](const char *f, const QString &l, int w, bool optional = false) {
        TFieldCaption x{QString::fromLatin1(f), l, w};
        x.optional = optional;
        return x;
    };
    QList<TFieldCaption> all{c("PhoneNum", QStringLiteral("主叫号码"), 12),
                             c("UserName", QStringLiteral("用户名称"), 12),
                             c("BAccount", QStringLiteral("帐号话单"), 4, true),
                             c("Account", QStringLiteral("帐号"), 12),
                             c("AccountUser", QStringLiteral("帐号用户"), 14, true),
                             c("AgreeNum", QStringLiteral("合同号"), 12),
                             c("Dept", QStringLiteral("部门名称"), 12),
                             c("Trk", QStringLiteral("中继"), 4),
                             c("callNum", QStringLiteral("被叫号码"), 20),
                             c("callPlace", QStringLiteral("被叫地点"), 20),
                             c("startDateTime", QStringLiteral("起始日期时间"), 20),
                             c("Duration", QStringLiteral("通话时长"), 10),
                             c("coefficient", QStringLiteral("收费系数"), 4),
                             c("callMoney", QStringLiteral("话费"), 10)};
    // These three lines address entries by position: 2 is BAccount, 11 is Duration and 13 is
    // callMoney. Inserting or moving an entry in the list above means renumbering them, or the
    // check mark, alignment and currency format land on other columns.
    all[2].kind = TFieldCaption::CheckMark;
    all[11].rightAligned = true;
    all[13].kind = TFieldCaption::Currency;
    QList<TFieldCaption> out;
    for (const TFieldCaption &f : all) {
        // QSqlRecord::indexOf ignores case, so a column spelled phonenum satisfies PhoneNum. The
        // result keeps the order of the list above, whatever the order in the record.
        if (record.indexOf(f.field) < 0) {
            if (f.optional)
                continue;
            throw BillingError(QStringLiteral("Field '%1' not found").arg(f.field), f.field);
        }
        out.append(f);
    }
    return out;
}

void SetCallRecordFieldCaptions(TDataSet &dataSet)
{
    // CallRecordFieldCaptions looks only at names, so fields without a type are enough. If a
    // mandatory column is missing it throws before the data set has been touched.
    QSqlRecord record;
    for (const QString &name : dataSet.FieldNames())
        record.append(QSqlField(name));
    ApplyFieldCaptions(dataSet, CallRecordFieldCaptions(record));
}

const QList<TCallRecordGridColumn> &CallRecordGridColumns()
{
    using G = TCallRecordGridColumn;
    // Built on the first call and constant afterwards, which lets FindCallRecordGridColumn hand
    // out pointers into it. Entries that give no footer or sort flag take the defaults of the
    // struct: no footer, unsorted.
    static const QList<G> columns{{QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), G::CountFooter},
                                  {QStringLiteral("UserName"), QStringLiteral("电话用户")},
                                  {QStringLiteral("Dept"), QStringLiteral("部门名称")},
                                  {QStringLiteral("BAccount"), QStringLiteral("帐号话单")},
                                  {QStringLiteral("Account"), QStringLiteral("帐号")},
                                  {QStringLiteral("AccountUser"), QStringLiteral("帐号用户")},
                                  {QStringLiteral("AgreeNum"), QStringLiteral("合同号")},
                                  {QStringLiteral("Trk"), QStringLiteral("中继号")},
                                  {QStringLiteral("callNum"), QStringLiteral("被叫号码")},
                                  {QStringLiteral("callPlace"), QStringLiteral("被叫地点")},
                                  {QStringLiteral("startDateTime"), QStringLiteral("起始日期时间"), G::NoFooter, true},
                                  {QStringLiteral("Duration"), QStringLiteral("通话时长")},
                                  {QStringLiteral("coefficient"), QStringLiteral("收费系数")},
                                  {QStringLiteral("callMoney"), QStringLiteral("话费"), G::SumFooter}};
    return columns;
}

const TCallRecordGridColumn *FindCallRecordGridColumn(const QString &field)
{
    for (const auto &c : CallRecordGridColumns())
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

static void listFields(const QStringList &names, TvlStrItems<TVlCXField> &list, TvlSqlFunc &sql)
{
    QSqlRecord record;
    {
        // The condition 1=0 yields no rows, yet the result still describes the columns. The block
        // ends the query before work on the copied record starts.
        QSqlQuery q = sql.OpenQuery(QStringLiteral(" select * from pthd where 1=0 "));
        record = q.record();
    }
    const QList<TFieldCaption> captions = CallRecordFieldCaptions(record);
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        // Walking the table's columns instead of names gives the output the table's order; the
        // order inside names has no effect.
        if (!names.contains(f.name(), Qt::CaseInsensitive))
            continue;
        QString label;
        for (const TFieldCaption &c : captions)
            if (c.field.compare(f.name(), Qt::CaseInsensitive) == 0)
                label = c.label;
        QSqlField named = f;
        // The field is offered under the spelling used in names, not the table's: a column callnum
        // goes out as callNum.
        for (const QString &n : names)
            if (n.compare(f.name(), Qt::CaseInsensitive) == 0)
                named.setName(n);
        AddCXField(named, label, list);
    }
}

void ListCallRecordQueryFields(TvlStrItems<TVlCXField> &list, TvlSqlFunc &sql)
{
    listFields({QStringLiteral("PhoneNum"), QStringLiteral("UserName"), QStringLiteral("callNum"), QStringLiteral("callPlace"),
                QStringLiteral("Dept"), QStringLiteral("Trk"), QStringLiteral("AgreeNum"), QStringLiteral("Account"),
                QStringLiteral("callMoney")},
               list, sql);
}

void ListCallRecordGroupFields(TvlStrItems<TVlCXField> &list, TvlSqlFunc &sql)
{
    listFields({QStringLiteral("PhoneNum"), QStringLiteral("UserName"), QStringLiteral("Dept"), QStringLiteral("AgreeNum")},
               list, sql);
}

} // namespace wdorn
