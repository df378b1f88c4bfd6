#include "admin/backupmgr.h"

#include "admin/tablefile.h"
#include "app/shellservices.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

namespace wdorn {

namespace {

std::atomic<int> g_runningBackups{0};

struct RunningBackup {
    RunningBackup() { ++g_runningBackups; }
    ~RunningBackup() { --g_runningBackups; }
};

// Temporary result tables are a base table's name followed by a GUID.
bool isTemporaryResultTable(const QString &name)
{
    static const QRegularExpression guid(QStringLiteral(
        "[0-9A-Fa-f]{8}_?[0-9A-Fa-f]{4}_?[0-9A-Fa-f]{4}_?[0-9A-Fa-f]{4}_?[0-9A-Fa-f]{12}$"));
    return guid.match(name).hasMatch();
}

QString quotedTable(const QSqlDatabase &db, const QString &table)
{
    return db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

// Streams the rows of one table into its file. PostgreSQL reads through a cursor (its client keeps
// a whole result in memory); SQLite's forward-only query already reads row by row.
quint64 dumpTable(QSqlDatabase &db, const QString &table, const QString &file)
{
    const db::SqlDialect &dialect = db::ConnectionProvider::dialect();
    const bool pg = dialect.kind() == db::DialectKind::Postgres;
    const QStringList autoInc = dialect.autoIncrementFields(db, table);
    const QString select = QStringLiteral("select * from ") + quotedTable(db, table);
    auto fail = [&](const QSqlQuery &q) {
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(select, q.lastError().text()));
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    QString fetch;
    if (pg) {
        if (!q.exec(QStringLiteral("declare wdorn_backup no scroll cursor for ") + select))
            fail(q);
        fetch = QStringLiteral("fetch forward 2000 from wdorn_backup");
        if (!q.exec(fetch))
            fail(q);
    } else if (!q.exec(select)) {
        fail(q);
    }
    const QSqlRecord rec = q.record();
    QList<TableFileField> fields;
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        TableFileField tf;
        tf.name = f.name();
        tf.autoInc = autoInc.contains(f.name(), Qt::CaseInsensitive);
        tf.type = tf.autoInc ? quint8(TableFileField::AutoInc)
                             : TableFileTypeOf(f.metaType(), pg && f.metaType().id() == QMetaType::Double);
        tf.size = f.length() > 0 ? quint32(f.length()) : 0;
        fields << tf;
    }
    std::unique_ptr<TableFileWriter> writer;
    QList<QVariant> row(rec.count());
    for (;;) {
        int inBatch = 0;
        while (q.next()) {
            ++inBatch;
            if (!writer)
                writer = std::make_unique<TableFileWriter>(file, table, fields);
            for (int i = 0; i < rec.count(); ++i)
                row[i] = q.value(i);
            writer->writeRow(row);
        }
        if (!pg || inBatch == 0)
            break;
        if (!q.exec(fetch))
            fail(q);
    }
    if (pg)
        q.exec(QStringLiteral("close wdorn_backup"));
    if (!writer)
        return 0;  // an empty table gets no file
    writer->finish();
    return writer->rowCount();
}

} // namespace

QByteArray OleDateBytes(const VlDateTime &t)
{
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << t.toDayNumber();
    return b;
}

VlDateTime OleDateFromBytes(const QByteArray &b, const VlDateTime &def)
{
    if (b.size() != 8)
        return def;
    QDataStream s(b);
    s.setByteOrder(QDataStream::LittleEndian);
    double d = 0;
    s >> d;
    return VlDateTime::fromDayNumber(d);
}

int GetRunningBackupCount()
{
    return g_runningBackups.load();
}

QString GetBackUpListKey()
{
    return QStringLiteral("SoftWare\\VelmoraSoft\\BackUpList\\") + folders::programBaseName();
}

QString BackupStamp(const VlDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

void TvlBackupItem::SaveToRegistry() const
{
    const QString key = GetBackUpListKey() + QLatin1Char('\\') + BackupStamp(BackTime);
    SettingsStore &s = SettingsStore::hklm();
    try {
        SettingsBatch batch(s);
        s.createKey(key);
        s.writeString(key, QStringLiteral("BackDir"), BackDir);
        s.writeBinary(key, QStringLiteral("BackTime"), OleDateBytes(BackTime));
        s.writeString(key, QStringLiteral("AccountName"), AccountName);
        s.writeString(key, QStringLiteral("DataBaseName"), DataBaseName);
        s.writeString(key, QStringLiteral("strMemo"), strMemo);
        batch.commit();
    } catch (const SettingsError &) {
        throw Exception(QStringLiteral("Failed to open key ") + key);
    }
}

void TvlBackupItem::LoadFromRegistry(const QString &key)
{
    const SettingsStore &s = SettingsStore::hklm();
    if (!s.keyExists(key))
        throw Exception(QStringLiteral("Failed to open key :") + key);
    BackDir = s.readString(key, QStringLiteral("BackDir"), QString());
    BackTime = OleDateFromBytes(s.valueExists(key, QStringLiteral("BackTime")) ? s.readBinary(key, QStringLiteral("BackTime"))
                                                                          : QByteArray(), VlDateTime());
    AccountName = s.readString(key, QStringLiteral("AccountName"), QString());
    DataBaseName = s.readString(key, QStringLiteral("DataBaseName"), QString());
    strMemo = s.readString(key, QStringLiteral("strMemo"), QString());
}

void TvlBackupItem::SetAccount()
{
    AccountName = CurrentDbAccount.AccountName;
    DataBaseName = CurrentDbAccount.DataBaseName;
    strMemo = CurrentDbAccount.strMemo;
}

bool TvlBackupItem::FolderExists() const
{
    return !BackDir.isEmpty() && QFileInfo(BackDir).isDir();
}

TvlBackupItems::TvlBackupItems(const QString &backDir) : m_backDir(backDir)
{
}

void TvlBackupItems::Load()
{
    m_items.clear();
    m_keys.clear();
    const QString root = GetBackUpListKey();
    SettingsStore &s = SettingsStore::hklm();
    if (!s.keyExists(root)) {
        try {
            s.createKey(root);
        } catch (const SettingsError &) {
            throw Exception(QStringLiteral("Failed to open key ") + root);
        }
    }
    for (const QString &sub : s.subKeys(root)) {
        TvlBackupItem item;
        item.LoadFromRegistry(root + QLatin1Char('\\') + sub);
        m_items << item;
        m_keys << sub;
    }
}

bool TvlBackupItems::DeleteItem(int i, QString *error)
{
    const TvlBackupItem &item = m_items.at(i);
    const QString refused = QStringLiteral("failed to delete directory: %1 .").arg(item.BackDir);
    if (item.FolderExists()) {
        // Only a folder strictly inside the backup directory may go; a tampered entry (the root, the
        // home folder) is refused and kept.
        const QString base = QFileInfo(m_backDir).canonicalFilePath();
        const QString target = QFileInfo(item.BackDir).canonicalFilePath();
        const bool inside = !base.isEmpty() && !target.isEmpty() && target.startsWith(base + QLatin1Char('/'));
        if (!inside || !QDir(target).removeRecursively() || QFileInfo::exists(target)) {
            if (error)
                *error = refused;
            return false;
        }
    }
    SettingsStore::hklm().deleteKey(GetBackUpListKey() + QLatin1Char('\\') + m_keys.at(i));
    m_items.removeAt(i);
    m_keys.removeAt(i);
    return true;
}

void TvlBackupItems::DeleteInvalid()
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (IsItemValid(i))
            continue;
        SettingsStore::hklm().deleteKey(GetBackUpListKey() + QLatin1Char('\\') + m_keys.at(i));
        m_items.removeAt(i);
        m_keys.removeAt(i);
    }
}

namespace {
ProgressSinkFactory g_sinkFactory;
}

void SetProgressSinkFactory(ProgressSinkFactory factory)
{
    g_sinkFactory = std::move(factory);
}

std::unique_ptr<TvlProgressSink> CreateProgressSink()
{
    return g_sinkFactory ? g_sinkFactory() : nullptr;
}

QString RunBackup(const QString &backDir, TvlProgressSink *sink)
{
    RunningBackup running;
    const VlDateTime t = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();
    const QString folder = QDir::cleanPath(backDir + QLatin1Char('/') + BackupStamp(t));
    if (!QDir().mkpath(folder))
        return QString();
    QSqlDatabase db = db::ConnectionProvider::threadConnection();
    const db::SqlDialect &dialect = db::ConnectionProvider::dialect();
    // One snapshot of the whole account set.
    const bool pg = dialect.kind() == db::DialectKind::Postgres;
    QSqlQuery(db).exec(pg ? QStringLiteral("begin transaction isolation level repeatable read read only")
                          : QStringLiteral("begin"));
    struct SinkOpen {
        TvlProgressSink *sink;
        ~SinkOpen()
        {
            if (sink)
                sink->Close();
        }
    } open{sink};
    try {
        QStringList tables;
        for (const QString &table : dialect.tables(db)) {
            if (table.compare(QLatin1String("USER"), Qt::CaseInsensitive) != 0 && !isTemporaryResultTable(table))
                tables << table;
        }
        if (sink) {
            sink->Open();
            sink->Range(int(tables.size()));
        }
        for (const QString &table : tables) {
            if (sink)
                sink->Step(QStringLiteral("正在备份 %1 ，如果备份表的数据量较大，则需要一定时间，请耐心等候...").arg(table), 1);
            dumpTable(db, table, folder + QStringLiteral("/dbo.") + table);
        }
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("rollback"));
        throw;
    }
    QSqlQuery(db).exec(QStringLiteral("rollback"));
    for (const QString &name : {QStringLiteral("data/hdgeshi"), QStringLiteral("data/pbx.xml"), QStringLiteral("DBAccount.ini")}) {
        const QString src = folders::programPath(name);
        const QString dst = folder + QLatin1Char('/') + QFileInfo(src).fileName();
        if (QFileInfo::exists(src)) {
            QFile::remove(dst);
            QFile::copy(src, dst);  // a failed copy is ignored
        }
    }
    TvlBackupItem item;
    item.BackDir = folder;
    item.BackTime = t;
    item.SetAccount();
    item.SaveToRegistry();
    return folder;
}

TvlBackupThread::TvlBackupThread(const QString &backDir) : m_backDir(backDir)
{
    ++g_runningBackups;  // counted from creation, so that a second start is refused at once
    setObjectName(QStringLiteral("vlBackUp{03A85600-2BBC-4300-82EB-3F27F94A0F17}"));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TvlBackupThread::~TvlBackupThread()
{
    --g_runningBackups;
}

bool TvlBackupThread::StartBackup(const QString &backDir)
{
    if (GetRunningBackupCount() > 0)
        return false;
    auto *t = new TvlBackupThread(backDir);
    t->start();
    return true;
}

void TvlBackupThread::run()
{
    QString folder;
    QString error;
    try {
        const std::unique_ptr<TvlProgressSink> sink = CreateProgressSink();
        folder = RunBackup(m_backDir, sink.get());
    } catch (const std::exception &e) {
        error = ExceptionMessage(e);
        shellServices().ShowTrayMsgHint(QStringLiteral("消息窗口提示"), error, 20000);
    }
    db::ConnectionProvider::closeThreadConnections();
    emit done(folder, error);
}

} // namespace wdorn
