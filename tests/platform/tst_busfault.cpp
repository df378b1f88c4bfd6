// A bus error ends the program, but not silently: the note in Chinese goes to standard error and to
// the note file, which the next start takes (once).
#include "platform/busfault.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace wdorn;

namespace {
const char *const kChildVariable = "WDORN_BUSFAULT_CHILD";
}

class TestBusFault : public QObject {
    Q_OBJECT

private slots:
    void noteLeftForTheNextStart();
};

void TestBusFault::noteLeftForTheNextStart()
{
    QTemporaryDir dir;
    const QString note = dir.filePath(QStringLiteral("BusFault.txt"));
    QCOMPARE(TakeBusFaultNote(note), QString());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), note);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QString::fromUtf8(child.readAllStandardError()).contains(QStringLiteral("rusk.db-shm")));
    const QString text = TakeBusFaultNote(note);
    QVERIFY2(text.startsWith(QStringLiteral("程序因总线错误(SIGBUS)而终止")), qPrintable(text));
    QCOMPARE(TakeBusFaultNote(note), QString());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        InstallBusFaultNote(qEnvironmentVariable(kChildVariable));
        std::raise(SIGBUS);  // the handler writes the note
        std::raise(SIGBUS);  // the default action ends the process
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestBusFault t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_busfault.moc"
