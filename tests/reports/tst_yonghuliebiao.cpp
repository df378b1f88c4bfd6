// The phone-user list over a fixture extension table: page model, golden text/HTML/RTF exports,
// PDF text, spreadsheet, page breaks of a long list, the edition rule, PNGs of the first pages.
#include "platform/report.h"
#include "platform/reportexport.h"
#include "platform/settingsstore.h"
#include "reports/pyonghuliebiao.h"
#include "reports/reportcontext.h"
#include "reports/vlreportmgr.h"
#include "reports/reporttesthelpers.h"
#include "common/testenv.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSqlQueryModel>
#include <QtTest>

using namespace wdorn;

class TestYongHuLieBiao : public QObject {
    Q_OBJECT

private:
    wdorn::test::TestHome m_home;
    // Holds both fixture databases and the exported files; QTemporaryDir removes the directory
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    // Read by the hasRunOpt callback installed in initTestCase, so flipping it changes the answer
    // for option 0 without installing a new context.
    bool m_billingEdition = true;

    // Builds a fresh source for each report, which takes ownership of it. The order by jxhao
    // matters: the tests expect 8001 as the first row and the following numbers in sequence.
    std::unique_ptr<ReportRowSource> rows(const QString &connection)
    {
        QSqlQuery q(QSqlDatabase::database(connection));
        q.prepare(QStringLiteral("select * from JiXiangPeiZhi order by jxhao"));
        return std::make_unique<SqlQueryRowSource>(q);
    }

    // Collects the texts of one kind of band in drawing-list order; page counts from 0. The title
    // line and the column headings are both Child bands, so a Child query returns the two
    // together.
    QStringList pageTexts(const Report &r, int page, BandKind kind)
    {
        QStringList out;
        for (const ReportPageBand &b : r.pageAt(page).bands)
            if (b.kind == kind)
                for (const ReportPageText &t : b.texts)
                    out << t.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The short list fits on one page and the long one needs three. Numbers start at 8001, so
        // 95 rows end at 8095.
        reporttest::extensionDatabase(QStringLiteral("short"), m_dir.filePath(QStringLiteral("short.db")), 12);
        reporttest::extensionDatabase(QStringLiteral("long"), m_dir.filePath(QStringLiteral("long.db")), 95);
        ReportContext s;
        s.footerText = [] { return QStringLiteral("示例酒店   电话:010-12345678    地址:北京市海淀区"); };
        // A fixed time keeps whatever a report derives from it identical in every run, which the
        // golden files depend on.
        s.serverDateTime = [] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0)); };
        s.hasRunOpt = [this](int opt) { return opt == 0 && m_billingEdition; };
        installReportContext(s);
    }

    void pageModel()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("short")));
        QCOMPARE(r.title, QStringLiteral("电话用户列表"));
        r.QuickRepPreview();
        r.prepare();
        QCOMPARE(r.pageCount(), 1);
        QCOMPARE(r.page.width, 210.0);
        QCOMPARE(r.page.bottomMargin, 12.0);
        QCOMPARE(pageTexts(r, 0, BandKind::PageHeader), QStringList{QStringLiteral("示例酒店   电话:010-12345678    地址:北京市海淀区")});
        // Only the first three Child texts belong to the title line; the column headings follow
        // them in the same list.
        QCOMPARE(pageTexts(r, 0, BandKind::Child).mid(0, 3),
                 (QStringList{QStringLiteral("电话用户列表"), QStringLiteral("页码:"), QStringLiteral("1")}));
        const QStringList first = r.pageAt(0).bands.at(3).texts.size() ? QStringList() : QStringList();
        (void)first;
        // The detail rows: number, name, department, port, money masks, billing mode text.
        QStringList row1;
        // The break leaves the loop over bands after the first detail band, so row1 holds the
        // cells of the first row alone.
        for (const ReportPageBand &b : r.pageAt(0).bands)
            if (b.kind == BandKind::Detail) {
                for (const ReportPageText &t : b.texts)
                    row1 << t.text;
                break;
            }
        QCOMPARE(row1, (QStringList{QStringLiteral("8001"), QStringLiteral("张三"), QStringLiteral("财务部"),
                                    QStringLiteral("0-0-0"), QStringLiteral("￥30.00"), QStringLiteral("￥15.25"),
                                    QStringLiteral("延时计费")}));
        // Each comparison adds 1 or 0, so this counts the detail bands; 12 means that every row of
        // the short fixture is on the single page.
        int details = 0;
        for (const ReportPageBand &b : r.pageAt(0).bands)
            details += b.kind == BandKind::Detail;
        QCOMPARE(details, 12);
        // The organisation line ends at the right margin; the page-number texts sit where designed.
        const ReportPageBand &header = r.pageAt(0).bands.at(0);
        QCOMPARE(header.texts.at(0).rect.right(), 210.0 - 6.0);
        QCOMPARE(header.rect.top(), 6.0);
    }

    void portNumberFollowsEdition()
    {
        m_billingEdition = false;
        TpYongHuLieBiao r(rows(QStringLiteral("short")));
        r.prepare();
        // Switched back before the checks, because a failing QVERIFY returns from the function at
        // once and would leave the other tests with the wrong edition. The texts are already fixed
        // by prepare, so this doesn't alter them.
        m_billingEdition = true;
        for (const ReportPageBand &b : r.pageAt(0).bands)
            if (b.kind == BandKind::Detail)
                for (const ReportPageText &t : b.texts)
                    if (t.itemName == u"qrdbPortNum")
                        QVERIFY(t.text.isEmpty());
        // The header stays.
        QVERIFY(pageTexts(r, 0, BandKind::Child).contains(QStringLiteral("端口号")));
    }

    void goldenExports_data()
    {
        // The format travels as an int and is cast back in goldenExports, so the enum itself
        // needn't be usable as a test data type.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("golden");
        QTest::newRow("text") << int(ReportExportFormat::Text) << QStringLiteral("yonghuliebiao.txt");
        QTest::newRow("html") << int(ReportExportFormat::Html) << QStringLiteral("yonghuliebiao.html");
        QTest::newRow("rtf") << int(ReportExportFormat::Rtf) << QStringLiteral("yonghuliebiao.rtf");
    }

    void goldenExports()
    {
        QFETCH(int, format);
        QFETCH(QString, golden);
        TpYongHuLieBiao r(rows(QStringLiteral("short")));
        r.prepare();
        const QString file = m_dir.filePath(golden);
        QString error;
        QVERIFY2(exportReport(r, ReportExportFormat(format), file, &error), qPrintable(error));
        QFile f(file);
        // Opened without text mode, so compareGolden receives the exported bytes with their line
        // endings untranslated.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(reporttest::compareGolden(f.readAll(), golden));
    }

    void pdfHoldsTitlesAndRows()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("long")));
        r.prepare();
        // Guards the access to the second page further down, besides checking that the list breaks
        // at all.
        QVERIFY(r.pageCount() >= 2);
        const QString pdf = m_dir.filePath(QStringLiteral("list.pdf"));
        QString error;
        QVERIFY2(exportReport(r, ReportExportFormat::Pdf, pdf, &error), qPrintable(error));
        // QFile::copy refuses to overwrite an existing file, so a copy from an earlier run is
        // removed first. The comma joins both calls into the one statement governed by the if.
        if (qEnvironmentVariableIsSet("WDORN_REPORT_PNG_DIR"))
            QFile::remove(qEnvironmentVariable("WDORN_REPORT_PNG_DIR") + QStringLiteral("/yonghuliebiao.pdf")),
                QFile::copy(pdf, qEnvironmentVariable("WDORN_REPORT_PNG_DIR") + QStringLiteral("/yonghuliebiao.pdf"));
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForStarted())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QVERIFY(p.waitForFinished());
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // pdftotext ends each page with a form feed, so the split leaves an empty piece after the
        // last one. Without SkipEmptyParts the size would be one more than pageCount.
        const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), r.pageCount());
        for (const QString &pg : pages) {
            QVERIFY(pg.contains(QStringLiteral("电话用户列表")));
            QVERIFY(pg.contains(QStringLiteral("示例酒店")));
            QVERIFY(pg.contains(QStringLiteral("电话号码")));
            QVERIFY(pg.contains(QStringLiteral("计费方式")));
        }
        QVERIFY(pages.at(0).contains(QStringLiteral("8001")));
        QVERIFY(pages.at(0).contains(QStringLiteral("总经理办公室")));
        QVERIFY(pages.at(0).contains(QStringLiteral("￥1,234.50")));
        QVERIFY(pages.last().contains(QStringLiteral("8095")));
        // The gap between the label and the number depends on how pdftotext lays out the line, so
        // both spacings are accepted.
        QVERIFY(pages.at(1).contains(QStringLiteral("页码:2")) || pages.at(1).contains(QStringLiteral("页码: 2")));
        // The PDF page is the report's paper.
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished());
        const QString meta = QString::fromUtf8(info.readAllStandardOutput());
        // 210 mm is 595.3 points and 297 mm is 841.9, which pdfinfo shows rounded. The run of
        // spaces is its column alignment and is part of the match.
        QVERIFY2(meta.contains(QStringLiteral("Page size:       595 x 842 pts")), qPrintable(meta));
        QVERIFY(meta.contains(QStringLiteral("Title:           电话用户列表")));
    }

    void longListBreaksPages()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("long")));
        r.prepare();
        // Page 1: header 7.7 + title 8.2 + column header 6.3 from the top margin 6; detail rows of 6.9
        // up to 297 - 12: floor((285 - 28.2) / 6.9) = 37 rows per page.
        QCOMPARE(r.pageCount(), 3);
        int total = 0;
        QVector<int> perPage;
        QStringList firstOnPage;
        for (int p = 0; p < r.pageCount(); ++p) {
            int n = 0;
            QString first;
            double lastBottom = 0;
            for (const ReportPageBand &b : r.pageAt(p).bands) {
                if (b.kind != BandKind::Detail)
                    continue;
                if (first.isEmpty())
                    first = b.texts.at(0).text;
                ++n;
                lastBottom = b.rect.bottom();
            }
            // The last of 37 rows ends at 28.2 + 37 * 6.9 = 283.5, inside the limit of 285; one
            // more would end at 290.4. The small tolerance absorbs rounding from adding up band
            // heights.
            QVERIFY(lastBottom <= 297.0 - 12.0 + 1e-6);
            perPage << n;
            firstOnPage << first;
            total += n;
            // Every page repeats the header, the title with its page number and the column header.
            QVERIFY(pageTexts(r, p, BandKind::Child).contains(QString::number(p + 1)));
            QVERIFY(pageTexts(r, p, BandKind::Child).contains(QStringLiteral("电话号码")));
        }
        QCOMPARE(total, 95);
        // Two full pages take 74 of the 95 rows and leave 21. The first numbers follow from that:
        // 8001 + 37 = 8038, and 8038 + 37 = 8075.
        QCOMPARE(perPage, (QVector<int>{37, 37, 21}));
        QCOMPARE(firstOnPage, (QStringList{QStringLiteral("8001"), QStringLiteral("8038"), QStringLiteral("8075")}));
    }

    void modelSourcePrintsWhatTheGridShows()
    {
        // Declared before the report so that it is destroyed after it: the row source is given a
        // pointer to this model.
        QSqlQueryModel model;
        model.setQuery(QStringLiteral("select PhoneNum, UserName, Dept, PortNum, YueZuJin, YueBuZhu, JfStyle "
                                      "from JiXiangPeiZhi order by jxhao"),
                       QSqlDatabase::database(QStringLiteral("long")));
        // Separates a query that failed or found nothing from a layout fault, which would
        // otherwise look alike in the page count.
        QCOMPARE(model.rowCount() > 0, true);
        TpYongHuLieBiao r(std::make_unique<ModelRowSource>(&model));
        r.prepare();
        QCOMPARE(r.pageCount(), 3);
        QVERIFY(pageTexts(r, 2, BandKind::Detail).contains(QStringLiteral("8095")));
    }

    void spreadsheet()
    {
        if (!reportHasSpreadsheetExport())
            QSKIP("built without libxlsxwriter");
        TpYongHuLieBiao r(rows(QStringLiteral("short")));
        r.prepare();
        const QString file = m_dir.filePath(QStringLiteral("list.xlsx"));
        QString error;
        QVERIFY2(exportReport(r, ReportExportFormat::Spreadsheet, file, &error), qPrintable(error));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A spreadsheet of this format is a zip archive, and those begin with the letters PK.
        QCOMPARE(f.read(2), QByteArray("PK"));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/sharedStrings.xml")});
        // Without the unzip tool the test ends here as passed, on the strength of the export
        // result and the signature alone.
        if (!unzip.waitForStarted())
            return;
        QVERIFY(unzip.waitForFinished());
        const QString strings = QString::fromUtf8(unzip.readAllStandardOutput());
        QVERIFY(strings.contains(QStringLiteral("电话用户列表")));
        QVERIFY(strings.contains(QStringLiteral("总经理办公室")));
    }

    void pngOfFirstTwoPages()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("long")));
        r.prepare();
        const QString out = qEnvironmentVariable("WDORN_REPORT_PNG_DIR", QDir::tempPath());
        for (int p = 0; p < 2; ++p) {
            const QImage img = r.pageImage(p, 96);
            // 210 mm at 96 dots per inch is 793.7 pixels, rounded up to 794.
            QCOMPARE(img.width(), 794);
            const QString file = out + QStringLiteral("/yonghuliebiao-page%1.png").arg(p + 1);
            QVERIFY(img.save(file));
            qInfo("page %d written to %s", p + 1, qPrintable(file));
            // Something dark is drawn in the title area and in the last row of the page.
            int dark = 0;
            // At 96 dots per inch these rows lie about 16 to 24 mm from the top, across the title
            // line, which runs from 13.7 to 21.9 mm. At least 51 of the 8400 pixels sampled must
            // be darker than mid-grey.
            for (int y = 60; y < 90; ++y)
                for (int x = 20; x < 300; ++x)
                    dark += qGray(img.pixel(x, y)) < 128;
            QVERIFY(dark > 50);
        }
    }

    void paperKeyWrittenWithDefaults()
    {
        // Built without a row source and never prepared, since the paper and the title need no
        // data.
        TpYongHuLieBiao r;
        const QString key = TvlReportMgr::paperKeyPrefix() + QStringLiteral("电话用户列表");
        QVERIFY(SettingsStore::hklm().keyExists(key));
        QCOMPARE(SettingsStore::hklm().readInteger(key, QStringLiteral("papersize")), 256);
        // Set before the paper: no key under the design title.
        QVERIFY(!SettingsStore::hklm().keyExists(TvlReportMgr::paperKeyPrefix() + QStringLiteral("用户列表")));
        QCOMPARE(ReportMgr().CurrentTitle, QStringLiteral("电话用户列表"));
    }

    void instancePointerCleared()
    {
        auto *r = new TpYongHuLieBiao;
        // The pointer is set by hand here, and the destructor of the report has to clear it;
        // otherwise it would go on pointing at freed memory.
        pYongHuLieBiao = r;
        delete r;
        QVERIFY(pYongHuLieBiao == nullptr);
    }
};

// Creates the application object before the tests run; drawing text and images with Qt needs one.
QTEST_MAIN(TestYongHuLieBiao)
#include "tst_yonghuliebiao.moc"
