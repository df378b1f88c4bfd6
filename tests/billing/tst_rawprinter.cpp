// Raw print jobs: the lp backend's arguments and data (through a stand-in lp program) and its
// failures; GB18030 lines with CRLF.
#include "common/testenv.h"
#include "platform/rawprinter.h"
#include "platform/textcodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;

// Takes print jobs down two paths. Two tests give LpRawPrinter a shell script in a temporary
// directory and check what the child process received or how its failure came back. The third
// installs a capturing printer behind the free job functions and checks the bytes it collected.
class TestRawPrinter : public QObject {
    Q_OBJECT
private slots:
    void lpGetsArgumentsAndData();
    void lpFailureIsReported();
    void jobLinesAreGb18030();
};

static QString writeScript(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath("lp");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    // The kernel starts the script only with an execute bit set, and close() has already flushed
    // the text to disk.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestRawPrinter::lpGetsArgumentsAndData()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    // The script writes one argument per line to out.args and its standard input to out; the
    // quoted "$@" keeps an argument with spaces on one line.
    const QString script = writeScript(dir, QStringLiteral("for a in \"$@\"; do echo \"$a\" >> '%1.args'; done\ncat > '%1'\n")
                                                .arg(out)
                                                .toUtf8());
    // The queue name holds a shell command; it must arrive as one argument after -d, so no shell
    // may split it.
    LpRawPrinter lp(QStringLiteral("desk; rm -rf x"), script);
    QString error;
    QVERIFY2(lp.printRaw(QStringLiteral("话单"), QByteArray("abc\r\n"), &error), qPrintable(error));
    QFile args(out + ".args");
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
             QStringList({"-o", "raw", "-t", "话单", "-d", "desk; rm -rf x"}));
    QFile data(out);
    QVERIFY(data.open(QIODevice::ReadOnly));
    QCOMPARE(data.readAll(), QByteArray("abc\r\n"));
}

void TestRawPrinter::lpFailureIsReported()
{
    QTemporaryDir dir;
    // Standard input is drained first, so the failure comes from the exit code and not from a
    // broken pipe.
    const QString script = writeScript(dir, "cat > /dev/null\necho 'lp: no default destination' >&2\nexit 1\n");
    LpRawPrinter lp({}, script);
    QString error;
    QVERIFY(!lp.printRaw(QStringLiteral("话单"), "x", &error));
    QVERIFY2(error.contains("no default destination"), qPrintable(error));
    LpRawPrinter missing({}, dir.filePath("no-such-lp"));
    QVERIFY(!missing.printRaw(QStringLiteral("话单"), "x", &error));
    QVERIFY(!error.isEmpty());
}

void TestRawPrinter::jobLinesAreGb18030()
{
    CaptureRawPrinter capture;
    installRawPrinter(&capture);
    std::unique_ptr<RawPrinterJob> job;
    QVERIFY(OpenRawPrinterJob(job));
    WriteRawPrinterLine(*job, QStringLiteral("营业厅"));
    WriteRawPrinterLine(*job, QStringLiteral("No:1"));
    QVERIFY(CloseRawPrinterJob(job));
    QVERIFY(!job);
    // The installed pointer refers to a local object, so it is taken out before that object dies.
    installRawPrinter(nullptr);
    QCOMPARE(capture.jobs().size(), 1);
    QCOMPARE(capture.jobs().at(0).title, QStringLiteral("话单"));
    QCOMPARE(capture.jobs().at(0).data, toGb18030(QStringLiteral("营业厅\r\nNo:1\r\n")));
}

QTEST_GUILESS_MAIN(TestRawPrinter)
#include "tst_rawprinter.moc"
