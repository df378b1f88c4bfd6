/*
 * Builds the starting state for operator tests and puts rows into it. The macro at the end opens
 * the test database, lowers the hashing cost, recreates the tables and resets the logged-in user,
 * in that order. The helpers work through the global dmConnect and SqlFunc, so they need an open
 * database. Both insert helpers get the stored text and its encoded flag from one function and
 * write them as a pair; the last helper reads that pair back.
 */
#pragma once
// Shared set-up of the operator tests: the four operator tables in a fresh test database, fast
// password hashes, and helpers that store operator rows in each password form.
#include "admin/loginuser.h"
#include "admin/passwordhash.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"

#include <QTest>

namespace wdorn::test {

inline void createOperatorTables()
{
    for (const char *t : {"Users", "GuanLiYuan", "UserGroup", "CaoZuoQuanXian"})
        dmConnect->RecreateTable(QLatin1String(t));
}

inline void useFastHashes()
{
    // Has to run before a Hashed password is stored, because HashPassword is called without an
    // iteration count of its own.
    SetPasswordIterationsForTesting(1000);
}

enum class PasswordForm { Plain, Base64, Hashed };

// Returns the text for strPassword and sets encoded to match: false for Plain, true for Base64 and
// Hashed. The two must be stored together.
inline QString storedForm(PasswordForm form, const QString &password, bool *encoded)
{
    switch (form) {
    case PasswordForm::Plain:
        *encoded = false;
        return password;
    case PasswordForm::Base64: {
        *encoded = true;
        // RFC 4648 with CR LF after every 76 characters, as the old program wrote it.
        const QByteArray b64 = password.toUtf8().toBase64();
        QByteArray out;
        // The break goes before each piece but the first, so the text never ends in CR LF: 100
        // characters become 76, CR LF, 24.
        for (qsizetype i = 0; i < b64.size(); i += 76) {
            if (i)
                out += "\r\n";
            out += b64.mid(i, 76);
        }
        return QString::fromLatin1(out);
    }
    case PasswordForm::Hashed:
        *encoded = true;
        return HashPassword(password);
    }
    return {};
}

inline void insertOperator(const QString &name, const QString &password, PasswordForm form = PasswordForm::Hashed,
                           const QString &group = QString(), const QString &operatorId = QString(),
                           bool isAdmin = false, const QString &dept = QString())
{
    bool encoded = true;
    const QString stored = storedForm(form, password, &encoded);
    TvlSqlParams p;
    p.add(QStringLiteral("strName"), name);
    p.add(QStringLiteral("Dept"), dept);
    p.add(QStringLiteral("OperatorId"), operatorId);
    p.add(QStringLiteral("strPassword"), stored);
    p.add(QStringLiteral("UserGroup"), group);
    p.add(QStringLiteral("isAdmin"), isAdmin ? 1 : 0);
    p.add(QStringLiteral("bEncoded"), encoded ? 1 : 0);
    SqlFunc->ExecSql(QStringLiteral("insert into Users (strName, Dept, OperatorId, strPassword, UserGroup, isAdmin, "
                                    "bEncoded) values (:strName, :Dept, :OperatorId, :strPassword, :UserGroup, "
                                    ":isAdmin, :bEncoded)"),
                     p);
}

inline void insertAdministrator(const QString &name, const QString &password, PasswordForm form = PasswordForm::Hashed)
{
    bool encoded = true;
    const QString stored = storedForm(form, password, &encoded);
    TvlSqlParams p;
    p.add(QStringLiteral("strName"), name);
    p.add(QStringLiteral("strPassword"), stored);
    p.add(QStringLiteral("bEncoded"), encoded ? 1 : 0);
    SqlFunc->ExecSql(QStringLiteral("insert into GuanLiYuan (strName, strPassword, bEncoded) "
                                    "values (:strName, :strPassword, :bEncoded)"),
                     p);
}

// (strPassword, bEncoded) of the row.
inline std::pair<QString, bool> storedPassword(const QString &table, const QString &name)
{
    TvlSqlParams p;
    p.add(QStringLiteral("strName"), name);
    // The table name is put into the text because a bound value cannot stand for an identifier;
    // the operator's name is bound.
    QSqlQuery q = SqlFunc->OpenQuery(
        QStringLiteral("select strPassword, bEncoded from %1 where strName = :strName").arg(table), p);
    // A missing row gives an empty text and false, the same as a row with an empty plain password.
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toBool()};
}

} // namespace wdorn::test

// Opens the test database of the dialect with the operator tables, or skips.
#define WDORN_OPEN_OPERATOR_DB(var, dialect)                                                   \
    WDORN_OPEN_TEST_DB(var, dialect);                                                          \
    wdorn::test::useFastHashes();                                                              \
    wdorn::test::createOperatorTables();                                                       \
    wdorn::LoginUser().Reset()
