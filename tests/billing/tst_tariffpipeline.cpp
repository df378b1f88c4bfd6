// End to end: a rate changed in the tariff window reaches the running pipeline through its reload
// signal, so the next record the processor rates is charged at the new rate; on both dialects.
#include "acquisition/acquisitiontestenv.h"
#include "acquisition/filereadthread.h"
#include "acquisition/hdprocess.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "billing/dmodule.h"
#include "billing/huadan.h"
#include "billing/ui/frmshezhifeilv.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "start/vlqorvappmgr.h"
#include "ui/billingformhooks.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

// Amounts come back in id order, so index 0 is the first stored record and index 1 the second. The
// query runs afresh on each call, which lets waitFor poll it.
QList<double> storedCharges()
{
    QList<double> charges;
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select callMoney from gnhd order by id"));
    while (q.next())
        charges << q.value(0).toDouble();
    return charges;
}

bool feed(const QString &folder, const QByteArray &line)
{
    // The counter gives each call its own file, feed1.txt then feed2.txt, so the same record can
    // be fed twice without overwriting.
    static int n = 0;
    const QString path = QStringLiteral("%1/feed%2.txt").arg(folder).arg(++n);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(line) != line.size())
        return false;
    // Closing flushes the buffered bytes, so the reader finds the whole line when it opens the
    // path.
    f.close();
    // The start is retried until it returns true or the wait runs out, and running out counts as a
    // failed feed.
    return waitFor([&] { return StartFileReadThread(path); }, 10000);
}

} // namespace

class tst_TariffPipeline : public QObject {
    Q_OBJECT
private slots:
    void editedRateChargesNextRecord_data() { test::addDialectRows(); }
    void editedRateChargesNextRecord();
};

void tst_TariffPipeline::editedRateChargesNextRecord()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    SqlFunc->ExecSql(QStringLiteral("update TeShuFeiLv set strDaiMa = 'SH' where strDaiMa = 'ZhTm'"));
    ProgramShell shell;
    RecordingCommInfo info;
    test::RecordingMessageBoxes boxes;
    QVERIFY(makeSeparatedFormatCurrent(10));
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 0;
    style.SaveToRegistry();
    vlAppMgr.AddRunOpt(0);
    InstallAcquisitionPipeline();
    InstallBillingFormServices();
    Tdmodule module;
    // No receiver: the records come through the program's test feed.
    RegisterJfWorkerStarter(JfWorkerSlot::Serial, [](const JfStartContext &) {});
    StartJfThreads();
    // The thread is looked up by class name, and the cast relies on that name alone.
    auto *processor = static_cast<THdProcessThread *>(FindThreadOfClass(QString::fromLatin1(THdProcessThread::Class.name)));
    QVERIFY(processor);

    QTemporaryDir dir;
    const QByteArray call = "8001,0101234567,T01,2016-05-01 08:10:00,60,\r\n";
    QVERIFY(feed(dir.path(), call));
    QVERIFY2(waitFor([] { return storedCharges().size() == 1; }, 30000), qPrintable(info.lines.join(u'|')));
    const double before = storedCharges().first();
    // A zero charge would satisfy the last comparison whatever the rate, since twice zero is zero.
    QVERIFY(before > 0);

    // The operator doubles the rate of GN1 in the tariff window and closes it.
    const int reloads = processor->ReloadCount();
    // The form is on the heap because WA_DeleteOnClose makes it delete itself. After close(),
    // neither form nor grid may be used.
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgFeiLvDaiMa);
    TDBGridEh *grid = form->DBGridFeiLvDaiMa;
    QVERIFY(grid->DataSet()->Locate(QStringLiteral("strDaiMa"), QStringLiteral("GN1")));
    const double rate = grid->DataSet()->FieldByName(QStringLiteral("FeiLv"))->AsFloat();
    // Locate has made GN1 the current record, so RecNo gives its row in the model.
    QVERIFY(grid->Model()->setData(grid->Model()->index(grid->DataSet()->RecNo(), grid->ColumnIndexOfField(QStringLiteral("FeiLv"))),
                                   QString::number(rate * 2), Qt::EditRole));
    QVERIFY(form->close());
    // The count was taken before the window opened, so a reload at any moment since then is seen.
    // Without this wait the second record could still be charged at the old rate.
    QVERIFY(waitFor([&] { return processor->ReloadCount() > reloads; }, 30000));

    QVERIFY(feed(dir.path(), call));
    // The result is kept and checked later because a failing QVERIFY returns at once, which would
    // leave the threads running and the empty starter registered.
    const bool stored = waitFor([] { return storedCharges().size() == 2; }, 30000);
    StopJfThreads();
    RegisterJfWorkerStarter(JfWorkerSlot::Serial, {});
    QVERIFY(stored);
    QCOMPARE(storedCharges().at(1), 2 * before);
}

QTEST_MAIN(tst_TariffPipeline)
#include "tst_tariffpipeline.moc"
