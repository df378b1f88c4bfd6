// The preview window driven offscreen (paging, zoom, status, save as, close refusal, PNGs of the
// first two pages), PreviewReport, the custom paper-size dialog, the page-setup dialog's take-over,
// and printing a page range.
#include "common/testenv.h"
#include "platform/report.h"
#include "platform/reportexport.h"
#include "platform/settingsstore.h"
#include "platform/ui/reportpageview.h"
#include "platform/ui/reportprinting.h"
#include "reports/pyonghuliebiao.h"
#include "reports/reportcontext.h"
#include "reports/reporttesthelpers.h"
#include "reports/ui/frmselfdefinepage.h"
#include "reports/ui/pfrmpreview.h"
#include "reports/ui/reportshow.h"
#include "reports/ui/vlpagesetup.h"
#include "reports/vlreportmgr.h"
#include "ui/components/vlmenumgr.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QMenu>
#include <QtTest>

using namespace wdorn;

// Feeds reports with rows from prepared databases and checks what the windows, files and stored
// paper sizes show afterwards. initTestCase has to run first: it creates three named connections
// that rows() later turns into row sources. A preview test builds a report on such a source, hands
// it over with SetReport, and lets StartPreview generate the pages before it reads the controls.
// The print tests skip the window and call prepare themselves. The paper tests go through the
// shared ReportMgr() and read the result back with a fresh TvlReportMgr, so that they see stored
// values and not those in memory.
class TestReportWindows : public QObject {
    Q_OBJECT

private:
    test::TestHome m_home;
    // Holds the databases, exports and printed PDFs of all tests; Qt deletes the folder with this
    // object, so nothing written here survives the run.
    QTemporaryDir m_dir;

    // The connection must be one that initTestCase opened. The query is only prepared here, not
    // executed; running it is left to the row source. The fixed order by jxhao keeps the page
    // contents predictable, which printRangeIsClamped needs to find extension 8095 on the last
    // page.
    std::unique_ptr<ReportRowSource> rows(const QString &connection)
    {
        QSqlQuery q(QSqlDatabase::database(connection));
        q.prepare(QStringLiteral("select * from JiXiangPeiZhi order by jxhao"));
        return std::make_unique<SqlQueryRowSource>(q);
    }

    // Searches the whole child tree by object name, so the names in the tests must match those set
    // by the window. A missing control ends the process through qFatal, which is why callers use
    // the result without a null check.
    template<typename T>
    T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

    // Replaces the whole content, since selectAll makes the first key overwrite the old number,
    // and commits it with Return. Keys are used instead of setValue because setValue would clamp
    // the number itself and bypass the handling of typed input.
    static void typeAndEnter(QSpinBox *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The three sizes are chosen for their page counts: 95 gives 3 pages, 3 gives a single
        // page, and 3000 gives more than 50, enough to catch the report while it is still
        // generating.
        reporttest::extensionDatabase(QStringLiteral("long"), m_dir.filePath(QStringLiteral("long.db")), 95);
        reporttest::extensionDatabase(QStringLiteral("one"), m_dir.filePath(QStringLiteral("one.db")), 3);
        reporttest::extensionDatabase(QStringLiteral("huge"), m_dir.filePath(QStringLiteral("huge.db")), 3000);
        ReportContext c;
        c.footerText = [] { return QStringLiteral("示例酒店   电话:010-12345678    地址:北京市海淀区"); };
        c.hasRunOpt = [](int opt) { return opt == 0; };
        installReportContext(c);
        // A constant answer keeps the paper results independent of whatever printer the test
        // machine has.
        TvlReportMgr::setPrinterMarginProvider([] { return PrinterMinMargins(); });
    }

    void previewPagingAndZoom()
    {
        // The report is declared before the window, so it is destroyed after it; the window works
        // on a pointer to it.
        TpYongHuLieBiao r(rows(QStringLiteral("long")));
        Tpfrmpreview w;
        w.SetReport(&r);
        // Returns with the pages generated, so the counts below can be read without waiting for
        // them.
        w.StartPreview();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("电话用户列表"));
        QCOMPARE(r.pageCount(), 3);
        QCOMPARE(w.statusText(0), QStringLiteral("第 1 页，共 3 页"));
        QCOMPARE(w.statusText(1), QStringLiteral("当前打印机："));
        // Fields 1 and 3 of the status bar are captions, while field 4 carries the paper size in
        // millimetres.
        QCOMPARE(w.statusText(3), QStringLiteral("纸张尺寸："));
        QCOMPARE(w.statusText(4), QStringLiteral("210 x 297"));
        QCOMPARE(child<QLabel>(&w, "lblTotalCnt")->text(), QStringLiteral(" 3"));
        auto *first = child<QToolButton>(&w, "First");
        auto *prev = child<QToolButton>(&w, "Previous");
        auto *next = child<QToolButton>(&w, "Next");
        auto *last = child<QToolButton>(&w, "Last");
        auto *sprev = child<QToolButton>(&w, "sbtnPrevious");
        auto *snext = child<QToolButton>(&w, "sbtnNext");
        auto *page = child<QSpinBox>(&w, "CSpinEditPage");
        auto *zoom = child<QSpinBox>(&w, "CSpinEditZoom");
        // On page 1 only the forward buttons work; on page 3 the check below expects the reverse,
        // and on page 2 both directions are open. The sbtn buttons follow the same rule as their
        // counterparts.
        QVERIFY(!first->isEnabled() && !prev->isEnabled() && !sprev->isEnabled());
        QVERIFY(next->isEnabled() && last->isEnabled() && snext->isEnabled());

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(w.currentPage(), 2);
        QCOMPARE(page->value(), 2);
        QCOMPARE(w.statusText(0), QStringLiteral("第 2 页，共 3 页"));
        QVERIFY(first->isEnabled() && next->isEnabled());
        QTest::mouseClick(last, Qt::LeftButton);
        QCOMPARE(w.currentPage(), 3);
        QVERIFY(!next->isEnabled() && !last->isEnabled() && !snext->isEnabled());
        QTest::mouseClick(sprev, Qt::LeftButton);
        QCOMPARE(w.currentPage(), 2);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(w.currentPage(), 1);

        // Typed values act on Enter and are brought into range.
        typeAndEnter(page, QStringLiteral("9"));
        QCOMPARE(w.currentPage(), 3);
        QCOMPARE(page->value(), 3);
        // A QSpinBox limited to 200 would refuse the third digit and keep 30, and by default it
        // would turn a too small 2 back into the previous value. The expected 200 and 5 therefore
        // show that out-of-range input gets through and is moved to the nearest limit.
        typeAndEnter(zoom, QStringLiteral("300"));
        QCOMPARE(w.zoom(), 200);
        typeAndEnter(zoom, QStringLiteral("2"));
        QCOMPARE(w.zoom(), 5);
        typeAndEnter(zoom, QStringLiteral("75"));
        QCOMPARE(w.zoom(), 75);
        auto *view = w.findChild<ReportPageView *>();
        QVERIFY(view);
        // Millimetres become inches, then screen pixels, then are scaled by the zoom: at 96 dpi,
        // 210 / 25.4 * 96 * 0.75 is 595.28, so 595 pixels.
        QCOMPARE(view->pageSizeInPixels().width(), int(std::lround(210 / 25.4 * view->logicalDpiX() * 0.75)));
        w.close();
        QVERIFY(!w.isVisible());
    }

    void pngsOfTheFirstTwoPreviewPages()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("long")));
        Tpfrmpreview w;
        // At 96 dpi an A4 page at the initial 100% zoom takes about 794 by 1123 pixels, which this
        // size exceeds.
        w.resize(1000, 1300);
        w.SetReport(&r);
        w.StartPreview();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *view = w.findChild<ReportPageView *>();
        // The folder must already exist, as QImage::save creates none. By default the pictures go
        // to the system's temporary folder and not to m_dir, so they can still be looked at after
        // the run.
        const QString out = qEnvironmentVariable("WDORN_REPORT_PNG_DIR", QDir::tempPath());
        for (int p = 1; p <= 2; ++p) {
            w.setPage(p);
            const QImage img = view->widget()->grab().toImage();
            const QString file = out + QStringLiteral("/preview-page%1.png").arg(p);
            QVERIFY(img.save(file));
            qInfo("preview page %d written to %s", p, qPrintable(file));
        }
        w.close();
    }

    // With one page the first page is also the last, so the rules for both ends apply together and
    // all six buttons are off.
    void onePageReportDisablesPaging()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("one")));
        Tpfrmpreview w;
        w.SetReport(&r);
        w.StartPreview();
        QCOMPARE(w.statusText(0), QStringLiteral("第 1 页，共 1 页"));
        for (const char *name : {"First", "Previous", "Next", "Last", "sbtnPrevious", "sbtnNext"})
            QVERIFY2(!child<QToolButton>(&w, name)->isEnabled(), name);
        // The pop-up menu, by the menu manager: the paging copies follow their buttons' state.
        QMenu menu;
        w.FillPopMenu(&menu);
        QCOMPARE(menu.style(), TvlMenuMgr::MenuStyle());
        // Each entry becomes its object name plus + for enabled or - for disabled, and a separator
        // becomes a lone -. One list comparison then covers names, order and state.
        QStringList items;
        for (QAction *a : menu.actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + (a->isEnabled() ? u'+' : u'-'));
        QCOMPARE(items, (QStringList{"First-", "Previous-", "Next-", "Last-", "-", "tbnPageSetUp+", "tbnDefine+",
                                     "tbnPrint+", "tbnSaveAs+", "tbnClose+"}));
        w.close();
    }

    void saveAsWritesTheChosenFormat_data()
    {
        // filterIndex counts from 1 as in a file dialog, while ReportExportFormat counts from 0:
        // pdf is index 5 here and format 4 in the cast below.
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("text") << 1 << QStringLiteral("txt") << QByteArray();
        // The doc file is really RTF, and an xlsx file is a ZIP archive, hence the PK at its
        // start.
        QTest::newRow("word") << 2 << QStringLiteral("doc") << QByteArray("{\\rtf1");
        QTest::newRow("excel") << 3 << QStringLiteral("xlsx") << QByteArray("PK");
        QTest::newRow("html") << 4 << QStringLiteral("html") << QByteArray("<!DOCTYPE html>");
        QTest::newRow("pdf") << 5 << QStringLiteral("pdf") << QByteArray("%PDF");
    }

    void saveAsWritesTheChosenFormat()
    {
        QFETCH(int, filterIndex);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, start);
        // The filter names the file kind written.
        QVERIFY(reportExportFilterName(ReportExportFormat(filterIndex - 1)).endsWith(QStringLiteral("(*.") + suffix + u')'));
        TpYongHuLieBiao r(rows(QStringLiteral("one")));
        Tpfrmpreview w;
        w.SetReport(&r);
        w.StartPreview();
        // The suffix of the filter is added to a name without one.
        const QString base = m_dir.filePath(Tpfrmpreview::defaultSaveName(r.title, QDate(2024, 5, 1)));
        // All rows share the same base name; only the appended suffix keeps their files apart in
        // m_dir.
        QVERIFY(w.SaveAsFile(base, filterIndex));
        QFile f(base + u'.' + suffix);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        QVERIFY(data.startsWith(start));
        // A new export gets the permissions of any new file (0666 less the umask).
        QFile plain(m_dir.filePath(QStringLiteral("plain-") + suffix));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // Comparing with a file made by the same process avoids assuming a umask: with 022 both
        // are 0644, while an export left with the 0600 of a temporary file would fail.
        QCOMPARE(f.permissions(), plain.permissions());
        // Plain text has no signature to test, so its content is searched for the report title,
        // read as UTF-8.
        if (filterIndex == 1)
            QVERIFY(QString::fromUtf8(data).contains(QStringLiteral("电话用户列表")));
        w.close();
    }

    // The file dialog hands a filter back with its blanks collapsed: the pattern decides.
    void filterMatchedByPattern_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("format");   // -1: none
        // Each of the five formats is tried with its own filter name and again with runs of blanks
        // reduced to one, and both must lead back to the same format.
        for (int i = 0; i < 5; ++i) {
            const QString name = reportExportFilterName(ReportExportFormat(i));
            QTest::newRow(qPrintable(name)) << name << i;
            QTest::newRow(qPrintable(name.simplified() + u" simplified")) << name.simplified() << i;
        }
        // Neither the caption nor the case of the pattern may matter: *.PDF still means Pdf.
        QTest::newRow("other caption") << QStringLiteral("PDF document (*.PDF)") << int(ReportExportFormat::Pdf);
        QTest::newRow("all files") << QStringLiteral("所有文件(*)") << -1;
        QTest::newRow("no pattern") << QStringLiteral("Pdf 文件") << -1;
    }
    void filterMatchedByPattern()
    {
        QFETCH(QString, filter);
        QFETCH(int, format);
        const std::optional<ReportExportFormat> found = reportExportFormatForFilter(filter);
        // An empty optional is mapped to -1 because 0 is already a real format, the text one.
        QCOMPARE(found ? int(*found) : -1, format);
    }

    void saveAsFailureIsShown()
    {
        // Must exist before the save, so that the error message is recorded and can be counted.
        test::RecordingMessageBoxes boxes;
        TpYongHuLieBiao r(rows(QStringLiteral("one")));
        Tpfrmpreview w;
        w.SetReport(&r);
        w.StartPreview();
        // The parent folders do not exist, so the file cannot be created. The call reports this by
        // returning false and showing exactly one message that names the file.
        QVERIFY(!w.SaveAsFile(m_dir.filePath(QStringLiteral("no/such/folder/x.txt")), 1));
        QCOMPARE(boxes.count(), 1);
        QVERIFY(boxes.last().text.contains(QStringLiteral("x.txt")));
        w.close();
    }

    void defaults()
    {
        QCOMPARE(Tpfrmpreview::defaultSaveName(QStringLiteral("话单列表"), QDate(2024, 5, 1)), QStringLiteral("话单列表2024-05-01"));
        Tpfrmpreview w;
        QVERIFY_THROWS_EXCEPTION(ReportError, w.SetReport(nullptr));
        // The macro above checks only the exception type, so the call is repeated to read the
        // message.
        try {
            w.SetReport(nullptr);
        } catch (const ReportError &e) {
            QCOMPARE(e.message(), QStringLiteral("Report is null when call SetReport(). "));
        }
        QCOMPARE(child<QSpinBox>(&w, "CSpinEditZoom")->value(), 100);
        QCOMPARE(child<QSpinBox>(&w, "CSpinEditZoom")->singleStep(), 5);
        QCOMPARE(child<QToolButton>(&w, "tbnSaveAs")->toolTip(), QStringLiteral("将报表存为（*.txt,*.doc,*.xlsx,*.html）等文件。"));
    }

    void closeRefusedWhileGenerating()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("huge")));
        Tpfrmpreview w;
        w.SetReport(&r);
        bool closedDuring = false;
        bool triedDuring = false;
        QObject::connect(&w, &Tpfrmpreview::closed, [&] { closedDuring = r.isBusy(); });
        // Queued before StartPreview because that call returns only after generation. It processes
        // events meanwhile, so the zero timer fires in the middle and tries to close a busy
        // report; triedDuring proves that this moment was really hit.
        QTimer::singleShot(0, &w, [&] {
            triedDuring = r.isBusy();
            w.close();
        });
        w.StartPreview();
        QVERIFY(triedDuring);
        QVERIFY(!closedDuring);
        QVERIFY(w.isVisible());
        QVERIFY(r.pageCount() > 50);
        // The same call succeeds now that the report is no longer busy.
        w.close();
        QVERIFY(!w.isVisible());
    }

    void previewReportRunsUntilClosed()
    {
        try {
            PreviewReport(nullptr);
            QFAIL("no exception");
        } catch (const ReportError &e) {
            QCOMPARE(e.message(), QStringLiteral("没有指定报表实例。"));
        }
        QCOMPARE(Tpfrmpreview::liveCount(), 0);
        int seenPages = 0;
        // Closes the preview once its pages are ready (a close during generation is refused).
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *w = qobject_cast<Tpfrmpreview *>(top); w && w->report() && !w->report()->isBusy()) {
                    // Read before closing, because the report is gone once the show function
                    // returns, as the null pYongHuLieBiao confirms.
                    seenPages = w->report()->pageCount();
                    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
                    w->close();
                }
        });
        closer.start();
        ShowYongHuLieBiaoReport(rows(QStringLiteral("long")));
        QCOMPARE(seenPages, 3);
        QVERIFY(pYongHuLieBiao == nullptr);
        QCOMPARE(Tpfrmpreview::liveCount(), 0);
    }

    void customPageDialog()
    {
        test::RecordingMessageBoxes boxes;
        TvlReportMgr &mgr = ReportMgr();
        // Makes this the current paper, which the dialogs below load on construction; the last
        // number is the bottom margin, 12 mm.
        mgr.PrepareReportPaper(QStringLiteral("自定义测试"), TvlReportSize(210, 92, 6, 6, 6, 12));
        {
            TfrmSelfDefinePage dlg;
            QCOMPARE(dlg.windowTitle(), QStringLiteral("自定义页面"));
            QCOMPARE(dlg.EditPageWidth->text(), QStringLiteral("210"));
            QCOMPARE(dlg.EditPageLength->text(), QStringLiteral("92"));
            QCOMPARE(dlg.EditBottomMargin->text(), QStringLiteral("12"));
            // Defaults shown, then cancelled: nothing changes.
            dlg.EditPageWidth->setText(QStringLiteral("100"));
            QTest::mouseClick(dlg.btnGetDefault, Qt::LeftButton);
            QCOMPARE(dlg.EditPageWidth->text(), QStringLiteral("210"));
            QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        }
        {
            // Enter in the last edit moves on without confirming; a lone minus is refused with the
            // conversion error and nothing is written.
            TfrmSelfDefinePage dlg;
            // Focus and Return need a shown, active window. The other blocks only click buttons,
            // which works on a hidden dialog.
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            dlg.EditBottomMargin->setFocus();
            QTest::keyClick(dlg.EditBottomMargin, Qt::Key_Return);
            QVERIFY(!dlg.EditBottomMargin->hasFocus());
            QVERIFY(dlg.isVisible());
            // setText does not consult the validator, so the minus reaches the number conversion
            // behind the OK button.
            dlg.EditTopMargin->setText(QStringLiteral("-"));
            QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
            QVERIFY(dlg.isVisible());
            QCOMPARE(boxes.last().text, QStringLiteral("“-”不是有效的数值，请输入以毫米计的数字。'-' is not a valid floating point value"));
            // A new manager loads the stored paper, and the length of 92 shows that the refused OK
            // saved nothing.
            TvlReportMgr reread;
            reread.LoadReportPaper(QStringLiteral("自定义测试"));
            QCOMPARE(reread.length, 92.0);
            dlg.close();
        }
        {
            // Every edit cleared: an A4 sheet without margins.
            TfrmSelfDefinePage dlg;
            for (QLineEdit *e : {dlg.EditPageWidth, dlg.EditPageLength, dlg.EditLeftMargin, dlg.EditRightMargin,
                                 dlg.EditTopMargin, dlg.EditBottomMargin})
                e->clear();
            QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            TvlReportMgr reread;
            reread.LoadReportPaper(QStringLiteral("自定义测试"));
            QCOMPARE(reread.paper(), TvlReportSize(210, 297, 0, 0, 0, 0));
        }
        // The validator lets only numbers with at most three decimals through.
        TfrmSelfDefinePage dlg;
        dlg.EditPageWidth->clear();
        // The a is refused, leaving 12; .345 is accepted, and 6 and 7 are refused as fourth
        // decimals, which gives 12.345.
        QTest::keyClicks(dlg.EditPageWidth, QStringLiteral("12a.34567"));
        QCOMPARE(dlg.EditPageWidth->text(), QStringLiteral("12.345"));
    }

    void pageSetupTakeOver()
    {
        TvlReportMgr &mgr = ReportMgr();
        mgr.PrepareReportPaper(QStringLiteral("页面设置测试"), TvlReportSize(210, 297, 6, 6, 6, 12));
        PageSetupDialog dlg(nullptr, QString());
        // The report's own paper is listed under its title and preselected.
        QCOMPARE(dlg.paperCombo()->currentText(), QStringLiteral("页面设置测试"));
        // The dialog reports sizes in hundredths of a millimetre: 210 mm is 21000 and the 12 mm
        // margin is 1200.
        QCOMPARE(dlg.paperWidth(), 21000);
        QCOMPARE(dlg.marginBottom(), 1200);
        dlg.widthEdit()->setValue(210.5);
        dlg.lengthEdit()->setValue(297.9);
        dlg.marginEdit(0)->setValue(12.7);
        // Storing cuts to whole millimetres and does not round: 210.5 becomes 210, 297.9 becomes
        // 297 and the margin of 12.7 becomes 12.
        TvlPageSetup::TakeOver(dlg);
        TvlReportMgr reread;
        reread.LoadReportPaper(QStringLiteral("页面设置测试"));
        TvlReportSize expected(210, 297, 12, 6, 6, 12);
        QCOMPARE(reread.paper(), expected);
        // Landscape turns the sheet and stores orientation 2.
        dlg.landscapeButton()->setChecked(true);
        // The dialog itself still holds the uncut values, so the swap yields 29790 by 21050; only
        // the take-over below reduces them to 297 by 210.
        QCOMPARE(dlg.paperWidth(), 29790);
        QCOMPARE(dlg.paperLength(), 21050);
        TvlPageSetup::TakeOver(dlg);
        reread.LoadReportPaper(QStringLiteral("页面设置测试"));
        QCOMPARE(reread.orientation, 2);
        QCOMPARE(reread.width, 297.0);
        QCOMPARE(reread.length, 210.0);
        // A standard paper keeps the chosen orientation.
        dlg.paperCombo()->setCurrentIndex(dlg.paperCombo()->findText(QStringLiteral("A5")));
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand. A5 is 148 by 210 mm upright and appears turned because
        // landscape is still selected.
        emit dlg.paperCombo()->activated(dlg.paperCombo()->currentIndex());
        QCOMPARE(dlg.paperWidth(), 21000);
        QCOMPARE(dlg.paperLength(), 14800);
    }

    void printRangeIsClamped_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("pages");
        // The upper bound drops to 3, leaving pages 2 and 3. In the next row the lower bound also
        // lies past the end and drops to 3, so the last page alone is printed.
        QTest::newRow("2-99 of 3") << 2 << 99 << 2;
        QTest::newRow("7-99 of 3") << 7 << 99 << 1;
        QTest::newRow("all") << 1 << 3 << 3;
    }

    void printRangeIsClamped()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, pages);
        TpYongHuLieBiao r(rows(QStringLiteral("long")));
        // No preview window generates the pages here, so they must be prepared before printing.
        r.prepare();
        QPrinter printer(QPrinter::HighResolution);
        // PDF output needs no installed printer and leaves a file whose pages can be counted.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString file = m_dir.filePath(QStringLiteral("print-%1-%2.pdf").arg(first).arg(last));
        printer.setOutputFileName(file);
        QCOMPARE(PrintReportPages(&printer, &r, first, last), pages);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {file});
        // Without pdfinfo on the machine the test ends here, having checked only the count
        // returned by PrintReportPages.
        if (!info.waitForStarted())
            return;
        QVERIFY(info.waitForFinished());
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("Pages:           %1").arg(pages)));
        // One page is the right count for any single page, so the text is checked too: 8095
        // belongs to the end of the list and shows that page 3 was printed, not page 1. The -
        // argument sends the text to standard output.
        if (first == 7) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
            QVERIFY(text.waitForFinished());
            QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("8095")));
        }
    }

    void printWithoutPrinterRaises()
    {
        TpYongHuLieBiao r(rows(QStringLiteral("one")));
        // The report is made ready first, so that the null printer is the only reason left for the
        // exception.
        r.prepare();
        try {
            PrintReportPages(nullptr, &r, 1, 1);
            QFAIL("no exception");
        } catch (const ReportPrintError &e) {
            QCOMPARE(e.message(), QStringLiteral(" Report's printer Obj is NULL. "));
        }
    }
};

QTEST_MAIN(TestReportWindows)
#include "tst_reportwindows.moc"
