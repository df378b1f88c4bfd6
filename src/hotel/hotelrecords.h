#pragma once
// Shared pieces of the guest-room record classes: a record's columns as one table of (column, type,
// member) that reads a row, binds parameters and writes a data set's current row; the refusal a
// row check raises (with the field to focus); controls of a data set off while it is dressed.
#include "db/dataset.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "platform/vldatetime.h"
#include "platform/vlexception.h"

#include <QSqlRecord>
#include <QVariant>
#include <cmath>
#include <variant>

namespace wdorn {

// A row check's refusal; field names the field to focus (empty: none).
class ERecordCheck : public Exception {
public:
    explicit ERecordCheck(const QString &message, const QString &field = QString())
        : Exception(message), m_field(field)
    {
    }
    QString FieldName() const { return m_field; }

private:
    QString m_field;
};

// Disables a data set's controls while it lives (also when the set-up raises).
class DataSetControlsOff {
public:
    explicit DataSetControlsOff(TDataSet &ds) : m_ds(ds) { m_ds.DisableControls(); }
    ~DataSetControlsOff() { m_ds.EnableControls(); }
    DataSetControlsOff(const DataSetControlsOff &) = delete;
    DataSetControlsOff &operator=(const DataSetControlsOff &) = delete;

private:
    TDataSet &m_ds;
};

namespace records {

// A flag as stored: a boolean, a number or a text ("true", "t").
inline bool toBool(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("true") || s == QLatin1String("t") || v.toInt() != 0;
}

// A value of a currency column as its exact four-decimal value.
inline double toMoney(const QVariant &v)
{
    return double(std::llround(v.toDouble() * 10000.0)) / 10000.0;
}

template <class C>
using FieldPtr = std::variant<int C::*, double C::*, bool C::*, QString C::*, VlDateTime C::*>;

template <class C>
struct ColumnDef {
    const char *name;
    TvlSqlParam::FieldType type;
    FieldPtr<C> field;
};

// Reads the columns the record has (texts trimmed, money to 4 decimals); others stay unchanged.
template <class C, std::size_t N>
void readColumns(C &obj, const ColumnDef<C> (&defs)[N], const QSqlRecord &r)
{
    for (const ColumnDef<C> &d : defs) {
        const int i = r.indexOf(QLatin1String(d.name));
        if (i < 0)
            continue;
        const QVariant v = r.value(i);
        std::visit(
            [&](auto ptr) {
                using V = std::remove_reference_t<decltype(obj.*ptr)>;
                if constexpr (std::is_same_v<V, int>)
                    obj.*ptr = v.toInt();
                else if constexpr (std::is_same_v<V, bool>)
                    obj.*ptr = toBool(v);
                else if constexpr (std::is_same_v<V, double>)
                    obj.*ptr = d.type == TvlSqlParam::ftCurrency ? toMoney(v) : v.toDouble();
                else if constexpr (std::is_same_v<V, QString>)
                    obj.*ptr = v.toString().trimmed();
                else
                    obj.*ptr = db::variantToDateTime(v);
            },
            d.field);
    }
}

// One parameter per column, named and typed as the column.
template <class C, std::size_t N>
void writeColumns(const C &obj, const ColumnDef<C> (&defs)[N], TvlSqlParams &params)
{
    for (const ColumnDef<C> &d : defs) {
        TvlSqlParam *p = params.CreateParam(d.type, QLatin1String(d.name));
        std::visit(
            [&](auto ptr) {
                using V = std::remove_cvref_t<decltype(obj.*ptr)>;
                if constexpr (std::is_same_v<V, QString>)
                    p->setAsString((obj.*ptr).trimmed());
                else if constexpr (std::is_same_v<V, VlDateTime>)
                    p->setAsDateTime(obj.*ptr);
                else
                    p->setValue(obj.*ptr);
            },
            d.field);
    }
}

// Writes every column into the current row of ds (edit or insert); a missing field raises.
template <class C, std::size_t N>
void writeFields(const C &obj, const ColumnDef<C> (&defs)[N], TDataSet &ds)
{
    for (const ColumnDef<C> &d : defs) {
        TField *f = ds.FieldByName(QLatin1String(d.name));
        std::visit(
            [&](auto ptr) {
                using V = std::remove_cvref_t<decltype(obj.*ptr)>;
                if constexpr (std::is_same_v<V, VlDateTime>)
                    f->SetValue((obj.*ptr).isEmpty() ? QVariant() : QVariant((obj.*ptr).toStoredText()));
                else if constexpr (std::is_same_v<V, bool>)
                    f->SetValue(int(obj.*ptr));
                else
                    f->SetValue(obj.*ptr);
            },
            d.field);
    }
}

struct Caption {
    const char *column;
    const char *caption;  // UTF-8
};

// Captions of the columns named; a missing column raises the data set's field-not-found error.
template <std::size_t N>
void setCaptions(TDataSet &ds, const Caption (&captions)[N])
{
    for (const Caption &c : captions)
        ds.FieldByName(QLatin1String(c.column))->SetDisplayLabel(QString::fromUtf8(c.caption));
}

// The stored (before the edit) value of a column of the current row, trimmed.
inline QString oldText(const TDataSet &ds, const QString &column)
{
    return ds.OldValue(ds.FieldByName(column)->Index()).toString().trimmed();
}

} // namespace records
} // namespace wdorn
