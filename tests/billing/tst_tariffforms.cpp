// The phone-account dialog, the coefficient dialog and the tariff window, driven through their
// controls on both dialects with the billing data module and the shell's look-up picker.
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "billing/ui/frmseltime.h"
#include "billing/ui/frmshezhifeilv.h"
#include "billing/ui/frmyouhuishezhi.h"
#include "billing/ui/frmzhanghao.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "ui/billingformhooks.h"
#include "platform/stopsignals.h"
#include "ui/frmselectfieldvalue.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <csignal>

using namespace wdorn;

namespace {

// One test's world: a fresh database with the fixture tariff, the billing data module, recorded
// boxes and a recording pipeline.
struct World {
    test::TestDatabase &db;
    test::RecordingMessageBoxes boxes;
    billingtest::RecordingAcquisition acq;
    std::unique_ptr<Tdmodule> module;
    explicit World(test::TestDatabase &database) : db(database)
    {
        billingtest::createSchema(db);
        billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
        // Every area names a known rate code, so that a window closes unless a test breaks one.
        SqlFunc->ExecSql(QStringLiteral("update TeShuFeiLv set strDaiMa = 'SH' where strDaiMa = 'ZhTm'"));
        module = std::make_unique<Tdmodule>();
        installAcquisitionServices(&acq);
        InstallBillingFormServices();
    }
    ~World()
    {
        installAcquisitionServices(nullptr);
    }
};

int count(const QString &sql)
{
    return SqlFunc->GetScalarInt(sql);
}

// Types text into a grid cell through its model, as the cell editor does.
void typeCell(TDBGridEh *grid, const QString &field, const QString &text)
{
    TDataSet *ds = grid->DataSet();
    const int col = grid->ColumnIndexOfField(field);
    QVERIFY2(col >= 0, qPrintable(field));
    QVERIFY(grid->Model()->setData(grid->Model()->index(ds->RecNo(), col), text, Qt::EditRole));
}

// The cell editor the view has open, null when none.
QWidget *openEditor(QTableView *view)
{
    for (QWidget *w : view->viewport()->findChildren<QWidget *>())
        if (w->isVisible() && (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)))
            return w;
    return nullptr;
}

void selectRows(TDBGridEh *grid, const QList<int> &rows)
{
    grid->ClearSelection();
    for (int r : rows)
        grid->SelectBookmark(grid->DataSet()->BookmarkOfRow(r));
}

} // namespace

class tst_TariffForms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QTest::failOnWarning(QRegularExpression(QStringLiteral("QSqlDatabasePrivate::database"))); }
    void accounts_data() { test::addDialectRows(); }
    void accounts();
    void coefficients_data() { test::addDialectRows(); }
    void coefficients();
    void coefficientCellEditors_data();
    void coefficientCellEditors();
    void coefficientRefusals_data();
    void coefficientRefusals();
    void destroyedWithPendingRow_data() { test::addDialectRows(); }
    void destroyedWithPendingRow();
    void defaultPageNormalised_data();
    void defaultPageNormalised();
    void closeCheck_data();
    void closeCheck();
    void tariffEditing_data() { test::addDialectRows(); }
    void tariffEditing();
    void prefixLists_data() { test::addDialectRows(); }
    void prefixLists();
    // Last: ending the program ends every later event loop of this process.
    void programEndWithRefusedCoefficientRow();
};

void tst_TariffForms::accounts()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    {
        Tfrmzhanghao form(nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("设置电话帐号"));
        TDataSet *ds = form.DBGrid1->DataSet();
        QCOMPARE(form.StatusPanel0->text(), QStringLiteral("帐号数:"));
        QCOMPARE(form.StatusPanel1->text(), QStringLiteral("3"));
        QCOMPARE(ds->FieldByName(QStringLiteral("Account"))->AsString().trimmed().toLower(), QStringLiteral("a100"));
        QCOMPARE(form.DBGrid1->Header()->TitleOf(1), QStringLiteral("帐号用户"));
        QVERIFY(form.BtnDelete->isEnabled() && !form.BtnApply->isEnabled());

        QTest::mouseClick(form.BtnNew, Qt::LeftButton);
        QVERIFY(!form.BtnDelete->isEnabled() && form.BtnApply->isEnabled() && form.BtnCancel->isEnabled());
        typeCell(form.DBGrid1, QStringLiteral("Account"), QStringLiteral("C300"));
        typeCell(form.DBGrid1, QStringLiteral("AccountUser"), QStringLiteral("赵会计"));
        QTest::mouseClick(form.BtnApply, Qt::LeftButton);
        QCOMPARE(form.StatusPanel1->text(), QStringLiteral("4"));
        QVERIFY(form.BtnDelete->isEnabled() && !form.BtnApply->isEnabled());

        // No selection: the reminder, nothing deleted.
        form.DBGrid1->ClearSelection();
        QTest::mouseClick(form.BtnDelete, Qt::LeftButton);
        QCOMPARE(w.boxes.last().text, QStringLiteral("请选择要删除的帐号."));
        // No keeps the rows, Yes deletes exactly the selected ones.
        selectRows(form.DBGrid1, {0, 1});
        w.boxes.queueAnswer(MessageBoxes::No);
        QTest::mouseClick(form.BtnDelete, Qt::LeftButton);
        QCOMPARE(w.boxes.last().text, QStringLiteral("确认删除选择的账号吗?"));
        QCOMPARE(count(QStringLiteral("select count(*) from tel_zhanghao")), 4);
        selectRows(form.DBGrid1, {0, 1});
        w.boxes.queueAnswer(MessageBoxes::Yes);
        QTest::mouseClick(form.BtnDelete, Qt::LeftButton);
        QCOMPARE(count(QStringLiteral("select count(*) from tel_zhanghao")), 2);
        QCOMPARE(form.StatusPanel1->text(), QStringLiteral("2"));
        QCOMPARE(count(QStringLiteral("select count(*) from tel_zhanghao where Account = 'C300'")), 1);

        // A pending row is stored by the close, which asks the pipeline to reload.
        QTest::mouseClick(form.BtnNew, Qt::LeftButton);
        typeCell(form.DBGrid1, QStringLiteral("Account"), QStringLiteral("D400"));
        QTest::mouseClick(form.BtnClose, Qt::LeftButton);
        QCOMPARE(w.acq.reloads, 1);
    }
    QCOMPARE(count(QStringLiteral("select count(*) from tel_zhanghao where Account = 'D400'")), 1);
    QVERIFY(!BillingDataSet(QStringLiteral("tbtelzhanghao"))->Active());
}

void tst_TariffForms::coefficients()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    {
        TfrmYouHuiSheZhi form(nullptr);
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("话单收费系数"));
        QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("星期优惠"));
        QCOMPARE(form.DBGridXinQi->DataSet()->RecordCount(), 1);
        QCOMPARE(form.DBGridSjd->DataSet()->RecordCount(), 5);
        QCOMPARE(form.DBGridXinQi->ColumnOfField(QStringLiteral("QSSJ"))->ButtonStyle, TButtonStyle::cbsEllipsis);

        // A new time band: the start time is picked through the time picker opened by a typed key.
        form.PageControl1->setCurrentIndex(2);
        QTest::mouseClick(form.BtnAdd, Qt::LeftButton);
        TDBGridEh *grid = form.DBGridSjd;
        QCOMPARE(grid->DataSet()->State(), TDataSetState::dsInsert);
        typeCell(grid, QStringLiteral("AreaCode"), QStringLiteral("0755"));
        typeCell(grid, QStringLiteral("XiShu"), QStringLiteral("0.5"));
        for (const char *field : {"QSSJ", "ZZSJ"}) {
            grid->SetSelectedField(QLatin1String(field));
            const QTime t = QLatin1String(field) == QLatin1String("QSSJ") ? QTime(8, 30) : QTime(18, 0, 5);
            QTimer::singleShot(0, [t] {
                QVERIFY(frmSelTime);
                frmSelTime->DateTimePicker1->setTime(t);
                QTest::mouseClick(frmSelTime->btnOk, Qt::LeftButton);
            });
            QTest::keyClick(grid->View(), Qt::Key_1);
        }
        QCOMPARE(grid->DataSet()->FieldByName(QStringLiteral("QSSJ"))->AsString(), QStringLiteral("08:30:00"));
        QCOMPARE(grid->DataSet()->FieldByName(QStringLiteral("ZZSJ"))->AsString(), QStringLiteral("18:00:05"));

        // Delete asks; Cancel keeps the row.
        form.PageControl1->setCurrentIndex(0);
        w.boxes.queueAnswer(MessageBoxes::Cancel);
        QTest::mouseClick(form.BtnDelete, Qt::LeftButton);
        QCOMPARE(w.boxes.last().text, QStringLiteral("确认删除该记录吗？"));
        QCOMPARE(count(QStringLiteral("select count(*) from XinQiYouHui")), 1);
        w.boxes.queueAnswer(MessageBoxes::Ok);
        QTest::mouseClick(form.BtnDelete, Qt::LeftButton);
        QCOMPARE(count(QStringLiteral("select count(*) from XinQiYouHui")), 0);

        QTest::mouseClick(form.BtnClose, Qt::LeftButton);
        QCOMPARE(w.acq.reloads, 1);
        QVERIFY(!form.isVisible());
    }
    QCOMPARE(count(QStringLiteral("select count(*) from SjdYouHui where AreaCode = '0755' and QSSJ = '08:30:00' "
                                  "and ZZSJ = '18:00:05'")),
             1);
}

// Typing into a cell and leaving it with Tab, as an operator does: the weekday is chosen from its
// pick list, a time cell opens no editor of its own and a typed key brings up the time picker.
void tst_TariffForms::coefficientCellEditors_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("from");   // the cell typed into first
    QTest::addColumn<QString>("next");   // the cell Tab moves to
    QTest::addColumn<QString>("editor"); // what the next cell offers: "pick", "picker" or "text"
    QTest::newRow("weekday: area code to week") << 0 << QStringLiteral("AreaCode") << QStringLiteral("Week") << QStringLiteral("pick");
    QTest::newRow("weekday: week to start") << 0 << QStringLiteral("Week") << QStringLiteral("QSSJ") << QStringLiteral("picker");
    QTest::newRow("date: day to start") << 1 << QStringLiteral("Ri") << QStringLiteral("QSSJ") << QStringLiteral("picker");
    QTest::newRow("band: area code to start") << 2 << QStringLiteral("AreaCode") << QStringLiteral("QSSJ") << QStringLiteral("picker");
    QTest::newRow("date: month to day") << 1 << QStringLiteral("Yue") << QStringLiteral("Ri") << QStringLiteral("text");
}

void tst_TariffForms::coefficientCellEditors()
{
    QFETCH(int, page);
    QFETCH(QString, from);
    QFETCH(QString, next);
    QFETCH(QString, editor);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    World w(db);
    TfrmYouHuiSheZhi form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.PageControl1->setCurrentIndex(page);
    QTest::mouseClick(form.BtnAdd, Qt::LeftButton);
    TDBGridEh *grid = page == 0 ? form.DBGridXinQi : page == 1 ? form.DBGridRiQi : form.DBGridSjd;
    TDataSet *ds = grid->DataSet();
    struct Cancel {  // the new row goes before the dialog closes, also after a failed check
        TDataSet *ds;
        ~Cancel() { CancelIfEditing(ds); }
    } cancel{ds};
    QTableView *view = grid->View();
    form.activateWindow();
    view->setFocus();
    view->setCurrentIndex(grid->Model()->index(ds->RecNo(), grid->ColumnIndexOfField(from)));
    QTest::keyClick(view, Qt::Key_3);  // opens the cell's editor with the key
    QWidget *typing = openEditor(view);
    QVERIFY(typing);
    QTest::keyClick(typing, Qt::Key_Tab);
    QTRY_COMPARE(view->currentIndex().column(), grid->ColumnIndexOfField(next));
    if (editor == QLatin1String("pick")) {
        auto *pick = qobject_cast<QComboBox *>(openEditor(view));
        QVERIFY(pick);
        QCOMPARE(pick->count(), 7);
        QCOMPARE(pick->itemText(0), QStringLiteral("0"));
        QCOMPARE(pick->itemText(6), QStringLiteral("6"));
        QVERIFY(!pick->isEditable());
    } else if (editor == QLatin1String("picker")) {
        QCOMPARE(openEditor(view), nullptr);  // no editor of the cell's own
        bool picked = false;
        QTimer::singleShot(0, [&picked] {
            QVERIFY(frmSelTime);
            frmSelTime->DateTimePicker1->setTime(QTime(9, 30));
            QTest::mouseClick(frmSelTime->btnOk, Qt::LeftButton);
            picked = true;
        });
        QTest::keyClick(view, Qt::Key_0);  // the first key of "09:99:99"
        QVERIFY(picked);
        QCOMPARE(ds->FieldByName(next)->AsString(), QStringLiteral("09:30:00"));
        QCOMPARE(openEditor(view), nullptr);
    } else {
        // An ordinary cell is typed into: Tab opened its editor.
        QVERIFY(qobject_cast<QLineEdit *>(openEditor(view)));
    }
}

// A refused row keeps the dialog open on its page with the check's message.
void tst_TariffForms::coefficientRefusals_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("cells");  // field=value
    QTest::addColumn<QString>("message");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" band without start")))
            << d << 2 << QStringList{QStringLiteral("AreaCode=0"), QStringLiteral("XiShu=1")}
            << QStringLiteral("时间段优惠的起始时间不能为空.");
        QTest::newRow(qPrintable(d + QStringLiteral(" weekday without area")))
            << d << 0 << QStringList{QStringLiteral("Week=3")} << QStringLiteral("星期优惠的区号不能为空.");
        QTest::newRow(qPrintable(d + QStringLiteral(" date 30 February")))
            << d << 1 << QStringList{QStringLiteral("AreaCode=0"), QStringLiteral("Yue=2"), QStringLiteral("Ri=30")}
            << QStringLiteral("2月30日可能是无效日期.");
    }
}

void tst_TariffForms::coefficientRefusals()
{
    QFETCH(QString, dialect);
    QFETCH(int, page);
    QFETCH(QStringList, cells);
    QFETCH(QString, message);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    TfrmYouHuiSheZhi form(nullptr);
    form.show();
    form.PageControl1->setCurrentIndex(page);
    QTest::mouseClick(form.BtnAdd, Qt::LeftButton);
    for (const QString &c : cells)
        typeCell(form.ActiveGrid(), c.section(QLatin1Char('='), 0, 0), c.section(QLatin1Char('='), 1));
    form.PageControl1->setCurrentIndex((page + 1) % 3);
    QTest::mouseClick(form.BtnClose, Qt::LeftButton);
    QVERIFY(w.boxes.last().text.startsWith(message));
    QVERIFY(form.isVisible());
    QCOMPARE(form.PageControl1->currentIndex(), page);
    QVERIFY(form.ActiveGrid()->SelectedField());
    QCOMPARE(form.ActiveTable()->State(), TDataSetState::dsInsert);
    QCOMPARE(w.acq.reloads, 0);
    form.ActiveTable()->Cancel();
    QTest::mouseClick(form.BtnClose, Qt::LeftButton);
    QCOMPARE(w.acq.reloads, 1);
}

// A dialog destroyed before its own close ran cancels its pending row, logs it and stores nothing.
void tst_TariffForms::destroyedWithPendingRow()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    auto *form = new Tfrmzhanghao(nullptr);
    QTest::mouseClick(form->BtnNew, Qt::LeftButton);
    typeCell(form->DBGrid1, QStringLiteral("Account"), QStringLiteral("E500"));
    // PostgreSQL names the columns in lower case.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Tfrmzhanghao: pending edit of .*Account=E500"),
                                                          QRegularExpression::CaseInsensitiveOption));
    delete form;
    QCOMPARE(count(QStringLiteral("select count(*) from tel_zhanghao where Account = 'E500'")), 0);
    QVERIFY(!BillingDataSet(QStringLiteral("tbtelzhanghao"))->Active());
}

// The default page always ends with the three labelled rows.
void tst_TariffForms::defaultPageNormalised_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("rows");
    for (const QString &d : test::testDialects())
        for (int rows : {0, 1, 5})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2 rows").arg(d).arg(rows))) << d << rows;
}

void tst_TariffForms::defaultPageNormalised()
{
    QFETCH(QString, dialect);
    QFETCH(int, rows);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    SqlFunc->ExecSql(QStringLiteral("delete from mrFeiLv"));
    for (int i = 0; i < rows; ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into mrFeiLv (AreaCode, AreaName, strDaiMa) values (:a, '', 'SH')"),
                         TvlSqlParams().add(QStringLiteral("a"), QStringLiteral("row%1").arg(i)));
    QStringList kept;
    SqlFunc->FillStrings(QStringLiteral("select AreaCode from mrFeiLv order by id"), QStringLiteral("AreaCode"), kept);
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgMoRen);
    QStringList labels;
    SqlFunc->FillStrings(QStringLiteral("select AreaCode from mrFeiLv order by id"), QStringLiteral("AreaCode"), labels);
    QCOMPARE(labels, (QStringList{QStringLiteral("国际默认"), QStringLiteral("国内默认"), QStringLiteral("普通市话")}));
    QVERIFY(form->DBGridMoRen->DataSet()->FieldByName(QStringLiteral("AreaCode"))->ReadOnly());
    // New, Delete and Select all do nothing here.
    form->tbnNew->click();
    form->tbnAllSelect->click();
    form->tbnDelete->click();
    QCOMPARE(count(QStringLiteral("select count(*) from mrFeiLv")), 3);
    QVERIFY(form->DBGridMoRen->SelectedRows().isEmpty());
    // Rows appended without a rate code keep the window open on this page.
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgGuoJi);
    QCOMPARE(form->close(), rows >= 3);
    if (rows < 3) {
        QCOMPARE(w.boxes.last().text, QStringLiteral("费率代码不能为空，请重新设置。"));
        QCOMPARE(form->PageControl1->currentIndex(), int(TfrmSheZhiFeiLv::pgMoRen));
        delete form;
    }
    QTRY_VERIFY(!frmSheZhiFeiLv);
}

// The close check: the first offending table and column come to the front with their message.
void tst_TariffForms::closeCheck_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("fault");  // SQL that breaks the tariff
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" IP without second code")))
            << d << QStringLiteral("update IpFeiLv set strDaiMa2 = null") << QStringLiteral("费率代码不能为空，请重新设置。")
            << int(TfrmSheZhiFeiLv::pgIP) << QStringLiteral("strDaiMa2");
        QTest::newRow(qPrintable(d + QStringLiteral(" unknown international code")))
            << d << QStringLiteral("update GjFeiLv set strDaiMa = 'NOPE' where AreaCode = '001'")
            << QStringLiteral("费率代码: NOPE 在费率代码表中没有被设置，请重新设置。") << int(TfrmSheZhiFeiLv::pgGuoJi)
            << QStringLiteral("strDaiMa");
    }
}

void tst_TariffForms::closeCheck()
{
    QFETCH(QString, dialect);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, page);
    QFETCH(QString, field);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    // The fixture names codes that the rate-code table lacks: give them rows so only the fault remains.
    SqlFunc->ExecSql(fault);
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgFeiLvDaiMa);
    QVERIFY(!form->close());
    QCOMPARE(w.boxes.last().text, message);
    QCOMPARE(form->PageControl1->currentIndex(), page);
    QCOMPARE(form->ActiveGrid()->SelectedField()->FieldName().toLower(), field.toLower());
    if (page == TfrmSheZhiFeiLv::pgGuoJi)
        QCOMPARE(form->ActiveTable()->FieldByName(QStringLiteral("AreaCode"))->AsString(), QStringLiteral("001"));
    QCOMPARE(w.acq.reloads, 0);
    // Mended, the window closes and the pipeline reloads.
    SqlFunc->ExecSql(QStringLiteral("update IpFeiLv set strDaiMa2 = 'IP2'"));
    SqlFunc->ExecSql(QStringLiteral("update GjFeiLv set strDaiMa = 'GJ1'"));
    QVERIFY(form->close());
    QCOMPARE(w.acq.reloads, 1);
    QTRY_VERIFY(!frmSheZhiFeiLv);
}

void tst_TariffForms::tariffEditing()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->resize(900, 500);
    form->show();
    QCOMPARE(form->windowTitle(), QStringLiteral("设置费率"));
    TDBGridEh *grid = form->DBGridGjGnBd;
    QCOMPARE(form->StatusPanel1->text(), QStringLiteral("5"));
    QCOMPARE(grid->Header()->TitleOf(3), QStringLiteral("延时计费（秒）"));
    // Each tool button shows its caption beside a 16-pixel image.
    for (QToolButton *b : {form->tbnRefresh, form->tbnNew, form->tbnApply, form->tbnCancel, form->tbnDelete,
                           form->tbnAllSelect, form->tbnBat, form->tbnHelp, form->tbnQuit}) {
        QVERIFY2(!b->icon().isNull() && !b->text().isEmpty(), qPrintable(b->objectName()));
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }

    // Search by place name, any case, leading part.
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgGuoNei);
    form->ComboBoxSortName->setCurrentIndex(1);
    form->EditIndx->insert(QStringLiteral("上"));
    QCOMPARE(grid->DataSet()->FieldByName(QStringLiteral("AreaCode"))->AsString(), QStringLiteral("021"));

    // A typed letter in the rate-code cell opens the look-up; its choice is written into the cell.
    grid->SetSelectedField(QStringLiteral("strDaiMa"));
    QTimer::singleShot(0, [] {
        QVERIFY(frmSelectFieldValue);
        frmSelectFieldValue->AdoQuery->Locate(QStringLiteral("strDaiMa"), QStringLiteral("T60"));
        frmSelectFieldValue->spbtnOkClick();
    });
    QTest::keyClick(grid->View(), Qt::Key_X);
    QCOMPARE(grid->DataSet()->State(), TDataSetState::dsEdit);
    QCOMPARE(grid->DataSet()->FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("T60"));
    QVERIFY(form->tbnApply->isEnabled() && !form->tbnNew->isEnabled());
    form->tbnApply->click();
    QCOMPARE(count(QStringLiteral("select count(*) from GnFeiLv where AreaCode = '021' and strDaiMa = 'T60'")), 1);

    // A rate code whose units are zero is refused with the check's message and stays in insert.
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgFeiLvDaiMa);
    form->tbnNew->click();
    TDBGridEh *codes = form->DBGridFeiLvDaiMa;
    typeCell(codes, QStringLiteral("strDaiMa"), QStringLiteral("NEW"));
    typeCell(codes, QStringLiteral("sdJCMS"), QStringLiteral("60"));
    typeCell(codes, QStringLiteral("JCMS"), QStringLiteral("0"));
    form->tbnApply->click();
    QCOMPARE(w.boxes.last().text, QStringLiteral("\" 秒数/次 \"不能为 0"));
    QCOMPARE(codes->DataSet()->State(), TDataSetState::dsInsert);
    QCOMPARE(codes->SelectedField()->FieldName().toLower(), QStringLiteral("jcms"));  // the refused column in front
    form->tbnCancel->click();

    // The batch menu offers the visible columns but the key; delete asks first.
    form->BuildBatchMenu();
    QStringList items;
    for (QAction *a : form->PopupMenu1->actions())
        if (a->objectName().startsWith(QLatin1String("batch_")))
            items << a->text();
    QCOMPARE(items.size(), 8);
    QCOMPARE(items.first(), QStringLiteral("首段|时长（秒）"));
    codes->ClearSelection();
    form->tbnDelete->click();
    QCOMPARE(w.boxes.last().text, QStringLiteral("请选择要删除的记录，Ctrl键+鼠标左键可选多项。"));
    codes->DataSet()->Locate(QStringLiteral("strDaiMa"), QStringLiteral("BAD0"));
    codes->SetCurrentRowSelected(true);
    codes->DataSet()->Locate(QStringLiteral("strDaiMa"), QStringLiteral("BADNEG"));
    codes->SetCurrentRowSelected(true);
    w.boxes.queueAnswer(MessageBoxes::Yes);
    form->tbnDelete->click();
    QCOMPARE(w.boxes.last().text, QStringLiteral("真的要删除选定的记录吗？"));
    QCOMPARE(count(QStringLiteral("select count(*) from FeiLvDaiMa where strDaiMa like 'BAD%'")), 0);
    QCOMPARE(form->StatusPanel1->text(), QStringLiteral("7"));
    // The areas still name the deleted codes: the close refuses.
    QVERIFY(!form->close());
    QVERIFY(w.boxes.last().text.contains(QStringLiteral("在费率代码表中没有被设置")));
    SqlFunc->ExecSql(QStringLiteral("update GnFeiLv set strDaiMa = 'GN1' where strDaiMa like 'BAD%'"));
    QVERIFY(form->close());
    QCOMPARE(w.acq.reloads, 1);
    QTRY_VERIFY(!frmSheZhiFeiLv);
}

void tst_TariffForms::prefixLists()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    World w(db);
    SqlFunc->ExecSql(QStringLiteral("drop table GjIdList"));
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgGjGnIdList);
    QVERIFY(frmGjGnIdList);
    QVERIFY(!form->tbnNew->isEnabled() && !form->EditIndx->isEnabled());
    QVERIFY(dmConnect->TableExists(QStringLiteral("GjIdList")));
    // An empty prefix vanishes without a word; a typed one is stored.
    const int boxesBefore = w.boxes.count();
    frmGjGnIdList->btnNewGjId->click();
    frmGjGnIdList->adoGjIdList->Post();
    QCOMPARE(count(QStringLiteral("select count(*) from GjIdList")), 0);
    QCOMPARE(w.boxes.count(), boxesBefore);
    frmGjGnIdList->btnNewGnId->click();
    typeCell(frmGjGnIdList->DBGridEhGnIdList, QStringLiteral("strId"), QStringLiteral("0"));
    frmGjGnIdList->btnNewGjId->click();
    typeCell(frmGjGnIdList->DBGridEhGjIdList, QStringLiteral("strId"), QStringLiteral("00"));
    QVERIFY(form->close());
    QCOMPARE(count(QStringLiteral("select count(*) from GjIdList where strId = '00'")), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from GnIdList where strId = '0'")), 1);
    QTRY_VERIFY(!frmSheZhiFeiLv && !frmGjGnIdList);
}

QTEST_MAIN(tst_TariffForms)
// The program ends (SIGTERM) while the coefficient dialog holds a row its check refuses: the dialog
// goes without a throw, the row is cancelled and logged, nothing of it is stored.
void tst_TariffForms::programEndWithRefusedCoefficientRow()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    World w(db);
    // The program's stop routine ends the event loops (workers are not running here).
    InstallStopSignals([] { QCoreApplication::exit(0); });
    bool edited = false;
    QTimer poll;  // until the dialog is up and modal
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *form = qobject_cast<TfrmYouHuiSheZhi *>(QApplication::activeModalWidget());
        if (!form)
            return;
        poll.stop();
        form->PageControl1->setCurrentIndex(0);
        QTest::mouseClick(form->BtnAdd, Qt::LeftButton);
        typeCell(form->ActiveGrid(), QStringLiteral("Week"), QStringLiteral("3"));  // no area code: refused
        // Its own close refuses and stays open.
        QTest::mouseClick(form->BtnClose, Qt::LeftButton);
        edited = form->isVisible() && w.boxes.last().text.startsWith(QStringLiteral("星期优惠的区号不能为空."));
        ::raise(SIGTERM);
    });
    poll.start();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TfrmYouHuiSheZhi: pending edit of .*Week=3")));
    ShowYouHuiSheZhiDialog(nullptr);  // returns when the program ends
    InstallStopSignals({});
    QVERIFY(edited);
    QCOMPARE(count(QStringLiteral("select count(*) from XinQiYouHui where Week = 3")), 0);
    QVERIFY(!BillingDataSet(QStringLiteral("tbxinqiyouhui"))->Active());
}

#include "tst_tariffforms.moc"
