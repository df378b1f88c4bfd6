/*
 * Keeps the start picture's path in the settings and the vendor's contact record in a one-row
 * table. TvlStartGraph reads the path once on construction and then answers from its own copy,
 * which StoreFileName renews. TSoftVender moves its fields to and from the database by position,
 * pairing FieldNames() with field(), so loading, saving and the insert text all follow one list.
 */
#include "db/startgraph.h"

#include "db/connectionprovider.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QDir>
#include <QSqlRecord>
#include <QFileInfo>
#include <QStandardPaths>

namespace wdorn {

TvlStartGraph::TvlStartGraph(const QString &programPath)
{
    const QString program = programPath.isEmpty() ? folders::programFilePath() : programPath;
    // The key path must be set before ReadFileName runs, since that reads from it. Only the last
    // part of the program path counts: "/opt/a/prog" and "/opt/b/prog" both end in "prog".
    m_keyPath = kKeyBase + QFileInfo(program).fileName();
    m_fileName = ReadFileName();
}

QString TvlStartGraph::ReadFileName() const
{
    SettingsStore &hklm = SettingsStore::hklm();
    hklm.createKey(m_keyPath);
    return hklm.readString(m_keyPath, kValueName, QString());
}

bool TvlStartGraph::HasFile() const
{
    // Tests the name held by the object, not the settings; a folder of that name does not count as
    // a file.
    return !m_fileName.isEmpty() && QFileInfo(m_fileName).isFile();
}

void TvlStartGraph::StoreFileName(const QString &path)
{
    m_fileName = path;
    SettingsStore &hklm = SettingsStore::hklm();
    hklm.createKey(m_keyPath);
    hklm.writeString(m_keyPath, kValueName, path);
}

void TvlStartGraph::Clear()
{
    SettingsStore &hklm = SettingsStore::hklm();
    hklm.createKey(m_keyPath);
    hklm.deleteValue(m_keyPath, kValueName);
}

QString TvlStartGraph::DialogTitle()
{
    return QStringLiteral("指定启动界面图形文件");
}

QStringList TvlStartGraph::DialogFilters()
{
    // Qt filters by the patterns in the last parentheses of an entry, separated by blanks; the
    // earlier parentheses are only shown. A new format needs its own entry and a place in the
    // first one.
    return {
        QStringLiteral("Graghic file(*.jpg,*.jpeg,*.bmp,*.wmf,*.emf) (*.jpg *.jpeg *.bmp *.wmf *.emf)"),
        QStringLiteral("jpg file(*.jpg) (*.jpg)"),
        QStringLiteral("jpeg file(*.jpeg) (*.jpeg)"),
        QStringLiteral("bmp File(*.bmp) (*.bmp)"),
        QStringLiteral("wmf file(*.wmf) (*.wmf)"),
        QStringLiteral("emf file(*.emf) (*.emf)"),
    };
}

QString TvlStartGraph::InitialFolder() const
{
    if (!m_fileName.isEmpty())
        return QFileInfo(m_fileName).absolutePath();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // mkpath also returns true when the folder is already there, so only a folder that cannot be
    // made leads on to the home folder.
    if (!pictures.isEmpty() && QDir().mkpath(pictures))
        return pictures;
    return QDir::homePath();
}

const QStringList &TSoftVender::FieldNames()
{
    // The order must match the pointer array in field(); a name added or moved in one place only
    // would put values into the wrong members.
    static const QStringList names = {
        QStringLiteral("CompanyName"), QStringLiteral("Area"),    QStringLiteral("Address"),
        QStringLiteral("PostCode"),    QStringLiteral("PhoneNum"), QStringLiteral("FaxNum"),
        QStringLiteral("WebSite"),     QStringLiteral("Email"),    QStringLiteral("ContactPerson"),
    };
    return names;
}

QString *TSoftVender::field(int index)
{
    // The index is not checked: callers stay within FieldNames(), which is 0 to 8.
    QString *fields[] = {&CompanyName, &Area, &Address, &PostCode, &PhoneNum, &FaxNum, &WebSite, &Email, &ContactPerson};
    return fields[index];
}

const QString *TSoftVender::field(int index) const
{
    // Borrows the other overload, which only takes addresses; the pointer is const again on
    // return.
    return const_cast<TSoftVender *>(this)->field(index);
}

TSoftVender::TSoftVender()
{
    Load();
}

void TSoftVender::Load()
{
    // The connection module must exist before a record is read, and so before the default
    // constructor is used.
    if (!dmConnect)
        throw Exception(QStringLiteral("TdmConnect instance does not exist."));
    if (!dmConnect->TableExists(kTable))
        dmConnect->RecreateTable(kTable);
    QSqlQuery query = SqlFunc->OpenQuery(db::ConnectionProvider::dialect().selectFirstRow(kTable));
    QSqlRecord record;
    // Without a row the record stays empty, so ReadFields finds no column and clears every field.
    if (query.next())
        record = query.record();
    ReadFields(record);
}

void TSoftVender::Save() const
{
    QStringList placeholders;
    for (const QString &name : FieldNames())
        placeholders << QLatin1Char(':') + name;
    TvlSqlParams params;
    WriteFields(params);
    // The delete has no condition and removes all rows, so it must share a transaction with the
    // insert; an exception before commit() leaves the table as it was.
    SqlTransaction transaction(*SqlFunc);
    SqlFunc->ExecSql(QStringLiteral(" delete from SoftVender "));
    SqlFunc->ExecSql(QStringLiteral("insert into SoftVender (") + FieldNames().join(QLatin1Char(','))
                         + QStringLiteral(") values (") + placeholders.join(QLatin1Char(',')) + QLatin1Char(')'),
                     params);
    transaction.commit();
}

void TSoftVender::ReadFields(const QSqlRecord &record)
{
    for (int i = 0; i < FieldNames().size(); ++i) {
        // Column names compare without case (PostgreSQL keeps them in lower case).
        const int column = record.indexOf(FieldNames().at(i));
        *field(i) = column >= 0 ? record.value(column).toString().trimmed() : QString();
    }
}

void TSoftVender::WriteFields(TvlSqlParams &params) const
{
    for (int i = 0; i < FieldNames().size(); ++i)
        params.add(FieldNames().at(i), field(i)->trimmed());
}

} // namespace wdorn
