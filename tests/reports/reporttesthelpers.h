/*
 * Gives report tests repeatable input and compares their output byte for byte. The database rows
 * are computed from the row index alone, and the report context has fixed texts and a clock passed
 * in by the test, so the same arguments give the same report. A failure while building the
 * database ends the program through qFatal, while a failed comparison or unzip is reported through
 * the return value.
 */
#pragma once
// Helpers shared by the report tests: a temporary program folder, the extension-list fixture in a
// temporary SQLite database, and golden-file comparison (WDORN_REGENERATE_GOLDEN=1 rewrites them).
#include "reports/callrecordquery.h"
#include "reports/reportcontext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace reporttest {

// The extension table with the columns the phone-user list prints, `rows` extensions.
inline QSqlDatabase extensionDatabase(const QString &connection, const QString &file, int rows)
{
    // Qt keeps connections by name, and adding a name already in use replaces the earlier
    // connection. Databases that are open together need different names.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    if (!db.open())
        qFatal("cannot open %s", qPrintable(file));
    QSqlQuery q(db);
    // Lets a test use the same file again with another number of rows.
    q.exec(QStringLiteral("drop table if exists JiXiangPeiZhi"));
    if (!q.exec(QStringLiteral("create table JiXiangPeiZhi (jxhao integer primary key, PhoneNum text, UserName text, "
                               "Dept text, PortNum text, YueZuJin real, YueBuZhu real, JfStyle integer)")))
        qFatal("%s", qPrintable(q.lastError().text()));
    static const QString depts[] = {QStringLiteral("财务部"), QStringLiteral("销售部"), QStringLiteral("技术部"),
                                    QStringLiteral("总经理办公室")};
    static const QString names[] = {QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                                    QStringLiteral("赵六"), QStringLiteral("Alice Smith"), QStringLiteral("前台")};
    // Without one transaction around the loop SQLite would commit after each insert, which is slow
    // for many rows.
    db.transaction();
    q.prepare(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, PortNum, YueZuJin, YueBuZhu, JfStyle) "
                             "values (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(QString::number(8001 + i));
        // The first six names are plain, later ones carry the round number: row 7 is names[1]
        // followed by 1, so 李四1.
        q.addBindValue(QString(names[i % 6] + (i >= 6 ? QString::number(i / 6) : QString())));
        q.addBindValue(depts[i % 4]);
        // Sixteen ports to a group and four groups to a unit: row 70 gives 1-0-6.
        q.addBindValue(QStringLiteral("%1-%2-%3").arg(i / 64).arg((i / 16) % 4).arg(i % 16));
        q.addBindValue(i % 3 == 0 ? 30.0 : i % 3 == 1 ? 1234.5 : 0.0);
        q.addBindValue(i % 5 == 0 ? 15.25 : 0.0);
        q.addBindValue(i % 3);
        if (!q.exec())
            qFatal("%s", qPrintable(q.lastError().text()));
    }
    db.commit();
    return db;
}

// Compares `actual` with the golden file tests/data/reports/<name>; rewrites it when
// WDORN_REGENERATE_GOLDEN=1.
inline bool compareGolden(const QByteArray &actual, const QString &name)
{
    // The path is joined from adjacent literals, so WDORN_TEST_DATA must be defined as a quoted
    // string.
    const QString path = QStringLiteral(WDORN_TEST_DATA "/reports/") + name;
    // In this mode nothing is compared: the new output becomes the expected one and the test
    // passes, so the changed file has to be looked at before it is kept.
    if (qEnvironmentVariableIntValue("WDORN_REGENERATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(actual);
        qInfo("regenerated %s", qPrintable(path));
        return true;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("golden file %s is missing; run with WDORN_REGENERATE_GOLDEN=1", qPrintable(path));
        return false;
    }
    const QByteArray expected = f.readAll();
    if (expected == actual)
        return true;
    // The lines are split only to report the first difference. value() returns an empty array past
    // the end, so files of different length need no bounds check.
    const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
    for (int i = 0; i < std::max(a.size(), e.size()); ++i) {
        if (a.value(i) != e.value(i)) {
            qWarning("%s differs at line %d:\n expected: %s\n actual:   %s", qPrintable(name), i + 1,
                     e.value(i).constData(), a.value(i).constData());
            break;
        }
    }
    return false;
}

// The organisation, operator and run options every report test prints with; the print time from
// `now`.
inline void installSampleContext(std::function<QDateTime()> now)
{
    wdorn::ReportContext c;
    c.footerText = [] { return QStringLiteral("示例酒店   电话:010-12345678    地址:北京市海淀区"); };
    c.reportOperator = [] { return QStringLiteral("张管理"); };
    c.serverDateTime = std::move(now);
    // Only run option 0 is on; a report that asks for another one sees it switched off.
    c.hasRunOpt = [](int opt) { return opt == 0; };
    wdorn::installReportContext(c);
}

// A condition "<caption> 包含 <value>" that takes every entry.
inline wdorn::TQueryCondition allOf(const QString &field, const QString &caption, const QString &value)
{
    wdorn::TQueryCondition c;
    c.field = field;
    c.fieldCaption = caption;
    c.hasSymbol = true;
    // Id, SQL operator and caption describe the same operator and have to be changed together.
    c.symbolId = 1;  // 包含
    c.symbolSql = QStringLiteral("like");
    c.symbolCaption = QStringLiteral("包含");
    c.value = value;
    c.allEntry = true;
    return c;
}

// One member of a zip file (a spreadsheet), as text; empty when unzip fails.
inline QString zipEntry(const QString &file, const QString &entry)
{
    // Needs the unzip program on the path. With -p it writes only the member's content to standard
    // output, so no temporary file is needed.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, entry});
    if (!unzip.waitForStarted() || !unzip.waitForFinished() || unzip.exitCode() != 0)
        return {};
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

} // namespace reporttest
