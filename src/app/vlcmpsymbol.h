#pragma once
// The records behind the two combo boxes of a query condition: comparison operators and query fields.
#include "app/vltemplate.h"

#include <QMetaType>
#include <QString>

class QSqlField;

namespace wdorn {

// A comparison operator: id 0-7, the text written into the condition, the caption shown.
class TvlCmpSymbol {
public:
    TvlCmpSymbol();
    virtual ~TvlCmpSymbol();

    qint32 Id = 0;
    QString SqlText;
    QString Caption;
};

// A set of operator ids in one byte, bit n standing for id n.
using TvlCmpSymbolSet = quint8;
constexpr TvlCmpSymbolSet CmpSymbolBit(int id)
{
    return id >= 0 && id <= 7 ? TvlCmpSymbolSet(1u << id) : TvlCmpSymbolSet(0);
}
// False for an id outside 0-7.
constexpr bool CmpSymbolSetHas(TvlCmpSymbolSet set, int id)
{
    return (set & CmpSymbolBit(id)) != 0;
}
constexpr TvlCmpSymbolSet kAllCmpSymbols = 0xFF;

// Appends a copy of each operator in the set, in the order like, =, <>, <, <=, >, >=, Between, under
// its caption. The list is not cleared first.
void FillCmpSymbols(TvlCmpSymbolSet set, TvlStrItems<TvlCmpSymbol> &list);

// Field data types, one byte each (the numbering of the old class library's field types).
enum class TvlFieldType : quint8 {
    Unknown = 0,
    String = 1,
    Smallint = 2,
    Integer = 3,
    Word = 4,
    Boolean = 5,
    Float = 6,
    Currency = 7,
    BCD = 8,
    Date = 9,
    Time = 10,
    DateTime = 11,
    Bytes = 12,
    VarBytes = 13,
    AutoInc = 14,
    Blob = 15,
    Memo = 16,
    WideString = 24,
    Largeint = 25,
};
TvlFieldType FieldTypeFromMetaType(QMetaType type);

// A query field copied from a data-set field.
struct TVlCXField {
    TVlCXField();
    ~TVlCXField();

    QString FieldName;     // used in the SQL condition
    QString DisplayName;   // the display label, else the field name; the list entry's text
    QString DisplayLabel;
    quint8 DataType = 0;   // a TvlFieldType
};

// Appends a descriptor of the field under its display name; the list owns it.
void AddCXField(const QString &fieldName, const QString &displayLabel, QMetaType type,
                TvlStrItems<TVlCXField> &list);
void AddCXField(const QSqlField &field, const QString &displayLabel, TvlStrItems<TVlCXField> &list);

} // namespace wdorn
