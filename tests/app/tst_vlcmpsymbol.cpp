/*
 * Checks how a set of comparison operators, held as one bit per id, becomes a list of captions
 * with their SQL texts, and how query fields are listed by caption with a type code. Filling walks
 * the ids in ascending order, whatever mix of bits is set. Both kinds of list pair a visible text
 * with an item object, so the tests read the texts and the items side by side.
 */
#include "app/vlcmpsymbol.h"

#include <QSqlField>
#include <QTest>

using namespace wdorn;

class TestVlCmpSymbol : public QObject {
    Q_OBJECT
private slots:
    void fill_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("sql");
        QTest::newRow("empty") << 0 << QStringList() << QStringList();
        // Bits 0 and 1 are set. Id 0 is "like", so it comes before "=".
        QTest::newRow("= and like") << 0x03 << QStringList{"包含", "等于"} << QStringList{"like", "="};
        QTest::newRow("query forms (0-6)") << 0x7F
                                           << QStringList{"包含", "等于", "不等于", "小于", "小于或等于", "大于", "大于或等于"}
                                           << QStringList{"like", "=", "<>", "<", "<=", ">", ">="};
        QTest::newRow("all") << 0xFF
                             << QStringList{"包含", "等于", "不等于", "小于", "小于或等于", "大于", "大于或等于", "从"}
                             << QStringList{"like", "=", "<>", "<", "<=", ">", ">=", "Between"};
        // 0x80 is bit 7 alone, the highest id.
        QTest::newRow("between only") << 0x80 << QStringList{"从"} << QStringList{"Between"};
    }
    void fill()
    {
        QFETCH(int, set);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, sql);
        TvlStrItems<TvlCmpSymbol> list;
        FillCmpSymbols(TvlCmpSymbolSet(set), list);
        QCOMPARE(list.List.Texts(), captions);
        QStringList sqlTexts;
        for (int i = 0; i < list.Count(); ++i) {
            const TvlCmpSymbol *s = list.GetItem(i);
            sqlTexts << s->SqlText;
            QCOMPARE(s->Caption, captions.at(i));
            // Each listed item must come from a bit that was set in the input.
            QVERIFY(CmpSymbolSetHas(TvlCmpSymbolSet(set), s->Id));
        }
        QCOMPARE(sqlTexts, sql);
    }

    void fillAppendsWithoutClearing()
    {
        TvlStrItems<TvlCmpSymbol> list;
        FillCmpSymbols(CmpSymbolBit(0), list);
        // A second call adds to the list, so a caller that refills one has to clear it first.
        FillCmpSymbols(CmpSymbolBit(0), list);
        QCOMPARE(list.Count(), 2);
        QVERIFY(list.GetItem(0) != list.GetItem(1));  // independent copies
        QCOMPARE(list.GetItem(1)->Id, 0);
    }

    void setMembership()
    {
        QVERIFY(CmpSymbolSetHas(0x81, 0));
        QVERIFY(CmpSymbolSetHas(0x81, 7));
        QVERIFY(!CmpSymbolSetHas(0x81, 1));
        // Ids outside 0 to 7 are simply not members, even when all the bits are set.
        QVERIFY(!CmpSymbolSetHas(0xFF, 8));
        QVERIFY(!CmpSymbolSetHas(0xFF, -1));
        // One byte holds eight ids; a ninth operator would need a wider type.
        static_assert(sizeof(TvlCmpSymbolSet) == 1);
    }

    void queryFields()
    {
        TvlStrItems<TVlCXField> list;
        AddCXField(QStringLiteral("ZhuJiao"), QStringLiteral("主叫号码"), QMetaType::fromType<QString>(), list);
        // With an empty caption the field name is shown in its place.
        AddCXField(QStringLiteral("ShiChang"), QString(), QMetaType::fromType<QDateTime>(), list);
        // This overload takes the name and type from the SQL field. The bar in the caption is kept
        // as it is.
        AddCXField(QSqlField(QStringLiteral("HuaFei"), QMetaType::fromType<double>()), QStringLiteral("话费|金额"), list);
        QCOMPARE(list.List.Texts(), (QStringList{"主叫号码", "ShiChang", "话费|金额"}));
        const TVlCXField *f = list.GetItem(0);
        QCOMPARE(f->FieldName, QStringLiteral("ZhuJiao"));
        QCOMPARE(f->DisplayLabel, QStringLiteral("主叫号码"));
        QCOMPARE(f->DataType, quint8(TvlFieldType::WideString));
        QCOMPARE(list.GetItem(1)->DisplayName, QStringLiteral("ShiChang"));
        QCOMPARE(list.GetItem(1)->DataType, quint8(TvlFieldType::DateTime));
        QCOMPARE(list.GetItem(2)->DataType, quint8(TvlFieldType::Float));
        QCOMPARE(FieldTypeFromMetaType(QMetaType::fromType<int>()), TvlFieldType::Integer);
        QCOMPARE(FieldTypeFromMetaType(QMetaType::fromType<qlonglong>()), TvlFieldType::Largeint);
        QCOMPARE(FieldTypeFromMetaType(QMetaType()), TvlFieldType::Unknown);
    }
};

QTEST_GUILESS_MAIN(TestVlCmpSymbol)
#include "tst_vlcmpsymbol.moc"
