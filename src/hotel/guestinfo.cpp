/*
 * Moves the guest columns of a check-in row between a data set record, a TGuestInfo and SQL
 * parameters, and gives the same columns their Chinese captions. One table of column names and
 * member pointers drives both reading and writing, so the two directions cannot drift apart.
 * Reading from a data set first checks that the required columns are there and then goes through
 * the record path, which takes what it finds.
 */
#include "hotel/guestinfo.h"

#include "hotel/dmtolm.h"
#include "hotel/hotelrecords.h"

namespace wdorn {

namespace {

using G = TGuestInfo;
using T = TvlSqlParam;

// A row added here is at once read by LoadFromRecord, written by FillParams and demanded by
// LoadFromDataSet, unless isOptional names it too. The caption table is separate and needs its own
// row.
const records::ColumnDef<G> kGuestColumns[] = {
    {"GuestKind", T::ftInteger, &G::GuestKind},
    {"GuestState", T::ftInteger, &G::GuestState},
    {"LevelOfGuest", T::ftString, &G::LevelOfGuest},
    {"LvKeName", T::ftString, &G::LvKeName},
    {"Sex", T::ftString, &G::Sex},
    {"Nation", T::ftString, &G::Nation},
    {"BirthDay", T::ftString, &G::BirthDay},
    {"gnAddress", T::ftString, &G::gnAddress},
    {"zjMingCheng", T::ftString, &G::zjMingCheng},
    {"zjNumber", T::ftString, &G::zjNumber},
    {"zjDept", T::ftString, &G::zjDept},
    {"zjPeriod", T::ftString, &G::zjPeriod},
    {"Age", T::ftInteger, &G::Age},
    {"NativePlace", T::ftString, &G::NativePlace},
    {"Education", T::ftString, &G::Education},
    {"Occupation", T::ftString, &G::Occupation},
    {"FromWhere", T::ftString, &G::FromWhere},
    {"ToWhere", T::ftString, &G::ToWhere},
    {"ObjectOfStay", T::ftString, &G::ObjectOfStay},
    {"rjShiJian", T::ftString, &G::rjShiJian},
    {"rjDiDian", T::ftString, &G::rjDiDian},
    {"Nationality", T::ftString, &G::Nationality},
    {"VisaTypeAndPeriod", T::ftString, &G::VisaTypeAndPeriod},
    {"ResidencePermit", T::ftString, &G::ResidencePermit},
    {"Address", T::ftString, &G::Address},
    {"strMemo", T::ftString, &G::strMemo},
};

// Kept out of kGuestColumns so that the serial number is read with the guest but never becomes one
// of the parameters FillParams writes.
const records::ColumnDef<G> kSerialColumn[] = {{"djlsh", T::ftInteger, &G::djlsh}};

// Columns older check-in tables lack.
bool isOptional(const QString &column)
{
    static const QStringList optional = {QStringLiteral("GuestKind"), QStringLiteral("GuestState"),
                                         QStringLiteral("Nation"),    QStringLiteral("gnAddress"),
                                         QStringLiteral("zjDept"),    QStringLiteral("zjPeriod")};
    return optional.contains(column, Qt::CaseInsensitive);
}

struct Caption {
    const char *column;
    const char *caption;
};

// A column listed here that isOptional does not name must exist in each data set passed to
// SetGuestCaptions, because it is looked up with FieldByName.
const Caption kCaptions[] = {
    {"GuestKind", "旅客类别"},
    {"GuestState", "旅客状态"},
    {"LevelOfGuest", "旅客级别"},
    {"LvKeName", "旅客姓名"},
    {"Sex", "性别"},
    {"Nation", "民族"},
    {"BirthDay", "生日"},
    {"gnAddress", "单位或地址"},
    {"zjMingCheng", "证件名称"},
    {"zjNumber", "证件号码"},
    {"zjDept", "发证机关"},
    {"zjPeriod", "证件有效期"},
    {"Age", "年龄"},
    {"NativePlace", "籍贯"},
    {"Education", "文化程度"},
    {"Occupation", "职业"},
    {"FromWhere", "何处来"},
    {"ToWhere", "前往地点"},
    {"ObjectOfStay", "停留事由"},
    {"rjShiJian", "入境时间"},
    {"rjDiDian", "入境地点"},
    {"Nationality", "国籍"},
    {"VisaTypeAndPeriod", "签证种类及有效期"},
    {"ResidencePermit", "居留证件有效期"},
    {"Address", "国外永久地址"},
    {"strMemo", "备注"},
};

} // namespace

void TGuestInfo::Clear()
{
    *this = TGuestInfo();
}

void TGuestInfo::Assign(const TGuestInfo &other)
{
    if (&other != this)
        *this = other;
}

void TGuestInfo::LoadFromDataSet(const TDataSet &ds)
{
    // The required columns are checked before anything is assigned, so a missing one raises while
    // the object still holds its old values.
    for (const auto &d : kGuestColumns) {
        const QString name = QLatin1String(d.name);
        if (!isOptional(name))
            ds.FieldByName(name);  // raises for a missing column
    }
    ds.FieldByName(QStringLiteral("djlsh"));
    // Reading the record leaves the members of absent columns alone, so a reused object would
    // otherwise keep the kind of the guest loaded before.
    if (!ds.FindField(QStringLiteral("GuestKind")))
        GuestKind = 0;
    LoadFromRecord(ds.CurrentRecord());
}

void TGuestInfo::LoadFromRecord(const QSqlRecord &record)
{
    records::readColumns(*this, kSerialColumn, record);
    records::readColumns(*this, kGuestColumns, record);
}

void TGuestInfo::FillParams(TvlSqlParams &params) const
{
    records::writeColumns(*this, kGuestColumns, params);
}

void SetGuestCaptions(TDataSet &ds)
{
    for (const Caption &c : kCaptions) {
        const QString name = QLatin1String(c.column);
        TField *f = isOptional(name) ? ds.FindField(name) : ds.FieldByName(name);
        if (f)
            f->SetDisplayLabel(QString::fromUtf8(c.caption));
    }
    if (TField *age = ds.FieldByName(QStringLiteral("Age")))
        age->SetDisplayKind(TField::dkInteger);
    // The column holds a number; the two handlers turn it into its text for showing and a typed
    // text back into the number.
    if (TField *kind = ds.FindField(QStringLiteral("GuestKind"))) {
        kind->SetOnGetText(GuestKindGetText);
        kind->SetOnSetText(GuestKindSetText);
    }
    ds.NotifyDressingChanged();
}

QString GuestKindGetText(const TField &, const QVariant &value, bool)
{
    return value.isNull() ? QString() : EnumText(g_GuestKindDesc, value.toInt());
}

// The position of a text in g_GuestKindDesc is the stored value, so reordering that list changes
// the meaning of rows already saved. The third text, for example, is stored as 2.
QVariant GuestKindSetText(const TField &, const QString &text)
{
    for (int i = 0; i < g_GuestKindDesc.size(); ++i)
        if (g_GuestKindDesc.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

} // namespace wdorn
