#pragma once
// Shared fixtures of the billing tests: the fixture tariff, recording neighbour services and a
// parsed-record builder.
#include "app/acquisitionservices.h"
#include "app/adminservices.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/vlfetchedhd.h"

#include <QFile>
#include <QStringList>
#include <QTest>

namespace wdorn::billingtest {

// The tables of a new account set, from the compiled-in scripts.
inline void createSchema(const test::TestDatabase &db)
{
    // Works through the global dmConnect, which must be set up before this call.
    dmConnect->CreateMissingTables(db.databaseName());
}

// Runs the statements of tests/data/billing/<name> (one per line ending with ";").
inline void loadFixture(const QString &name, TvlSqlFunc &sql)
{
    QFile f(QStringLiteral(WDORN_TEST_DATA "/billing/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture missing");
    QString statement;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Comment and blank lines are dropped even inside a statement that spans several lines.
        if (line.trimmed().startsWith(QLatin1String("--")) || line.trimmed().isEmpty())
            continue;
        statement += line + QLatin1Char('\n');
        // A semicolon counts just at the end of a line, so one inside a text in mid-line does not
        // split the statement.
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statement = statement.trimmed();
            // After trimming, the last character is the semicolon, which is not passed on to
            // ExecSql.
            statement.chop(1);
            sql.ExecSql(statement);
            statement.clear();
        }
    }
}

class RecordingAcquisition : public AcquisitionServices {
public:
    bool IsYueTongJiThreadRunning() const override { return monthlyRunning; }
    bool AddCommand(const QString &command) override
    {
        // A refused command is not recorded, so the list holds accepted ones.
        if (!senderRunning)
            return false;
        commands.append(command);
        return true;
    }
    bool IsCommandSenderRunning() const override { return senderRunning; }
    void ReloadBillingData() override { ++reloads; }
    void PostCommInfo(const QString &text, quint32 colour) override { infos.append(text); Q_UNUSED(colour); }

    bool monthlyRunning = false;
    bool senderRunning = true;
    int reloads = 0;
    QStringList commands;
    QStringList infos;
};

class FixedOperator : public AdminServices {
public:
    QString LoginUserName() const override { return name.trimmed(); }
    QString name;
};

// Builds a record whose end time and duration text both follow from start and duration, so the
// three cannot contradict each other.
inline TvlFetchedHd makeRecord(const QString &caller, const QString &called, const QString &start, qint64 duration,
                               int callType = 0, bool charged = true)
{
    TvlFetchedHd r;
    r.CallerNum = caller;
    r.CalledNum = called;
    r.TrunkNum = QStringLiteral("01");
    r.StartDateTime = VlDateTime::fromStoredText(start);
    r.Duration = duration;
    r.EndDateTime = r.StartDateTime.addSecs(duration);
    // 3725 seconds become 01:02:05. Hours are padded to two digits but not wrapped at a day, so
    // 360000 seconds give 100:00:00.
    r.DurationText = QStringLiteral("%1:%2:%3")
                         .arg(duration / 3600, 2, 10, QLatin1Char('0'))
                         .arg(duration / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(duration % 60, 2, 10, QLatin1Char('0'));
    r.CallTypeItem.callType = callType;
    r.CallTypeItem.BCount = charged;
    r.CallTypeItem.strMemo.clear();
    return r;
}

} // namespace wdorn::billingtest
