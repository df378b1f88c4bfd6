/*
 * Fills the lists behind a query condition. FillCmpSymbols walks a fixed operator table and adds
 * the rows chosen by a bit set. AddCXField builds a field descriptor on the heap, translates its
 * Qt type through FieldTypeFromMetaType and hands it to the list; the QSqlField overload only
 * unpacks name and type for the other one.
 */
#include "app/vlcmpsymbol.h"

#include <QSqlField>

#include <memory>
#include <new>

namespace wdorn {

TvlCmpSymbol::TvlCmpSymbol() = default;
TvlCmpSymbol::~TvlCmpSymbol() = default;

TVlCXField::TVlCXField() = default;
TVlCXField::~TVlCXField() = default;

void FillCmpSymbols(TvlCmpSymbolSet set, TvlStrItems<TvlCmpSymbol> &list)
{
    struct Def {
        int id;
        const char16_t *sql;
        const char16_t *caption;
    };
    // The row order is the order in the list and is independent of the ids, which select the bit:
    // like has id 1 but comes before = with id 0.
    static const Def defs[] = {
        {1, u"like", u"包含"},  {0, u"=", u"等于"},          {2, u"<>", u"不等于"},
        {3, u"<", u"小于"},     {4, u"<=", u"小于或等于"},   {5, u">", u"大于"},
        {6, u">=", u"大于或等于"}, {7, u"Between", u"从"},
    };
    TvlCmpSymbol scratch;
    for (const Def &d : defs) {
        // A set of 0x05 has bits 0 and 2, so only = and <> are added.
        if (!CmpSymbolSetHas(set, d.id))
            continue;
        scratch.Id = d.id;
        scratch.SqlText = QString::fromUtf16(d.sql);
        scratch.Caption = QString::fromUtf16(d.caption);
        list.AddCopy(scratch.Caption, scratch);
    }
}

TvlFieldType FieldTypeFromMetaType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::QString:
    case QMetaType::QChar:
        return TvlFieldType::WideString;
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return TvlFieldType::Smallint;
    case QMetaType::UShort:
    case QMetaType::UChar:
        return TvlFieldType::Word;
    case QMetaType::Int:
        return TvlFieldType::Integer;
    // An unsigned int can exceed the signed 32-bit range, and the width of long depends on the
    // platform, so these share the 64-bit type.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TvlFieldType::Largeint;
    case QMetaType::Bool:
        return TvlFieldType::Boolean;
    case QMetaType::Float:
    case QMetaType::Double:
        return TvlFieldType::Float;
    case QMetaType::QDate:
        return TvlFieldType::Date;
    case QMetaType::QTime:
        return TvlFieldType::Time;
    case QMetaType::QDateTime:
        return TvlFieldType::DateTime;
    case QMetaType::QByteArray:
        return TvlFieldType::Blob;
    // Types without a case above are not an error; they are stored as 0.
    default:
        return TvlFieldType::Unknown;
    }
}

void AddCXField(const QString &fieldName, const QString &displayLabel, QMetaType type,
                TvlStrItems<TVlCXField> &list)
{
    std::unique_ptr<TVlCXField> field(new (std::nothrow) TVlCXField);
    // The nothrow form of new returns null on failure, which is turned into the program's own
    // Exception here.
    if (!field)
        throw Exception(QStringLiteral("Failed to alloc memory of type TvlCxField"));
    field->FieldName = fieldName;
    field->DisplayLabel = displayLabel;
    field->DisplayName = displayLabel.isEmpty() ? fieldName : displayLabel;
    field->DataType = quint8(FieldTypeFromMetaType(type));
    const QString text = field->DisplayName;
    list.Add(text, field.get());
    // Ownership is given up only after Add has returned; if Add throws, the unique_ptr still frees
    // the record.
    field.release();
}

void AddCXField(const QSqlField &field, const QString &displayLabel, TvlStrItems<TVlCXField> &list)
{
    AddCXField(field.name(), displayLabel, field.metaType(), list);
}

} // namespace wdorn
