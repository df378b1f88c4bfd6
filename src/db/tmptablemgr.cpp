/*
 * Gives a form its own result tables by running a base table's script under a unique name.
 * CreateTmpTable makes the name, rewrites the script, runs it and records the name in m_names; the
 * drop methods and RaiseIfGone work from that list. Tables still listed when the manager is
 * destroyed are dropped then.
 */
#include "db/tmptablemgr.h"
#include "db/backgroundrun.h"
#include "db/dberror.h"
#include "db/connectionprovider.h"
#include "db/sqldialect.h"
#include "db/sqlscripts.h"
#include "db/vlsqlfunction.h"
#include <QRegularExpression>
#include <QUuid>

namespace wdorn {

namespace {

void dropTableIfExists(const QString &table)
{
    if (db::ConnectionProvider::dialect().tableExists(db::ConnectionProvider::threadConnection(), table))
        SqlFunc->ExecSql(QStringLiteral("Drop Table %1 ").arg(table));
}

} // namespace

TTmpTableMgr::~TTmpTableMgr()
{
    // An exception leaving a destructor would end the program, so a failed drop is only logged.
    try {
        DropAll();
    } catch (const std::exception &e) {
        qWarning("TTmpTableMgr: %s", e.what());
    }
}

QString TTmpTableMgr::MakeTmpTableName(const QString &baseName)
{
    QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    guid.replace(QLatin1Char('-'), QLatin1Char('_'));
    return baseName.trimmed() + guid.trimmed();
}

QString TTmpTableMgr::CreateTmpTable(const QString &baseName)
{
    const QString base = baseName.trimmed();
    if (base.isEmpty())
        throw EvlDbError(QStringLiteral("Temp table name is empty."));
    const QString name = MakeTmpTableName(base);
    dropTableIfExists(name);
    const QString script = ScriptStore::find(ScriptFolder::ScriptData, base + QStringLiteral(".sql"));
    if (script.isEmpty())
        throw EvlDbError(ScriptStore::pathFor(ScriptFolder::ScriptData, base + QStringLiteral(".sql"))
                         + QStringLiteral(" does not exist."));
    QString text = LoadScriptText(script);
    // Replaces every occurrence of the base name, in any case and inside longer names too: with
    // base "Foo", "IX_foo" becomes "IX_Foo" plus the GUID, so index names become unique as well.
    // escape() makes the base match literally.
    text.replace(QRegularExpression(QRegularExpression::escape(base), QRegularExpression::CaseInsensitiveOption), name);
    SqlFunc->ExecSql(db::ConnectionProvider::dialect().resultTableScript(text));
    // Recorded only once the script has run, so m_names lists no table whose creation raised.
    m_names << name;
    return name;
}

void TTmpTableMgr::DropAll()
{
    while (!m_names.isEmpty()) {
        const QString name = m_names.first().trimmed();
        if (!name.isEmpty())
            dropTableIfExists(name);
        // Removed after the drop, not before: if the drop raises, this name and the later ones
        // stay listed for another DropAll.
        m_names.removeFirst();
    }
}

void TTmpTableMgr::RaiseIfGone() const
{
    for (const QString &name : m_names) {
        QString where;
        try {
            const QSqlDatabase db = db::ConnectionProvider::threadConnection();
            if (db::ConnectionProvider::dialect().tableExists(db, name))
                continue;
            where = db::TableLocation(db, name);
        } catch (const std::exception &) {
            return;  // not known: the caller's error stands
        }
        throw EvlDbError(QStringLiteral("查询结果表 %1 已不存在：%2 在查询过程中被删除或替换。请重新查询。").arg(name, where));
    }
}

void TTmpTableMgr::DropAllInBackground()
{
    // The task reaches m_names through this, so the manager must stay alive and its list untouched
    // until the task ends.
    if (!m_names.isEmpty())
        db::RunInBackground([this] { DropAll(); });
}

} // namespace wdorn
