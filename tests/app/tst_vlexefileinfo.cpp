/*
 * Checks reading a program's version numbers and file times. The first test loads the running test
 * program, whose version must match the build's version macros, and then a file without a version.
 * The second shows when Load() keeps what it already has: for the path already loaded, an empty
 * path or a missing file. The files live in a temporary folder that is removed with the test
 * object.
 */
#include "app/vlexefileinfo.h"
#include "wdorn_version.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace wdorn;

namespace {
QString fullVersion(const TvlExeFileInfo &i)
{
    return QString::asprintf("%d.%d.%d.%d", i.GetMajor(), i.GetMinor(), i.GetRelease(), i.GetBuild());
}
} // namespace

class TestVlExeFileInfo : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void ownProgramHasTheProjectVersion()
    {
        TvlExeFileInfo info;
        // Before the first Load() all four numbers are 0.
        QCOMPARE(fullVersion(info), QStringLiteral("0.0.0.0"));
        info.Load(QCoreApplication::applicationFilePath());
        QCOMPARE(info.GetMajor(), quint16(WDORN_VERSION_MAJOR));
        QCOMPARE(info.GetMinor(), quint16(WDORN_VERSION_MINOR));
        QCOMPARE(info.GetRelease(), quint16(WDORN_VERSION_RELEASE));
        QCOMPARE(info.GetBuild(), quint16(WDORN_VERSION_BUILD));
        QVERIFY(QStringLiteral(WDORN_VERSION_TEXT).startsWith(
            QString::asprintf("%d.%d", info.GetMajor(), info.GetMinor())));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(info.GetCreationTimeText())
                    .hasMatch());
        QVERIFY(!info.LastWriteTime().isEmpty());
        // Where no birth time is available, the last write time stands in as the creation time.
        if (!info.CreationTimeIsBirthTime())
            QCOMPARE(info.CreationTime(), info.LastWriteTime());

        // Another file: no version, but its times.
        const QString other = m_dir.filePath(QStringLiteral("other.bin"));
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The same object is used again, so the zeros prove that the program's version was cleared
        // and not carried over.
        info.Load(other);
        QCOMPARE(fullVersion(info), QStringLiteral("0.0.0.0"));
        QVERIFY(!info.LastWriteTime().isEmpty());
    }

    void samePathOrMissingFileLoadsNothing()
    {
        const QString path = m_dir.filePath(QStringLiteral("Prog.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.setFileTime(QDateTime(QDate(2015, 6, 1), QTime(8, 0)), QFileDevice::FileModificationTime));
        f.close();
        TvlExeFileInfo info;
        info.Load(path);
        QCOMPARE(info.LastWriteTime().toStoredText(), QStringLiteral("2015-06-01 08:00:00"));
        // The file must be open for setFileTime() to work. Its time moves to 2020 so that a second
        // read would show.
        QVERIFY(f.open(QIODevice::Append));
        QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(9, 0)), QFileDevice::FileModificationTime));
        f.close();
        // None of these four calls may change the path or the 2015 time held by the object.
        info.Load(path.toUpper());  // same path in another case: not read again
        info.Load(path);
        info.Load(QString());
        info.Load(m_dir.filePath(QStringLiteral("missing")));
        QCOMPARE(info.FileName(), path);
        QCOMPARE(info.LastWriteTime().toStoredText(), QStringLiteral("2015-06-01 08:00:00"));
        // A new object has no remembered path, so it reads the file and proves that the time on
        // disk did change.
        TvlExeFileInfo fresh;
        fresh.Load(path);
        QCOMPARE(fresh.LastWriteTime().toStoredText(), QStringLiteral("2020-01-01 09:00:00"));
    }
};

// The application object created here is what gives applicationFilePath() its value.
QTEST_GUILESS_MAIN(TestVlExeFileInfo)
#include "tst_vlexefileinfo.moc"
