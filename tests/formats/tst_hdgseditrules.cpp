// The record-format editor's rules without its window: dependent fields, refusals, reading and
// showing a format's values, and the preview of sample lines.
#include "formats/hdgseditrules.h"
#include "formats/vlhdgsclasses.h"
#include "platform/vlexception.h"

#include <QtTest>

using namespace wdorn;

namespace {

// "Name=text;Name=text" as the edits' texts.
QHash<QString, QString> editsOf(const QString &list)
{
    // Empty pieces are dropped, so an empty list gives an empty hash, and a repeated name keeps
    // its last text.
    QHash<QString, QString> edits;
    for (const QString &pair : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the first "=" splits, so a text may itself hold "=", but never ";". The text is not
        // trimmed, which lets a row pass a lone space. Every piece needs its "=": without one,
        // indexOf gives -1 and the whole piece would become both name and text.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        edits.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return edits;
}

// The effects as one text: "Name=text;..." then the switch marks.
QString describe(const HdgsEditEffects &effects)
{
    // Texts come out in the order the effects hold them, so the expected strings of the rows fix
    // that order too. Effects with nothing set give an empty string, which is how a row says that
    // nothing must change.
    QStringList out;
    for (const auto &[name, text] : effects.texts)
        out << name + QLatin1Char('=') + text;
    if (effects.clearBjContainZhId)
        out << QStringLiteral("-BjContainZhId");
    if (effects.clearZhDirectByPos)
        out << QStringLiteral("-ZhDirectByPos");
    if (effects.enableStrZhInfoId)
        out << QStringLiteral("+StrZhInfoId");
    return out.join(QLatin1Char(';'));
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot named with the suffix _data fills
// the table for the slot of the same name, which then runs once per row. The pair must keep
// matching names and column types.
class TestHdgsEditRules : public QObject {
    Q_OBJECT

private slots:
    void editChanged_data();
    void editChanged();
    void switches_data();
    void switches();
    void columnRefusal_data();
    void columnRefusal();
    void readValues_data();
    void readValues();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void preview_data();
    void preview();
};

void TestHdgsEditRules::editChanged_data()
{
    // A row gives the edit that changed, the texts as they stand after the change, and the
    // expected effects as describe() writes them.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("effects");

    QTest::newRow("caller column: no rule") << "EditZhuJiaoFrom" << "EditZhuJiaoFrom=" << "";
    // The 3 typed here is not 0, so both id columns go to 0. The changed edit itself is not among
    // the effects.
    QTest::newRow("prefix length clears the id columns")
        << "EditbjLeftFilter" << "EditbjLeftFilter=3;EditInfoIdFrom=5;EditInfoIdTo=6"
        << "EditInfoIdFrom=0;EditInfoIdTo=0";
    // The text is a single space, so blank counts as emptied. The resulting 0 does not clear the
    // id columns, unlike the 3 in the row above.
    QTest::newRow("prefix length emptied becomes 0") << "EditbjLeftFilter" << "EditbjLeftFilter= " << "EditbjLeftFilter=0";
    // One column that is not 0 is enough: From is 0, but To is 4, so the prefix length 2 goes back
    // to 0.
    QTest::newRow("id columns clear the prefix length")
        << "EditInfoIdTo" << "EditInfoIdFrom=0;EditInfoIdTo=4;EditbjLeftFilter=2" << "EditbjLeftFilter=0";
    QTest::newRow("id columns both 0: nothing") << "EditInfoIdFrom" << "EditInfoIdFrom=0;EditInfoIdTo=0" << "";
    QTest::newRow("account id columns clear both switches")
        << "EditZhInfoIdFrom" << "EditZhInfoIdFrom=7;EditZhInfoIdTo=8"
        << "-BjContainZhId;-ZhDirectByPos;+StrZhInfoId";
    QTest::newRow("account inside the called number clears its columns")
        << "EditZhInBjLeft" << "EditZhInBjLeft=4" << "EditZhangHaoFrom=0;EditZhangHaoTo=0";
    QTest::newRow("account columns clear the called-number prefix")
        << "EditZhangHaoFrom" << "EditZhangHaoFrom=30;EditZhangHaoTo=35" << "EditZhInBjLeft=0";
    // With From at 0 and To emptied, no account column is in use, so EditZhInBjLeft is left out of
    // the effects.
    QTest::newRow("account column emptied becomes 0 and clears nothing")
        << "EditZhangHaoTo" << "EditZhangHaoFrom=0;EditZhangHaoTo=" << "EditZhangHaoTo=0";
    // Unlike an emptied edit, the text "x" is not replaced by 0. It merely triggers no clearing.
    QTest::newRow("not a number counts as 0") << "EditZhInBjLeft" << "EditZhInBjLeft=x" << "";
}

void TestHdgsEditRules::editChanged()
{
    QFETCH(QString, name);
    QFETCH(QString, edits);
    QFETCH(QString, effects);
    const QHash<QString, QString> texts = editsOf(edits);
    // A name the row does not list reads as an empty string, because value() returns a default for
    // a missing key.
    QCOMPARE(describe(HdgsEditRules::EditChanged(name, [&](const QString &n) { return texts.value(n); })), effects);
}

void TestHdgsEditRules::switches_data()
{
    QTest::addColumn<bool>("bjContainZhId");  // else the by-position switch
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("effects");

    // Both switches zero the account id columns and turn each other off when they go on, but only
    // this one also enables StrZhInfoId.
    QTest::newRow("id in the called number on")
        << true << true << "EditZhInfoIdFrom=0;EditZhInfoIdTo=0;-ZhDirectByPos;+StrZhInfoId";
    // Switching off has no effects at all, so columns cleared earlier are not restored.
    QTest::newRow("id in the called number off") << true << false << "";
    QTest::newRow("by position on") << false << true << "EditZhInfoIdFrom=0;EditZhInfoIdTo=0;-BjContainZhId";
    QTest::newRow("by position off") << false << false << "";
}

void TestHdgsEditRules::switches()
{
    QFETCH(bool, bjContainZhId);
    QFETCH(bool, on);
    QFETCH(QString, effects);
    QCOMPARE(describe(bjContainZhId ? HdgsEditRules::BjContainZhIdToggled(on) : HdgsEditRules::ZhDirectByPosToggled(on)),
             effects);
}

void TestHdgsEditRules::columnRefusal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");

    // %1 takes the refused column and %2 the largest one allowed. The arg() calls are chained, so
    // the first fills %1 and the second %2.
    const QString tooFar = QStringLiteral("主叫号码的列位置 %1 超出了 0～%2 的范围。");
    // Spaces around the number are accepted.
    QTest::newRow("accepted") << "EditZhuJiaoFrom" << " 12 " << "";
    QTest::newRow("empty is left to the panel check") << "EditZhuJiaoFrom" << "" << "";
    // The limit is inclusive: kMaxHdColumn itself passes and the next number is refused.
    QTest::newRow("largest column") << "EditZhuJiaoTo" << QString::number(kMaxHdColumn) << "";
    QTest::newRow("beyond the largest") << "EditZhuJiaoTo" << QString::number(kMaxHdColumn + 1)
                                        << tooFar.arg(kMaxHdColumn + 1).arg(kMaxHdColumn);
    // Twenty nines do not fit in 64 bits. The message must quote the digits as typed, so a failed
    // or wrapped conversion must not slip through as a small column.
    QTest::newRow("beyond 64 bits") << "EditZhuJiaoTo" << "99999999999999999999"
                                    << tooFar.arg(QStringLiteral("99999999999999999999")).arg(kMaxHdColumn);
    // Column 0 has its own message for the caller's From column and field index, while the To
    // column in the last row may be 0.
    QTest::newRow("caller column 0") << "EditZhuJiaoFrom" << "0" << NoColumnText(QStringLiteral("主叫号码"));
    QTest::newRow("caller field 0") << "EditZjIndex" << "0" << NoColumnText(QStringLiteral("主叫号码"));
    QTest::newRow("other column 0") << "EditZhuJiaoTo" << "0" << "";
}

void TestHdgsEditRules::columnRefusal()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QCOMPARE(HdgsEditRules::ColumnRefusal(name, QStringLiteral("主叫号码"), text), refusal);
    // With an empty caption the same texts are all accepted, even those refused just above. A null
    // QString compares equal to an empty one here.
    QCOMPARE(HdgsEditRules::ColumnRefusal(name, QString(), text), QString());  // no column edit
}

void TestHdgsEditRules::readValues_data()
{
    // True reads as for saving, where bad text can raise an error; false reads as for the preview,
    // which puts up with it.
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QString>("edits");
    QTest::addColumn<int>("zjFrom");
    QTest::addColumn<int>("multiply");
    QTest::addColumn<QString>("error");

    QTest::newRow("numbers") << true << "EditZhuJiaoFrom=3;EditMiaoMultiply=6" << 3 << 6 << "";
    // The two zeros are placeholders: the test returns once the message matches and does not look
    // at the numbers.
    QTest::newRow("save: not a number") << true << "EditZhuJiaoFrom=3x;EditMiaoMultiply=1" << 0 << 0
                                        << "“3x”不是有效的整数。'3x' is not a valid integer value";
    // The multiplier is the exception when saving: "?" gives 1 instead of an error.
    QTest::newRow("save: multiplier falls back to 1") << true << "EditZhuJiaoFrom=3;EditMiaoMultiply=?" << 3 << 1 << "";
    QTest::newRow("preview: anything unreadable is 0") << false << "EditZhuJiaoFrom=3x;EditMiaoMultiply=1" << 0 << 1
                                                        << "";
}

void TestHdgsEditRules::readValues()
{
    QFETCH(bool, interactive);
    QFETCH(QString, edits);
    QFETCH(int, zjFrom);
    QFETCH(int, multiply);
    QFETCH(QString, error);

    ThdgsOfPos format;
    HdgsEditorValues values = HdgsEditRules::ValuesOf(format);
    values.startTime = true;
    values.endTime = false;
    // Every positional edit starts as "0", so only the texts named by the row can cause an error
    // or a value other than 0.
    for (const QString &n : HdgsEditRules::PosEditNames())
        values.edits.insert(n, QStringLiteral("0"));
    const QHash<QString, QString> typed = editsOf(edits);
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        values.edits.insert(it.key(), it.value());
    try {
        QVERIFY(HdgsEditRules::ReadValues(format, values, interactive));
        // Reached only when nothing was thrown, so a row that expects an error fails here. In the
        // same way, a row without one fails in the catch block if an exception comes.
        QCOMPARE(QString(), error);
    } catch (const Exception &e) {
        QCOMPARE(ExceptionMessage(e), error);
        return;
    }
    QCOMPARE(format.zjFrom, zjFrom);
    QCOMPARE(format.thMiaoMultiply, multiply);
    // A format of neither kind reads nothing.
    ThdgsBase neither;
    // A style of -1 makes ReadValues return false instead of throwing, whatever the values hold.
    neither.HdFieldExtractStyle = -1;
    QVERIFY(!HdgsEditRules::ReadValues(neither, values, interactive));
}

void TestHdgsEditRules::valuesRoundTrip_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("startTime");
    QTest::addColumn<bool>("endTime");
    QTest::addColumn<bool>("account");
    QTest::addColumn<int>("editCount");

    // These rows share 9 + 14 edits. Each time that is on adds 7 and the account adds 5, so this
    // row has 30, the next 37 and the third 35. Adding an edit to the editor means changing these
    // sums.
    QTest::newRow("positional, start and duration") << int(ThdgsBase::PosStyle) << true << false << false << 9 + 14 + 7;
    QTest::newRow("positional, both times") << int(ThdgsBase::PosStyle) << true << true << false << 9 + 14 + 14;
    QTest::newRow("positional, end and account") << int(ThdgsBase::PosStyle) << false << true << true
                                                 << 9 + 14 + 7 + 5;
    QTest::newRow("separated") << int(ThdgsBase::SepStyle) << true << false << false << 8;
}

void TestHdgsEditRules::valuesRoundTrip()
{
    QFETCH(int, style);
    QFETCH(bool, startTime);
    QFETCH(bool, endTime);
    QFETCH(bool, account);
    QFETCH(int, editCount);

    // The style decides which class is created, and the casts below then fill the fields of that
    // class only.
    std::unique_ptr<ThdgsBase> format = CreateHdgs(style);
    format->BContainHDQSSJ = startTime;
    format->BContainHDZZSJ = endTime;
    format->BContainZH = account;
    if (auto *pos = dynamic_cast<ThdgsOfPos *>(format.get())) {
        pos->zjFrom = 1;
        pos->zjTo = 8;
        pos->zzMiaoTo = 77;
        pos->thMiaoMultiply = 6;
        pos->ZHOption.zhInBjLeft = 4;
        pos->ZHOption.zhDirectByPos = false;
        pos->ZHOption.strZhInfoId = QStringLiteral("<ext>#");
    } else if (auto *sep = dynamic_cast<ThdgsOfSep *>(format.get())) {
        sep->FieldSeparator = QStringLiteral(";");
        sep->zjIndex = 2;
        sep->durationIndex = 5;
        sep->durationFmtId = 2;
    }
    const HdgsEditorValues values = HdgsEditRules::ValuesOf(*format);
    QCOMPARE(values.edits.size(), editCount);
    QCOMPARE(values.style, style);

    // The second format starts fresh, so what was set above can reach it only through the values.
    std::unique_ptr<ThdgsBase> back = CreateHdgs(style);
    QVERIFY(HdgsEditRules::ReadValues(*back, values, true));
    // The two sets of values are compared, not the formats, since a time or account that is off
    // has fewer edits and its fields need not survive the trip.
    const HdgsEditorValues again = HdgsEditRules::ValuesOf(*back);
    QCOMPARE(again.edits, values.edits);
    QCOMPARE(again.strZhInfoId, values.strZhInfoId);
    QCOMPARE(again.zhDirectByPos, values.zhDirectByPos);
    QCOMPARE(again.separator, values.separator);
    QCOMPARE(again.durationFmtId, values.durationFmtId);
    QCOMPARE(back->BContainZH, account);
}

void TestHdgsEditRules::preview_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("rows");  // "parsed|caller|called|start|duration" or "-|line"

    const QString fromSample = QStringLiteral(" 按当前设置从样例读出的字段：");
    const QString fromReceived = QStringLiteral(" 按当前设置从收到的数据读出的字段：");
    // The sample wins although received text is present. Both CRLF and LF end a line, the final
    // line end adds no row, and 65 seconds show as 00:01:05. A line that does not parse is still
    // listed, whole and in its place.
    QTest::newRow("sample lines")
        << "8001,013912345678,2026-05-01 10:15:30,65,\r\nno record here\n" << "8002,1,2026-05-01 10:00:00,1,"
        << fromSample
        << QStringList{"parsed|8001|013912345678|2026-05-01 10:15:30|00:01:05", "-|no record here"};
    QTest::newRow("received lines when no sample")
        << "" << "8002,114,2026-05-01 09:00:00,3600,\n" << fromReceived
        << QStringList{"parsed|8002|114|2026-05-01 09:00:00|01:00:00"};
    // Month 13 makes the whole line unparsed, not just its time cell.
    QTest::newRow("bad time") << "8003,114,2026-13-01 09:00:00,1," << "" << fromSample
                              << QStringList{"-|8003,114,2026-13-01 09:00:00,1,"};
    // The duration is the last field but still needs the separator after it, as the other samples
    // have.
    QTest::newRow("last field without its separator") << "8004,114,2026-05-01 09:00:00,1" << "" << fromSample
                                                      << QStringList{"-|8004,114,2026-05-01 09:00:00,1"};
    // With both texts empty the caption is the one for received data, and there are no rows.
    QTest::newRow("nothing") << "" << "" << fromReceived << QStringList{};
}

void TestHdgsEditRules::preview()
{
    QFETCH(QString, sample);
    QFETCH(QString, received);
    QFETCH(QString, caption);
    QFETCH(QStringList, rows);

    // The edited format is a separated one; the preview reads the controls' values over it.
    ThdgsOfSep edited;
    edited.MachineName = QStringLiteral("样例");
    HdgsEditorValues values = HdgsEditRules::ValuesOf(edited);
    values.separator = QStringLiteral(",");
    // This replaces the whole map, leaving just these four edits. They number the fields from 1 in
    // the order of the sample lines: caller, called, start, duration.
    values.edits = editsOf(QStringLiteral("EditZjIndex=1;EditBjIndex=2;EditQsDateTime=3;EditDurationIndex=4"));
    const std::unique_ptr<ThdgsBase> probe = HdgsEditRules::PreviewFormat(edited, values);
    QVERIFY(probe);
    QCOMPARE(probe->MachineName, edited.MachineName);
    // The comma went into the values only, so the edited format must still have the separator of a
    // newly made one.
    QCOMPARE(edited.FieldSeparator, ThdgsOfSep().FieldSeparator);  // the edited format stays as it was

    QString shown;
    const QStringList lines = HdgsEditRules::PreviewLines(sample, received, &shown);
    QCOMPARE(shown, caption);
    QStringList got;
    for (const HdgsPreviewRow &row : HdgsEditRules::Preview(*probe, lines)) {
        if (!row.parsed) {
            // An unparsed row holds the raw line in cell 0 and the no-record text in cell 1.
            QCOMPARE(row.cells.value(1), HdgsEditRules::NoRecordText());
            got << QStringLiteral("-|") + row.cells.value(0);
            continue;
        }
        // The field values sit in the odd cells, so a parsed row needs at least eight cells for
        // these index accesses.
        got << QStringList{QStringLiteral("parsed"), row.cells[1], row.cells[3], row.cells[5], row.cells[7]}.join(u'|');
    }
    QCOMPARE(got, rows);
}

// The guiless main creates a QCoreApplication, so the rules tested here must work without widgets.
// The include below is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestHdgsEditRules)
#include "tst_hdgseditrules.moc"
