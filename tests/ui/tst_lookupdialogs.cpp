// The look-up picker and the batch field-set dialog, driven through their controls.
#include "app/ui/vldbgridehmgr.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "ui/components/vlspeedbutton.h"
#include "ui/frmselectfieldvalue.h"
#include "ui/frmselfieldvalue.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace wdorn;

namespace {

// Leaves exactly five codes, whatever the table held before. They go in unsorted, so the order
// 055, 0571, GJ1, GN1, SH that the tests expect has to come from the dialogs' own sorting and not
// from insertion.
void fillRateCodes()
{
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa"));
    for (const char *c : {"GN1", "0571", "GJ1", "055", "SH"})
        SqlFunc->ExecSql(QStringLiteral("insert into FeiLvDaiMa (strDaiMa) values (:c)"),
                         TvlSqlParams().add(QStringLiteral("c"), QString::fromLatin1(c)));
}

// Reads the dialog's dataset and not its grid, so it tells which record a search has made current.
QString currentCode(TfrmSelectFieldValue &f)
{
    return f.AdoQuery->FieldByName(QStringLiteral("strDaiMa"))->AsString();
}

} // namespace

class tst_LookupDialogs : public QObject {
    Q_OBJECT
private slots:
    void pickerStartsOnValueAndSearches_data() { test::addDialectRows(); }
    void pickerStartsOnValueAndSearches();
    void pickerResultAndErrors();
    void batchSetLists_data();
    void batchSetLists();
    void batchSetOkAndCancel();
};

void tst_LookupDialogs::pickerStartsOnValueAndSearches()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    // The picker gets this by address: its Value is the starting search text, and OK writes the
    // chosen code back into it.
    TvlSelField sel{QStringLiteral("strDaiMa"), QStringLiteral("费率代码"), QStringLiteral("gj")};
    bool afterOpenRan = false;
    TfrmSelectFieldValue form(nullptr, [&](TDataSet &d) {
        afterOpenRan = true;
        d.FieldByName(QStringLiteral("strDaiMa"))->SetDisplayLabel(QStringLiteral("费率代码"));
    }, QStringLiteral("FeiLvDaiMa"), &sel);
    QVERIFY(afterOpenRan);
    QCOMPARE(form.ComboBoxField->count(), 1);
    QCOMPARE(form.ComboBoxField->currentText(), QStringLiteral("费率代码"));
    QCOMPARE(currentCode(form), QStringLiteral("GJ1"));  // partial, without case
    // RecNo counts from 0, so GJ1 as the third code is 2.
    QCOMPARE(form.AdoQuery->RecNo(), 2);                  // ordered 055, 0571, GJ1, GN1, SH

    // keyClicks appends to the text already in the box, so the searches run for "0", "057" and
    // "05719". "0" stops at 055, the first code that fits; "057" no longer fits 055 and moves on
    // to 0571.
    QTest::keyClicks(form.EditFind, QStringLiteral("0"));
    QCOMPARE(currentCode(form), QStringLiteral("055"));
    QTest::keyClicks(form.EditFind, QStringLiteral("57"));
    QCOMPARE(currentCode(form), QStringLiteral("0571"));
    QTest::keyClicks(form.EditFind, QStringLiteral("9"));  // "05719" matches nothing: stays
    QCOMPARE(currentCode(form), QStringLiteral("0571"));
    // setText replaces the whole text, so this is a fresh search for "sh" and not for "05719sh".
    form.EditFind->setText(QStringLiteral("sh"));
    QCOMPARE(currentCode(form), QStringLiteral("SH"));

    QTest::mouseClick(form.spbtnOk, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The value comes from the current record: "SH" as stored, not "sh" as typed.
    QCOMPARE(sel.Value.toString(), QStringLiteral("SH"));

    // A value not found leaves the first row current.
    TvlSelField none{QStringLiteral("strDaiMa"), QStringLiteral("费率代码"), QStringLiteral("zz")};
    TfrmSelectFieldValue other(nullptr, {}, QStringLiteral("FeiLvDaiMa"), &none);
    QCOMPARE(other.AdoQuery->RecNo(), 0);
}

void tst_LookupDialogs::pickerResultAndErrors()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    TvlSelField sel{QStringLiteral("strDaiMa"), QStringLiteral("费率代码"), QStringLiteral("GN1")};
    // QFAIL leaves the test function at once, so a call that returns without throwing cannot pass
    // unnoticed.
    try {
        SelectFieldValue(nullptr, sel, QString(), QPoint());
        QFAIL("no error");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("Please select srcTblName."));
    }
    TvlSelField wrong{QStringLiteral("NoSuch"), QStringLiteral("x"), {}};
    QVERIFY_THROWS_EXCEPTION(std::exception, TfrmSelectFieldValue(nullptr, {}, QStringLiteral("FeiLvDaiMa"), &wrong));
    // The throw itself is already required by the check above; this second attempt only compares
    // the text. Exception is caught ahead of std::exception so that the message is compared
    // whenever the program's own check raises the error.
    try {
        TfrmSelectFieldValue f(nullptr, {}, QStringLiteral("FeiLvDaiMa"), &wrong);
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("NoSuch not exist!"));
    } catch (const std::exception &) {
        // the database refuses the ordering column first on some dialects
    }

    // Cancel returns false and keeps the value; near the bottom the picker opens above the point.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    QPoint placed;
    // SelectFieldValue blocks until its dialog ends, so the clicks must be queued before the call.
    // The zero timer fires inside the dialog's event loop, when frmSelectFieldValue points to the
    // open picker.
    QTimer::singleShot(0, [&] {
        placed = frmSelectFieldValue->pos();
        // Moves the picker to another record first, so that the unchanged GN1 afterwards shows
        // that Cancel dropped the choice.
        frmSelectFieldValue->EditFind->setText(QStringLiteral("SH"));
        QTest::mouseClick(frmSelectFieldValue->spbtnCancel, Qt::LeftButton);
    });
    QVERIFY(!SelectFieldValue(nullptr, sel, QStringLiteral("FeiLvDaiMa"), QPoint(10, work.bottom() - 20)));
    QCOMPARE(sel.Value.toString(), QStringLiteral("GN1"));
    // With a work area ending at y = 799 the requested point is at 779, and the picker's top must
    // lie above 579.
    QVERIFY(placed.y() < work.bottom() - 20 - 200);
    // The global pointer is null again once the call returns, so it may be used only while a
    // picker is open.
    QCOMPARE(frmSelectFieldValue, nullptr);

    // Confirming through a double click on a row.
    QTimer::singleShot(0, [&] {
        QTableView *view = frmSelectFieldValue->DBGridEh->View();
        // Row 1 is the second code in sorted order, 0571. visualRect gives viewport coordinates,
        // which is why the clicks go to the viewport and not to the view.
        const QRect cell = view->visualRect(view->model()->index(1, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    });
    QVERIFY(SelectFieldValue(nullptr, sel, QStringLiteral("FeiLvDaiMa"), QPoint(10, 10)));
    QCOMPARE(sel.Value.toString(), QStringLiteral("0571"));
}

// One row for each way the combo box is filled: the tax kinds, the rate code table, the department
// table, and no list at all. The items are compared in order; editable says whether a value
// outside the list may be typed.
void tst_LookupDialogs::batchSetLists_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("editable");
    // The column is created as TaxKind, so this row also covers a field looked up in different
    // case.
    QTest::newRow("tax kind, other case") << QStringLiteral("TAXKIND")
                                          << QStringList{QStringLiteral("营业税"), QStringLiteral("增值税")} << false;
    QTest::newRow("rate code") << QStringLiteral("strDaiMa")
                               << QStringList{QStringLiteral("055"), QStringLiteral("0571"), QStringLiteral("GJ1"),
                                              QStringLiteral("GN1"), QStringLiteral("SH")}
                               << false;
    // The test inserts 财务部 first, yet 工程部 is expected first: 工 (U+5DE5) sorts before 财 (U+8D22),
    // so insertion order would fail here.
    QTest::newRow("department") << QStringLiteral("Dept")
                                << QStringList{QStringLiteral("工程部"), QStringLiteral("财务部")} << true;  // ascending
    QTest::newRow("other") << QStringLiteral("UserName") << QStringList{} << true;
}

void tst_LookupDialogs::batchSetLists()
{
    QFETCH(QString, field);
    QFETCH(QStringList, items);
    QFETCH(bool, editable);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    SqlFunc->ExecSql(QStringLiteral("delete from BuMenSheZhi"));
    SqlFunc->ExecSql(QStringLiteral("insert into BuMenSheZhi (BuMenName) values ('财务部')"));
    SqlFunc->ExecSql(QStringLiteral("insert into BuMenSheZhi (BuMenName) values ('工程部')"));
    // A scratch table holding every listed column.
    SqlFunc->ExecSql(QStringLiteral("create table batchtest (id INTEGER PRIMARY KEY, TaxKind INTEGER, strDaiMa TEXT, "
                                    "Dept TEXT, UserName TEXT)"));
    SqlFunc->ExecSql(QStringLiteral("insert into batchtest (TaxKind, strDaiMa, Dept, UserName) values (1, 'GJ1', '工程部', '张')"));
    TDataSet ds;
    ds.SetTableName(QStringLiteral("batchtest"));
    ds.Open();
    TField *f = ds.FieldByName(field);
    // The label must be set before the dialog is built, as the window title and the caption are
    // both checked against it.
    f->SetDisplayLabel(QStringLiteral("标签"));
    TfrmSelFieldValue form(nullptr, f, nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("批量设置:标签"));
    QCOMPARE(form.lblFieldCaption->text(), QStringLiteral("标签"));
    QStringList got;
    for (int i = 0; i < form.DBComboBox->count(); ++i)
        got << form.DBComboBox->itemText(i);
    QCOMPARE(got, items);
    QCOMPARE(form.DBComboBox->isEditable(), editable);
    // The stored number is the position in the list: the row holds TaxKind 1, which selects 增值税,
    // the second item.
    if (field == QLatin1String("TAXKIND"))
        QCOMPARE(form.DBComboBox->currentIndex(), 1);
    if (field == QLatin1String("strDaiMa"))
        QCOMPARE(form.DBComboBox->currentText(), QStringLiteral("GJ1"));
}

// The steps build on each other: the edit left pending by the first dialog is what the second one
// cancels, and the last part needs the dataset back in browse state with the three rows still
// empty.
void tst_LookupDialogs::batchSetOkAndCancel()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    test::RecordingMessageBoxes boxes;
    SqlFunc->ExecSql(QStringLiteral("delete from BuMenSheZhi"));
    SqlFunc->ExecSql(QStringLiteral("create table batchtest (id INTEGER PRIMARY KEY, Dept TEXT)"));
    // SQLite numbers the rows itself, so the ids are 1, 2 and 3 for the record positions 0, 1 and
    // 2.
    for (int i = 0; i < 3; ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into batchtest (Dept) values ('')"));
    TDataSet ds;
    ds.SetTableName(QStringLiteral("batchtest"));
    // Assigned before Open, because the label is set on a field of the opened dataset.
    ds.AfterOpen = [](TDataSet &d) { d.FieldByName(QStringLiteral("Dept"))->SetDisplayLabel(QStringLiteral("部门名称")); };
    TDataSource src(nullptr, &ds);
    TDBGridEh grid;
    grid.SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgMultiSelect);
    grid.SetDataSource(&src);
    ds.Open();
    TField *dept = ds.FieldByName(QStringLiteral("Dept"));

    {
        TfrmSelFieldValue form(nullptr, dept, &src);
        // Shown without a modal loop, so the test can go on clicking and checking directly.
        form.show();
        // Empty value: the warning at the combo box, the dialog stays.
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
        QCOMPARE(form.LastHint, QStringLiteral("请输入\"部门名称\" 。 "));
        QVERIFY(form.isVisible());
        QCOMPARE(boxes.count(), 0);
        // No keeps it open with the value entered.
        form.DBComboBox->setEditText(QStringLiteral("客房部"));
        // The question is asked during the click, so its answer has to be queued first.
        boxes.queueAnswer(MessageBoxes::No);
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
        QCOMPARE(boxes.last().text, QStringLiteral("要将选择记录的字段 \"部门名称\" 批量设置为：客房部 吗？"));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        QVERIFY(form.isVisible());
        // The value is written to the field before the question is answered, so after No the
        // dataset is still in edit state and holds 客房部.
        QCOMPARE(ds.State(), TDataSetState::dsEdit);
        QCOMPARE(dept->AsString(), QStringLiteral("客房部"));
        // The window's close box ends without cancelling the edit.
        form.close();
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(ds.State(), TDataSetState::dsEdit);
    }
    {
        // Opened on the edit still pending from the block above; Cancel returns the field to the
        // empty text in the table.
        TfrmSelFieldValue form(nullptr, dept, &src);
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);  // the cancel button drops the pending edit
        QCOMPARE(ds.State(), TDataSetState::dsBrowse);
        QCOMPARE(dept->AsString(), QString());
    }

    // The whole road: rows selected, the dialog confirmed, the value copied to every selected row.
    ds.SetRecNo(0);
    // Selection works on the current record, so each row is made current before it is marked.
    // Positions 0 and 2 are marked, which leaves id 2 out.
    grid.SetCurrentRowSelected(true);
    ds.SetRecNo(2);
    grid.SetCurrentRowSelected(true);
    // Queued ahead of the blocking call, as with the picker; here the dialog is found as the
    // active modal widget. No answer is queued for its question, so the result rests on the
    // default reply of the recording boxes.
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TfrmSelFieldValue *>(QApplication::activeModalWidget());
        QVERIFY(form);
        form->DBComboBox->setEditText(QStringLiteral("前台"));
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    QVERIFY(BatchSetFieldValue(nullptr, &grid, dept));
    // Confirming the dialog is only the first half; this call then carries the field's value to
    // the selected rows. Ids 1 and 3 make the count of 2, and id 2 must stay empty.
    SetFieldForSelectedRows(&grid, dept);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from batchtest where Dept = '前台'")), 2);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from batchtest where id = 2 and Dept = ''")), 1);
}

QTEST_MAIN(tst_LookupDialogs)
#include "tst_lookupdialogs.moc"
