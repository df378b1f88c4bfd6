// Pictures of the tariff, coefficient, account, extension and business-hall windows with a small
// realistic tariff, for a person to look at (written to <build>/tests/screenshots).
#include "admin/admintestenv.h"
#include "admin/ui/operatorservices.h"
#include "billing/dmodule.h"
#include "billing/ui/frmjixiangpeizhi.h"
#include "billing/ui/frmshezhifeilv.h"
#include "billing/ui/frmyingyetingdianhua.h"
#include "billing/ui/frmyouhuishezhi.h"
#include "billing/ui/frmzhanghao.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "hotel/ui/frmyythuafeitongji.h"
#include "hotel/ui/frmyytliushuihaochaxun.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace wdorn;

// Builds one window per data row over a sqlite test database and saves its picture as a PNG, so
// that a person can judge the layout. screenshot_data() supplies the names; screenshot() loads the
// tariff, adds an operator and twelve calls, turns the name into a form and grabs it. Its own
// checks are limited to the window being exposed and the file being saved. The schema has to exist
// before the rows, and the operator services and the module before the form.
class tst_BillingScreens : public QObject {
    Q_OBJECT
private slots:
    void screenshot_data();
    void screenshot();
};

void tst_BillingScreens::screenshot_data()
{
    QTest::addColumn<QString>("name");
    // A new name also needs a branch in screenshot(), because its final else takes whatever no
    // earlier branch matches. The name becomes the file name too.
    for (const char *n : {"frmshezhifeilv", "frmyouhuishezhi", "frmzhanghao", "frmjixiangpeizhi", "frmyingyetingdianhua",
                          "frmyythuafeitongji", "frmyytliushuihaochaxun"})
        QTest::newRow(n) << QString::fromLatin1(n);
}

void tst_BillingScreens::screenshot()
{
    QFETCH(QString, name);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    billingtest::createSchema(db);
    billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    test::createOperatorTables();
    test::useFastHashes();
    test::insertOperator(QStringLiteral("张三"), QStringLiteral("pw"));
    // The values follow from i, so pictures stay comparable between runs. For i = 1 the row has
    // phone 8004, called number 01088990037, start 09:04, duration 00:02:07 and charge 0.35. The
    // start hour is 8 + i, so i must not pass 15.
    for (int i = 1; i <= 12; ++i) {
        TvlSqlParams p;
        p.add(QStringLiteral("lsh"), i)
            .add(QStringLiteral("phone"), QStringLiteral("800%1").arg(3 + i % 3))
            .add(QStringLiteral("called"), QStringLiteral("0%1%2").arg(i % 2 ? "10" : "21").arg(88990000 + i * 37))
            .add(QStringLiteral("place"), i % 2 ? QStringLiteral("北京") : QStringLiteral("上海"))
            .add(QStringLiteral("start"), VlDateTime::fromDateTime(QDate(2026, 3, 1), QTime(8 + i, i * 4 % 60)))
            .add(QStringLiteral("dur"), QStringLiteral("00:%1:%2").arg(i % 9 + 1, 2, 10, QLatin1Char('0')).arg(i * 7 % 60, 2, 10, QLatin1Char('0')))
            .add(QStringLiteral("money"), 0.35 * i);
        SqlFunc->ExecSql(QStringLiteral("insert into YinYeTingHD (LSH, CZY, PhoneNum, UserName, callNum, callPlace, startDateTime, "
                                        "Duration, coefficient, callMoney) values (:lsh, '张三', :phone, '营业厅', :called, "
                                        ":place, :start, :dur, '100%', :money)"),
                         p);
    }
    OperatorServices operators;
    installAdminServices(&operators);
    Tdmodule module;
    // Declared after the module, so that a failing QVERIFY, which returns at once, still destroys
    // the window before the module.
    std::unique_ptr<QWidget> form;
    if (name == QLatin1String("frmshezhifeilv")) {
        auto *f = new TfrmSheZhiFeiLv(nullptr);
        f->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgGuoNei);
        form.reset(f);
    } else if (name == QLatin1String("frmyouhuishezhi")) {
        auto *f = new TfrmYouHuiSheZhi(nullptr);
        f->PageControl1->setCurrentIndex(2);
        form.reset(f);
    } else if (name == QLatin1String("frmzhanghao")) {
        form.reset(new Tfrmzhanghao(nullptr));
    } else if (name == QLatin1String("frmjixiangpeizhi")) {
        form.reset(new TfrmJiXiangPeiZhi(nullptr));
    } else if (name == QLatin1String("frmyingyetingdianhua")) {
        form.reset(new TfrmYingYeTingDianHua(nullptr));
    } else if (name == QLatin1String("frmyythuafeitongji")) {
        auto *f = new TfrmYYTHuaFeiTongJi(nullptr);
        // The day on which the twelve calls start, set before the query button is clicked.
        f->DateDay->setDate(QDate(2026, 3, 1));
        f->sbtnQuery->click();
        form.reset(f);
    } else {
        auto *f = new TfrmYYTliushuihaochaxun(nullptr);
        // 1 to 12 are the LSH values stored by the loop above.
        f->SpinLshFrom->setValue(1);
        f->SpinLshTo->setValue(12);
        f->sbtnQuery->click();
        form.reset(f);
    }
    // Dialogs keep their own size; other windows get a fixed one.
    if (!qobject_cast<QDialog *>(form.get()))
        form->resize(1000, 560);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY(form->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
    // The window goes while the module and the services are still there; then the pointer to the
    // local operators object is withdrawn before that object dies.
    form.reset();
    installAdminServices(nullptr);
}

QTEST_MAIN(tst_BillingScreens)
#include "tst_billingscreens.moc"
