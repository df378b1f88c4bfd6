// The tariff window opening on a tariff of 5,000 areas with 5,000 extensions, its close (pending row
// posted, rate-code check of every area table), and the rebuild of the rating object that the close
// asks the pipeline for. Usage: bench_billing_tariffform [areas] [extensions] [dialect]
#include "benchcommon.h"
#include "acquisition/hdprocess.h"
#include "billing/dmodule.h"
#include "billing/ui/frmshezhifeilv.h"
#include "common/testdb.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace wdorn;

// Drives the real tariff form without a display: it fills a database, shows the form, leaves an
// edited row unposted and closes the form, so that the close has to deal with the pending edit.
// One timer is restarted for each phase, and the event loop is run before reading it, so queued
// work of the window counts. The rating object is built last and therefore reads the tariff as the
// close left it.
static void fill(int areas, int extensions)
{
    SqlTransaction trans(*SqlFunc);
    // The defaults and areas below use SH, GJ1 and GN1, all created here, because the close checks
    // the rate codes and can be refused.
    for (const char *code : {"GJ1", "GN1", "SH", "IP1", "IP2"}) {
        TvlSqlParams p;
        p.add("c", QString::fromLatin1(code));
        SqlFunc->ExecSql(" insert into FeiLvDaiMa (strDaiMa, sdSeconds, sdJCMS, sdFeiLv, JCMS, FeiLv, hdFJ, fwFJ, qtFJ) "
                         "values (:c, 60, 60, 0.2, 6, 0.07, 0, 0, 0) ",
                         p);
    }
    for (const char *label : {"国际默认", "国内默认", "普通市话"}) {
        TvlSqlParams p;
        p.add("a", QString::fromUtf8(label));
        SqlFunc->ExecSql(" insert into mrFeiLv (AreaCode, AreaName, strDaiMa, Delay) values (:a, '', 'SH', 0) ", p);
    }
    // Four in five areas international (the page the window opens on), the rest domestic.
    for (int i = 0; i < areas; ++i) {
        // Indexes 0 to 3 give 00100 to 00103 and index 4 gives 0104; 5,000 areas split into 4,000
        // and 1,000. The rising number keeps the codes distinct.
        const bool intl = i % 5 != 4;
        TvlSqlParams p;
        p.add("a", QStringLiteral("%1%2").arg(intl ? "00" : "0").arg(100 + i))
            .add("n", QStringLiteral("地区%1").arg(i))
            .add("c", QString::fromLatin1(intl ? "GJ1" : "GN1"));
        SqlFunc->ExecSql(QStringLiteral(" insert into %1 (AreaCode, AreaName, strDaiMa, Delay) values (:a, :n, :c, 0) ")
                             .arg(intl ? "GjFeiLv" : "GnFeiLv"),
                         p);
    }
    for (int i = 0; i < extensions; ++i) {
        TvlSqlParams p;
        p.add("p", QString::number(10000 + i)).add("u", QStringLiteral("用户%1").arg(i));
        SqlFunc->ExecSql(" insert into JiXiangPeiZhi (PhoneNum, UserName, Dept) values (:p, :u, '部门') ", p);
    }
    trans.commit();
}

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int areas = argc > 1 ? atoi(argv[1]) : 5000;
    const int extensions = argc > 2 ? atoi(argv[2]) : 5000;
    const QString dialect = argc > 3 ? QString::fromLatin1(argv[3]) : QStringLiteral("sqlite");
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect))
        return 1;
    fill(areas, extensions);
    Tdmodule module;

    QElapsedTimer t;
    t.start();
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->resize(1024, 700);
    form->show();
    QApplication::processEvents();
    const qint64 openMs = t.elapsed();
    // Read before the page changes below, since ActiveTable follows the current page.
    const int shown = form->ActiveTable()->RecordCount();

    // An edited rate, then the close with its checks.
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgFeiLvDaiMa);
    TDataSet *codes = form->ActiveTable();
    // Moves to the row first, as Edit works on the current record; fill created GJ1 with 0.07.
    codes->Locate("strDaiMa", QStringLiteral("GJ1"));
    codes->Edit();
    // There is deliberately no Post: the row stays pending so that the close has to post it.
    codes->FieldByName("FeiLv")->SetValue(0.09);
    // Restarted here so that the page switch and the edit count towards neither the open nor the
    // close.
    t.restart();
    const bool closed = form->close();
    QApplication::processEvents();
    const qint64 closeMs = t.elapsed();

    t.restart();
    std::unique_ptr<HdRating> rating = MakeHdRating();
    const qint64 reloadMs = t.elapsed();

    std::printf("tariff window, %s, %d areas (%d on the first page), %d extensions\n", qPrintable(dialect), areas, shown,
                extensions);
    std::printf("  open and show:                     %6lld ms\n", static_cast<long long>(openMs));
    std::printf("  close (post + rate-code checks):   %6lld ms%s\n", static_cast<long long>(closeMs), closed ? "" : " (refused)");
    std::printf("  rating object rebuilt:             %6lld ms\n", static_cast<long long>(reloadMs));
    // A refused close or a null rating object makes the run fail, so a script need not read the
    // printed text.
    return closed && rating ? 0 : 1;
}
