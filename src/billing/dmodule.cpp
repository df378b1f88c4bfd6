/*
 * Describes the billing data sets and routes their events to the class that holds the rules for
 * each table. The constructor fills the description list and then builds TdmoduleSets from it,
 * whose handlers call back into AfterOpenCaptions and BeforePost with a data set name. Both look
 * the name up, treat a tag of zero or more as a rate area, and otherwise branch on the lower-cased
 * name. The free functions manage the one global instance and turn unknown names into
 * BillingError.
 */
#include "billing/dmodule.h"

#include "billing/dmodulesets.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"

#include <QCoreApplication>

namespace wdorn {

Tdmodule *dmodule = nullptr;

Tdmodule::Tdmodule(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmodule"));
    // A tag left at -1 marks a table that is not a rate area; isAreaDataSet depends on this
    // default.
    auto table = [](const char *name, const char *t, int tag = -1, const char *index = "") {
        TDataSetInfo d;
        d.name = QString::fromLatin1(name);
        d.table = QString::fromLatin1(t);
        d.tag = tag;
        d.indexFields = QString::fromLatin1(index);
        return d;
    };
    TDataSetInfo query;
    query.name = QStringLiteral("query");
    TDataSetInfo groupUser = table("tbgroupuser", "groupuser");
    groupUser.masterSource = QStringLiteral("dsgroupname");
    groupUser.masterField = QStringLiteral("groupname");
    TDataSetInfo yueJieSuan;
    yueJieSuan.name = QStringLiteral("tbYueJieSuan");
    yueJieSuan.sql = QStringLiteral("select * from YueJieSuan");
    // The tags do not follow the list order: tbmrfeilv carries 4 and tbipfeilv 3. BeforePost
    // passes them to TArea in row.tag, so each tag must stay with its table when entries move.
    m_dataSets = {query,
                  table("tbsjdyouhui", "sjdyouhui"),
                  table("tbriqiyouhui", "riqiyouhui"),
                  table("tbxinqiyouhui", "xinqiyouhui"),
                  table("tbmianfeijuxiang", "mianfeijuxiang"),
                  table("tbjixiangpeizhi", "jixiangpeizhi", -1, "PhoneNum"),
                  table("tbgroupname", "groupname"),
                  groupUser,
                  table("tbgjfeilv", "GjFeiLv", 0),
                  table("tbgnfeilv", "gnfeilv", 1),
                  table("tbteshufeilv", "teshufeilv", 2),
                  table("tbmrfeilv", "mrfeilv", 4),
                  table("tbipfeilv", "ipfeilv", 3),
                  table("tbfeilvdaima", "feilvdaima"),
                  table("tbtelzhanghao", "tel_zhanghao"),
                  yueJieSuan,
                  table("tbhdtongji", "HdTongJi")};
    // Must come after m_dataSets is filled, because the TdmoduleSets constructor walks that list.
    // The module passes itself along since the global dmodule may still be null at this point.
    m_sets = new TdmoduleSets(this, this);
    if (!dmodule)
        dmodule = this;
    dbServices().CreateTraceInfo(this);
}

Tdmodule::~Tdmodule()
{
    // A second instance never took over the global pointer, so its end must not clear it.
    if (dmodule == this)
        dmodule = nullptr;
}

void CreateBillingModule()
{
    // The result of new is not kept: the constructor registers the object in dmodule, and the
    // application object owns it as parent.
    if (!dmodule)
        new Tdmodule(QCoreApplication::instance());
}

void DestroyBillingModule()
{
    delete dmodule;  // clears dmodule
}

TDataSet *Tdmodule::FindDataSet(const QString &name) const
{
    return m_sets->DataSet(name);
}

TDataSource *Tdmodule::FindDataSource(const QString &name) const
{
    return m_sets->DataSource(name);
}

static Tdmodule &globalModule()
{
    if (!dmodule)
        throw BillingError(QStringLiteral("The billing data module does not exist."));
    return *dmodule;
}

TDataSet *BillingDataSet(const QString &name)
{
    if (TDataSet *d = globalModule().FindDataSet(name))
        return d;
    throw BillingError(QStringLiteral("Unknown data set %1.").arg(name));
}

TDataSource *BillingDataSource(const QString &name)
{
    if (TDataSource *d = globalModule().FindDataSource(name))
        return d;
    throw BillingError(QStringLiteral("Unknown data source %1.").arg(name));
}

const TDataSetInfo *Tdmodule::DataSet(const QString &name) const
{
    // The returned pointer leads into m_dataSets, which only the constructor fills, so it holds as
    // long as the module lives.
    for (const TDataSetInfo &d : m_dataSets)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

QString Tdmodule::DataSourceName(const QString &dataSet)
{
    // For example tbgjfeilv becomes dsgjfeilv, while query has no tb prefix and becomes dsquery.
    if (dataSet.startsWith(QLatin1String("tb"), Qt::CaseInsensitive))
        return QStringLiteral("ds") + dataSet.mid(2);
    return QStringLiteral("ds") + dataSet;
}

static bool isAreaDataSet(const TDataSetInfo *d)
{
    return d && d->tag >= 0;
}

QList<TFieldCaption> Tdmodule::AfterOpenCaptions(const QString &dataSet) const
{
    const TDataSetInfo *d = DataSet(dataSet);
    if (!d)
        return {};
    // Tested before the names, so the five rate tables share one set of captions and need no
    // branch of their own below.
    if (isAreaDataSet(d))
        return TArea::FieldCaptions();
    const QString n = d->name.toLower();
    if (n == QLatin1String("tbfeilvdaima"))
        return TFeiLvDaiMa::FieldCaptions();
    if (n == QLatin1String("tbsjdyouhui"))
        return m_sjd.FieldCaptions();
    if (n == QLatin1String("tbriqiyouhui"))
        return m_riqi.FieldCaptions();
    if (n == QLatin1String("tbxinqiyouhui"))
        return m_xinqi.FieldCaptions();
    if (n == QLatin1String("tbjixiangpeizhi"))
        return TPhoneUser::FieldCaptions();
    return {};
}

TRowCheckResult Tdmodule::BeforePost(const QString &dataSet, TRowEdit &row, TvlSqlFunc &sql, const VlDateTime &serverTime)
{
    const TDataSetInfo *d = DataSet(dataSet);
    if (!d)
        return {};
    if (isAreaDataSet(d)) {
        // The tag from the description replaces whatever the caller put in the row, so the area
        // check goes by the module's own table.
        row.tag = d->tag;
        return TArea::ValidateBeforePost(row, sql);
    }
    const QString n = d->name.toLower();
    if (n == QLatin1String("tbfeilvdaima"))
        return TFeiLvDaiMa::ValidateBeforePost(row, sql);
    if (n == QLatin1String("tbsjdyouhui"))
        return TSjdYouHui::ValidateBeforePost(row);
    if (n == QLatin1String("tbriqiyouhui"))
        return TRiQiYouHui::ValidateBeforePost(row);
    if (n == QLatin1String("tbxinqiyouhui"))
        return TXinQiYouHui::ValidateBeforePost(row);
    if (n == QLatin1String("tbjixiangpeizhi")) {
        // An empty serverTime is filled from the server, or from the local clock when there is no
        // connection module. The branch then falls through to the empty result, so this check can
        // refuse a row only by throwing.
        VlDateTime now = serverTime;
        if (now.isEmpty())
            now = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();
        TPhoneUser::ValidateBeforePost(row, sql, now);
    }
    return {};
}

} // namespace wdorn
