// A 10,000-row phone-user list: page layout, then PDF, text and HTML export; prints the times and
// the peak memory of the process.
#include "platform/report.h"
#include "platform/reportexport.h"
#include "reports/pyonghuliebiao.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace wdorn;

// The high-water mark of resident memory, which Linux gives in KiB. It does not fall when memory
// is released, so two readings show only by how much the peak grew between them.
static long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int main(int argc, char **argv)
{
    // The settings and data paths point into a temporary directory that is removed at the end. The
    // variables are set before QApplication is built, because it chooses its platform plugin while
    // it is constructed.
    QTemporaryDir home;
    qputenv("WDORN_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // A platform chosen by the caller is kept; otherwise the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const int rows = argc > 1 ? atoi(argv[1]) : 10000;

    QVector<QVariantList> data;
    data.reserve(rows);
    // Row 1000, for example, is number 801000 in department 0 with port 3-14-8, amounts 36.0 and
    // 0.0, and style 1.
    for (int i = 0; i < rows; ++i)
        data << QVariantList{QString::number(800000 + i), QStringLiteral("用户%1").arg(i), QStringLiteral("部门%1").arg(i % 40),
                             QStringLiteral("%1-%2-%3").arg(i / 256).arg((i / 16) % 16).arg(i % 16), 30.0 + i % 7,
                             double(i % 5), i % 3};
    // Read after the rows are built, so their memory is not counted as growth caused by the
    // layout.
    const long before = peakKb();
    VectorRowSource src({QStringLiteral("PhoneNum"), QStringLiteral("UserName"), QStringLiteral("Dept"), QStringLiteral("PortNum"),
                         QStringLiteral("YueZuJin"), QStringLiteral("YueBuZhu"), QStringLiteral("JfStyle")},
                        data);
    // The report is given a pointer to src, which is declared first and so outlives it.
    TpYongHuLieBiao report(&src);

    QElapsedTimer t;
    t.start();
    // The layout has its own clock and is finished before the first export and before pageCount is
    // read.
    report.prepare();
    const qint64 layoutMs = t.elapsed();
    const long afterLayout = peakKb();

    // The label printed is the file's suffix, so the RTF export appears as "doc". A failed export
    // is reported on stderr and the remaining formats still run.
    auto timed = [&](ReportExportFormat f, const QString &name) {
        const QString file = home.filePath(name);
        QElapsedTimer e;
        e.start();
        QString error;
        if (!exportReport(report, f, file, &error))
            std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        std::printf("  %-5s %7lld ms  %9lld bytes\n", qPrintable(QFileInfo(file).suffix()), e.elapsed(),
                    QFileInfo(file).size());
    };
    std::printf("report_list: %d rows, %d pages\n", rows, report.pageCount());
    std::printf("  layout %6lld ms\n", layoutMs);
    timed(ReportExportFormat::Pdf, QStringLiteral("list.pdf"));
    timed(ReportExportFormat::Text, QStringLiteral("list.txt"));
    timed(ReportExportFormat::Html, QStringLiteral("list.html"));
    timed(ReportExportFormat::Rtf, QStringLiteral("list.doc"));
    if (reportHasSpreadsheetExport())
        timed(ReportExportFormat::Spreadsheet, QStringLiteral("list.xls"));
    std::printf("  peak memory: %ld KiB (before the report %ld KiB, after layout %ld KiB)\n", peakKb(), before, afterLayout);
    return 0;
}
