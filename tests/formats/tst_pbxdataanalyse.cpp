// The raw-data dump: the dump lines of a byte file, the empty and missing files, and the window
// opened from the record-format editor's data analysis with its send action.
#include "platform/vlexception.h"
#include "common/testenv.h"
#include "formats/ui/frmhuadangeshi.h"
#include "formats/ui/frmpbxdataanalyse.h"
#include "formats/vlpbxdataanalyse.h"
#include "platform/folders.h"
#include "ui/programcomposition.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest>

using namespace wdorn;

// Checks TvlPbxDataAnalyse by itself, then the address the send action builds, then the whole path
// through the windows. The slots share m_home and write their input files there under different
// names, so no slot reads another's input. The window test puts lambdas in place of the URL opener
// and the network check, and works the modal dump window from a timer, because the click that
// opens the window returns only after it has closed.
class TestPbxDataAnalyse : public QObject {
    Q_OBJECT
    test::TestHome m_home;

private slots:
    void dumpLines_data();
    void dumpLines();
    void emptyAndMissingFiles();
    void uploadAddress();
    void dumpWindowFromEditor();
};

void TestPbxDataAnalyse::dumpLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // Pads the columns to 20, 10, 10 and 10 characters, so the hex text starts at offset 40;
    // dumpWindowFromEditor cuts its line there.
    const auto line = [](const char *no, const char *ch, const char *dec, const char *hex) -> QString {
        return QString::fromLatin1(no).leftJustified(20) + QString::fromLatin1(ch).leftJustified(10) +
               QString::fromLatin1(dec).leftJustified(10) + QString::fromLatin1(hex).leftJustified(10);
    };
    // The hex column is not zero-padded: byte 0x0d gives 0xd. A byte above 0x7f appears as an
    // escape, not as a character of some code page.
    QTest::newRow("letter, CR, high byte") << QByteArray("\x41\x0d\xb5", 3)
                                           << QStringList{line("0", "A", "65", "0x41"), line("1", "^M", "13", "0xd"),
                                                          line("2", "\\xb5", "181", "0xb5")};
    // One real zero byte, built by count; an empty array would give no data line to compare.
    QTest::newRow("zero byte has no prefix") << QByteArray(1, '\0') << QStringList{line("0", "^@", "0", "0")};
}

void TestPbxDataAnalyse::dumpLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    const QString path = m_home.writeFile(QStringLiteral("dump.bin"), bytes);
    TvlPbxDataAnalyse dump;
    // An empty text means success. The message for an empty file comes back the same way, while a
    // missing file throws.
    QCOMPARE(dump.AnalyseFile(path), QString());
    QCOMPARE(dump.Lines.mid(0, 3), TvlPbxDataAnalyse::HeadingLines());
    QCOMPARE(dump.Lines.at(0), QString(63, u'-'));
    QCOMPARE(dump.Lines.at(1).trimmed(), QStringLiteral("No                  Char      Dec       Hex"));
    QCOMPARE(dump.Lines.mid(3), lines);
}

void TestPbxDataAnalyse::emptyAndMissingFiles()
{
    const QString empty = m_home.writeFile(QStringLiteral("empty.bin"), QByteArray());
    TvlPbxDataAnalyse dump;
    QCOMPARE(dump.AnalyseFile(empty), QStringLiteral("The file: ") + empty + QStringLiteral(" is empty."));
    // The headings are there even without a byte of data, so the data lines start at index 3
    // whatever the file holds.
    QCOMPARE(dump.Lines, TvlPbxDataAnalyse::HeadingLines());
    const QString missing = m_home.path(QStringLiteral("missing.bin"));
    try {
        dump.AnalyseFile(missing);
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), missing + QStringLiteral(" is not exist!"));
    }
}

void TestPbxDataAnalyse::uploadAddress()
{
    // The values carry &, =, +, # and a space, which would split or cut the query if they went in
    // unescaped.
    const QUrl url = TfrmPbxDataAnalyse::UploadUrl(QStringLiteral("https://support.example"), QStringLiteral("交换机 A&B"),
                                                   QStringLiteral("me+x@y.z&PhoneNum=1#"), QStringLiteral("0571 8888"),
                                                   QStringLiteral("/home/user/Documents/pbxUploadData.dat"));
    QCOMPARE(url.host(), QStringLiteral("support.example"));
    QCOMPARE(url.path(), QStringLiteral("/dornhelp/uploadhdgs/upload.asp"));
    const QUrlQuery query(url);
    // Four items: the "&PhoneNum=1" inside the e-mail stayed part of its value and added no fifth.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 4);
    QCOMPARE(query.queryItemValue(QStringLiteral("PbxName"), QUrl::FullyDecoded), QStringLiteral("交换机 A&B"));
    QCOMPARE(query.queryItemValue(QStringLiteral("UserEmail"), QUrl::FullyDecoded), QStringLiteral("me+x@y.z&PhoneNum=1#"));
    QCOMPARE(query.queryItemValue(QStringLiteral("PhoneNum"), QUrl::FullyDecoded), QStringLiteral("0571 8888"));
    QCOMPARE(query.queryItemValue(QStringLiteral("PbxDataFile"), QUrl::FullyDecoded), QStringLiteral("pbxUploadData.dat"));
    // The file went in with its full path; its directories must not show up in the address.
    QVERIFY(!url.toString(QUrl::FullyEncoded).contains(QStringLiteral("home")));
}

void TestPbxDataAnalyse::dumpWindowFromEditor()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    test::RecordingMessageBoxes boxes;
    ProgramComposition program;
    QByteArray capture;
    // The values repeat every 251 bytes, which does not divide the 9280 bytes left out of the
    // dump, so a dump of the wrong end starts with another value.
    for (int i = 0; i < 40000; ++i)
        capture += char(i % 251);
    m_home.writeFile(QStringLiteral("PbxData.dat"), capture);
    QList<QUrl> opened;
    bool network = false;
    TfrmPbxDataAnalyse::SetUrlOpener([&opened](const QUrl &u) { opened << u; return true; });
    TfrmPbxDataAnalyse::SetNetworkCheck([&network] { return network; });

    ShowHuaDanGeShiForm(nullptr, false);
    Tfrmhuadangeshi *editor = Tfrmhuadangeshi::instance();
    QVERIFY(editor);
    QString dumpFile;
    bool checked = false;
    // Polled: under load the window may show only after a few event-loop turns.
    QTimer poll;
    poll.setInterval(20);
    // Runs in the event loop of the modal window. Until that window is visible the handler returns
    // and the next timeout tries again.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<TfrmPbxDataAnalyse *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        // Stopped before the clicks, so that a later timeout cannot run these steps a second time.
        poll.stop();
        // Kept outside the lambda, because the check that the file is gone comes after the window
        // has closed.
        dumpFile = d->FilePath();
        QVERIFY(QFileInfo::exists(dumpFile));
        QCOMPARE(d->DataListBox->count(), 3 + 30720);
        QVERIFY(d->DataListBox->item(3)->text().startsWith(QStringLiteral("0 ")));
        // The window shows the last 30720 bytes, numbered again from 0. The first of them is byte
        // 40000 - 30720 = 9280, and 9280 % 251 = 244, so the hex column reads 0xf4.
        QCOMPARE(d->DataListBox->item(3)->text().mid(40).trimmed(), QStringLiteral("0x%1").arg((40000 - 30720) % 251, 0, 16));

        // The name first, then the e-mail; without a network the copy is kept for mailing.
        QTest::mouseClick(d->btnSendMail, Qt::LeftButton);
        QCOMPARE(d->EditPbxNameAndType->toolTip(), QStringLiteral("请输入交换机的名称和型号."));
        d->EditPbxNameAndType->setText(QStringLiteral("交换机 X1"));
        QTest::mouseClick(d->btnSendMail, Qt::LeftButton);
        QCOMPARE(d->EditEmail->toolTip(), QStringLiteral("请输入您的Email地址,方便我们给您回复."));
        d->EditEmail->setText(QStringLiteral("a&b@c.d"));
        QTest::mouseClick(d->btnSendMail, Qt::LeftButton);
        QVERIFY(opened.isEmpty());
        QVERIFY(boxes.last().text.startsWith(QStringLiteral("没有可用的网络连接")));
        // The network check captured this flag by reference, so the next click on the same window
        // finds a network.
        network = true;
        QTest::mouseClick(d->btnSendMail, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(QUrlQuery(opened.first()).queryItemValue(QStringLiteral("UserEmail"), QUrl::FullyDecoded),
                 QStringLiteral("a&b@c.d"));
        checked = true;
        QTest::mouseClick(d->btnClose, Qt::LeftButton);
    });
    poll.start();
    // Blocks until the timer's steps close the window, which is why the timer is started first.
    QTest::mouseClick(editor->btnDataAnalyse, Qt::LeftButton);
    // Set after the last comparison in the timer's steps, so it proves that they ran through and
    // were not skipped.
    QVERIFY(checked);
    QVERIFY(boxes.texts().contains(QStringLiteral("确认对收到的数据进行分析吗？")));
    QVERIFY(!QFileInfo::exists(dumpFile));
    delete editor;
    // Both lambdas refer to locals of this method, so they are taken out before those locals end.
    TfrmPbxDataAnalyse::SetUrlOpener({});
    TfrmPbxDataAnalyse::SetNetworkCheck({});
}

QTEST_MAIN(TestPbxDataAnalyse)
#include "tst_pbxdataanalyse.moc"
