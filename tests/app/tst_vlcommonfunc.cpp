/*
 * Checks the small helpers the program shares: text endings, escaping and size texts, deletion of
 * files and folders, calls handed to another thread with a time limit, help topic parsing and
 * facts about the system. Most text helpers are driven by tables of input and expected result. The
 * deletion tests work in temporary folders and look at what survives as well as what goes. The
 * thread test depends on when the main thread processes events, so the order of its steps matters.
 */
#include "app/vlcommonfunc.h"
#include "app/vlprocessfunc.h"
#include "common/testenv.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace wdorn;

class TestVlCommonFunc : public QObject {
    Q_OBJECT
    test::TestHome m_home;

private slots:
    void trailingChar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("c");
        QTest::addColumn<QString>("included");
        QTest::addColumn<QString>("excluded");
        QTest::newRow("empty") << "" << QChar(u'\\') << "\\" << "";
        QTest::newRow("ends with it") << "c:\\a\\" << QChar(u'\\') << "c:\\a\\" << "c:\\a";
        QTest::newRow("other end") << "a;b" << QChar(u';') << "a;b;" << "a;b";
        QTest::newRow("single slash") << "/" << QChar(u'/') << "/" << "";
        // Just one character is taken off, however many stand at the end.
        QTest::newRow("only last removed") << "x??" << QChar(u'?') << "x??" << "x?";
    }
    void trailingChar()
    {
        QFETCH(QString, text);
        QFETCH(QChar, c);
        QString a = text;
        // The function changes its argument in place and returns that same string, which the
        // compared addresses show.
        QCOMPARE(&IncludeTrailingChar(a, c), &a);
        QTEST(a, "included");
        QString b = text;
        ExcludeTrailingChar(b, c);
        QTEST(b, "excluded");
    }

    void appendBackslash()
    {
        char16_t buf[6] = u"ab";
        AppendBackslashW(buf, 6);
        QCOMPARE(QString::fromUtf16(buf), QStringLiteral("ab\\"));
        // The text already ends with a backslash, so a second call must not add another.
        AppendBackslashW(buf, 6);
        QCOMPARE(QString::fromUtf16(buf), QStringLiteral("ab\\"));
        char16_t full[4] = u"abc";  // not shorter than capacity - 1
        AppendBackslashW(full, 4);
        QCOMPARE(QString::fromUtf16(full), QStringLiteral("abc"));
    }

    void exeBaseName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("base");
        // The name is cut at the first dot, not the last, so "a.b.exe" gives "a".
        QTest::newRow("two dots") << "/opt/x/a.b.exe" << "a";
        QTest::newRow("no dot") << "/usr/bin/wdorn" << "wdorn";
        QTest::newRow("one dot") << "dorn.exe" << "dorn";
    }
    void exeBaseName()
    {
        QFETCH(QString, file);
        QTEST(GetExeBaseName(file), "base");
        // Without an argument the running program is used, so this text must follow the name of
        // the test binary.
        QCOMPARE(GetExeBaseName(), QStringLiteral("app_tst_vlcommonfunc"));
    }

    void urlEscape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("kept") << "Az09" << "Az09";
        // Characters up to U+00FF become two lower-case hex digits of their code, not of their
        // UTF-8 bytes: U+00E9 gives %e9. Even the hyphen and underscore are escaped.
        QTest::newRow("space hyphen underscore e-acute")
            << QString::fromUtf16(u" -_\u00e9") << "%20%2d%5f%e9";
        QTest::newRow("chinese") << QString::fromUtf16(u"\u4e2d") << "%u4e2d";
        QTest::newRow("punctuation") << ":@[`{~/" << "%3a%40%5b%60%7b%7e%2f";
        // Above U+00FF each UTF-16 unit is written as %u and four digits, so U+1F600 comes out as
        // its two surrogates.
        QTest::newRow("outside the basic plane") << QString::fromUtf16(u"\U0001F600") << "%ud83d%ude00";
        QTest::newRow("empty") << "" << "";
    }
    void urlEscape()
    {
        QFETCH(QString, text);
        QTEST(UrlEscape(text), "escaped");
    }

    void byteSize_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        // The unit is two characters wide, so plain bytes show two blanks before the B.
        QTest::newRow("zero") << quint64(0) << "0.00  B";
        QTest::newRow("1023") << quint64(1023) << "1,023.00  B";
        QTest::newRow("1024") << quint64(1024) << "1.00 KB";
        // 1572864 / 1048576 = 1.5. The unit changes as soon as the value reaches 1024 of the
        // smaller one.
        QTest::newRow("1.5 MB") << quint64(1572864) << "1.50 MB";
        QTest::newRow("GB") << (quint64(3) << 30) << "3.00 GB";
        QTest::newRow("1 TB") << (quint64(1) << 40) << "1.00 TB";
        // TB is the largest unit; bigger values keep it and grow in front with thousands
        // separators.
        QTest::newRow("big TB") << (quint64(1234567) << 40) << "1,234,567.00 TB";
    }
    void byteSize()
    {
        QFETCH(quint64, bytes);
        QTEST(ByteSizeText(bytes), "text");
    }

    void deleteFolderOnlyInsideTheAllowedFolder()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("wdorn.common.warning=false"));  // refusals are expected
        QTemporaryDir base;
        const QString root = base.path() + QStringLiteral("/backup");
        const QString outside = base.path() + QStringLiteral("/keep");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/2016-03-05/sub")));
        QVERIFY(QDir().mkpath(outside));
        QFile f(outside + QStringLiteral("/precious"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // A link inside the backup folder to a folder outside: the link is removed, its target kept.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/2016-03-05/link")));

        // An empty path and a missing folder are accepted silently: neither this call nor the next
        // may throw.
        ShellDeleteFolder(QString(), root);
        ShellDeleteFolder(root + QStringLiteral("/missing"), root);
        ShellDeleteFolder(root + QStringLiteral("/2016-03-05"), root);
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/2016-03-05")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/precious")));

        // Refused: outside, the allowed folder itself, a link leading outside, the home folder.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/escape")));
        // The last entry begins with the allowed folder as text but leads out of it, so comparing
        // prefixes would not be enough to refuse it.
        const QStringList refused{outside, root, root + QStringLiteral("/escape"), QDir::homePath(),
                                  root + QStringLiteral("/../keep")};
        for (const QString &path : refused) {
            try {
                ShellDeleteFolder(path, root);
                QFAIL(qPrintable(QStringLiteral("not refused: ") + path));
            } catch (const EvlFailedFileOperation &e) {
                // The message carries the path as the caller gave it, not a resolved form.
                QCOMPARE(e.message(), QStringLiteral("failed to delete directory: %1 .").arg(path));
            }
        }
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/precious")));
    }

    void deleteFile()
    {
        QTemporaryDir dir;
        // Deleting a file that does not exist, or an empty path, does nothing and raises no error.
        ShellDeleteFile(dir.filePath(QStringLiteral("nothing")));
        ShellDeleteFile(QString());
        const QString path = dir.filePath(QStringLiteral("f"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ShellDeleteFile(path);
        QVERIFY(!QFileInfo::exists(path));
    }

    void sendMessageWithTimeout()
    {
        QObject receiver;  // lives in this (main) thread
        // Counts how often the handed-over call really ran, which shows late or double execution.
        std::atomic<int> runs{0};
        bool result = true;

        // The main thread does not answer: the worker gives up and the call never runs later.
        QThread *worker = QThread::create([&] {
            result = SendMessageWithTimeout(&receiver, [&runs] { ++runs; }, 50);
        });
        worker->start();
        // Blocks the receiver's thread for longer than the worker's 50 ms, so the call cannot be
        // taken in time. Once the worker has ended, its result can be read without a lock.
        worker->wait();  // blocks without processing events
        delete worker;
        QVERIFY(!result);
        // Gives a call still waiting in the queue its chance to run; the counter must stay at 0
        // all the same.
        QCoreApplication::processEvents();
        QCOMPARE(runs.load(), 0);

        // The main thread keeps its events flowing: the call runs on it.
        Qt::HANDLE ranOn = nullptr;
        worker = QThread::create([&] {
            result = SendMessageWithTimeout(&receiver, [&] { ranOn = QThread::currentThreadId(); ++runs; }, 10000);
        });
        worker->start();
        // Processes events while it waits, which lets the queued call run here. A plain wait()
        // would block this thread until the worker's 10 seconds were over.
        QCOMPARE(WaitWithMessages(worker, 20000), kWaitSignalled);
        delete worker;
        QVERIFY(result);
        QCOMPARE(runs.load(), 1);
        // The call must run on the receiver's thread, not on the worker that asked for it.
        QCOMPARE(ranOn, QThread::currentThreadId());

        // Same thread: direct.
        QVERIFY(SendMessageWithTimeout(&receiver, [&runs] { ++runs; }, 0));
        // A limit of 0 did not stop the direct call, as nothing has to be waited for.
        QCOMPARE(runs.load(), 2);
        QVERIFY(!SendMessageWithTimeout(nullptr, [] {}, 10));
    }

    void helpTopics_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("full") << "dorn.chm::/dorn.htm#ChaXunHuaDan" << true << "dorn" << "dorn.htm" << "ChaXunHuaDan";
        // The help set loses its extension and is lower-cased, while the page keeps its subfolder.
        QTest::newRow("no anchor") << "Dorn.CHM::/sub/a.htm" << true << "dorn" << "sub/a.htm" << "";
        // On failure the three fields stay empty.
        QTest::newRow("no page") << "dorn.chm::/" << false << "" << "" << "";
        QTest::newRow("no separator") << "dorn.htm" << false << "" << "" << "";
        // A page that climbs out of the help folder with ".." is refused.
        QTest::newRow("climbing out") << "dorn.chm::/../x.htm" << false << "" << "" << "";
    }
    void helpTopics()
    {
        QFETCH(QString, topic);
        TvlHelpTopic t;
        QTEST(ParseHelpTopic(topic, t), "ok");
        QTEST(t.helpSet, "set");
        QTEST(t.page, "page");
        QTEST(t.anchor, "anchor");
    }

    void systemFacts()
    {
        const TvlOsVersion os;
        QVERIFY(os.Success());
        // Both version questions answer no here, so neither can be taken as the opposite of the
        // other.
        QVERIFY(!os.IsVistaOrLater());
        QVERIFY(!os.IsXpOrEarlier());
        QVERIFY(!os.HasUac());
        QVERIFY(!GetComputerNameText().isEmpty());
        const QString ip = GetLocalIpAddress();
        // A machine without a usable address gives an empty text; otherwise three dots show the
        // IPv4 form.
        QVERIFY(ip.isEmpty() || ip.count(u'.') == 3);
    }
};

QTEST_GUILESS_MAIN(TestVlCommonFunc)
#include "tst_vlcommonfunc.moc"
